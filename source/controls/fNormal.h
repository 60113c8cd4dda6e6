// The skinned base window of the program's own windows (the main window, the
// message dialog, the pop-up browser window, the catch-word window): no
// system title bar, a caption strip that drags the window, the shared skin
// picture behind it (mPublic.h), the sizing frame at its edges, rounded
// child controls, tool buttons registered by name, and one popup menu with
// skin icons.
//
// Main thread only. Descendants are made with TqdForm::Create, which applies
// the theme once the object is complete (ApplyTheme is virtual and so is not
// called by the constructor); overrides of ApplyTheme must not assume that
// their own controls exist yet when they are called early.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMap>
#include <QMargins>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

#include "controls/qdGlassButton.h"
#include "controls/qdVistaPanel.h"

class QAction;
class TqdCaptionPanel;
class TqdSkinData;

// --- Layout rules (plain values, tested without a display) ---

// The caption strip: 10 from the left, 4 from the top, 20 high, 80 narrower
// than the window.
QRect CaptionPanelRect(int FormWidth);
// The sizing edges under a point of a window of that size; none inside.
Qt::Edges FrameEdgesAt(QSize Size, QPoint Pos, int Border);
// The window's geometry after the mouse moved by Delta from where a move
// (Edges empty) or a resize by Edges began; never smaller than MinSize.
QRect DraggedGeometry(const QRect &Start, Qt::Edges Edges, QPoint Delta, QSize MinSize);
// Where a button whose Left is given goes among left-aligned buttons whose
// Left values are Lefts (in their order): after every button that does not
// stand to its right.
int ToolButtonInsertIndex(const QList<int> &Lefts, int Left);
// The size of a panel that holds its visible children in a row.
QSize AutoPanelSize(const QList<QSize> &ChildSizes, const QMargins &Padding);
// The region of a control of that size with rounded corners.
QRegion RoundRegion(QSize Size, int Ellipse);

class TqdForm : public QWidget {
  Q_OBJECT

 public:
  // Width of the edge band that resizes a window whose size is not fixed.
  static constexpr int SizingBorder = 4;

  explicit TqdForm(QWidget *Parent = nullptr, Qt::WindowFlags Flags = Qt::Window);
  ~TqdForm() override;

  // Makes a form of class TForm and applies the theme to it.
  template <class TForm, class... TArgs>
  static TForm *Create(TArgs &&...Args) {
    TForm *form = new TForm(std::forward<TArgs>(Args)...);
    form->ApplyTheme();
    return form;
  }

  // The caption strip's text and the window title.
  virtual void SetCaption(const QString &Text);
  // Applies the current theme: the text colour "color_word" (black when the
  // skin sets none) and the skin picture, or the colour "color_bg" when there
  // is no picture; the picture is shared, so every skinned window shows it.
  virtual void ApplyTheme();

  // Makes a 30 x 30 glass tool button on Parent (left-aligned in a row,
  // ordered by Left: 999 puts it after the others) with the icon IconFile
  // from the shared icon list and the hint GetUIText(Name), and registers it
  // under Name (ignoring case); a second button of the same name replaces
  // the first in the table. The button belongs to Parent.
  TqdGlassButton *AddToolButton(const QString &Name, const QString &IconFile, int Left, std::function<void()> OnClick,
                                QWidget *Parent);
  // The live button registered under Name; null when none or when it was
  // destroyed by its parent.
  TqdGlassButton *FindToolButton(const QString &Name) const;

  // Replaces the popup menu with a new, empty one.
  QMenu *NewPopupMenu();
  QMenu *PopupMenu() const { return FPopupMenu; }
  // Adds an item at the top level (ParentIndex < 0) or under the top-level
  // item of that index; null when there is no such item. A non-empty
  // IconFile shows that icon of the shared list.
  QAction *AddMenuItem(const QString &Caption, const QString &IconFile, std::function<void()> OnClick,
                       int ParentIndex = -1, bool Enabled = true, bool Checked = false);
  // Where ShowPopupMenu opens: below Control's bottom-left corner, or at the
  // mouse cursor when Control is null (screen coordinates).
  static QPoint PopupMenuPoint(const QWidget *Control);
  void ShowPopupMenu(QWidget *Control);

  // Gives Control rounded corners (an edit's text keeps 3 pixels clear of
  // them); Remember renews them whenever the control's size changes.
  void SetRoundRegion(QWidget *Control, bool Repaint, bool Remember, int Ellipse = 6);
  // Sizes Panel to its visible children laid in a row.
  void AutoSizePanel(QWidget *Panel);
  // The standard message box, centred on the screen; the button pressed.
  static int MessageDlg(const QString &Msg, QMessageBox::Icon DlgType, QMessageBox::StandardButtons Buttons);

  // The caption strip: a fully transparent panel.
  TqdPanel *CaptionPanel() const;

 protected:
  // Exceptions of the handlers are logged (log "error") and the event counts
  // as handled, so that a fault never closes a window.
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  bool IsSizable() const;
  // Moving (Edges empty) or resizing by the mouse: the window system's own
  // move when it offers one, else followed here until the button comes up.
  void BeginDrag(Qt::Edges Edges, QPoint GlobalPos);

 private:
  friend class TqdCaptionPanel;
  void FollowDrag(QPoint GlobalPos);
  void EndDrag();
  void AttachSkinData();

  QMap<QString, QPointer<TqdGlassButton>> FToolButtons;  // lower-cased name
  QPointer<QMenu> FPopupMenu;
  QList<std::pair<QPointer<QWidget>, int>> FRoundControls;  // with their ellipse
  TqdCaptionPanel *FCaptionPanel = nullptr;
  QPointer<TqdSkinData> FSkinData;

  bool FDragging = false;
  Qt::Edges FDragEdges;
  QPoint FDragStart;
  QRect FDragGeometry;
};
