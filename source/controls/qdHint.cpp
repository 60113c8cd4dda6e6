// The balloon hint (see qdHint.h).
#include "controls/qdHint.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <algorithm>

#include "controls/uHtmlSupport.h"
#include "controls/uQdTheme.h"
#include "platform/uRtl.h"

// --- Plain values ---

QString CutToCharacters(const QString &Text, int MaxUnits) {
  if (MaxUnits <= 0) {
    return QString();
  }
  if (Text.size() <= MaxUnits) {
    return Text;
  }
  // Text is longer than MaxUnits from here on, so both cut - 1 and cut are valid indexes. With
  // MaxUnits 255 and a surrogate pair at indexes 254 and 255, the result has 254 units.
  int cut = MaxUnits;
  if (Text.at(cut - 1).isHighSurrogate() && Text.at(cut).isLowSurrogate()) {
    --cut;
  }
  return Text.left(cut);
}

// Relies on the enum running from tiNone (0) to tiErrorLarge (6) without gaps: 9 becomes
// tiErrorLarge and -1 becomes tiNone.
TTipIcon TipIconOf(int Number) {
  return static_cast<TTipIcon>(std::clamp(Number, static_cast<int>(tiNone), static_cast<int>(tiErrorLarge)));
}

// Right and bottom are built from the size because QRect::right() and bottom() lie one pixel
// further in. A control at (100, 50) of 80 x 20 gives (140, 70) for taBottomMiddle.
QPoint HintStemPoint(TTipAlignment Alignment, const QRect &Control, QPoint Custom) {
  const int left = Control.left();
  const int top = Control.top();
  const int right = Control.left() + Control.width();
  const int bottom = Control.top() + Control.height();
  const int mid = (left + right) / 2;
  const int vmid = (top + bottom) / 2;
  switch (Alignment) {
    case taTopLeft:
      return QPoint(left, top);
    case taTopMiddle:
      return QPoint(mid, top);
    case taTopRight:
      return QPoint(right, top);
    case taLeftMiddle:
      return QPoint(left, vmid);
    case taRightMiddle:
      return QPoint(right, vmid);
    case taBottomLeft:
      return QPoint(left, bottom);
    case taBottomMiddle:
      return QPoint(mid, bottom);
    case taBottomRight:
      return QPoint(right, bottom);
    // Custom is returned as it is, as a screen point and not as an offset from the control.
    case taCustom:
      break;
  }
  return Custom;
}

THintTexts HintTextsOf(const QString &Hint) {
  QString text = Hint;
  // The CR LF pairs go first; replacing single CRs earlier would turn each pair into two
  // separators and push the text into the icon's place.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QLatin1Char('|'), QLatin1Char('\n'));
  const QStringList lines = text.split(QLatin1Char('\n'));
  THintTexts texts;
  // value() yields an empty string for a missing line, so a plain "Save" becomes a title without
  // text or icon. "Save|Writes the file|2" gives all three, with tiWarning; lines after the third
  // are ignored.
  texts.Title = lines.value(0);
  texts.Text = lines.value(1);
  texts.Icon = TipIconOf(StrToIntDef(Trim(lines.value(2)), 0));
  return texts;
}

