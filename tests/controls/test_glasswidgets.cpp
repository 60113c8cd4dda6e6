// The glass button, the vista panel, the alert window, the balloon hint and
// the tray icon as widgets on the offscreen platform, driven by simulated
// input. Screenshots go to <build>/screenshots/ and are checked for size and
// a few pixels.
#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "common/uPublicDef.h"
#include "controls/fNormal.h"
#include "controls/mPublic.h"
#include "controls/qdAlertWindow.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/qdVistaPanel.h"
#include "controls/uHtmlSupport.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uTray.h"
#include "qdControlsTestSupport.h"
#include "support/qdTestSupport.h"

namespace {

class GlassWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    qdtest::SetBackgroundSetting(QString());
    SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), true);
    FModule = std::make_unique<TPublicModule>();
    TqdAlertWindow::OpenAlerts().Reset();
  }
  void TearDown() override {
    FModule.reset();
    GetIconList(true);
    TqdAlertWindow::OpenAlerts().Reset();
  }
  std::unique_ptr<TPublicModule> FModule;
};

// A plain coloured parent, so that tints and transparency can be measured.
std::unique_ptr<QWidget> ColouredWindow(QSize size, const QColor &color) {
  auto window = std::make_unique<QWidget>();
  window->resize(size);
  window->setAutoFillBackground(true);
  QPalette colors = window->palette();
  colors.setColor(QPalette::Window, color);
  window->setPalette(colors);
  return window;
}

QColor At(const QImage &image, QPoint p) {
  return image.pixelColor(p);
}

// The first point of Widget (a step apart) whose link is not empty.
bool IsLink(const QString &href) {
  return !href.isEmpty();
}
bool IsLink(bool over) {
  return over;
}

template <class TWidget>
QPoint FindLink(const TWidget &widget, const QRect &area) {
  for (int y = area.top(); y <= area.bottom(); y += 2) {
    for (int x = area.left(); x <= area.right(); x += 2) {
      if (IsLink(widget.LinkAt(QPoint(x, y)))) {
        return QPoint(x + 2, y + 2);
      }
    }
  }
  return QPoint(-1, -1);
}

