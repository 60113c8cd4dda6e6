// The open-text dialog (see uOpenDlg.h).
#include "controls/uOpenDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include "controls/uQdTheme.h"
#include "platform/uPath.h"

// Offers a file dialog with a read-only text preview at its side, and converts the program's
// filter strings to Qt's form. The dialog embeds a QFileDialog: its selection changes drive the
// preview through the OnPreview handler, and its accept or reject ends the outer dialog. Filter,
// folder and selection mode are passed on to the embedded dialog, so they are set before Execute,
// which runs the dialog modally and leaves the chosen paths in FFiles.
QStringList DialogFilterToQt(const QString &Filter) {
  QStringList filters;
  const QStringList parts = Filter.split(QLatin1Char('|'));
  // Descriptions and patterns alternate: "Text|*.txt;*.log" gives "Text (*.txt *.log)". A last
  // part without a partner is ignored.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString &pattern : parts[i + 1].split(QLatin1Char(';'))) {
      const QString trimmed = pattern.trimmed();
      if (!trimmed.isEmpty()) {
        patterns << trimmed;
      }
    }
    if (patterns.isEmpty()) {
      continue;
    }
    // Qt reads the patterns from the last parentheses, blank-separated. A
    // description that already ends with the same patterns gets them in that
    // form instead of a second time.
    const QString list = patterns.join(QLatin1Char(' '));
    QString description = parts[i].trimmed();
    if (description.isEmpty()) {
      description = list;
    }
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    // Sorted and without repeats, the two lists compare equal whatever their order: "Text
    // (*.txt;*.log)" with the patterns "*.log;*.txt" becomes "Text(*.log *.txt)".
    if (description.endsWith(QLatin1Char(')')) && open >= 0) {
      QStringList shown = description.mid(open + 1, description.size() - open - 2)
                              .split(QRegularExpression(QStringLiteral("[;, ]")), Qt::SkipEmptyParts);
      QStringList wanted = patterns;
      shown.sort(Qt::CaseInsensitive);
      wanted.sort(Qt::CaseInsensitive);
      shown.removeDuplicates();
      wanted.removeDuplicates();
      if (shown.join(QLatin1Char(' ')).compare(wanted.join(QLatin1Char(' ')), Qt::CaseInsensitive) == 0) {
        filters << description.left(open).trimmed() + QLatin1Char('(') + list + QLatin1Char(')');
        continue;
      }
    }
    filters << description + QStringLiteral(" (") + list + QLatin1Char(')');
  }
  return filters;
}

TqdOpenTextFileDialog::TqdOpenTextFileDialog(QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("OpenTextFileDialog"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);

  FFileDialog = new QFileDialog(this);
  FFileDialog->setObjectName(QStringLiteral("fileDialog"));
  // A QFileDialog is a window of its own by default, even with a parent; this flag makes it an
  // ordinary child that the layout can place.
  FFileDialog->setWindowFlags(Qt::Widget);  // a part of this dialog
  // A native dialog belongs to the platform and could not be embedded in the layout.
  FFileDialog->setOption(QFileDialog::DontUseNativeDialog);
  FFileDialog->setFileMode(QFileDialog::ExistingFile);
  FFileDialog->setAcceptMode(QFileDialog::AcceptOpen);
  FFileDialog->setSizeGripEnabled(false);
  row->addWidget(FFileDialog, 1);

  // The preview: 220 x 180 at first, beside the file list.
  auto *textPanel = new QWidget(this);
  textPanel->setObjectName(QStringLiteral("TextPanel"));
  textPanel->setFont(QdUIFont(QStringLiteral("宋体"), 9));
  textPanel->setMinimumSize(220, 180);
  auto *panelLayout = new QHBoxLayout(textPanel);
  panelLayout->setContentsMargins(0, 4, 5, 0);  // PosPanel: 5 pixels at the right
  FMemo = new QPlainTextEdit(textPanel);
  FMemo->setObjectName(QStringLiteral("MemoText"));
  FMemo->setReadOnly(true);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  panelLayout->addWidget(FMemo);
  row->addWidget(textPanel);

  connect(FFileDialog, &QFileDialog::currentChanged, this, &TqdOpenTextFileDialog::SelectionChanged);
  connect(FFileDialog, &QFileDialog::accepted, this, [this] {
    // The paths are copied before accept() ends exec(), because Execute looks at FFiles right
    // afterwards.
    FFiles = FFileDialog->selectedFiles();
    accept();
  });
  connect(FFileDialog, &QFileDialog::rejected, this, &QDialog::reject);
  resize(760, 420);
}

void TqdOpenTextFileDialog::SetWordWrap(bool Value) {
  if (Value != FWordWrap) {
    FWordWrap = Value;
    FMemo->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  }
}

void TqdOpenTextFileDialog::SetTitle(const QString &Title) {
  setWindowTitle(Title);
}

void TqdOpenTextFileDialog::SetFilter(const QString &Filter, int FilterIndex) {
  const QStringList filters = DialogFilterToQt(Filter);
  FFileDialog->setNameFilters(filters);
  // FilterIndex counts from 1 in the converted list; a value outside it leaves the embedded
  // dialog's own choice.
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) {
    FFileDialog->selectNameFilter(filters[FilterIndex - 1]);
  }
}

void TqdOpenTextFileDialog::SetInitialDir(const QString &Folder) {
  FFileDialog->setDirectory(Folder);
}

void TqdOpenTextFileDialog::SetMultiSelect(bool Value) {
  FFileDialog->setFileMode(Value ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

bool TqdOpenTextFileDialog::Execute() {
  // Clearing first means that a cancelled run does not leave the files or the preview of an
  // earlier one.
  FFiles.clear();
  FMemo->clear();
  return exec() == QDialog::Accepted && !FFiles.isEmpty();
}

void TqdOpenTextFileDialog::SelectionChanged(const QString &Path) {
  // Only a regular file is handed on: a FIFO or a device would stall the
  // handler's read.
  if (!OnPreview || !QFileInfo(Path).isFile() || !Path::IsRegularFile(Path)) {
    return;
  }
  QString text;
  bool wordWrap = FWordWrap;
  OnPreview(this, Path, text, wordWrap);
  // A handler that puts nothing into text empties the preview, since text starts empty for each
  // selection.
  FMemo->setPlainText(text);
}
