// The address box, its drop-down and their row rules (see qdAddress.h).
#include "controls/qdAddress.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/fNormal.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

namespace {

// Drives an address box with a drop-down of history rows. A key release or committed input-method
// text leads to Fill, which filters the history held by the drop-down window, calls OnBeforeFill
// and OnAfterFill around that, and shows the rows. The list stores and hit-tests rows but has
// TUrlEdit::DrawRow paint them. Enter and clicks report through OnSelectItem and then close the
// window unless the handler objects. FLastFilter prevents refilling for an unchanged text, and
// closing clears it. Handlers may close the drop-down, so FDropFrm is checked again after they
// run.
constexpr int TitleRoomDefault = 150;
// The icon's 16 pixels and a gap of 5.
constexpr int IconRoomWidth = 16 + 5;
// The box is white whatever the skin: black text while it has the focus,
// a grey that still reads (5.3:1 on white) without it.
constexpr QRgb FocusedTextColor = 0x000000;
constexpr QRgb UnfocusedTextColor = 0x6D6D6D;

// Joins the lines without a space: "exam", a line break and "ple" become "example".
QString WithoutLineBreaks(QString Text) {
  Text.remove(QLatin1Char('\r'));
  Text.remove(QLatin1Char('\n'));
  return Text;
}

}  // namespace

// --- Row rules ---

std::vector<TUrlEditRow> HistoryRows(const std::vector<TUrlHistoryEntry> &History, const QString &Filter,
                                     int MaxItems) {
  std::vector<TUrlEditRow> rows;
  for (const TUrlHistoryEntry &entry : History) {
    // Checked before adding, so a MaxItems of 0 or less gives no rows.
    if (static_cast<int>(rows.size()) >= MaxItems) {
      break;
    }
    // The match is case-sensitive and may lie anywhere in the address or title; an empty filter
    // lets every entry through. The order of History is kept.
    if (Filter.isEmpty() || entry.Url.contains(Filter) || entry.Title.contains(Filter)) {
      TUrlEditRow row;
      row.Text = entry.Url;
      row.Entry = entry;
      rows.push_back(row);
    }
  }
  return rows;
}

QString RowShownText(const QString &Filter, const QString &Text) {
  const qsizetype scheme = Text.indexOf(QLatin1String("://"));
  if (Filter.contains(QLatin1Char(':')) || scheme < 0) {
    return Text;
  }
  return Text.mid(scheme + 3);
}