// Works in screen coordinates up to the end and then moves the results into the window's. Tip
// (100, 100) with a 200 x 60 body on a 1024 x 768 screen puts the body at (84, 114) and the window
// at (84, 100), 200 x 74; inside it the body starts at (0, 14), the tip is (16, 0) and StemLeft is
// 16.
TBalloonPlacement BalloonPlacement(QPoint Tip, QSize Body, const QRect &Screen, bool Centered, bool Absolute) {
  const int w = Body.width();
  const int h = Body.height();
  // Below the point, the stem near the body's left (or centred).
  int left = Centered ? Tip.x() - w / 2 : Tip.x() - BalloonStemWidth;
  int top = Tip.y() + BalloonStemHeight;
  bool stemUp = true;
  if (!Absolute) {
    // With the tip at y 740 on a 768 high screen a 60 pixel body would end at 814, so it goes
    // above, with its top at 666. When neither side has room it stays below.
    const bool fitsBelow = top + h <= Screen.top() + Screen.height();
    const bool fitsAbove = Tip.y() - BalloonStemHeight - h >= Screen.top();
    if (!fitsBelow && fitsAbove) {
      top = Tip.y() - BalloonStemHeight - h;
      stemUp = false;
    }
    // The right edge is handled before the left one, so a body wider than the screen keeps its
    // left edge visible.
    left = std::min(left, Screen.left() + Screen.width() - w);
    left = std::max(left, Screen.left());
  }
  const QRect body(left, top, w, h);
  // The stem's base stays on the body, clear of its rounded corners.
  const int lowest = body.left() + 8;
  // The max keeps the range valid for std::clamp, which must not get a lower bound above the upper
  // one; a body narrower than 32 pixels would otherwise give that.
  const int highest = std::max(lowest, body.left() + w - 8 - BalloonStemWidth);
  const int base = std::clamp(Centered ? Tip.x() - BalloonStemWidth / 2 : Tip.x(), lowest, highest);
  // The window is the smallest rectangle holding the body, the tip and both ends of the stem's
  // base. The 1 x 1 rectangles add its outer corners, as a tip beside the body (after the shift
  // onto the screen) must still lie inside the window.
  const QRect window =
      body.united(QRect(std::min(Tip.x(), base), std::min(Tip.y(), body.top()), 1, 1))
          .united(QRect(std::max(Tip.x(), base + BalloonStemWidth), std::max(Tip.y(), body.bottom()), 1, 1));
  TBalloonPlacement placement;
  placement.Window = window;
  placement.Body = body.translated(-window.topLeft());
  placement.Tip = Tip - window.topLeft();
  placement.StemLeft = base - window.left();
  placement.StemUp = stemUp;
  return placement;
}

// --- The balloon window ---

namespace {

constexpr int Padding = 8;
constexpr int CloseSize = 14;

// CR LF is replaced first so that a pair gives one break. The rest of the text is not escaped, so
// its own markup reaches the HTML routines.
QString LinesToHtml(const QString &Text) {
  QString html = Text;
  html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
  html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return html;
}

// ShowAt measures and paintEvent draws through this same conversion; using it in only one of them
// would let the text outgrow its rectangle.
QString PlainLines(const QString &Text) {
  QString plain = Text;
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return plain;
}

QFont BoldOf(const QFont &Font) {
  QFont bold = Font;
  bold.setBold(true);
  return bold;
}

}  // namespace