bool Near(const QColor &a, const QColor &b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// --- Glass button ---

TEST_F(GlassWidgets, GlassButtonsInTheirStates) {
  const QColor blue(0x3A, 0x6E, 0xA5);
  auto window = ColouredWindow(QSize(8 * 78 + 8, 46), blue);
  const int save = GetIconIndex(QStringLiteral("toolbar/save.png"));
  ASSERT_GE(save, 0);
  const QStringList captions = {QStringLiteral("静止"), QStringLiteral("不平"), QStringLiteral("悬停"),
                                QStringLiteral("按下"), QStringLiteral("焦点"), QStringLiteral("禁用"),
                                QStringLiteral("分割"), QStringLiteral("光泽")};
  QList<TqdGlassButton *> buttons;
  for (int i = 0; i < captions.size(); ++i) {
    auto *button = new TqdGlassButton(window.get());
    button->setGeometry(8 + i * 78, 8, 72, 30);
    button->setText(captions[i]);
    button->SetImages(GetIconList());
    button->SetImageIndex(save);
    button->setFocusPolicy(Qt::TabFocus);
    buttons.append(button);
  }
  enum { Rest, NotFlat, Hovered, Pressed, Focused, Disabled, Split, Glossy };
  buttons[NotFlat]->SetFlat(false);
  buttons[Pressed]->SetDown(true);
  buttons[Disabled]->setEnabled(false);
  buttons[Split]->SetDuoStyle(true);
  buttons[Split]->SetFlat(false);
  buttons[Glossy]->SetGlossy(true);
  buttons[Glossy]->SetFlat(false);
  TqdGlassButton level;
  level.SetGlossyLevel(150);
  EXPECT_EQ(level.GlossyLevel(), 100);  // stored as 100
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  buttons[Focused]->setFocus();
  QTest::mouseMove(buttons[Rest], QPoint(36, 15));
  QTest::mouseMove(buttons[Hovered], QPoint(36, 15));
  ASSERT_EQ(buttons[Hovered]->State().HotPart, 0);
  ASSERT_EQ(buttons[Rest]->State().HotPart, -1);

  const QImage shot = qdtest::SaveScreenshot(window.get(), QStringLiteral("glass_buttons"));
  ASSERT_EQ(shot.size(), window->size());
  const auto pixel = [&](int button, QPoint p) { return At(shot, QPoint(8 + button * 78, 8) + p); };
  // At rest a flat button shows only what lies behind it.
  EXPECT_EQ(pixel(Rest, {60, 3}), blue);
  // Not flat, hovered and split buttons are tinted toward white (72 of 256 of the way).
  const int tinted = blue.red() + 72 * (255 - blue.red()) / 256;
  for (int i : {NotFlat, Hovered, Split}) {
    EXPECT_NEAR(pixel(i, {60, 3}).red(), tinted, 2) << i;
  }
  // Pressed is tinted toward ColorDown (black) and has a frame.
  EXPECT_LT(pixel(Pressed, {60, 3}).red(), blue.red());
  EXPECT_NE(pixel(Pressed, {36, 0}), blue);
  // The focus glow lies yellow at the bottom middle, not at the edges.
  const QColor glow = pixel(Focused, {36, 27});
  EXPECT_GT(glow.green(), blue.green() + 40);
  EXPECT_LT(glow.blue(), glow.green());
  // The glossy upper half is lighter than the lower half.
  EXPECT_GT(pixel(Glossy, {60, 2}).red(), pixel(Glossy, {60, 25}).red());
  // The split button's separator stands at width - 19.
  EXPECT_NE(pixel(Split, {72 - 19, 10}), pixel(Split, {72 - 21, 10}));
  // A disabled caption is drawn in ColorDisabled, an enabled one in white.
  const auto brightest = [&](int button) {
    const TGlassLayout layout = buttons[button]->Layout();
    QColor best(0, 0, 0);
    for (int y = layout.CaptionRect.top(); y <= layout.CaptionRect.bottom(); ++y) {
      for (int x = layout.CaptionRect.left(); x <= layout.CaptionRect.right(); ++x) {
        const QColor c = pixel(button, {x, y});
        if (c.lightness() > best.lightness()) {
          best = c;
        }
      }
    }
    return best;
  };
  EXPECT_TRUE(Near(brightest(Disabled), QColor(0xC0, 0xC0, 0xC0), 12)) << brightest(Disabled).name().toStdString();
  EXPECT_TRUE(Near(brightest(Rest), Qt::white, 12));
}

TEST_F(GlassWidgets, GlassButtonClicksAndMenus) {
  auto window = ColouredWindow(QSize(300, 120), Qt::darkGray);
  QMenu menu;
  menu.addAction(QStringLiteral("第一项"));
  menu.addAction(QStringLiteral("第二项"));
  auto *plain = new TqdGlassButton(window.get());
  plain->setGeometry(10, 10, 80, 30);
  plain->SetDropDownMenu(&menu);
  plain->setFocusPolicy(Qt::TabFocus);
  auto *split = new TqdGlassButton(window.get());
  split->setGeometry(120, 10, 80, 30);
  split->SetDuoStyle(true);
  split->SetDropDownMenu(&menu);
  split->SetDropDownAlignment(paRight);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  int plainClicks = 0;
  int splitClicks = 0;
  QObject::connect(plain, &QAbstractButton::clicked, [&] { ++plainClicks; });
  QObject::connect(split, &QAbstractButton::clicked, [&] { ++splitClicks; });
  QStringList signals;
  QObject::connect(split, &TqdGlassButton::BeforePopup, [&] { signals << QStringLiteral("before"); });
  QObject::connect(split, &TqdGlassButton::PoppedUp, [&] {
    signals << QStringLiteral("popup");
    EXPECT_TRUE(split->State().MenuOpen);  // drawn pressed while the menu is open
  });
  const auto closeMenu = [&] {
    menu.close();
    QCoreApplication::processEvents();
  };

  // A menu button without DuoStyle: a click clicks and opens the menu.
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_EQ(plainClicks, 1);
  QTRY_VERIFY(menu.isVisible());
  closeMenu();
  // A press dragged off the button and released outside does nothing.
  QTest::mousePress(plain, Qt::LeftButton, {}, QPoint(20, 15));
  QTest::mouseRelease(plain, Qt::LeftButton, {}, QPoint(150, 80));
  QCoreApplication::processEvents();
  EXPECT_EQ(plainClicks, 1);
  EXPECT_FALSE(menu.isVisible());
  // Enter and Space open its menu and fire no click.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  plain->setFocus();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    QTest::keyClick(plain, key);
    QTRY_VERIFY(menu.isVisible());
    closeMenu();
  }
  EXPECT_EQ(plainClicks, 1);

  // A split button: the main part clicks (the separator column is part of it) ...
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(10, 15));
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(80 - 19, 15));
  QCoreApplication::processEvents();
  EXPECT_EQ(splitClicks, 2);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_TRUE(signals.isEmpty());
  // ... the right part opens the menu under the button's right edge and does not click.
  QTest::mouseClick(split, Qt::LeftButton, {}, QPoint(80 - 18, 15));
  QTRY_VERIFY(menu.isVisible());
  EXPECT_EQ(splitClicks, 2);
  EXPECT_EQ(signals, (QStringList{QStringLiteral("before"), QStringLiteral("popup")}));
  const QRect onScreen(split->mapToGlobal(QPoint(0, 0)), split->size());
  EXPECT_EQ(menu.pos(), DropDownMenuPoint(onScreen, paRight, 0, menu.sizeHint().width()));
  closeMenu();
  EXPECT_FALSE(split->State().MenuOpen);

  // A button freed by its click handler is not touched again.
  auto *once = new TqdGlassButton(window.get());
  once->setGeometry(10, 60, 80, 30);
  once->SetDropDownMenu(&menu);
  once->show();
  QObject::connect(once, &QAbstractButton::clicked, once, [once] { delete once; });
  QTest::mouseClick(once, Qt::LeftButton, {}, QPoint(20, 15));
  QCoreApplication::processEvents();
  EXPECT_FALSE(menu.isVisible());
}

