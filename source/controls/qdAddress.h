// The main window's address box: a one-line edit that opens a drop-down
// under itself while the user types, filled with the owner's rows (searches,
// chapter lists, "visit") and the newest matching entries of the program's
// URL history (uUrlHistory.h). Keys move through the rows; Enter takes the
// row chosen in the list, else reports the text (with Ctrl, Shift or Alt:
// the owner's row of that variant) through OnSelectItem; pasted text loses
// its line breaks. Its text is black while it has the focus, grey without.
//
// The row rules (which history rows a text lists, the text a row shows, how
// texts are shortened, which row an Enter variant picks, what a paste makes)
// are plain functions apart from the widgets. Main thread only.
#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "controls/uUrlHistory.h"

class TqdIconList;
class TUrlEdit;

// The Enter variants an owner row answers to.
enum TUrlEditEnter {
  ueNone = 0,
  ueCtrl = -1,
  ueShift = -2,
  ueAlt = -3,
};

// One row of the drop-down. A row owns its data: history rows copy their
// entry, owner rows are marked as such (whatever their dates say) and carry
// the owner's own code and the Enter variant that picks them.
struct TUrlEditRow {
  QString Text;  // the address the row stands for
  TUrlHistoryEntry Entry;
  bool OwnerRow = false;
  int Code = 0;  // free for the owner
  TUrlEditEnter Enter = ueNone;
};

// --- Row rules ---

// The history rows for a filter text: the entries (newest first) whose
// address or title contains Filter in exactly that case, or all entries for
// an empty Filter; at most MaxItems.
std::vector<TUrlEditRow> HistoryRows(const std::vector<TUrlHistoryEntry> &History, const QString &Filter, int MaxItems);
// The text a row shows: while the filter has no ":", everything up to and
// including the first "://" is dropped.
QString RowShownText(const QString &Filter, const QString &Text);
// Text when it is at most Room wide, else its longest beginning that leaves
// room for "..." followed by "..." (never splitting a surrogate pair).
QString ShortenText(const QString &Text, int Room, const std::function<int(const QString &)> &Width);
// The bottom-most row that the Enter variant picks; -1 when none.
int RowForEnter(const std::vector<TUrlEditRow> &Rows, TUrlEditEnter Enter);

// A paste into Text whose selection starts at SelStart and is SelLength
// long: line breaks (CR and LF) leave Clip, which replaces the selection.
struct TUrlEditPaste {
  QString Inserted;  // the clip without line breaks
  QString Text;      // the whole text afterwards
};
TUrlEditPaste PasteIntoText(const QString &Text, int SelStart, int SelLength, const QString &Clip);

// Where a row's parts go: the icon room (21 with an icon or the room kept
// for one, else 0), the text's left edge and its room, and the room of the
// title, which follows the text.
struct TUrlEditRowLayout {
  int IconRoom = 0;
  int TextLeft = 10;
  int TextRoom = 0;
  int TitleRoom = 0;
};
// ImageIndex -2 keeps the room without an icon; a negative index or one at
// or past ImageCount leaves none. TextWidth is the width of the shortened
// text; the title gets 150 less 5, or whatever the text leaves when that is
// more.
TUrlEditRowLayout UrlEditRowLayout(int RowWidth, int ImageIndex, int ImageCount);
int UrlEditTitleRoom(const TUrlEditRowLayout &Layout, int RowWidth, int TextWidth);

// --- Widgets ---

// The drop-down's list: the rows, each 20 high, one of them selected (-1
// none). Moving the mouse selects the row under it; a click reports it.
class TDropDownList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int RowHeight = 20;

  explicit TDropDownList(TUrlEdit *Edit, QWidget *Parent);

  int RowCount() const { return static_cast<int>(FRows.size()); }
  const std::vector<TUrlEditRow> &Rows() const { return FRows; }
  // Null for an index out of range.
  const TUrlEditRow *Row(int Index) const;
  // The owner adds its rows through this (in OnBeforeFill).
  void AddRow(const TUrlEditRow &Row);
  void Clear();
  int Selected() const { return FSelected; }
  // Out of range selects none.
  void SetSelected(int Index);
  int RowAt(QPoint Pos) const;

 Q_SIGNALS:
  void RowClicked(int Index);

 protected:
  void paintEvent(class QPaintEvent *Event) override;
  void mouseMoveEvent(class QMouseEvent *Event) override;
  void mousePressEvent(class QMouseEvent *Event) override;
  void mouseReleaseEvent(class QMouseEvent *Event) override;

 private:
  TUrlEdit *FEdit;
  std::vector<TUrlEditRow> FRows;
  int FSelected = -1;
  int FPressed = -1;
};