// The window has no parent widget, so the hint's destructor has to dispose of it. The hint is
// still being constructed when this runs: its pointer may be stored here but its members not yet
// read.
TQdHintWindow::TQdHintWindow(TQdHint *Hint)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FHint(Hint) {
  // Showing the balloon leaves the focus where it is; only kbhoActivateOnShow takes it, in ShowAt.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Moves must arrive without a held button for the link cursor and the MouseMove signal.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

// The icon belongs to the title line: without a shown title there is none, whatever icon is set.
// The comparison relies on the large icons coming last in TTipIcon.
QSize TQdHintWindow::IconSize() const {
  const TTipIcon icon = FHint->ShownIcon();
  if (icon == tiNone || FHint->ShownTitle().isEmpty()) {
    return QSize();
  }
  return icon >= tiInfoLarge ? QSize(32, 32) : QSize(16, 16);
}

QString TQdHintWindow::HtmlText() const {
  return LinesToHtml(FHint->TipText());
}

// Valid only after ShowAt has set the placement. For a body at (0, 14) of 200 x 60 the button is
// at (180, 19), reaching 3 pixels into the padding. An empty rectangle means no button, and
// contains() is then false for every point.
QRect TQdHintWindow::CloseButtonRect() const {
  if (!FHint->ShowCloseButton()) {
    return QRect();
  }
  const QRect body = FPlacement.Body;
  return QRect(body.right() - Padding - CloseSize + 3, body.top() + Padding - 3, CloseSize, CloseSize);
}

// Measures the texts, derives the body's size from them, has it placed and then cuts the icon,
// title and text rectangles out of the placed body. Painting and hit testing use these stored
// rectangles, so a change of text, font or options needs another pass through here, which
// TQdHint::Update makes.
void TQdHintWindow::ShowAt(QPoint Tip) {
  const QFont font = FHint->Font();
  const QFontMetrics metrics(font);
  const QFontMetrics bold(BoldOf(font));
  const QScreen *screen = QGuiApplication::screenAt(Tip);
  // screenAt gives null for a point outside every screen, such as a control dragged partly off the
  // edge.
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The widest content that leaves the padding and a 20 pixel margin: 988 on a 1024 pixel wide
  // screen.
  const int widest = std::max(40, area.width() - 2 * Padding - 20);

  // The text: mini-HTML with links, or plain lines wrapped at MaxWidth.
  QSize text;
  // The rectangle's height of 1 << 20 is in effect no limit, so the measured height is the text's
  // own.
  if (FHint->ParseLinks()) {
    const THtmlInfo info = HtmlMeasureText(font, QRect(0, 0, widest, 1 << 20), HtmlText());
    text = QSize(std::min(info.MaxX, widest), info.Height);
  } else {
    // Without a MaxWidth the wrap flag is left out as well, so lines end only at the text's own
    // breaks and longer ones are cut at widest.
    const int wrap = FHint->MaxWidth() > 0 ? FHint->MaxWidth() : widest;
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, wrap, 1 << 20), (FHint->MaxWidth() > 0 ? Qt::TextWordWrap : 0) | Qt::AlignLeft,
                             PlainLines(FHint->TipText()));
    text = QSize(std::min(bounds.width(), widest), bounds.height());
  }
  // The title line: icon, title, close button.
  const QSize icon = IconSize();
  const QString title = FHint->ShownTitle();
  const int titleWidth = title.isEmpty() ? 0 : std::min(bold.horizontalAdvance(title), widest);
  const int titleHeight = title.isEmpty() ? 0 : std::max(bold.height(), icon.height());
  const int closeRoom = FHint->ShowCloseButton() ? CloseSize + 6 : 0;
  // A 16 pixel icon, a 100 pixel title and a close button need 16 + 6 + 100 + 20 = 142 pixels.
  int lineWidth = (icon.isEmpty() ? 0 : icon.width() + 6) + titleWidth + closeRoom;
  if (title.isEmpty()) {
    lineWidth = closeRoom;
  }
  const int contentWidth = std::min(std::max({lineWidth, text.width(), 24}), widest);
  const int gap = title.isEmpty() || FHint->TipText().isEmpty() ? 0 : 6;
  // Capped so that body and stem together fit the screen's height; text beyond that is clipped in
  // paintEvent.
  const int height = std::min(Padding + titleHeight + gap + text.height() + Padding, area.height() - BalloonStemHeight);
  // The lower bound of 24 pixels leaves room for the close button when there is neither title nor
  // text.
  const QSize body(contentWidth + 2 * Padding, std::max(height, 2 * Padding + CloseSize - 6));

  FPlacement = BalloonPlacement(Tip, body, area, FHint->Centered(), FHint->AbsolutePosition());
  const QRect b = FPlacement.Body;
  // titleHeight is at least the icon's height, so the centring offset is never negative.
  FIconRect = icon.isEmpty() ? QRect()
                             : QRect(b.left() + Padding, b.top() + Padding + (titleHeight - icon.height()) / 2,
                                     icon.width(), icon.height());
  const int titleLeft = b.left() + Padding + (icon.isEmpty() ? 0 : icon.width() + 6);
  // The + 1 makes up for QRect::right() being the last pixel inside the body.
  FTitleRect = QRect(titleLeft, b.top() + Padding, b.right() - Padding - closeRoom - titleLeft + 1, titleHeight);
  FTextRect = QRect(b.left() + Padding, b.top() + Padding + titleHeight + gap, contentWidth,
                    std::max(0, b.height() - 2 * Padding - titleHeight - gap));

  QPainterPath path;
  path.addRoundedRect(QRectF(b), 6, 6);
  QPolygonF stem;
  const qreal edge = FPlacement.StemUp ? b.top() + 1 : b.bottom();
  stem << QPointF(FPlacement.StemLeft, edge) << QPointF(FPlacement.Tip)
       << QPointF(FPlacement.StemLeft + BalloonStemWidth, edge);
  path.addPolygon(stem);
  path.setFillRule(Qt::WindingFill);
  setGeometry(FPlacement.Window);
  // The mask cuts the window to the balloon's outline; the corners around body and stem are
  // neither drawn nor take the mouse.
  setMask(QRegion(path.simplified().toFillPolygon().toPolygon()));
  setAttribute(Qt::WA_TransparentForMouseEvents, FHint->ForwardMessages());
  // Changing a window flag hides a visible widget in Qt, so show() has to come after this line.
  setWindowFlag(Qt::WindowTransparentForInput, FHint->ForwardMessages());
  update();
  show();
  raise();
  // A new layout through TQdHint::Update passes here too, so with this option changing a text
  // while the balloon shows activates it again.
  if (FHint->Options() & kbhoActivateOnShow) {
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
  }
}