TEST_F(GlassWidgets, ToolButtonsOfTheSkinnedWindowAreGlassButtons) {
  std::unique_ptr<TqdForm> form(TqdForm::Create<TqdForm>());
  form->resize(300, 100);
  auto *bar = new QWidget(form.get());
  bar->setGeometry(10, 40, 200, 30);
  TqdGlassButton *button = form->AddToolButton(QStringLiteral("back"), QStringLiteral("toolbar/prev.png"), 0, {}, bar);
  EXPECT_EQ(form->FindToolButton(QStringLiteral("BACK")), button);
  EXPECT_EQ(button->size(), QSize(30, 30));
  EXPECT_EQ(button->Images(), GetIconList());
  EXPECT_GE(button->ImageIndex(), 0);
  EXPECT_EQ(button->ImageOffset(), 6);
  EXPECT_EQ(button->ImageSpacing(), 0);
  EXPECT_EQ(button->LightHeight(), 30);
  EXPECT_EQ(button->ShadowStyle(), ssNone);
  EXPECT_TRUE(button->SingleBorder());
  EXPECT_EQ(button->ColorDown(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(button->ColorFocused(), QColor(0xFF, 0xFF, 0x80));
  EXPECT_EQ(button->ColorShadow(), QColor(Qt::white));
  EXPECT_EQ(button->text(), QString());
  EXPECT_EQ(button->toolTip(), QStringLiteral("后退"));
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QdTheme().GetQColor(QStringLiteral("word"), Qt::black));
  // The caption strip is a fully transparent panel.
  EXPECT_EQ(form->CaptionPanel()->Opacity(), 0);
  // The icon list recreated under a button leaves it without glyph, not dangling.
  GetIconList(true);
  EXPECT_EQ(button->Images(), nullptr);
  button->repaint();
}

// --- Vista panel ---

TEST_F(GlassWidgets, VistaPanelsWithMiniHtml) {
  const QColor red(0xCC, 0x22, 0x22);
  auto window = ColouredWindow(QSize(420, 300), red);
  auto *html = new TqdVistaPanel(window.get());
  html->setGeometry(10, 10, 400, 60);
  html->setFont(QdUIFont(QStringLiteral("Tahoma"), 10));
  html->SetFrames(frLeft | frTop | frRight | frBottom);
  html->SetCaptionHtml(true);
  html->SetCaption(
      QStringLiteral("普通文字 <b>粗体</b> <i>斜体</i> <font color=red size=12>红色</font> "
                     "<font color=0000ff>蓝色</font><br><a href=\"qd://reader/\">打开阅读</a> "
                     "与 <u>下划线</u> Latin text"));
  auto *cut = new TqdVistaPanel(window.get());
  cut->setGeometry(10, 80, 200, 30);
  cut->SetStyle(vgGlass);
  cut->SetCaptionOffsetX(6);
  cut->SetCaption(QStringLiteral("一段很长很长的标题文字，比面板宽得多，所以会被截断"));
  auto *clear = new TqdVistaPanel(window.get());
  clear->setGeometry(220, 80, 190, 30);
  clear->SetOpacity(0);
  clear->SetFrames(frTop | frBottom);
  clear->SetCaption(QStringLiteral("透明面板"));
  clear->SetCaptionAlign(caCenter);
  auto *simple = new TqdVistaPanel(window.get());
  simple->setGeometry(10, 120, 190, 30);
  simple->SetStyle(vgSimple);
  simple->SetColor1(QColor(0xFF, 0xFF, 0xFF));
  simple->SetColor2(QColor(0x40, 0x80, 0xC0));
  simple->SetCaption(QStringLiteral("vgSimple 渐变"));
  simple->SetCaptionAlign(caRight);
  auto *half = new TqdVistaPanel(window.get());
  half->setGeometry(220, 120, 190, 30);
  half->SetOpacity(128);
  half->SetCaption(QStringLiteral("半透明"));
  auto *image = new TqdVistaPanel(window.get());
  image->setGeometry(10, 160, 400, 40);
  image->SetStyle(vgImage);
  QImage tile(24, 40, QImage::Format_RGB32);
  tile.fill(QColor(0x30, 0x90, 0x30));
  for (int y = 0; y < 40; ++y) {
    tile.setPixelColor(0, y, Qt::white);
  }
  image->SetPicture(tile);
  image->SetColorBg(Qt::black);
  image->SetCaption(QStringLiteral("vgImage, vgRepeatX"));
  auto *status = new TqdVistaPanel(window.get());  // the status line's use: HTML aligned right
  status->setGeometry(10, 210, 400, 28);
  status->SetStyle(vgSimple);
  status->SetOpacity(0);
  status->SetCaptionHtml(true);
  status->SetCaptionAlign(caRight);
  status->SetCaptionOffsetY(2);
  status->SetCaption(QStringLiteral("下载 <b>3</b> 章 <a href=\"qd://down/\">查看</a>"));

  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QImage shot = qdtest::SaveScreenshot(window.get(), QStringLiteral("vista_panel"));
  ASSERT_EQ(shot.size(), window->size());

  // An opaque vista panel shows its gradient; its frame lines are green.
  const QImage gradient =
      VistaGradient(html->size(), html->Color1(), html->Color2(), html->Color3(), html->Color4(), false);
  EXPECT_EQ(At(shot, QPoint(10 + 395, 10 + 55)), gradient.pixelColor(395, 55));
  EXPECT_EQ(At(shot, QPoint(10, 40)), QColor(0, 0x80, 0));
  EXPECT_EQ(At(shot, QPoint(409, 40)), QColor(0, 0x80, 0));
  // Opacity 0: only the parent, the frame lines and the caption.
  EXPECT_EQ(At(shot, QPoint(225, 95)), red);
  EXPECT_EQ(At(shot, QPoint(300, 80)), QColor(0, 0x80, 0));
  EXPECT_EQ(At(shot, QPoint(300, 109)), QColor(0, 0x80, 0));
  // Opacity 128: halfway between the parent and the gradient.
  const QImage halfGradient =
      VistaGradient(half->size(), half->Color1(), half->Color2(), half->Color3(), half->Color4(), false);
  const QColor mixed = At(shot, QPoint(220 + 185, 120 + 25));
  const QColor own = halfGradient.pixelColor(185, 25);
  EXPECT_NEAR(mixed.red(), red.red() + (own.red() - red.red()) * 128 / 256, 3);
  EXPECT_NEAR(mixed.green(), red.green() + (own.green() - red.green()) * 128 / 256, 3);
  // The picture repeats along the top row over the ColorBg fill.
  EXPECT_EQ(At(shot, QPoint(10 + 24, 170)), QColor(Qt::white));
  EXPECT_EQ(At(shot, QPoint(10 + 30, 170)), QColor(0x30, 0x90, 0x30));

  // A caption wider than its panel is cut, and shows whole as the hint.
  EXPECT_TRUE(cut->CaptionCut());
  EXPECT_FALSE(clear->CaptionCut());
  QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), cut->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(cut, &help);
  EXPECT_EQ(QToolTip::text(), cut->Caption());
  QToolTip::hideText();

  // The link: the hand over it, and a click gives its address.
  const QPoint link = FindLink(*html, html->rect());
  ASSERT_GE(link.x(), 0);
  EXPECT_GT(link.y(), 2 + QFontMetrics(html->font()).height());  // on the second line
  QTest::mouseMove(html, link);
  EXPECT_EQ(html->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(html, QPoint(380, 8));
  EXPECT_EQ(html->cursor().shape(), Qt::ArrowCursor);
  QSignalSpy clicked(html, &TqdVistaPanel::LinkClicked);
  QTest::mouseClick(html, Qt::LeftButton, {}, link);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("qd://reader/"));
  QTest::mouseClick(html, Qt::LeftButton, {}, QPoint(380, 8));
  EXPECT_EQ(clicked.count(), 1);
  // Aligned right: the link sits at the right end of the status panel.
  const QPoint statusLink = FindLink(*status, status->rect());
  EXPECT_GT(statusLink.x(), 300);
  EXPECT_EQ(status->LinkAt(statusLink), QStringLiteral("qd://down/"));
}

