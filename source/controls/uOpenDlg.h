// The open-text dialog: the file-open dialog with a read-only text preview
// at its right. Whenever the selection moves to a regular file, the owner's
// OnPreview handler supplies the text to show. The browser shell uses it to
// pick a text file to import into the book store.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QPlainTextEdit;
class QWidget;

// A filter as the program writes it ("Text(*.txt)|*.txt|All|*.*":
// descriptions and patterns separated by "|", patterns by ";") as the name
// filters of a Qt file dialog ("Text(*.txt)", "All (*.*)"): the patterns in
// parentheses, blank-separated, once; a description that ends with the same
// patterns keeps its own parentheses in that form. A description without
// patterns is dropped.
QStringList DialogFilterToQt(const QString &Filter);

// Sender, the selected file, the preview text to fill, the word wrapping
// (the dialog's WordWrap; what the handler answers there is not read back).
using TPreviewEvent = std::function<void(QObject *Sender, const QString &FilePath, QString &Res, bool &WW)>;

class TqdOpenTextFileDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TqdOpenTextFileDialog(QWidget *Parent = nullptr);

  TPreviewEvent OnPreview;

  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);

  // Before Execute: the title, the filter (the program's form), the 1-based
  // filter index, the first folder, and whether several files may be marked.
  void SetTitle(const QString &Title);
  void SetFilter(const QString &Filter, int FilterIndex = 1);
  void SetInitialDir(const QString &Folder);
  void SetMultiSelect(bool Value);

  // Shows the dialog modally; true when a file was chosen.
  bool Execute();
  // The first chosen file, and all of them.
  QString FileName() const { return FFiles.value(0); }
  QStringList Files() const { return FFiles; }

  // The selection moved to Path: a regular file is previewed through
  // OnPreview; a folder, a file that vanished, a FIFO or a device leaves the
  // preview as it was.
  void SelectionChanged(const QString &Path);

  QFileDialog *FileDialog() const { return FFileDialog; }
  QPlainTextEdit *MemoText() const { return FMemo; }

 private:
  QFileDialog *FFileDialog;
  QPlainTextEdit *FMemo;
  QStringList FFiles;
  bool FWordWrap = false;
};
