// The skinned base window (see fNormal.h).
#include "controls/fNormal.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/mPublic.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "platform/uException.h"

// --- Layout rules ---

QRect CaptionPanelRect(int FormWidth) {
  // A window narrower than 80 gets a strip of width 0, not a negative one. At a width of 400 the
  // strip is 320 wide and covers x 10 to 329, which leaves 70 pixels free on its right.
  return QRect(10, 4, std::max(0, FormWidth - 80), 20);
}

Qt::Edges FrameEdgesAt(QSize Size, QPoint Pos, int Border) {
  Qt::Edges edges;
  // Without this test a point left of or above the window would count as on an edge, since its
  // negative coordinate is also below Border.
  if (!QRect(QPoint(0, 0), Size).contains(Pos)) {
    return edges;
  }
  // The two axes are tested apart, so a corner yields two edges. With a width of 300 and a Border
  // of 4, x 0 to 3 is left and 296 to 299 is right; if the bands overlap in a tiny window, left
  // and top win.
  if (Pos.x() < Border) {
    edges |= Qt::LeftEdge;
  } else if (Pos.x() >= Size.width() - Border) {
    edges |= Qt::RightEdge;
  }
  if (Pos.y() < Border) {
    edges |= Qt::TopEdge;
  } else if (Pos.y() >= Size.height() - Border) {
    edges |= Qt::BottomEdge;
  }
  return edges;
}

QRect DraggedGeometry(const QRect &Start, Qt::Edges Edges, QPoint Delta, QSize MinSize) {
  // No edges means a move: the size stays as it was and MinSize plays no part.
  if (Edges == Qt::Edges()) {
    return Start.translated(Delta);
  }
  QRect r = Start;
  // A widget without a minimum size reports 0, so 1 is the floor that keeps the rectangle from
  // collapsing or turning inside out.
  const int minW = std::max(1, MinSize.width());
  const int minH = std::max(1, MinSize.height());
  if (Edges & Qt::LeftEdge) {
    // QRect::right() is left + width - 1, hence the + 1. With Start from 100 to 299 and minW 150,
    // the left edge stops at 299 - 150 + 1 = 150, so a drag by 80 ends there and not at 180. The
    // right edge stays put.
    r.setLeft(std::min(Start.left() + Delta.x(), Start.right() - minW + 1));
  }
  if (Edges & Qt::RightEdge) {
    r.setRight(std::max(Start.right() + Delta.x(), Start.left() + minW - 1));
  }
  if (Edges & Qt::TopEdge) {
    r.setTop(std::min(Start.top() + Delta.y(), Start.bottom() - minH + 1));
  }
  if (Edges & Qt::BottomEdge) {
    r.setBottom(std::max(Start.bottom() + Delta.y(), Start.top() + minH - 1));
  }
  return r;
}

int ToolButtonInsertIndex(const QList<int> &Lefts, int Left) {
  int index = 0;
  // Lefts must be in ascending order, as the scan stops at the first larger value. Equal values
  // are passed, so a new button follows those with the same Left: 20 into {10, 20, 999} gives 2.
  while (index < Lefts.size() && Lefts[index] <= Left) {
    ++index;
  }
  return index;
}

QSize AutoPanelSize(const QList<QSize> &ChildSizes, const QMargins &Padding) {
  int width = 0;
  int height = 0;
  for (const QSize &size : ChildSizes) {
    // Widths add up while the tallest child sets the height: 30 x 30 and 50 x 20 with a padding of
    // 5 all round give 90 x 40. No spacing between the children is counted.
    width += size.width();
    height = std::max(height, size.height());
  }
  return QSize(width + Padding.left() + Padding.right(), height + Padding.top() + Padding.bottom());
}

QRegion RoundRegion(QSize Size, int Ellipse) {
  if (Size.isEmpty()) {
    return QRegion();
  }
  QPainterPath path;
  // Ellipse is the diameter of the corner, so 6 gives a radius of 3; a negative value gives square
  // corners.
  const qreal radius = std::max(0, Ellipse) / 2.0;
  path.addRoundedRect(QRectF(0, 0, Size.width(), Size.height()), radius, radius);
  return QRegion(path.toFillPolygon().toPolygon());
}

// --- The caption strip ---

class TqdCaptionPanel : public TqdPanel {
 public:
  explicit TqdCaptionPanel(TqdForm *Form) : TqdPanel(Form), FForm(Form) {
    setObjectName(QStringLiteral("captionPanel"));
    SetOpacity(0);
    setGeometry(CaptionPanelRect(Form->width()));
  }