// --- Alert window ---

namespace {

// Drives the slide until the alert is shown whole (or gives up).
bool SlideIn(TqdAlertWindow &alert) {
  for (int i = 0; i < 1000 && alert.Motion().State == asSlidingIn; ++i) {
    alert.SlideStep();
  }
  return alert.Motion().State == asShown;
}

void SlideOut(TqdAlertWindow &alert) {
  for (int i = 0; i < 1000 && alert.Motion().State == asSlidingOut; ++i) {
    alert.SlideStep();
  }
}

}  // namespace

TEST_F(GlassWidgets, AlertWindowSlidesInStacksAndCloses) {
  TqdAlertWindow first;
  first.resize(260, 130);
  first.SetHeaderSize(30);
  first.SetCaption(QStringLiteral("新章节提醒"));
  first.SetOptions(aoCloseButton | aoHtmlText | aoOptionsLink);
  first.SetOptionsText(QStringLiteral("设置"));
  first.SetText(
      QStringLiteral("《星海拾遗》更新了<br><b>第一千章 归来</b><br><a href=\"qd://reader/1\">立即阅读</a> "
                     "<font color=gray>（共 3 章）</font>"));
  QSignalSpy popped(&first, &TqdAlertWindow::PoppedUp);
  QSignalSpy closed(&first, &TqdAlertWindow::Closed);
  ASSERT_TRUE(first.Popup());
  EXPECT_EQ(first.Motion().Height, 0);
  first.SlideStep();
  EXPECT_TRUE(first.isVisible());
  EXPECT_EQ(first.height(), 5);
  ASSERT_TRUE(SlideIn(first));
  EXPECT_EQ(popped.count(), 1);
  EXPECT_TRUE(first.ClosePending());  // the close delay of 5000 ms runs
  const QScreen *screen = QGuiApplication::primaryScreen();
  EXPECT_EQ(first.geometry(), AlertWindowRect(screen->geometry(), screen->availableGeometry(), plRight, 260, 130, 0));

  const QImage shot = qdtest::SaveScreenshot(&first, QStringLiteral("alert_window"));
  ASSERT_EQ(shot.size(), QSize(260, 130));
  EXPECT_TRUE(Near(At(shot, QPoint(130, 3)), first.HeaderColor(), 8));       // the header's top
  EXPECT_EQ(At(shot, QPoint(0, 60)), ShiftColor(first.HeaderColor(), -53));  // the frame

  // A second alert stands above the first.
  TqdAlertWindow second;
  second.SetCaption(QStringLiteral("第二条"));
  second.SetText(QStringLiteral("纯文本消息"));
  second.SetCloseDelay(-1);
  ASSERT_TRUE(second.Popup());
  ASSERT_TRUE(SlideIn(second));
  EXPECT_EQ(second.StackOffset(), 130);
  EXPECT_EQ(second.geometry().bottom() + 1, first.geometry().top());
  EXPECT_FALSE(second.ClosePending());  // CloseDelay -1: it stays until closed
  EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 2);

  // The link, the options link and the close button.
  QSignalSpy links(&first, &TqdAlertWindow::LinkClicked);
  QSignalSpy options(&first, &TqdAlertWindow::OptionsClicked);
  QSignalSpy closeClicks(&first, &TqdAlertWindow::CloseClicked);
  const QPoint link = FindLink(first, first.Geometry().Text);
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(&first, Qt::LeftButton, {}, link);
  ASSERT_EQ(links.count(), 1);
  EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("qd://reader/1"));
  QTest::mouseClick(&first, Qt::LeftButton, {}, first.Geometry().Options.center());
  EXPECT_EQ(options.count(), 1);
  QTest::mouseMove(&first, first.Geometry().CloseGlyph.center());
  EXPECT_TRUE(first.CloseHovered());
  QTest::mouseClick(&first, Qt::LeftButton, {}, first.Geometry().CloseGlyph.center());
  EXPECT_EQ(closeClicks.count(), 1);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(first.isVisible());
  EXPECT_EQ(first.height(), 130);
  EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 1);

  // A new alert takes the lowest free place above the one still open.
  TqdAlertWindow third;
  ASSERT_TRUE(third.Popup());
  EXPECT_EQ(third.StackOffset(), 130 + 116);
  third.CloseNow();

  // CloseAlert slides it out, then it closes.
  QSignalSpy secondClosed(&second, &TqdAlertWindow::Closed);
  second.CloseAlert();
  EXPECT_EQ(second.Motion().State, asSlidingOut);
  SlideOut(second);
  EXPECT_EQ(secondClosed.count(), 1);
  EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 0);
}

