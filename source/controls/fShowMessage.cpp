// The message dialog (see fShowMessage.h).
#include "controls/fShowMessage.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "controls/QdCheckBox.h"
#include "controls/uQdTheme.h"

namespace {

// Shows a modal message box whose height follows its wrapped text. ShowMessageBox creates the
// form, Setup fills and sizes it, and ShowModal runs a nested event loop until closeEvent emits
// Closed. Buttons, Escape and a plain window close all meet in FModalResult, where 0 stands for no
// answer yet. Measuring and painting share LayOut, so the height that Setup reserves is the height
// that paintEvent needs. Setup has to run before ShowModal, because the constructor gives only the
// design size and the default button texts.
constexpr int TopMargin = 20;     // the caption strip
constexpr int BottomHeight = 40;  // the button row
// More than the 60 pixels of strip and button row, so an unscrolled message keeps 50 pixels of
// air: 42 pixels of text give a form of 152, which is DesignHeight.
constexpr int HeightAddition = 110;

// Lays Text out in lines of Width; the total height.
int LayOut(QTextLayout &layout, int width) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before height() means anything. At least 1 pixel, so a widget squeezed
    // to nothing still gets valid lines.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  // Rounded up so that the last line is not clipped: 43.2 becomes 44.
  return static_cast<int>(std::ceil(y));
}

}  // namespace

// An AvailableHeight of 0 or less means that the screen is unknown, and sets no limit. With 800
// available, a text of 1000 wants 1110, so the form gets 800, the message 800 - 20 - 40 = 740, and
// it scrolls.
TMessageDialogLayout MessageDialogLayout(int TextHeight, int AvailableHeight) {
  const int wanted = TextHeight + HeightAddition;
  if (AvailableHeight <= 0 || wanted <= AvailableHeight) {
    return TMessageDialogLayout{wanted, TextHeight, false};
  }
  // The floor of 110 keeps the message room at 50 or more, even if the form then exceeds a tiny
  // screen.
  const int form = std::max(AvailableHeight, HeightAddition);
  return TMessageDialogLayout{form, form - TopMargin - BottomHeight, true};
}

// --- The message text ---

TqdMessageText::TqdMessageText(QWidget *Parent) : QWidget(Parent) {}

// Stores the text but does not resize the widget; the caller measures with TextHeight and resizes,
// as Setup does.
void TqdMessageText::SetText(const QString &Text) {
  QString text = Text.size() > MaxMessageLength ? Text.left(MaxMessageLength) + QChar(0x2026) : Text;
  // The pair goes first, or each CRLF would turn into two line breaks. QTextLayout breaks lines at
  // U+2028, not at a newline character.
  text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  FText = text;
  updateGeometry();
  update();
}

// Measures with the widget's current font, so a font change afterwards makes the result stale.
int TqdMessageText::TextHeight(int Width) const {
  QTextLayout layout(FText, font());
  return LayOut(layout, Width);
}

void TqdMessageText::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QTextLayout layout(FText, font());
  const int height = LayOut(layout, width());
  painter.setPen(palette().color(QPalette::WindowText));
  // Centred vertically when there is room to spare; a text taller than the widget starts at the
  // top instead of losing its first lines.
  layout.draw(&painter, QPointF(0, std::max(0, (this->height() - height) / 2)));
}

// --- The dialog ---

