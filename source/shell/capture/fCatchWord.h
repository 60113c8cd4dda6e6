// Catch word: texts of the program's own pages (tabs, pop-ups, the user
// panel) under the mouse go into a small note window on top, titled after
// the page, which saves them as text files in "catchword_dir".
//
// The pages report what lies under the mouse themselves (the listener of
// the program world, see TQdWB::CatchWordReport); the main window's timer
// hands the latest report of the browser under the cursor to the note
// (TCatchWord::Feed). No document of another program's window can
// be read on Linux.
//
// Main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

#include "controls/fNormal.h"

class QLineEdit;
class QPlainTextEdit;
class TCaptureHost;
class TQdWB;
class TqdVistaPanel;

// The code of savefile for the setting "catchword_charset": "ansi" the
// system page, "unicode" UTF-16LE with its mark, anything else UTF-8.
int CatchWordCharset(const QString &Setting);
// The folder of the notes: "catchword_dir" (default the program folder +
// "/text/") expanded, with one trailing "/".
QString CatchWordFolder();
// The file name for a title: the forbidden characters removed; "untitled"
// when nothing is left.
QString CatchWordFileTitle(const QString &Title);

// Where the note window stands: at the bottom right of the work area Work,
// moved up above Avoid (the main window's status line, whose hints the note
// must not cover) when it would lie over it and there is room.
QPoint CatchWordNotePlace(const QRect &Work, const QSize &Note, const QRect &Avoid);

// Shows a saved note: by default the file manager's D-Bus ShowItems with its
// URI, else its folder through the desktop's opener. Tests install their own.
using TCatchWordShowFile = std::function<void(const QString &File)>;
void SetCatchWordShowFile(TCatchWordShowFile Show);
void ShowSavedCatchWord(const QString &File);

class TCatchWordFrm : public TqdForm {
  Q_OBJECT

 public:
  // OnClose runs when the user closes the window (the owner stops catching).
  explicit TCatchWordFrm(QWidget *Parent = nullptr);

  void FormCreate();
  void FormShow();
  // The caption, the label and the buttons' hints in the interface language
  // (the window is kept between starts, the language may change meanwhile).
  void SetTexts();
  void ApplyTheme() override { TqdForm::ApplyTheme(); }

  // Saves the note as Folder/Title.txt, else Title(1).txt, Title(2).txt ...
  // (the first free name, taken exclusively). FromButton: the file is then
  // shown and the window closes. The file, or empty with the reason in
  // *Error (nothing of a failed save is left behind).
  QString SaveText(bool FromButton, QString *Error = nullptr);
  void CatchWordSettingsClick();
  void CharsetMenuClick(const QString &Caption);
  void SelectCatchWordFolder();
  void OpenCatchWordFolder();

  // Puts the window in its place (CatchWordNotePlace) and the note in: the
  // address, an empty line, the text.
  void SetNote(const QString &Title, const QString &Url, const QString &Text);
  // Puts the window at the bottom right of the work area, clear of Avoid.
  void Place();
  // The rectangle (screen co-ordinates) the window keeps clear of; the owner
  // tells it where its status line is.
  std::function<QRect()> AvoidRect;
  void SetTitleText(const QString &Title);

  QLineEdit *TitleEdit() const { return FTitle; }
  QPlainTextEdit *Memo() const { return FMemo; }
  TqdVistaPanel *ContentPanel() const { return FContentPanel; }

  std::function<void()> OnClose;
  std::function<void(const QString &)> OnStatus;
  // Set by the owner while it closes the window itself.
  bool ClosingByOwner = false;

 protected:
  void closeEvent(QCloseEvent *Event) override;
  void showEvent(QShowEvent *Event) override;

 private:
  TqdVistaPanel *FContentPanel = nullptr;
  QWidget *FTitlePanel = nullptr;
  QWidget *FToolPanel = nullptr;
  class QLabel *FTitleLabel = nullptr;
  QLineEdit *FTitle = nullptr;
  QPlainTextEdit *FMemo = nullptr;
};

// The catching of one main window: the flag, the note window (made on the
// first start and kept) and what was handed over last. Its host is the
// window, which outlives it.
class TCatchWord {
 public:
  explicit TCatchWord(TCaptureHost &Host);
  // The note is a window of its own: it goes with this.
  ~TCatchWord();
  TCatchWord(const TCatchWord &) = delete;
  TCatchWord &operator=(const TCatchWord &) = delete;

  // Catching on: the drag cursor, the status text, the note window shown.
  void Start();
  // Catching off: the cursor back; a blank note closes its window (once).
  void Stop();
  bool Catching() const { return FCatching; }
  // One caught text into the note: the page's title and address, the text.
  void Text(const QString &Title, const QString &Url, const QString &Text);
  // A page's new title, while catching, becomes the note's title.
  void TitleChanged(const QString &Title);
  // The note saved without showing it; "save success".
  void Save();
  // The latest report of the browser under the cursor into the note, unless
  // it was handed over last.
  void Feed();
  TCatchWordFrm *Frm() const { return FFrm; }

 private:
  struct TCaughtKey {
    QPointer<TQdWB> Browser;
    QString FrameKey;
    qint64 Element = 0;
    bool operator==(const TCaughtKey &Other) const;
  };
  TCaptureHost &FHost;
  bool FCatching = false;
  QPointer<TCatchWordFrm> FFrm;
  TCaughtKey FLastCaught;
};