// Measures the text again in the rectangle it is drawn in, with the point made relative to that
// rectangle's corner. Without ParseLinks nothing is measured and the answer is false.
bool TQdHintWindow::LinkAt(QPoint Pos) const {
  return FHint->ParseLinks() &&
         HtmlMeasureText(FHint->Font(), FTextRect, HtmlText(), QPoint(), Pos - FTextRect.topLeft()).OverLink;
}

void TQdHintWindow::paintEvent(QPaintEvent *) {
  // FHint is null between Detach and the delayed deletion, when events can still arrive.
  if (FHint == nullptr) {
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect b = FPlacement.Body;
  QPainterPath path;
  // The half pixel inset puts the one pixel outline on pixel centres, so antialiasing does not
  // smear it over two rows.
  path.addRoundedRect(QRectF(b).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  QPolygonF stem;
  const qreal edge = FPlacement.StemUp ? b.top() + 0.5 : b.bottom() + 0.5;
  stem << QPointF(FPlacement.StemLeft, edge) << QPointF(FPlacement.Tip) + QPointF(0.5, 0.5)
       << QPointF(FPlacement.StemLeft + BalloonStemWidth, edge);
  path.addPolygon(stem);
  path.setFillRule(Qt::WindingFill);
  painter.fillPath(path.simplified(), FHint->BackColor());
  painter.setPen(QColor(0x76, 0x76, 0x76));
  painter.drawPath(path.simplified());
  painter.setRenderHint(QPainter::Antialiasing, false);

  const QFont font = FHint->Font();
  if (!FIconRect.isEmpty()) {
    const TTipIcon icon = FHint->ShownIcon();
    // Large and small icons share a picture; FIconRect alone decides the size.
    const QStyle::StandardPixmap kind = icon == tiWarning || icon == tiWarningLarge ? QStyle::SP_MessageBoxWarning
                                        : icon == tiError || icon == tiErrorLarge   ? QStyle::SP_MessageBoxCritical
                                                                                    : QStyle::SP_MessageBoxInformation;
    painter.drawPixmap(FIconRect.topLeft(), style()->standardIcon(kind).pixmap(FIconRect.size()));
  }
  painter.setPen(FHint->ForeColor());
  if (!FHint->ShownTitle().isEmpty()) {
    painter.setFont(BoldOf(font));
    painter.drawText(FTitleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(FHint->ShownTitle(), Qt::ElideRight, FTitleRect.width()));
  }
  painter.setFont(font);
  painter.save();
  // The layout may have capped the text's width or height, so the overflow must not run into the
  // padding or the outline.
  painter.setClipRect(FTextRect);
  if (FHint->ParseLinks()) {
    THtmlInfo info;
    HtmlDrawText(painter, FTextRect, HtmlText(), info, true, QColor(0x00, 0x66, 0xCC));
  } else {
    painter.drawText(FTextRect, (FHint->MaxWidth() > 0 ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop,
                     PlainLines(FHint->TipText()));
  }
  painter.restore();
  const QRect close = CloseButtonRect();
  if (!close.isEmpty()) {
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect cross = close.adjusted(4, 4, -4, -4);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
  }
}

void TQdHintWindow::mouseMoveEvent(QMouseEvent *Event) {
  if (FHint == nullptr) {
    return;
  }
  if (FHint->ParseLinks()) {
    if (!LinkAt(Event->position().toPoint())) {
      unsetCursor();
    } else {
      setCursor(Qt::PointingHandCursor);
    }
  }
  const QPoint pos = Event->position().toPoint();
  // The mouse signals carry positions in the balloon window's coordinates, not the screen's or the
  // control's.
  Q_EMIT FHint->MouseMove(Event->buttons(), Event->modifiers(), pos.x(), pos.y());
}

void TQdHintWindow::mousePressEvent(QMouseEvent *Event) {
  if (FHint == nullptr) {
    return;
  }
  const QPoint pos = Event->position().toPoint();
  Q_EMIT FHint->MouseDown(Event->button(), Event->modifiers(), pos.x(), pos.y());
}

void TQdHintWindow::mouseReleaseEvent(QMouseEvent *Event) {
  if (FHint == nullptr) {
    return;
  }
  const QPoint pos = Event->position().toPoint();
  QPointer<TQdHintWindow> self(this);
  TQdHint *hint = FHint;
  Q_EMIT hint->MouseUp(Event->button(), Event->modifiers(), pos.x(), pos.y());
  if (!self || Event->button() != Qt::LeftButton) {
    return;
  }
  // The close button is tested before the links, so a click on it does not also emit LinkClicked.
  if (CloseButtonRect().contains(pos)) {
    hint->Hide();
    return;
  }
  if (LinkAt(pos)) {
    Q_EMIT hint->LinkClicked();
  }
}

void TQdHintWindow::keyReleaseEvent(QKeyEvent *Event) {
  if (FHint != nullptr) {
    FHint->KeyReleased(Event->key());
  }
  QWidget::keyReleaseEvent(Event);
}

void TQdHintWindow::changeEvent(QEvent *Event) {
  // ActivationChange comes for gaining and losing activation alike; isActiveWindow() picks out the
  // loss. The visibility test drops a change that arrives once the balloon is already hidden.
  if (FHint != nullptr && Event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) {
    FHint->Deactivated();
  }
  QWidget::changeEvent(Event);
}

// --- The hint ---

TQdHint::TQdHint(QObject *Owner)
    : QObject(Owner),
      FBackColor(0xFF, 0xFF, 0xE1),
      FForeColor(0, 0, 0),
      FTipTitle(QStringLiteral("qdHint")),
      FTipText(QStringLiteral("qd TextHint")),
      FFont(QdUIFont()),
      FWindow(new TQdHintWindow(this)) {
  FDelayTimer.setSingleShot(true);
  // Runs only in the mode that follows the mouse, started by eventFilter. The tip goes 20 pixels
  // under the pointer so that the balloon does not cover the spot pointed at.
  connect(&FDelayTimer, &QTimer::timeout, this, [this] {
    ShowAt(QCursor::pos().x(), QCursor::pos().y() + 20);
    // A VisibleTime of 0 starts no timer, and the balloon stays until something else hides it.
    if (FVisibleTime > 0) {
      FVisibleTimer.start(FVisibleTime);
    }
  });
  FVisibleTimer.setSingleShot(true);
  connect(&FVisibleTimer, &QTimer::timeout, this, &TQdHint::Hide);
}

TQdHint::~TQdHint() {
  if (FAssociated) {
    FAssociated->removeEventFilter(this);
  }
  // The hint may go from a handler of its own window's event.
  FWindow->hide();
  // From here the window's handlers return early instead of reaching into a destroyed hint, until
  // deleteLater takes effect.
  FWindow->Detach();
  FWindow->deleteLater();
}

bool TQdHint::IsShowing() const {
  return FWindow->isVisible();
}

// Title and icon are taken over together, and only when the title is not blank: a new icon with a
// blank title leaves the old pair showing. The constructor does not call this, so its default
// title is not shown until a setter sends it.
void TQdHint::SendTitle() {
  if (!Trim(FTipTitle).isEmpty()) {
    FShownTitle = CutToCharacters(FTipTitle, MaxHintTitleLength);
    FShownIcon = FTipIcon;
  }
  Update();
}

void TQdHint::SetTipTitle(const QString &Value) {
  // While AutoGetTexts is on, the control's tooltip supplies the texts and values set here are
  // dropped; the same holds for SetTipText and so for the text given to ShowFor.
  if (FAutoGetTexts) {
    return;
  }
  FTipTitle = Value;
  SendTitle();
}

void TQdHint::SetTipText(const QString &Value) {
  if (FAutoGetTexts) {
    return;
  }
  FTipText = Value;
  Update();
}

void TQdHint::SetTipIcon(TTipIcon Value) {
  FTipIcon = TipIconOf(Value);
  SendTitle();
}

// Reads the tooltip once, at this call. A later change of the tooltip is picked up only by calling
// this or SetAssociatedWinControl again. The fields are written directly because the setters
// refuse values while the option is on.
void TQdHint::SetAutoGetTexts(bool Value) {
  FAutoGetTexts = Value;
  if (!Value || !FAssociated) {
    return;
  }
  // These stand when the control has no tooltip.
  FTipTitle = QStringLiteral("qdHint");
  FTipText = QStringLiteral("AutoGetTexts");
  FTipIcon = tiInfo;
  const QString hint = FAssociated->toolTip();
  if (!Trim(hint).isEmpty()) {
    const THintTexts texts = HintTextsOf(hint);
    FTipTitle = texts.Title;
    FTipText = texts.Text;
    FTipIcon = texts.Icon;
  }
  SendTitle();
}

void TQdHint::SetAssociatedWinControl(QWidget *Value) {
  // Hiding first also stops a delay timer started over the old control, which would otherwise show
  // the balloon for the new one.
  Hide();
  if (FAssociated) {
    FAssociated->removeEventFilter(this);
  }
  FAssociated = Value;
  if (FAssociated) {
    FAssociated->installEventFilter(this);
    // Calling both setters with their current values takes the tooltip and the stem point from the
    // new control.
    SetAutoGetTexts(FAutoGetTexts);
    SetTipAlignment(FTipAlignment);
  }
}

// Computes the stem point from where the control is now; it does not follow later moves, nor does
// it move a balloon already showing. For taCustom the custom position must be set before this
// call, as its setters only store the value.
void TQdHint::SetTipAlignment(TTipAlignment Value) {
  FTipAlignment = Value;
  if (FShowWhenRequested && FAssociated) {
    const QRect control(FAssociated->mapToGlobal(QPoint(0, 0)), FAssociated->size());
    FTrackPoint = HintStemPoint(Value, control, FCustom);
  }
}

void TQdHint::SetParseLinks(bool Value) {
  Hide();
  FParseLinks = Value;
}

void TQdHint::SetShowWhenRequested(bool Value) {
  // Stops a pending delay or visible timer too, so that a hover begun in one mode does not act in
  // the other.
  Hide();
  FShowWhenRequested = Value;
}

void TQdHint::SetCentered(bool Value) {
  Hide();
  FCentered = Value;
}

void TQdHint::SetForwardMessages(bool Value) {
  Hide();
  FForwardMessages = Value;
}

void TQdHint::SetAbsolutePosition(bool Value) {
  Hide();
  FAbsolutePosition = Value;
}

void TQdHint::SetShowCloseButton(bool Value) {
  FShowCloseButton = Value;
  Update();
}

void TQdHint::SetMaxWidth(int Value) {
  // 500 becomes 320, and a negative width becomes 0, which turns wrapping off.
  FMaxWidth = std::clamp(Value, 0, 320);
  Update();
}

void TQdHint::SetBackColor(const QColor &Value) {
  FBackColor = Value;
  Update();
}

void TQdHint::SetForeColor(const QColor &Value) {
  FForeColor = Value;
  Update();
}

void TQdHint::SetFont(const QFont &Value) {
  FFont = Value;
  Update();
}

// Uses the last stem point, set by SetTipAlignment or ShowAt; before either has set one it is (0,
// 0) on the screen. No visible timer is started, so the balloon stays until it is hidden.
void TQdHint::Show() {
  FWindow->ShowAt(FTrackPoint);
}

void TQdHint::ShowAligned(TTipAlignment Alignment) {
  SetTipAlignment(Alignment);
  Show();
}

void TQdHint::ShowAt(int X, int Y) {
  FTrackPoint = QPoint(X, Y);
  Show();
}

void TQdHint::ShowFor(const QString &Text, QWidget *Control, TTipAlignment Alignment) {
  SetTipText(Text);
  // The control has to be set before ShowAligned, which computes the stem point from it.
  SetAssociatedWinControl(Control);
  ShowAligned(Alignment);
}

void TQdHint::ShowForAt(const QString &Text, QWidget *Control, int X, int Y) {
  SetTipText(Text);
  SetAssociatedWinControl(Control);
  // Comes last because SetAssociatedWinControl may set the stem point from the alignment; the
  // given point must win.
  ShowAt(X, Y);
}

// The timers are stopped even when the balloon is not visible, which cancels one still waiting for
// its delay.
void TQdHint::Hide() {
  FDelayTimer.stop();
  FVisibleTimer.stop();
  FWindow->hide();
}

// A hidden balloon needs nothing, since ShowAt reads the current values when it next shows.
void TQdHint::Update() {
  if (FWindow->isVisible()) {
    FWindow->ShowAt(FTrackPoint);
  }
}

void TQdHint::Deactivated() {
  if (!FShowWhenRequested) {
    return;
  }
  if ((FOptions & kbhoSetFocusToAssociatedWinContronOnDeactivate) && FAssociated) {
    FAssociated->setFocus(Qt::OtherFocusReason);
  }
  // Does not depend on the focus option: with this flag alone the text is selected while the focus
  // stays where it went.
  if ((FOptions & kbhoSelectAllOnFocus) && FAssociated) {
    if (auto *edit = qobject_cast<QLineEdit *>(FAssociated.data())) {
      edit->selectAll();
    } else if (auto *text = qobject_cast<QTextEdit *>(FAssociated.data())) {
      text->selectAll();
    }
  }
  if (FOptions & kbhoHideOnDeactivate) {
    Hide();
  }
}

void TQdHint::KeyReleased(int Key) {
  if (!FShowWhenRequested) {
    return;
  }
  // Qt reports the main key as Key_Return and the keypad's as Key_Enter.
  const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
  if ((enter && (FOptions & kbhoHideWithEnter)) || (Key == Qt::Key_Escape && (FOptions & kbhoHideWithEsc))) {
    Hide();
  }
}

bool TQdHint::eventFilter(QObject *Watched, QEvent *Event) {
  // Without ShowWhenRequested the balloon follows the mouse over the control.
  if (Watched == FAssociated && !FShowWhenRequested) {
    if (Event->type() == QEvent::Enter) {
      // Starting a running timer restarts it, so the full delay counts from the latest entry.
      FDelayTimer.start(FDelayTime);
    } else if (Event->type() == QEvent::Leave) {
      Hide();
    }
  }
  // The base filter returns false, so the control still gets its own events.
  return QObject::eventFilter(Watched, Event);
}