TShowMessageFrm::TShowMessageFrm(QWidget *Parent) : TqdForm(Parent, Qt::Dialog) {
  setObjectName(QStringLiteral("ShowMessageFrm"));
  setFont(QdUIFont(QStringLiteral("Tahoma"), 9));
  setFixedSize(DesignWidth, DesignHeight);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, TopMargin, 0, 0);
  column->setSpacing(0);

  FMessageArea = new QScrollArea(this);
  FMessageArea->setObjectName(QStringLiteral("msgArea"));
  FMessageArea->setFrameShape(QFrame::NoFrame);
  FMessageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FMessageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The message keeps the size that Setup gives it; that size decides whether there is anything to
  // scroll.
  FMessageArea->setWidgetResizable(false);
  FMessageArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  // Transparent, so that the skin shows through.
  FMessageArea->setAutoFillBackground(false);
  FMessageArea->viewport()->setAutoFillBackground(false);
  FMessage = new TqdMessageText;
  FMessage->setObjectName(QStringLiteral("msgLabel"));
  FMessageArea->setWidget(FMessage);
  FMessage->setAutoFillBackground(false);  // setWidget turned it on
  auto *middle = new QHBoxLayout;
  // The halved right margin leaves the area 400 pixels wide (415 - 10 - 5) while Setup makes the
  // text 395 at most, so the text is not cut at the side.
  middle->setContentsMargins(TextMargin, 0, TextMargin / 2, 0);
  middle->addWidget(FMessageArea);
  column->addLayout(middle, 1);

  auto *bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("BottomPanel"));
  bottom->setFixedHeight(BottomHeight);
  auto *bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(10, 5, 10, 5);
  FBtnPanel = new QWidget(bottom);
  FBtnPanel->setObjectName(QStringLiteral("BtnPanel"));
  bottomLayout->addWidget(FBtnPanel);
  column->addWidget(bottom);

  auto *row = new QHBoxLayout(FBtnPanel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  FCheckBox = new TQdCheckBox(FBtnPanel);
  FCheckBox->setObjectName(QStringLiteral("checkBox"));
  FCheckBox->SetStickForm(cbCarre);
  FCheckBox->SetStyle(cbTransparent);
  row->addWidget(FCheckBox, 0, Qt::AlignVCenter);
  row->addStretch(1);
  connect(FCheckBox, &TQdCheckBox::Clicked, this, [this] {
    // FCheckVar is looked up at the click, not captured, so clicks stop writing once closeEvent
    // has set it to null.
    if (FCheckVar != nullptr) {
      *FCheckVar = FCheckBox->Checked();
    }
  });

  // The two buttons stand at the right: "no", then "yes" at the edge.
  struct TButton {
    const char *Name;
    const char *Icon;
    int Result;
  };
  for (const TButton &b : {TButton{"no", "toolbar/no.png", mrNo}, TButton{"yes", "toolbar/yes.png", mrYes}}) {
    const QString name = QLatin1String(b.Name);
    // The lambda outlives this loop, so it captures a plain number by value.
    const int result = b.Result;
    // The name is also the key by which YesButton and NoButton find the button again.
    TqdGlassButton *button = AddToolButton(
        name, QLatin1String(b.Icon), 0, [this, result] { SetModalResult(result); }, FBtnPanel);
    row->removeWidget(button);  // re-aligned to the right
    button->setFixedWidth(80);
    button->setText(GetUIText(name));
    button->setToolTip(GetUIText(name));
    button->SetFlatDown(true);
    button->SetImageSpacing(5);
    row->addWidget(button);
  }
}