// Cuts the end off and adds dots. With 6 pixels a character and a Room of 60, a text of 20
// characters leaves 60 - 18 = 42 pixels, so 7 characters and the dots remain.
QString ShortenText(const QString &Text, int Room, const std::function<int(const QString &)> &Width) {
  if (Width(Text) <= Room) {
    return Text;
  }
  const QString dots = QStringLiteral("...");
  // Negative when not even the dots fit; no beginning passes then, and the dots alone are
  // returned.
  const int avail = Room - Width(dots);
  // The longest beginning that fits, found by halving (widths grow with the
  // length), so a long address costs a few measurements.
  qsizetype low = 0;
  qsizetype high = Text.size();
  while (low < high) {
    // Rounded up so that the range shrinks each time: with low 4 and high 5, rounding down would
    // try 4 for ever.
    const qsizetype mid = (low + high + 1) / 2;
    if (Width(Text.left(mid)) <= avail) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // The cut must not separate the two halves of a surrogate pair, or a broken character would be
  // drawn.
  if (low > 0 && Text.at(low - 1).isHighSurrogate()) {
    --low;
  }
  return Text.left(low) + dots;
}

// Finds the owner's row meant for a modified Enter. The search runs from the end, so of several
// rows for one variant the last added wins.
int RowForEnter(const std::vector<TUrlEditRow> &Rows, TUrlEditEnter Enter) {
  if (Enter == ueNone) {
    return -1;
  }
  for (int i = static_cast<int>(Rows.size()) - 1; i >= 0; --i) {
    if (Rows[static_cast<size_t>(i)].OwnerRow && Rows[static_cast<size_t>(i)].Enter == Enter) {
      return i;
    }
  }
  return -1;
}

// Works out a paste without touching the widget. Pasting "X", a line break and "Y" over 3
// characters at position 2 of "abcdef" gives "abXYf".
TUrlEditPaste PasteIntoText(const QString &Text, int SelStart, int SelLength, const QString &Clip) {
  const int start = std::clamp(SelStart, 0, static_cast<int>(Text.size()));
  // Limited by the clamped start, so the range cannot run past the end: a start of 9 in 6
  // characters becomes 6, and the length 0.
  const int length = std::clamp(SelLength, 0, static_cast<int>(Text.size()) - start);
  TUrlEditPaste paste;
  paste.Inserted = WithoutLineBreaks(Clip);
  paste.Text = Text.left(start) + paste.Inserted + Text.mid(start + length);
  return paste;
}

// Splits a row between icon, address and title. A row of 400 with an icon puts the text at 26 with
// 400 - 150 - 21 - 5 = 224 pixels; without one, at 10 with 245.
TUrlEditRowLayout UrlEditRowLayout(int RowWidth, int ImageIndex, int ImageCount) {
  TUrlEditRowLayout layout;
  // An index of -2 keeps the icon's room although DrawRow draws no icon for it, so such a row's
  // text lines up with those that have one.
  const bool room = ImageIndex == -2 || (ImageIndex >= 0 && ImageIndex < ImageCount);
  layout.IconRoom = room ? IconRoomWidth : 0;
  layout.TextLeft = room ? IconRoomWidth + 5 : 10;
  layout.TextRoom = RowWidth - TitleRoomDefault - layout.IconRoom - 5;
  layout.TitleRoom = TitleRoomDefault;
  return layout;
}

// The title gets what a short address leaves over. In a row of 400 with an icon, an address of 100
// leaves 274, so the title gets 269; a full address of 224 leaves the minimum of 150, so 145.
int UrlEditTitleRoom(const TUrlEditRowLayout &Layout, int RowWidth, int TextWidth) {
  return std::max(Layout.TitleRoom, RowWidth - TextWidth - Layout.IconRoom - 5) - 5;
}

// --- The list ---

TDropDownList::TDropDownList(TUrlEdit *Edit, QWidget *Parent) : QWidget(Parent), FEdit(Edit) {
  // Rows follow the pointer without a button held down.
  setMouseTracking(true);
  // The focus stays in the address box, so typing goes on while the rows are open.
  setFocusPolicy(Qt::NoFocus);
  // Promises Qt that every pixel is painted, which the white fill in paintEvent keeps.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The pointer leads into FRows, so it is good only until the next AddRow or Clear.
const TUrlEditRow *TDropDownList::Row(int Index) const {
  return Index >= 0 && Index < RowCount() ? &FRows[static_cast<size_t>(Index)] : nullptr;
}

void TDropDownList::AddRow(const TUrlEditRow &Row) {
  FRows.push_back(Row);
  update();
}

void TDropDownList::Clear() {
  FRows.clear();
  FSelected = -1;
  // A button still held while the rows are replaced must not count as a click on whatever row
  // lands there.
  FPressed = -1;
  update();
}

// An index outside the rows clears the selection instead of being clamped; SelectRow does its own
// clamping.
void TDropDownList::SetSelected(int Index) {
  const int selected = Index >= 0 && Index < RowCount() ? Index : -1;
  if (selected != FSelected) {
    FSelected = selected;
    update();
  }
}

int TDropDownList::RowAt(QPoint Pos) const {
  // Negative heights are caught here because integer division rounds towards zero, which would
  // turn a point just above the list into row 0.
  if (Pos.x() < 0 || Pos.x() >= width() || Pos.y() < 0) {
    return -1;
  }
  const int row = Pos.y() / RowHeight;
  return row < RowCount() ? row : -1;
}

void TDropDownList::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (FEdit->GetDropDownList() != this) {
    return;  // a closed drop-down waiting to be freed
  }
  for (int i = 0; i < RowCount(); ++i) {
    const QRect row(0, i * RowHeight, width(), RowHeight);
    painter.save();
    // Keeps a row's drawing, including that of an OnDrawRow handler, out of its neighbours.
    painter.setClipRect(row);
    FEdit->DrawRow(painter, i, row, i == FSelected);
    painter.restore();
  }
}

void TDropDownList::mouseMoveEvent(QMouseEvent *Event) {
  const int row = RowAt(Event->position().toPoint());
  // Leaving the rows keeps the last one selected, so Enter can still take it.
  if (row != -1 && row != FSelected) {
    SetSelected(row);
    setToolTip(FRows[static_cast<size_t>(row)].Text);
  }
}

void TDropDownList::mousePressEvent(QMouseEvent *Event) {
  FPressed = Event->button() == Qt::LeftButton ? RowAt(Event->position().toPoint()) : -1;
}

void TDropDownList::mouseReleaseEvent(QMouseEvent *Event) {
  const int row = RowAt(Event->position().toPoint());
  // A click counts only if press and release hit the same row; dragging to another row cancels it.
  const bool clicked = Event->button() == Qt::LeftButton && row != -1 && row == FPressed;
  FPressed = -1;
  if (clicked) {
    SetSelected(row);
    // Emitted last, since AcceptRow may clear and close this list. CloseDropDown uses deleteLater,
    // so the list survives until the event is done.
    Q_EMIT RowClicked(row);
  }
}

// --- The drop-down window ---

TUrlEditDropFrm::TUrlEditDropFrm(TUrlEdit *Edit)
    : QWidget(Edit, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      FList(new TDropDownList(Edit, this)),
      FImages(new TqdIconList(QSize(16, 16), this)),
      FHistory(::UrlHistory().Entries(hsLastVisited)) {
  // Opening the rows must not take activation from the browser window, or the address box would
  // lose the focus and close them.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setWindowOpacity(Opacity / 255.0);
  setFont(QdUIFont(QStringLiteral("宋体"), 9));
  QPalette colours = palette();
  // The dark background shows as a frame of one pixel around the list.
  colours.setColor(QPalette::Window, colours.color(QPalette::Dark));
  setPalette(colours);
  setAutoFillBackground(true);
  // DrawRow gives each row image 0 unless a handler changes it, so the order of these files
  // matters.
  for (const char *icon : {"toolbar/page.png", "toolbar/search_key.png"}) {
    const QString name = QString::fromLatin1(icon);
    FImages->AddFile(IconKeyOf(name), QdTheme().ResolvePath(name));
  }
  connect(FList, &TDropDownList::RowClicked, Edit, &TUrlEdit::AcceptRow);
}

TUrlEditDropFrm::~TUrlEditDropFrm() {
  if (DebugMode() != 0) {
    WriteLog(QStringLiteral("edit dropform destory"), QStringLiteral("debug"));
  }
}

void TUrlEditDropFrm::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  // One pixel is left free on each side for the frame: a window of 200 by 100 holds a list of 198
  // by 98.
  FList->setGeometry(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
  FList->setMask(RoundRegion(FList->size(), 6));
  setMask(RoundRegion(size(), 6));
}

void TUrlEditDropFrm::ShowRows() {
  // The 2 extra pixels are the frame's top and bottom.
  resize(width(), FList->RowCount() * TDropDownList::RowHeight + 2);
  FList->update();
  show();
}

// --- The address box ---

TUrlEdit::TUrlEdit(QWidget *Parent) : QLineEdit(Parent) {
  setFrame(false);
  ShowFocused(false);
}

TUrlEdit::~TUrlEdit() {
  // Freed while this object is still whole; QWidget's destructor would free the child only after
  // the TUrlEdit part, to which the list points, is gone.
  delete FDropFrm;
}

void TUrlEdit::ShowFocused(bool Focused) {
  QPalette colours = palette();
  colours.setColor(QPalette::Base, QColor(Qt::white));
  colours.setColor(QPalette::Text, QColor(Focused ? FocusedTextColor : UnfocusedTextColor));
  setPalette(colours);
}

TDropDownList *TUrlEdit::GetDropDownList() const {
  return FDropFrm ? FDropFrm->List() : nullptr;
}

void TUrlEdit::SetDropDownAnchor(QWidget *Control) {
  FAnchor = Control;
  if (FDropFrm) {
    PlaceDropDown();
  }
}

// Forgets the filter as well, so the next Fill with the same text opens the rows again.
void TUrlEdit::CloseDropDown() {
  FLastFilter.clear();
  if (FDropFrm) {
    TUrlEditDropFrm *form = FDropFrm;
    // Cleared before the window is touched, so code that runs during hide() already sees a closed
    // drop-down, and so does the list's paintEvent.
    FDropFrm = nullptr;
    form->List()->Clear();
    form->hide();
    // Not deleted at once: a click reaches this point from inside the list's own mouse handler.
    form->deleteLater();
  }
}

// Creates and places the window without showing it; ShowRows does that once there are rows.
void TUrlEdit::EnsureDropDown() {
  if (!FDropFrm) {
    FDropFrm = new TUrlEditDropFrm(this);
  }
  PlaceDropDown();
}

void TUrlEdit::PlaceDropDown() {
  QWidget *anchor = DropDownAnchor();
  if (!FDropFrm) {
    return;
  }
  if (anchor == nullptr) {
    CloseDropDown();
    return;
  }
  const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
  const QRect place(topLeft.x() - 2, topLeft.y() + anchor->height() - 3, anchor->width(), FDropFrm->height());
  // Only a changed width needs a new geometry. The height is passed through as it is, because
  // ShowRows sets it from the number of rows.
  if (place.width() != FDropFrm->width()) {
    FDropFrm->setGeometry(place);
    FDropFrm->update();
  } else {
    FDropFrm->move(place.topLeft());
  }
}

// Rebuilds the rows for the text S. After a close the remembered filter is empty, so an empty box
// counts as unchanged and opens nothing.
void TUrlEdit::Fill(const QString &S) {
  if (S == FLastFilter) {
    return;
  }
  // Recorded before the handlers run, so a nested Fill with the same text returns at once.
  FLastFilter = S;
  EnsureDropDown();
  TDropDownList *list = FDropFrm->List();
  list->Clear();
  if (OnBeforeFill) {
    OnBeforeFill(this);
  }
  if (!FDropFrm) {
    return;  // the handler closed it
  }
  // MaxItems limits the history rows alone; rows that a handler adds are not counted.
  for (const TUrlEditRow &row : HistoryRows(FDropFrm->UrlHistory(), S, MaxItems)) {
    list->AddRow(row);
  }
  if (OnAfterFill) {
    OnAfterFill(this);
  }
  if (!FDropFrm) {
    return;
  }
  if (list->RowCount() == 0) {
    // Hidden but kept, so the next key can reuse the window.
    FDropFrm->hide();
    return;
  }
  FDropFrm->ShowRows();
}

// Moves the selection by keyboard and copies the row's address into the box without reporting it;
// OnSelectItem waits for Enter. An Index beyond either end stops at that end.
void TUrlEdit::SelectRow(int Index) {
  TDropDownList *list = GetDropDownList();
  if (list == nullptr || list->RowCount() == 0) {
    return;
  }
  list->SetSelected(std::clamp(Index, 0, list->RowCount() - 1));
  setText(list->Row(list->Selected())->Text);
  // Needed after setText, which resets the modified flag.
  setModified(true);  // the user's choice, kept while the box is edited
  end(false);
}

void TUrlEdit::Enter(Qt::KeyboardModifiers Modifiers) {
  EnsureDropDown();
  // Ctrl+Enter and its kin look for their row in the list, so the rows are built even if the
  // drop-down was closed.
  if (GetDropDownList()->RowCount() == 0) {
    Fill(text());
  }
  // Handlers can set this to false to keep the drop-down open.
  bool close = true;
  // The first match wins, so Ctrl+Shift+Enter counts as Ctrl+Enter.
  const TUrlEditEnter variant = (Modifiers & Qt::ControlModifier) ? ueCtrl
                                : (Modifiers & Qt::ShiftModifier) ? ueShift
                                : (Modifiers & Qt::AltModifier)   ? ueAlt
                                                                  : ueNone;
  if (variant == ueNone) {
    // A row chosen in the list (by the keys or the mouse) is what Enter
    // takes; without one, Enter reports the text alone.
    TDropDownList *list = GetDropDownList();
    // A selection in a hidden list does not count, since the user cannot see it. The list is
    // fetched again because Fill's handlers may have closed it.
    const int row = list != nullptr && FDropFrm->isVisible() ? list->Selected() : -1;
    if (row != -1) {
      AcceptRow(row);
      return;
    }
    if (OnSelectItem) {
      OnSelectItem(this, -1, close);
    }
  } else if (TDropDownList *list = GetDropDownList()) {
    // Without a row for this variant nothing is reported, and the drop-down just closes.
    const int row = RowForEnter(list->Rows(), variant);
    if (row != -1 && OnSelectItem) {
      OnSelectItem(this, row, close);
    }
  }
  if (close) {
    CloseDropDown();
  }
}

// Takes the row as the answer. The box gets the address before OnSelectItem runs, so a handler can
// read it from there. An Index outside the rows only closes the drop-down.
void TUrlEdit::AcceptRow(int Index) {
  bool close = true;
  TDropDownList *list = GetDropDownList();
  if (list != nullptr && Index >= 0 && Index < list->RowCount()) {
    list->SetSelected(Index);
    setText(list->Row(Index)->Text);
    setModified(true);
    if (OnSelectItem) {
      OnSelectItem(this, Index, close);
    }
  }
  if (close) {
    CloseDropDown();
  }
}

void TUrlEdit::keyPressEvent(QKeyEvent *Event) {
  // Up, Down, Home and End belong to the list only while rows are visible; otherwise they keep
  // their usual meaning in the edit.
  const bool rows = GetDropDownList() != nullptr && GetDropDownList()->RowCount() > 0 && FDropFrm->isVisible();
  switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Not passed on to QLineEdit, so its returnPressed signal does not fire for these keys.
      Enter(Event->modifiers());
      return;
    case Qt::Key_Escape:
      CloseDropDown();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (rows) {
        TDropDownList *list = GetDropDownList();
        const int last = list->RowCount() - 1;
        const int selected = list->Selected();
        // With 5 rows and none selected, Up goes to row 4 and Down to row 0. Past the ends the
        // target is -1 or 5, which SelectRow clamps to 0 or 4, so the selection does not wrap
        // round.
        const int target = Event->key() == Qt::Key_Home  ? 0
                           : Event->key() == Qt::Key_End ? last
                           : Event->key() == Qt::Key_Up  ? (selected < 0 ? last : selected - 1)
                                                         : selected + 1;
        SelectRow(target);
        return;
      }
      break;
    default:
      if (Event->matches(QKeySequence::Paste)) {
        PasteText();
        return;
      }
      break;
  }
  QLineEdit::keyPressEvent(Event);
}

// Filtering happens on release, when the press has already changed the text.
void TUrlEdit::keyReleaseEvent(QKeyEvent *Event) {
  switch (Event->key()) {
    // Up and Down have put a row's address into the box; filtering by it would throw away the rows
    // being walked through.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
      return;  // handled when pressed
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      // A modifier let go after Ctrl+Enter must not open the rows again now
      // that closing forgot the filter text.
      QLineEdit::keyReleaseEvent(Event);
      return;
    case Qt::Key_Backspace:
      EnsureDropDown();
      break;  // deleting does not filter again; the next key does
    case Qt::Key_A:
      // Ctrl+A selects and types nothing, so it must not open the rows; a plain "a" falls through
      // to the filter.
      if (Event->modifiers() & Qt::ControlModifier) {
        return;
      }
      [[fallthrough]];
    default:
      if (Event->key() >= Qt::Key_F1 && Event->key() <= Qt::Key_F35) {
        break;  // a function key types nothing (F11 has closed the rows for full screen)
      }
      EnsureDropDown();
      // Returns early when the key left the text as it was.
      Fill(text());
      break;
  }
  QLineEdit::keyReleaseEvent(Event);
}

void TUrlEdit::inputMethodEvent(QInputMethodEvent *Event) {
  // Runs first so that text() already holds the committed characters. A composition still in
  // progress commits nothing and does not filter.
  QLineEdit::inputMethodEvent(Event);
  // An input method takes the keys and hands over the text it made: that
  // counts as a key for filtering.
  if (!Event->commitString().isEmpty()) {
    EnsureDropDown();
    Fill(text());
  }
}

void TUrlEdit::focusInEvent(QFocusEvent *Event) {
  QLineEdit::focusInEvent(Event);
  ShowFocused(true);
  selectAll();
  // A click that gave the focus keeps everything selected.
  FSelectAllOnRelease = Event->reason() == Qt::MouseFocusReason;
}

void TUrlEdit::focusOutEvent(QFocusEvent *Event) {
  QLineEdit::focusOutEvent(Event);
  ShowFocused(false);
  // A popup such as the context menu takes the focus only for a while, so the rows stay open under
  // it.
  if (Event->reason() != Qt::PopupFocusReason) {
    CloseDropDown();
  }
}

void TUrlEdit::mousePressEvent(QMouseEvent *Event) {
  if (TDropDownList *list = GetDropDownList()) {
    // Clicking into the text drops the chosen row, so Enter then reports the text and not the row.
    list->SetSelected(-1);
  }
  // Only platforms with a separate mouse selection, such as X11, get this middle-click paste.
  if (Event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    return;  // pasted on release, through PasteText's rules
  }
  QLineEdit::mousePressEvent(Event);
}

void TUrlEdit::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    const QString clip = QApplication::clipboard()->text(QClipboard::Selection);
    if (!clip.isEmpty()) {
      const TUrlEditPaste paste = PasteIntoText(text(), cursorPosition(), 0, clip);
      insert(paste.Inserted);
      end(false);
    }
    return;
  }
  QLineEdit::mouseReleaseEvent(Event);
  // A selection dragged during the focusing click is kept. Without one, the click has undone the
  // selectAll of focusInEvent, which is repeated here.
  if (FSelectAllOnRelease && Event->button() == Qt::LeftButton && !hasSelectedText()) {
    selectAll();
  }
  // Good for one click only; later clicks place the cursor as usual.
  FSelectAllOnRelease = false;
}

