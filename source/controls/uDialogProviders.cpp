// The real dialogs behind the pickers and ShowMessage (see uDialogProviders.h).
#include "controls/uDialogProviders.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "common/uPublicFuncFile.h"
#include "controls/fShowMessage.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

bool RunOnUiThread(const std::function<void()> &Work) {
  QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (app == nullptr) {
    return false;
  }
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
  static QPointer<QTranslator> loaded;
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr) {
    return false;
  }
  auto translator = std::make_unique<QTranslator>(app);
  if (!translator->load(QStringLiteral("qtbase_") + Language, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  if (loaded) {
    QCoreApplication::removeTranslator(loaded);
    delete loaded;
  }
  loaded = translator.release();
  QCoreApplication::installTranslator(loaded);
  return true;
}

void InstallDialogProviders() {
  LoadQtTranslations(UILanguage);
  SetSelectFolderProvider(SelectFolderWithDialog);
  SetSelectFilesProvider(SelectFilesWithDialog);
}