TEST_F(GlassWidgets, AlertWindowStaysUnderTheMouse) {
  TqdAlertWindow alert;
  ASSERT_TRUE(alert.Popup());
  ASSERT_TRUE(SlideIn(alert));
  QCursor::setPos(alert.geometry().center());
  if (QCursor::pos() != alert.geometry().center()) {
    GTEST_SKIP() << "this platform does not move the cursor";
  }
  alert.CloseTimerTick();  // the delay ran out with the mouse over it
  EXPECT_EQ(alert.Motion().State, asShown);
  alert.CloseTimerTick();  // and again at the next one
  EXPECT_EQ(alert.Motion().State, asShown);
  QCursor::setPos(alert.geometry().topLeft() - QPoint(50, 50));
  alert.CloseTimerTick();
  EXPECT_EQ(alert.Motion().State, asSlidingOut);
  EXPECT_FALSE(alert.ClosePending());
}

TEST_F(GlassWidgets, AlertWindowBoundsAndTeardown) {
  // Popping up again during a slide after a resize keeps one stack entry,
  // and closing removes exactly it.
  {
    TqdAlertWindow alert;
    ASSERT_TRUE(alert.Popup());
    alert.SlideStep();
    alert.resize(alert.width(), 300);
    ASSERT_TRUE(alert.Popup());
    EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 1);
    EXPECT_EQ(alert.Motion().Target, 116);
    alert.CloseNow();
    EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 0);
  }
  // Destroying a popped alert takes it off the stack without Closed.
  {
    int closes = 0;
    {
      TqdAlertWindow alert;
      QObject::connect(&alert, &TqdAlertWindow::Closed, [&] { ++closes; });
      ASSERT_TRUE(alert.Popup());
      ASSERT_TRUE(SlideIn(alert));
      EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 1);
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(TqdAlertWindow::OpenAlerts().Count(), 0);
  }
  // A page's size is kept within the work area.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TqdAlertWindow huge;
  huge.resize(100000, 100000);
  ASSERT_TRUE(huge.Popup());
  EXPECT_LE(huge.Motion().Target, area.height());
  EXPECT_LE(huge.width(), area.width() - 32);
  ASSERT_TRUE(SlideIn(huge));
  EXPECT_TRUE(area.contains(huge.geometry()));
  huge.CloseNow();
  // At most MaxOpenAlerts are open.
  std::vector<std::unique_ptr<TqdAlertWindow>> many;
  for (int i = 0; i < TqdAlertWindow::MaxOpenAlerts; ++i) {
    many.push_back(std::make_unique<TqdAlertWindow>());
    ASSERT_TRUE(many.back()->Popup());
  }
  TqdAlertWindow refused;
  EXPECT_FALSE(refused.Popup());
  EXPECT_FALSE(refused.isVisible());
  EXPECT_TRUE(many.front()->Popup());  // one already open may pop up again
  many.front()->CloseNow();
  EXPECT_TRUE(refused.Popup());
}