// The message and the captions go in first, then the size is worked out from the message, then the
// form is centred with that size.
void TShowMessageFrm::Setup(const QString &Msg, const QString &Caption, bool *CheckVar, const QString &CheckCaption,
                            const QString &YesCaption, const QString &NoCaption) {
  FCheckVar = CheckVar;
  FCheckBox->setVisible(CheckVar != nullptr);
  if (CheckVar != nullptr) {
    FCheckBox->SetCaption(CheckCaption);
    FCheckBox->SetChecked(*CheckVar);
  }
  const QColor word = QdTheme().GetQColor(QStringLiteral("word"));
  if (word.isValid()) {
    QPalette colors = FCheckBox->palette();
    colors.setColor(QPalette::WindowText, word);
    FCheckBox->setPalette(colors);
  }
  FMessage->SetText(Msg);
  // An empty caption keeps the text that the constructor set.
  if (!YesCaption.isEmpty()) {
    YesButton()->setText(YesCaption);
    YesButton()->setToolTip(YesCaption);
  }
  // An exact match on a reserved word, so no button can be labelled "hide" through this argument.
  if (NoCaption == QLatin1String("hide")) {
    NoButton()->hide();
  } else if (!NoCaption.isEmpty()) {
    NoButton()->setText(NoCaption);
    NoButton()->setToolTip(NoCaption);
  }
  SetCaption(Caption.isEmpty() ? GetUIText(QStringLiteral("confirm")) : Caption);

  // The height follows the wrapped message, within the screen's room.
  const int textWidth = DesignWidth - 2 * TextMargin;
  const QScreen *screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  // Without a screen the room is 0, which MessageDialogLayout takes as no limit.
  const int room = screen != nullptr ? screen->availableGeometry().height() : 0;
  TMessageDialogLayout layout = MessageDialogLayout(FMessage->TextHeight(textWidth), room);
  int messageWidth = textWidth;
  if (layout.Scrolls) {
    // The scroll bar takes its width from the text, which may then wrap into more lines; the
    // height is therefore measured again at the narrower width.
    messageWidth -= FMessageArea->verticalScrollBar()->sizeHint().width();
    layout.MessageHeight = std::max(layout.MessageHeight, 0);
    FMessage->resize(messageWidth, FMessage->TextHeight(messageWidth));
  } else {
    FMessage->resize(messageWidth, layout.MessageHeight);
  }
  setFixedSize(DesignWidth, layout.FormHeight);
  if (screen != nullptr) {
    // Relies on the size set just above: a form of 415 by 152 has its centre at (207, 75), and
    // that point lands on the centre of the free screen area.
    move(screen->availableGeometry().center() - rect().center());
  }
}

int TShowMessageFrm::ShowModal() {
  // Clears the answer of an earlier run. The check variable is not restored, since closing dropped
  // it; that takes another Setup.
  FModalResult = 0;
  // Modality takes effect when the window is shown, so it is set before show().
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(this, &TShowMessageFrm::Closed, &loop, &QEventLoop::quit);
  show();
  raise();
  activateWindow();
  // If the form was closed while being shown, Closed has already fired; a quit before exec() is
  // lost and the loop would wait for ever.
  if (isVisible()) {
    loop.exec();
  }
  // The loop can also end without a close, for instance when the application quits; that counts as
  // dismissed.
  return FModalResult == 0 ? mrDismissed : FModalResult;
}

void TShowMessageFrm::SetModalResult(int Result) {
  // Stored before close(), because closeEvent turns a result of 0 into mrDismissed.
  FModalResult = Result;
  close();
}

void TShowMessageFrm::keyPressEvent(QKeyEvent *Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
      SetModalResult(mrDismissed);  // never the second button, which may be the destructive one
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter presses the button that has the focus, so tabbing to "no" and pressing Enter answers
      // no. Without a visible focused button it presses "yes".
      auto *focused = qobject_cast<QAbstractButton *>(focusWidget());
      QAbstractButton *button = focused != nullptr && focused->isVisible() ? focused : YesButton();
      if (button != nullptr) {
        button->click();
      }
      return;
    }
    default:
      TqdForm::keyPressEvent(Event);
  }
}

void TShowMessageFrm::showEvent(QShowEvent *Event) {
  TqdForm::showEvent(Event);
  if (QAbstractButton *yes = YesButton()) {
    // Gives Enter and Space a known target as soon as the dialog opens.
    yes->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void TShowMessageFrm::closeEvent(QCloseEvent *Event) {
  if (FModalResult == 0) {
    FModalResult = mrDismissed;
  }
  // From here on no click can write into the caller's variable, which need not outlive the
  // dialog's run.
  FCheckVar = nullptr;
  TqdForm::closeEvent(Event);
  // A refused close leaves the window open, so the loop in ShowModal must go on.
  if (Event->isAccepted()) {
    Q_EMIT Closed();
  }
}

int ShowMessageBox(const QString &Msg, const QString &Caption, bool *CheckVar, const QString &CheckCaption,
                   const QString &YesCaption, const QString &NoCaption) {
  std::unique_ptr<TShowMessageFrm> form(TqdForm::Create<TShowMessageFrm>());
  form->Setup(Msg, Caption, CheckVar, CheckCaption, YesCaption, NoCaption);
  return form->ShowModal();
}