 protected:
  void mousePressEvent(QMouseEvent *Event) override {
    if (Event->button() == Qt::LeftButton) {
      // Empty edges ask BeginDrag for a move, not a resize.
      FForm->BeginDrag(Qt::Edges(), Event->globalPosition().toPoint());
    }
  }
  void mouseMoveEvent(QMouseEvent *Event) override {
    FForm->FollowDrag(Event->globalPosition().toPoint());
    TqdPanel::mouseMoveEvent(Event);
  }
  void mouseReleaseEvent(QMouseEvent *Event) override {
    FForm->EndDrag();
    TqdPanel::mouseReleaseEvent(Event);
  }

 private:
  TqdForm *FForm;
};

// --- The form ---

TqdForm::TqdForm(QWidget *Parent, Qt::WindowFlags Flags) : QWidget(Parent, Flags | Qt::FramelessWindowHint) {
  // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
  // not show the sizing cursors on mere hovering.
  setMouseTracking(true);
  setFont(QdUIFont());
  // SetCaption and resizeEvent use this pointer without a null test, so it has to be set before
  // either can run. The form owns the strip as its child.
  FCaptionPanel = new TqdCaptionPanel(this);
  NewPopupMenu();
  AttachSkinData();
}

TqdForm::~TqdForm() = default;

void TqdForm::AttachSkinData() {
  TPublicModule *module = PublicModule();
  // Also returns when this skin is already attached; a second connect would make each change call
  // update() twice. ApplyTheme calls this again, so a form built before the module existed is
  // attached then.
  if (module == nullptr || FSkinData == module->SkinData()) {
    return;
  }
  if (FSkinData) {
    disconnect(FSkinData, nullptr, this, nullptr);
  }
  FSkinData = module->SkinData();
  connect(FSkinData, &TqdSkinData::Changed, this, qOverload<>(&QWidget::update));
}

void TqdForm::SetCaption(const QString &Text) {
  FCaptionPanel->SetCaption(Text);
  setWindowTitle(Text);
}

void TqdForm::ApplyTheme() {
  const QColor word = QdTheme().GetQColor(QStringLiteral("word"), Qt::black);
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, word);
  colors.setColor(QPalette::ButtonText, word);
  setPalette(colors);
  AttachSkinData();
  if (FSkinData) {
    const QString picture = QdTheme().GetPath(QStringLiteral("bg"));
    // The order is picture, then colour, then built-in picture. A picture that fails to load is
    // treated like one that was not named, so the colour gets its turn.
    if (picture.isEmpty() || !FSkinData->LoadPicture(picture)) {
      const QColor background = QdTheme().GetQColor(QStringLiteral("bg"));
      if (background.isValid()) {
        FSkinData->SetColor(background);
      } else if (!FSkinData->HasPicture() || !FSkinData->PicturePath().isEmpty()) {
        // A skin that names neither: the built-in picture, not what the
        // skin before it left (its text colour went with it).
        FSkinData->SetPicture(TqdSkinData::BuiltInPicture());
      }
    }
  }
  update();
}