void TUrlEdit::mouseDoubleClickEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) {
    // Selects the whole address, where QLineEdit would take a single word.
    selectAll();
    return;
  }
  QLineEdit::mouseDoubleClickEvent(Event);
}

void TUrlEdit::wheelEvent(QWheelEvent *Event) {
  if (TDropDownList *list = GetDropDownList(); list != nullptr && FDropFrm->isVisible()) {
    // The box keeps the focus, so wheel turns that arrive here are handed to the open list.
    QApplication::sendEvent(list, Event);
    return;
  }
  QLineEdit::wheelEvent(Event);
}

void TUrlEdit::PasteText() {
  const QMimeData *data = QApplication::clipboard()->mimeData();
  if (data == nullptr || !data->hasText()) {
    return;
  }
  // selectionStart() is -1 without a selection, hence the cursor's position with a length of 0.
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  const TUrlEditPaste paste = PasteIntoText(text(), start, length, data->text());
  // Replacing the selection through insert keeps the edit's undo.
  setSelection(start, length);
  insert(paste.Inserted);
  end(false);
}

QMenu *TUrlEdit::BuildEditMenu() {
  // Built afresh each time, because the enabled states are worked out below. A menu returned
  // earlier is gone after this call.
  delete FMenu;
  FMenu = new QMenu(this);
  const bool selected = hasSelectedText();
  const QMimeData *clip = QApplication::clipboard()->mimeData();
  auto item = [this](const char *Caption, bool Enabled, auto Action) {
    // Translated in QLineEdit's own context, so the captions must match Qt's source texts to the
    // letter, "&" included.
    QAction *action = FMenu->addAction(QLineEdit::tr(Caption));
    action->setEnabled(Enabled);
    connect(action, &QAction::triggered, this, Action);
  };
  item("&Undo", isUndoAvailable(), [this] { undo(); });
  FMenu->addSeparator();
  item("Cu&t", selected, [this] { cut(); });
  item("&Copy", selected, [this] { copy(); });
  // Goes through PasteText, not paste(), so that line breaks are dropped here too.
  item("&Paste", clip != nullptr && clip->hasText(), [this] { PasteText(); });
  item("Delete", selected, [this] { del(); });
  FMenu->addSeparator();
  item("Select All", !text().isEmpty(), [this] { selectAll(); });
  return FMenu;
}

