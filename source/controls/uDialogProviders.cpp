// The real dialogs behind the pickers and ShowMessage (see uDialogProviders.h).
#include "controls/uDialogProviders.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/fShowMessage.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

// Runs message, folder and file dialogs on the application's thread, whichever thread asks for
// them. The dialog functions pass a closure to RunOnUiThread, which calls it at once or queues it
// and blocks until it has run, so the closures can capture locals by reference and fill in the
// result. Without a QApplication the closure is not run: the pickers return empty and the message
// goes to standard error. The translation functions skip this hand-over and work on the calling
// thread.
bool RunOnUiThread(const std::function<void()> &Work) {
  QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (app == nullptr) {
    return false;
  }
  // A blocking queued call to the caller's own thread would deadlock, so Work is called directly
  // there.
  if (QThread::currentThread() == app->thread()) {
    Work();
    return true;
  }
  return QMetaObject::invokeMethod(app, Work, Qt::BlockingQueuedConnection);
}

void ShowMessageOnUiThread(const QString &Text) {
  const bool shown = RunOnUiThread([&Text] {
    ShowMessageBox(Text, GetUIText(QStringLiteral("tip")), nullptr, QString(), QString(), QStringLiteral("hide"));
  });
  if (!shown) {
    WriteTextLine(stderr, Text);
  }
}

QString SelectFolderWithDialog(const QString &StartDir, const QString &Caption, const QString &OkLabel) {
  QString chosen;
  RunOnUiThread([&] {
    QFileDialog dialog(nullptr, Caption, StartDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!OkLabel.isEmpty()) {
      dialog.setLabelText(QFileDialog::Accept, OkLabel);
    }
    if (dialog.exec() == QDialog::Accepted) {
      // value(0) gives an empty string for an empty list, where indexing would be out of range.
      chosen = dialog.selectedFiles().value(0);
    }
  });
  return chosen;
}

TArrStr SelectFilesWithDialog(const QString &StartDir, const QString &Filter, bool MultiSelect) {
  TArrStr chosen;
  RunOnUiThread([&] {
    QFileDialog dialog(nullptr, QString(), StartDir);
    dialog.setFileMode(MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = DialogFilterToQt(Filter);
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
    }
    if (dialog.exec() == QDialog::Accepted) {
      chosen = dialog.selectedFiles();
    }
  });
  return chosen;
}

bool LoadQtTranslations(const QString &Language) {
  // The translators of the last successful call. The application is their parent, so the QPointers
  // turn null if it deletes them first.
  static QList<QPointer<QTranslator>> loaded;
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr) {
    return false;
  }
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  std::vector<std::unique_ptr<QTranslator>> fresh;
  // Qt's own catalogue decides; the engine's may be missing (no engine texts
  // of that language).
  for (const QLatin1String catalogue : {QLatin1String("qtbase_"), QLatin1String("qtwebengine_")}) {
    auto translator = std::make_unique<QTranslator>(app);
    if (translator->load(catalogue + Language, folder)) {
      fresh.push_back(std::move(translator));
    } else if (fresh.empty()) {
      // An empty fresh means that qtbase_ itself failed. Leaving before the old translators are
      // removed keeps the previous language in place; a missing qtwebengine_ does not get here.
      return false;
    }
  }
  for (const QPointer<QTranslator> &old : loaded) {
    if (old) {
      QCoreApplication::removeTranslator(old);
      delete old;
    }
  }
  loaded.clear();
  for (std::unique_ptr<QTranslator> &translator : fresh) {
    QCoreApplication::installTranslator(translator.get());
    // release() leaves the translator to its parent, the application; loaded just remembers it for
    // the next switch.
    loaded.append(translator.release());
  }
  return true;
}

void ApplyInterfaceLanguage(const QString &Language) {
  // The result is not checked: the default locale changes even when no translations were found.
  LoadQtTranslations(Language);
  QLocale::setDefault(QLocale(Language));
}

void InstallDialogProviders() {
  SetSelectFolderProvider(SelectFolderWithDialog);
  SetSelectFilesProvider(SelectFilesWithDialog);
}