// --- Balloon hint ---

TEST_F(GlassWidgets, BalloonHintPointsAtItsControl) {
  std::unique_ptr<TqdForm> form(TqdForm::Create<TqdForm>());
  form->setGeometry(100, 100, 420, 220);
  auto *bar = new QWidget(form.get());
  bar->setGeometry(150, 40, 30, 30);
  TqdGlassButton *reader =
      form->AddToolButton(QStringLiteral("reader"), QStringLiteral("toolbar/reader.png"), 0, {}, bar);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

  TQdHint hint(form.get());
  hint.SetParseLinks(true);
  hint.SetShowCloseButton(true);
  hint.SetTipAlignment(taBottomMiddle);
  hint.SetTipTitle(QStringLiteral("作品提示"));
  QSignalSpy linkClicks(&hint, &TQdHint::LinkClicked);
  hint.ShowFor(QStringLiteral("您访问的是目录地址\r\n请点击“过滤阅读”\r\n\r\n<a>不再提示</a>"), reader, taBottomMiddle);
  TQdHintWindow *balloon = hint.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(balloon));
  const QPoint bottomMiddle = reader->mapToGlobal(QPoint(reader->width() / 2, reader->height()));
  EXPECT_EQ(hint.TrackPoint(), bottomMiddle);
  EXPECT_EQ(balloon->mapToGlobal(balloon->TipPoint()), bottomMiddle);
  EXPECT_EQ(hint.ShownTitle(), QStringLiteral("作品提示"));
  EXPECT_EQ(hint.ShownIcon(), tiInfo);

  // The screenshot: the window with the balloon over it, as a user sees them.
  QImage shot = form->grab().toImage();
  {
    QPainter painter(&shot);
    const QPoint at = balloon->geometry().topLeft() - form->geometry().topLeft();
    painter.setClipRegion(balloon->mask().translated(at));
    painter.drawImage(at, balloon->grab().toImage());
  }
  EXPECT_TRUE(shot.save(qdtest::ScreenshotPath(QStringLiteral("balloon_hint")), "PNG"));
  const QRect body = balloon->BodyRect().translated(balloon->geometry().topLeft() - form->geometry().topLeft());
  EXPECT_EQ(At(shot, body.topLeft() + QPoint(body.width() / 2, 3)), QColor(0xFF, 0xFF, 0xE1));  // BackColor
  EXPECT_GT(balloon->TextRect().height(), 4 * QFontMetrics(hint.Font()).height() - 4);          // four lines

  // The link in the text, then the close button.
  const QPoint link = FindLink(*balloon, balloon->TextRect());
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(balloon, Qt::LeftButton, {}, link);
  EXPECT_EQ(linkClicks.count(), 1);
  EXPECT_TRUE(hint.IsShowing());
  QTest::mouseClick(balloon, Qt::LeftButton, {}, balloon->CloseButtonRect().center());
  EXPECT_FALSE(hint.IsShowing());

  // Escape hides it with kbhoHideWithEsc; Enter does not without kbhoHideWithEnter.
  hint.SetOptions(kbhoHideWithEsc);
  hint.Show();
  QTest::keyClick(balloon, Qt::Key_Return);
  EXPECT_TRUE(hint.IsShowing());
  QTest::keyClick(balloon, Qt::Key_Escape);
  EXPECT_FALSE(hint.IsShowing());

  // A page's screen point, an empty title that keeps the last one, a long title cut.
  hint.SetTipTitle(QString());
  hint.ShowForAt(QStringLiteral("页面提示"), reader, 300, 400);
  EXPECT_EQ(hint.TrackPoint(), QPoint(300, 400));
  EXPECT_EQ(hint.ShownTitle(), QStringLiteral("作品提示"));
  hint.SetTipTitle(QString(1000, QChar(0x4E2D)));
  EXPECT_EQ(hint.ShownTitle().size(), MaxHintTitleLength);
  EXPECT_LE(balloon->width(), QGuiApplication::primaryScreen()->availableGeometry().width());
  hint.Hide();

  // A hint freed by the handler of a click in its own balloon.
  auto *once = new TQdHint;
  once->SetParseLinks(true);
  once->ShowFor(QStringLiteral("<a>关闭</a>"), reader, taBottomLeft);
  QObject::connect(once, &TQdHint::LinkClicked, [&once] {
    delete once;
    once = nullptr;
  });
  TQdHintWindow *window = once->Window();
  const QPoint onceLink = FindLink(*window, window->TextRect());
  ASSERT_GE(onceLink.x(), 0);
  QTest::mouseClick(window, Qt::LeftButton, {}, onceLink);
  EXPECT_EQ(once, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GlassWidgets, BalloonHintTakesTheControlsHint) {
  QWidget control;
  control.resize(60, 20);
  control.setToolTip(QStringLiteral("标题|内容|3"));
  TQdHint hint;
  hint.SetAssociatedWinControl(&control);
  hint.SetAutoGetTexts(true);
  EXPECT_EQ(hint.TipTitle(), QStringLiteral("标题"));
  EXPECT_EQ(hint.TipText(), QStringLiteral("内容"));
  EXPECT_EQ(hint.ShownTitle(), QStringLiteral("标题"));
  EXPECT_EQ(hint.ShownIcon(), tiError);
  // While AutoGetTexts is on, titles and texts set by the program change nothing.
  hint.SetTipTitle(QStringLiteral("另一个"));
  hint.SetTipText(QStringLiteral("别的"));
  EXPECT_EQ(hint.TipTitle(), QStringLiteral("标题"));
  EXPECT_EQ(hint.TipText(), QStringLiteral("内容"));
  // An icon number out of range from a hint is brought into 0..6.
  control.setToolTip(QStringLiteral("t|x|1000"));
  hint.SetAutoGetTexts(true);
  EXPECT_EQ(hint.ShownIcon(), tiErrorLarge);
  // Without a hint: the defaults.
  control.setToolTip(QString());
  hint.SetAutoGetTexts(true);
  EXPECT_EQ(hint.TipTitle(), QStringLiteral("qdHint"));
  EXPECT_EQ(hint.TipText(), QStringLiteral("AutoGetTexts"));
  EXPECT_EQ(hint.ShownIcon(), tiInfo);
}