void TUrlEdit::contextMenuEvent(QContextMenuEvent *Event) {
  // popup() returns at once, so the menu has to live on in FMenu.
  BuildEditMenu()->popup(Event->globalPos());
}

// Paints one row for the list. The background is filled before the handler runs; the handler may
// change text, title and image, or clear defaultDraw after drawing the row itself.
void TUrlEdit::DrawRow(QPainter &Painter, int Index, const QRect &Rect, bool Selected) {
  const TDropDownList *list = GetDropDownList();
  const TUrlEditRow *row = list != nullptr ? list->Row(Index) : nullptr;
  if (row == nullptr) {
    return;
  }
  const QPalette &colours = palette();
  Painter.fillRect(Rect, Selected ? colours.color(QPalette::Highlight) : QColor(Qt::white));
  // The rows are white whatever the skin: their text is dark, never the
  // window's text colour (light under a dark skin).
  const QColor textColor = Selected ? colours.color(QPalette::HighlightedText) : QColor(Qt::black);
  Painter.setFont(FDropFrm->font());
  QString text = row->Text;
  QString title = row->Entry.Title;
  int image = 0;
  bool defaultDraw = true;
  if (OnDrawRow) {
    OnDrawRow(this, Painter, Index, Rect, Selected, text, title, image, defaultDraw);
  }
  if (!defaultDraw) {
    return;
  }
  // Uses the filter the rows were built with, so the scheme appears as soon as the user types a
  // colon.
  text = RowShownText(FLastFilter, text);
  TqdIconList *images = FDropFrm->ImgList();
  // Worked out after the handler, which may have chosen another image.
  const TUrlEditRowLayout layout = UrlEditRowLayout(Rect.width(), image, images->Count());
  if (image >= 0 && image < images->Count()) {
    Painter.drawPixmap(Rect.left() + 5, Rect.top() + (Rect.height() - 16) / 2, images->Pixmap(image));
  }
  // Measures with the painter's font at this point, the one the text is drawn with, even if the
  // handler changed it.
  const QFontMetrics metrics(Painter.font());
  const auto width = [&metrics](const QString &s) { return metrics.horizontalAdvance(s); };
  const QString shown = ShortenText(text, layout.TextRoom, width);
  const int textWidth = width(shown);
  Painter.setPen(textColor);
  const QRect textRect(Rect.left() + layout.TextLeft, Rect.top(), textWidth + 1, Rect.height());
  Painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  const QString trimmed = Trim(title);
  if (!trimmed.isEmpty()) {
    // The separator is part of the measured text, so it counts against the title's room.
    const QString tail =
        ShortenText(QStringLiteral(" - ") + trimmed, UrlEditTitleRoom(layout, Rect.width(), textWidth), width);
    Painter.setPen(Selected ? colours.color(QPalette::HighlightedText) : QColor(Qt::gray));
    // The rectangle reaches beyond the row's right edge; ShortenText and the clip set in
    // paintEvent keep the title inside.
    Painter.drawText(QRect(textRect.left() + textWidth, Rect.top(), Rect.width(), Rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tail);
  }
}