// The borderless, slightly see-through window of the drop-down. It never
// takes the focus, so typing goes on in the address box. It holds the
// history as it was when it was made and the row icons (image 0: the
// default row icon).
class TUrlEditDropFrm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int Opacity = 240;

  explicit TUrlEditDropFrm(TUrlEdit *Edit);
  ~TUrlEditDropFrm() override;

  TDropDownList *List() const { return FList; }
  TqdIconList *ImgList() const { return FImages; }
  const std::vector<TUrlHistoryEntry> &UrlHistory() const { return FHistory; }
  // Sizes the window to the rows and shows it without activating it.
  void ShowRows();

 protected:
  void resizeEvent(class QResizeEvent *Event) override;

 private:
  TDropDownList *FList;
  TqdIconList *FImages;
  std::vector<TUrlHistoryEntry> FHistory;
};

class TUrlEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TUrlEdit(QWidget *Parent = nullptr);
  ~TUrlEdit() override;

  // The most history rows listed.
  int MaxItems = 10;

  // A row was chosen (Index -1: Enter without a row); Close starts true and
  // closes the drop-down. A row chosen by the keys or clicked marks the text
  // as the user's (isModified).
  std::function<void(TUrlEdit *Sender, int Index, bool &Close)> OnSelectItem;
  // Before and after the history rows are added (the owner adds its rows
  // before them through GetDropDownList()->AddRow).
  std::function<void(TUrlEdit *Sender)> OnBeforeFill;
  std::function<void(TUrlEdit *Sender)> OnAfterFill;
  // Lets the owner change the texts and the icon of a row or draw it all
  // (DefaultDraw false); ImageIndex starts 0, -2 keeps the icon room empty
  // for an icon the owner drew itself.
  std::function<void(TUrlEdit *Sender, QPainter &Painter, int Index, const QRect &Rect, bool Selected, QString &Text,
                     QString &Title, int &ImageIndex, bool &DefaultDraw)>
      OnDrawRow;

  // The open drop-down's list; null when none.
  TDropDownList *GetDropDownList() const;
  TUrlEditDropFrm *DropDown() const { return FDropFrm; }
  // The control under which the drop-down opens and whose width it takes;
  // null means the address box itself. An open drop-down moves at once.
  void SetDropDownAnchor(QWidget *Control);
  QWidget *DropDownAnchor() const { return FAnchor ? FAnchor.data() : const_cast<TUrlEdit *>(this); }
  // Closes the drop-down and forgets it and the last filter text, so the
  // next key makes a new one filled afresh.
  void CloseDropDown();
  // The text that last filled the drop-down (empty once it closed).
  QString LastFilter() const { return FLastFilter; }

  // Lists the rows for S (nothing when S is the last filter text).
  void Fill(const QString &S);
  // Pastes the clipboard's text (see PasteIntoText); the caret goes to the
  // end of the whole text.
  void PasteText();
  // The edit menu at a point on the screen (built anew each time).
  QMenu *BuildEditMenu();

  // Draws one row of the list (the list's painting).
  void DrawRow(QPainter &Painter, int Index, const QRect &Rect, bool Selected);
  // A row was accepted in the list (clicked).
  void AcceptRow(int Index);

 protected:
  void keyPressEvent(class QKeyEvent *Event) override;
  void keyReleaseEvent(class QKeyEvent *Event) override;
  void focusInEvent(class QFocusEvent *Event) override;
  void focusOutEvent(class QFocusEvent *Event) override;
  void mousePressEvent(class QMouseEvent *Event) override;
  void mouseReleaseEvent(class QMouseEvent *Event) override;
  void mouseDoubleClickEvent(class QMouseEvent *Event) override;
  void contextMenuEvent(class QContextMenuEvent *Event) override;
  void wheelEvent(class QWheelEvent *Event) override;
  void inputMethodEvent(class QInputMethodEvent *Event) override;

 private:
  void EnsureDropDown();
  void PlaceDropDown();
  void SelectRow(int Index);
  void Enter(Qt::KeyboardModifiers Modifiers);
  // Black while focused, #6D6D6D otherwise, on white.
  void ShowFocused(bool Focused);

  QPointer<TUrlEditDropFrm> FDropFrm;
  QPointer<QWidget> FAnchor;
  QPointer<QMenu> FMenu;
  QString FLastFilter;
  bool FSelectAllOnRelease = false;
};