// --- Tray icon ---

namespace {

class TRecorder : public TTrayBackend {
 public:
  explicit TRecorder(bool available) : FAvailable(available) {}
  bool Available() const override { return FAvailable; }
  void Add(const TTrayEntry &entry) override {
    Calls << QStringLiteral("add");
    Last = entry;
  }
  void Modify(const TTrayEntry &entry) override {
    Calls << QStringLiteral("modify");
    Last = entry;
  }
  void Delete() override { Calls << QStringLiteral("delete"); }
  void ShowBalloon(const TTrayEntry &entry) override {
    Calls << QStringLiteral("balloon");
    Last = entry;
  }
  void SetMenu(QMenu *menu) override { Menu = menu; }

  bool FAvailable;
  QStringList Calls;
  TTrayEntry Last;
  QMenu *Menu = nullptr;
};

}  // namespace

TEST_F(GlassWidgets, TrayEntryTextsAndBalloons) {
  auto recorder = std::make_unique<TRecorder>(true);
  TRecorder *calls = recorder.get();
  TTrayIcon tray(nullptr, std::move(recorder), QString());
  EXPECT_FALSE(tray.Entry().HasTip);  // an empty title: no tip
  tray.SetVisible(true);
  EXPECT_EQ(calls->Calls, QStringList{QStringLiteral("add")});
  EXPECT_FALSE(calls->Last.HasTip);
  EXPECT_FALSE(calls->Last.Icon.isNull());  // the application's (or a standard) icon
  tray.SetVisible(true);
  EXPECT_EQ(calls->Calls.size(), 1);  // unchanged: nothing

  // The same balloon text twice touches the entry once.
  calls->Calls.clear();
  tray.SetBalloonHint(QStringLiteral("程序已最小化到托盘"));
  tray.SetBalloonHint(QStringLiteral("程序已最小化到托盘"));
  EXPECT_EQ(calls->Calls, QStringList{QStringLiteral("modify")});

  // Texts are cut in characters: 127, 255 and 63, never inside a pair.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  tray.SetHint(QString(126, QChar(0x4E2D)) + emoji);
  EXPECT_EQ(tray.Entry().Tip, QString(126, QChar(0x4E2D)));
  EXPECT_TRUE(tray.Entry().HasTip);
  tray.SetBalloonTitle(QString(100, QChar(0x6807)));
  EXPECT_EQ(tray.Entry().InfoTitle, QString(63, QChar(0x6807)));
  tray.SetBalloonHint(QString(300, QLatin1Char('x')));
  EXPECT_EQ(tray.Entry().Info.size(), 255);
  EXPECT_EQ(tray.BalloonHint().size(), 300);  // the property keeps what was set
  tray.SetHint(QString());
  EXPECT_FALSE(tray.Entry().HasTip);

  // A balloon shows; a new text while it shows shows it again; after its
  // time-out changes no longer show it.
  tray.SetBalloonTitle(QStringLiteral("提示"));
  tray.SetBalloonHint(QStringLiteral("程序在托盘中"));
  tray.SetBalloonFlags(bfInfo);
  tray.SetBalloonTimeout(2000);
  calls->Calls.clear();
  tray.ShowBalloon();
  EXPECT_EQ(calls->Calls, QStringList{QStringLiteral("balloon")});
  EXPECT_TRUE(calls->Last.ShowsInfo);
  EXPECT_EQ(calls->Last.InfoFlags, bfInfo);
  EXPECT_EQ(calls->Last.InfoTimeout, 2000);
  EXPECT_EQ(calls->Last.InfoTitle, QStringLiteral("提示"));
  tray.SetBalloonHint(QStringLiteral("新的文字"));
  EXPECT_TRUE(calls->Last.ShowsInfo);
  tray.TrayWindowProc(tmBalloonTimeout, QPoint());
  EXPECT_FALSE(tray.Entry().ShowsInfo);

  QMenu menu;
  tray.SetPopupMenu(&menu);
  EXPECT_EQ(calls->Menu, &menu);
  calls->Calls.clear();
  tray.SetVisible(false);
  EXPECT_EQ(calls->Calls, QStringList{QStringLiteral("delete")});
}