TqdGlassButton *TqdForm::AddToolButton(const QString &Name, const QString &IconFile, int Left,
                                       std::function<void()> OnClick, QWidget *Parent) {
  if (Parent == nullptr) {
    Parent = this;
  }
  auto *button = new TqdGlassButton(Parent);
  button->setObjectName(Name);
  button->setFocusPolicy(Qt::TabFocus);
  button->setToolTip(GetUIText(Name));
  button->setFixedSize(30, 30);
  button->SetImages(GetIconList());
  button->SetImageIndex(IconFile.isEmpty() ? -1 : GetIconIndex(IconFile));
  QPalette colors = button->palette();
  colors.setColor(QPalette::ButtonText, QdTheme().GetQColor(QStringLiteral("word"), Qt::black));
  button->setPalette(colors);
  button->SetAltFocus(false);
  button->SetAltRender(false);
  button->SetColorDown(QColor(0xC0, 0xC0, 0xC0));
  button->SetColorFocused(QColor(0xFF, 0xFF, 0x80));
  button->SetColorFrame(QColor(0x80, 0x80, 0x80));
  button->SetColorShadow(QColor(0xFF, 0xFF, 0xFF));
  button->SetImageOffset(6);
  button->SetImageSpacing(0);
  button->SetLightHeight(30);
  button->SetShadowStyle(ssNone);
  button->SetSingleBorder(true);
  // Keeps Left on the button itself, where the loop below reads it when later buttons are placed.
  button->setProperty("qdLeft", Left);
  if (OnClick) {
    // The button is the context object, so the connection and the stored handler go away with it.
    connect(button, &QAbstractButton::clicked, button, [OnClick = std::move(OnClick)] { OnClick(); });
  }

  // Left-aligned in a row ordered by Left, as the buttons of a toolbar.
  auto *row = qobject_cast<QBoxLayout *>(Parent->layout());
  // A row is made only when Parent has no layout at all. If it has one that is not a box layout,
  // row stays null and the button is left outside it.
  if (Parent->layout() == nullptr) {
    row = new QHBoxLayout(Parent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch takes up the spare width on the right, which holds the buttons to the left.
    row->addStretch(1);
  }
  if (row != nullptr) {
    QList<int> lefts;
    for (int i = 0; i < row->count(); ++i) {
      QWidget *other = row->itemAt(i)->widget();
      // Stops at the first item this method did not place, such as the stretch, whose widget() is
      // null. So the index falls within the leading run of tool buttons: Left 15 into 10, 20,
      // stretch goes to index 1.
      if (other == nullptr || !other->property("qdLeft").isValid()) {
        break;
      }
      lefts.append(other->property("qdLeft").toInt());
    }
    row->insertWidget(ToolButtonInsertIndex(lefts, Left), button);
  }
  // Qt does not show a child by itself when it is added to a parent that is already visible.
  button->show();
  FToolButtons.insert(Name.toLower(), button);
  return button;
}

TqdGlassButton *TqdForm::FindToolButton(const QString &Name) const {
  // A name not in the map yields an empty QPointer, so an unknown name and a destroyed button both
  // give null.
  return FToolButtons.value(Name.toLower()).data();
}

QMenu *TqdForm::NewPopupMenu() {
  if (FPopupMenu) {
    FPopupMenu->deleteLater();  // it may be running the handler that asked for a new one
  }
  FPopupMenu = new QMenu(this);
  return FPopupMenu;
}

QAction *TqdForm::AddMenuItem(const QString &Caption, const QString &IconFile, std::function<void()> OnClick,
                              int ParentIndex, bool Enabled, bool Checked) {
  QMenu *menu = FPopupMenu;
  if (ParentIndex >= 0) {
    const QList<QAction *> top = FPopupMenu->actions();
    if (ParentIndex >= top.size()) {
      return nullptr;
    }
    QAction *parent = top[ParentIndex];
    // The first child turns the plain item into a submenu and later ones reuse it. The submenu
    // belongs to FPopupMenu, so it is deleted along with that menu.
    if (parent->menu() == nullptr) {
      auto *sub = new QMenu(parent->text(), FPopupMenu);
      sub->setIcon(parent->icon());
      parent->setMenu(sub);
    }
    menu = parent->menu();
  }
  QAction *item = menu->addAction(Caption);
  if (!IconFile.isEmpty()) {
    const int image = GetIconIndex(IconFile);
    if (image >= 0) {
      item->setIcon(GetIconList()->Icon(image));
    }
  }
  item->setEnabled(Enabled);
  // An item added unchecked is not made checkable, so clicking it does not toggle a mark.
  if (Checked) {
    item->setCheckable(true);
    item->setChecked(true);
  }
  if (OnClick) {
    connect(item, &QAction::triggered, item, [OnClick = std::move(OnClick)] { OnClick(); });
  }
  return item;
}

QPoint TqdForm::PopupMenuPoint(const QWidget *Control) {
  return Control == nullptr ? QCursor::pos() : Control->mapToGlobal(QPoint(0, Control->height()));
}

void TqdForm::ShowPopupMenu(QWidget *Control) {
  FPopupMenu->popup(PopupMenuPoint(Control));
}

void TqdForm::SetRoundRegion(QWidget *Control, bool Repaint, bool Remember, int Ellipse) {
  if (Control == nullptr) {
    return;
  }
  Control->setMask(RoundRegion(Control->size(), Ellipse));
  if (auto *edit = qobject_cast<QLineEdit *>(Control)) {
    edit->setTextMargins(3, 3, 3, 3);
  }
  if (Repaint) {
    Control->update();
  }
  // Keeps one entry for each control, however often it is rounded. From here on eventFilter renews
  // the mask.
  if (Remember && std::none_of(FRoundControls.cbegin(), FRoundControls.cend(),
                               [Control](const auto &entry) { return entry.first == Control; })) {
    FRoundControls.append({Control, Ellipse});
    Control->installEventFilter(this);
  }
}

void TqdForm::AutoSizePanel(QWidget *Panel) {
  if (Panel == nullptr) {
    return;
  }
  QList<QSize> sizes;
  for (QWidget *child : Panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    // Asks whether the child would show if Panel did, so the sizes are right even while the window
    // is still hidden.
    if (child->isVisibleTo(Panel)) {
      sizes.append(child->size());
    }
  }
  const QMargins padding = Panel->layout() != nullptr ? Panel->layout()->contentsMargins() : Panel->contentsMargins();
  Panel->resize(AutoPanelSize(sizes, padding));
  Panel->update();
}

int TqdForm::MessageDlg(const QString &Msg, QMessageBox::Icon DlgType, QMessageBox::StandardButtons Buttons) {
  QMessageBox box(DlgType, QString(AppTitle), Msg, Buttons);
  // Text that looks like markup is shown as it stands instead of being rendered.
  box.setTextFormat(Qt::PlainText);
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    // The box needs its final size before it can be centred. On an available area of 1920 x 1040
    // at the origin, a 400 x 200 box goes to (959, 519) - (199, 99) = (760, 420).
    box.adjustSize();
    box.move(screen->availableGeometry().center() - box.rect().center());
  }
  return box.exec();
}