TEST_F(GlassWidgets, TrayMouseEventsInOrder) {
  TTrayIcon tray(nullptr, std::make_unique<TRecorder>(true), QStringLiteral("Quenda"));
  EXPECT_EQ(tray.Entry().Tip, QStringLiteral("Quenda"));
  QStringList events;
  QObject::connect(&tray, &TCustomTrayIcon::MouseDown, [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
    events << QStringLiteral("down %1 %2,%3").arg(int(b)).arg(x).arg(y);
  });
  QObject::connect(&tray, &TCustomTrayIcon::MouseUp, [&](Qt::MouseButton b, Qt::KeyboardModifiers, int, int) {
    events << QStringLiteral("up %1").arg(int(b));
  });
  QObject::connect(&tray, &TCustomTrayIcon::Click, [&] { events << QStringLiteral("click"); });
  QObject::connect(&tray, &TCustomTrayIcon::DblClick, [&] { events << QStringLiteral("double"); });
  tray.TrayWindowProc(tmLeftDown, QPoint(5, 6));
  tray.TrayWindowProc(tmLeftUp, QPoint(5, 6));
  EXPECT_EQ(events, (QStringList{QStringLiteral("down 1 5,6"), QStringLiteral("click"), QStringLiteral("up 1")}));
  // A release whose press was elsewhere is no click.
  events.clear();
  tray.TrayWindowProc(tmLeftUp, QPoint(5, 6));
  EXPECT_EQ(events, QStringList{QStringLiteral("up 1")});
  events.clear();
  tray.TrayWindowProc(tmRightDown, QPoint(1, 1));
  tray.TrayWindowProc(tmRightUp, QPoint(1, 1));
  tray.TrayWindowProc(tmLeftDouble, QPoint(1, 1));
  EXPECT_EQ(events, (QStringList{QStringLiteral("down 2 1,1"), QStringLiteral("up 2"), QStringLiteral("double")}));
}

TEST_F(GlassWidgets, TrayIconAnimatesOverItsList) {
  const QString folder = qdtest::FreshDir(QStringLiteral("trayframes"));
  TqdIconList frames;
  const QRgb colours[] = {0xffcc0000, 0xff00cc00, 0xff0000cc};
  for (int i = 0; i < 3; ++i) {
    const QString file = folder + QStringLiteral("frame%1.png").arg(i);
    qdtest::WriteBytes(file, qdtest::SolidPng(colours[i]));
    ASSERT_EQ(frames.AddFile(QStringLiteral("frame%1").arg(i), file), i);
  }
  auto recorder = std::make_unique<TRecorder>(true);
  TRecorder *calls = recorder.get();
  TTrayIcon tray(nullptr, std::move(recorder), QStringLiteral("Quenda"));
  tray.SetIcons(&frames);
  tray.SetAnimateInterval(10);
  tray.SetVisible(true);
  QList<int> seen;
  QObject::connect(&tray, &TCustomTrayIcon::Animated, [&] { seen << tray.IconIndex(); });
  tray.SetAnimate(true);
  QTRY_VERIFY(seen.size() >= 4);
  tray.SetAnimate(false);
  EXPECT_EQ(seen.mid(0, 4), (QList<int>{0, 1, 2, 0}));  // each step shows the next frame, round again
  const QColor shown = calls->Last.Icon.pixmap(16, 16).toImage().pixelColor(8, 8);
  EXPECT_EQ(shown, QColor(colours[tray.IconIndex()]));
  // Switching the animation off keeps the frame on show as the icon.
  EXPECT_EQ(tray.Icon().pixmap(16, 16).toImage().pixelColor(8, 8), shown);
}

TEST_F(GlassWidgets, WithoutATrayHidingMinimisesTheWindow) {
  TTrayIcon tray;  // the system tray, which the offscreen platform does not have
  EXPECT_FALSE(tray.Available());
  tray.SetVisible(true);
  QWidget window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(HideToTray(&window, &tray), haMinimize);
  EXPECT_TRUE(window.isVisible());  // still there to be found again
  EXPECT_TRUE(window.isMinimized());

  // With a tray that shows the icon the window hides.
  TTrayIcon shown(nullptr, std::make_unique<TRecorder>(true), QStringLiteral("Quenda"));
  QWidget other;
  other.show();
  EXPECT_EQ(HideToTray(&other, &shown), haMinimize);  // the icon is not in the tray yet
  shown.SetVisible(true);
  EXPECT_EQ(HideToTray(&other, &shown), haHideToTray);
  EXPECT_FALSE(other.isVisible());
}