TqdPanel *TqdForm::CaptionPanel() const {
  return FCaptionPanel;
}

bool TqdForm::event(QEvent *Event) {
  // Qt hands this form's paint, mouse and other events to their handlers through here, so one try
  // block covers them all. Exceptions should not travel on into Qt's event loop.
  try {
    return QWidget::event(Event);
  } catch (const Exception &e) {
    WriteLog(QStringLiteral("window ") + objectName() + QStringLiteral(": ") + e.Message(), QStringLiteral("error"));
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("window ") + objectName() + QStringLiteral(": ") + QString::fromUtf8(e.what()),
             QStringLiteral("error"));
  }
  return true;
}

bool TqdForm::eventFilter(QObject *Watched, QEvent *Event) {
  // A mask does not grow with its widget, so an old one would cut off the new area. The control
  // already has its new size when this event arrives.
  if (Event->type() == QEvent::Resize) {
    for (const auto &[control, ellipse] : FRoundControls) {
      if (control == Watched) {
        control->setMask(RoundRegion(control->size(), ellipse));
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TqdForm::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (FSkinData) {
    FSkinData->Paint(painter, rect());
  } else {
    painter.fillRect(rect(), palette().color(QPalette::Window));
  }
  // The thin frame that a window keeps without its title bar.
  painter.setPen(QColor(0x8A, 0x96, 0xA3));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom sides one pixel past the rectangle's size, so it is
  // made 1 smaller to keep them inside the window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TqdForm::resizeEvent(QResizeEvent *Event) {
  FCaptionPanel->setGeometry(CaptionPanelRect(width()));
  for (const auto &[control, ellipse] : FRoundControls) {
    // The entry of a destroyed control stays in the list with a null pointer.
    if (control) {
      control->setMask(RoundRegion(control->size(), ellipse));
    }
  }
  QWidget::resizeEvent(Event);
}

bool TqdForm::IsSizable() const {
  // setFixedSize makes both limits equal. A window fixed in only one direction still counts as
  // sizable.
  return minimumSize() != maximumSize();
}

void TqdForm::mousePressEvent(QMouseEvent *Event) {
  const Qt::Edges edges = IsSizable() ? FrameEdgesAt(size(), Event->position().toPoint(), SizingBorder) : Qt::Edges();
  if (Event->button() == Qt::LeftButton && edges != Qt::Edges()) {
    BeginDrag(edges, Event->globalPosition().toPoint());
    return;
  }
  QWidget::mousePressEvent(Event);
}

void TqdForm::mouseMoveEvent(QMouseEvent *Event) {
  // During a drag the cursor stays as it is, even when the mouse leaves the edge band.
  if (FDragging) {
    FollowDrag(Event->globalPosition().toPoint());
    return;
  }
  const Qt::Edges edges = IsSizable() ? FrameEdgesAt(size(), Event->position().toPoint(), SizingBorder) : Qt::Edges();
  // Corners come first, because the single-edge tests further down use & and would match a corner
  // too.
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeFDiagCursor);
  } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  QWidget::mouseMoveEvent(Event);
}

void TqdForm::mouseReleaseEvent(QMouseEvent *Event) {
  EndDrag();
  QWidget::mouseReleaseEvent(Event);
}

void TqdForm::BeginDrag(Qt::Edges Edges, QPoint GlobalPos) {
  if (QWindow *window = windowHandle()) {
    // When the system takes over, FDragging stays false and FollowDrag ignores any moves that
    // still arrive.
    const bool system = Edges == Qt::Edges() ? window->startSystemMove() : window->startSystemResize(Edges);
    if (system) {
      return;
    }
  }
  FDragging = true;
  FDragEdges = Edges;
  FDragStart = GlobalPos;
  FDragGeometry = geometry();
}

void TqdForm::FollowDrag(QPoint GlobalPos) {
  if (!FDragging) {
    return;
  }
  // Always worked out from the geometry at the start, not from the last step. After the mouse has
  // gone past the minimum size and come back, the edge is under it again.
  const QRect target = DraggedGeometry(FDragGeometry, FDragEdges, GlobalPos - FDragStart, minimumSize());
  if (FDragEdges == Qt::Edges()) {
    move(target.topLeft());
  } else {
    setGeometry(target);
  }
}

void TqdForm::EndDrag() {
  FDragging = false;
}
