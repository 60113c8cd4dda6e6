// The controls as widgets on the offscreen platform, driven by simulated
// input: the skinned window, the message dialog, the check box, the
// open-text dialog and the dialog providers. Each group saves screenshots
// under <build>/screenshots/ and checks their size and a few pixels.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <thread>

#include <sys/stat.h>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/QdCheckBox.h"
#include "controls/fNormal.h"
#include "controls/fShowMessage.h"
#include "controls/mPublic.h"
#include "controls/uDialogProviders.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "qdControlsTestSupport.h"
#include "support/qdTestSupport.h"

namespace {

// Fixture for the control tests: each one starts on the default skin with a freshly built module,
// so a skin loaded by one test does not decide the colours seen by the next.
class Widgets : public ::testing::Test {
 protected:
  // The skin files and the settings are put in place before the module is made. The final assert
  // stops a test whose theme is not the default one, because the pixel colours expected later
  // would mean nothing.
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    qdtest::SetBackgroundSetting(QString());
    SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), true);
    FModule = std::make_unique<TPublicModule>();
    ASSERT_EQ(QdTheme().SkinName(), QStringLiteral("default"));
  }
  void TearDown() override {
    // The module is destroyed explicitly here, so that GetIconList(true) runs after its destructor
    // and not before it, as would happen if the member were left to die with the fixture.
    FModule.reset();
    GetIconList(true);
  }
  // Owned by the fixture, one per test. The skin test expects PublicModule() to be non-null while
  // this object lives.
  std::unique_ptr<TPublicModule> FModule;
};

// Runs Action once the next modal dialog of type T is shown.
template <class T>
void WhenShown(std::function<void(T *)> Action) {
  // Must be set up before the call that opens the dialog: that call blocks in its own event loop,
  // and the timer's ticks are what let Action run inside it. Polling every 10 ms avoids needing a
  // signal from the dialog.
  auto *timer = new QTimer;
  timer->setInterval(10);
  // Action is captured by copy because WhenShown returns long before it runs. Whatever Action
  // itself holds by reference must still exist when the dialog appears.
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      // The visibility test matters as well as the type: a dialog object can exist before it is
      // executed, as in the open-text test, and must not be answered while it is still hidden.
      if (auto *dialog = qobject_cast<T *>(w); dialog != nullptr && dialog->isVisible()) {
        // Stopped before Action, which may process events itself; a further tick would then find
        // the same dialog and run Action a second time. The timer is freed with deleteLater
        // because its own signal is still being delivered.
        timer->stop();
        timer->deleteLater();
        Action(dialog);
        // Leaves the loop at once: Action may have closed or destroyed windows, so the remaining
        // pointers in the list can no longer be relied on, and one dialog gets one answer.
        return;
      }
    }
  });
  timer->start();
}

// Building the colour from the raw pixel drops its alpha, so the result is opaque and compares
// equal to a colour given by red, green and blue alone.
QColor Pixel(const QImage &image, int x, int y) {
  return QColor(image.pixel(x, y));
}

// Lightness runs from 0 to 255 and is the mean of the largest and smallest channel. The frame
// colour 8A96A3 gives about (138 + 163) / 2 = 150 and is not dark, while black text gives 0.
bool IsDark(const QColor &c) {
  return c.lightness() < 110;
}

// Dark pixels (text, marks) inside a rectangle of the picture.
int DarkPixels(const QImage &image, const QRect &area) {
  // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops:
  // QRect(10, 4, 340, 20) covers x 10 to 349 and y 4 to 23.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      count += IsDark(Pixel(image, x, y)) ? 1 : 0;
    }
  }
  return count;
}

// A window that fails on every mouse press, to see what becomes of an exception raised inside an
// event handler.
class TThrowingForm : public TqdForm {
 public:
  using TqdForm::TqdForm;

 protected:
  void mousePressEvent(QMouseEvent *) override { throw Exception(QStringLiteral("a fault in a handler")); }
};

}  // namespace

// Uses no fixture, as only fonts are examined. Without Chinese glyphs the later tests that count
// dark text pixels and measure captions would be judging placeholder shapes.
TEST(WidgetFonts, AChineseFontIsInstalled) {
  const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  ASSERT_FALSE(families.isEmpty()) << "no font for Chinese text: install fonts-wqy-microhei (see build.sh)";
  // An installed Chinese family does not prove that the interface font can draw Chinese, so that
  // font is asked about one sample character too.
  const QFontMetrics metrics(QdUIFont());
  EXPECT_TRUE(metrics.inFontUcs4(0x786E)) << "确 has no glyph in " << QFontInfo(QdUIFont()).family().toStdString();
}

TEST_F(Widgets, SkinnedWindowWithToolButtonsAndCaption) {
  // The form owns the bar, and the bar owns the buttons, so releasing the form frees them all; the
  // raw pointers below are only borrowed.
  std::unique_ptr<TqdForm> form(TqdForm::Create<TqdForm>());
  form->resize(420, 160);
  form->SetCaption(QStringLiteral("Quenda 浏览器 - 皮肤窗口"));
  auto *bar = new QWidget(form.get());
  bar->setGeometry(10, 40, 400, 30);
  int clicks = 0;
  // The buttons are added out of order on purpose, save (999) before back (0) and forward (30), so
  // the positions checked below can only come from the Left value and not from the order of the
  // calls.
  QAbstractButton *save = form->AddToolButton(
      QStringLiteral("save"), QStringLiteral("toolbar/save.png"), 999, [&] { ++clicks; }, bar);
  QAbstractButton *back = form->AddToolButton(QStringLiteral("back"), QStringLiteral("toolbar/prev.png"), 0, {}, bar);
  QAbstractButton *forward =
      form->AddToolButton(QStringLiteral("forward"), QStringLiteral("toolbar/forward.png"), 30, {}, bar);
  // A picture that cannot be found does not stop the button from being made: it is still
  // registered under its name, with -1 as its image index.
  form->AddToolButton(QStringLiteral("missing"), QStringLiteral("toolbar/none.png"), 999, {}, bar);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

  EXPECT_EQ(form->CaptionPanel()->Caption(), QStringLiteral("Quenda 浏览器 - 皮肤窗口"));
  EXPECT_EQ(form->windowTitle(), form->CaptionPanel()->Caption());
  // The strip's 340 is the window's width of 420 less 80.
  EXPECT_EQ(form->CaptionPanel()->geometry(), QRect(10, 4, 340, 20));
  // Ordered by Left: back (0), forward (30), save (999), missing (999, later).
  EXPECT_LT(back->x(), forward->x());
  EXPECT_LT(forward->x(), save->x());
  EXPECT_EQ(save->size(), QSize(30, 30));
  // The call passed only the name "back", so the Chinese hint is looked up from the name.
  EXPECT_EQ(back->toolTip(), QStringLiteral("后退"));
  EXPECT_GE(form->FindToolButton(QStringLiteral("save"))->ImageIndex(), 0);
  EXPECT_EQ(form->FindToolButton(QStringLiteral("missing"))->ImageIndex(), -1);
  // Button names are matched without regard to case, and an unknown name gives null rather than a
  // failure.
  EXPECT_EQ(form->FindToolButton(QStringLiteral("SAVE")), save);
  EXPECT_EQ(form->FindToolButton(QStringLiteral("nothing")), nullptr);
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  const QImage shot = qdtest::SaveScreenshot(form.get(), QStringLiteral("skinned_window"));
  // An assert, not an expectation: the pixel positions below are only meaningful in a picture of
  // exactly this size.
  ASSERT_EQ(shot.size(), QSize(420, 160));
  EXPECT_EQ(Pixel(shot, 0, 80), QColor(0x8A, 0x96, 0xA3));  // the frame
  // This point lies below the bar, which ends at y = 69, and away from the caption and the frame,
  // so only the background is sampled.
  const QColor inside = Pixel(shot, 200, 130);              // the skin picture, light and bluish
  EXPECT_GT(inside.lightness(), 200);
  EXPECT_GE(inside.blue(), inside.red());
  EXPECT_GT(DarkPixels(shot, QRect(10, 4, 340, 20)), 20);  // the caption is drawn

  // A button freed by its parent is forgotten; a second one of a name replaces the first.
  delete forward;
  EXPECT_EQ(form->FindToolButton(QStringLiteral("forward")), nullptr);
  QAbstractButton *again = form->AddToolButton(QStringLiteral("back"), QStringLiteral("toolbar/prev.png"), 0, {}, bar);
  EXPECT_EQ(form->FindToolButton(QStringLiteral("back")), again);

  // Resizing keeps the caption strip 80 narrower.
  form->resize(600, 200);
  // 600 - 80 = 520.
  EXPECT_EQ(form->CaptionPanel()->width(), 520);
}

TEST_F(Widgets, TheCaptionDragsTheWindowAndTheEdgesSizeIt) {
  std::unique_ptr<TqdForm> form(TqdForm::Create<TqdForm>());
  form->setGeometry(100, 100, 300, 150);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QWidget *caption = form->CaptionPanel();
  const QPoint start = form->pos();
  // Positions are relative to the caption. The window should move by the difference between the
  // pressed and the last point, (60, 30) - (20, 10) = (40, 20), and the release at that same point
  // must not add to it.
  QTest::mousePress(caption, Qt::LeftButton, {}, QPoint(20, 10));
  QTest::mouseMove(caption, QPoint(60, 30));
  QTest::mouseRelease(caption, Qt::LeftButton, {}, QPoint(60, 30));
  EXPECT_EQ(form->pos(), start + QPoint(40, 20));

  // The bottom-right corner resizes a window whose size is not fixed.
  form->setMinimumSize(200, 100);
  // The press is just inside the corner of the 300 by 150 window. Moving it by (50, 30) should add
  // exactly that to the size, giving 350 by 180.
  QTest::mousePress(form.get(), Qt::LeftButton, {}, QPoint(298, 148));
  QTest::mouseMove(form.get(), QPoint(348, 178));
  QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(348, 178));
  EXPECT_EQ(form->size(), QSize(350, 180));
}

TEST_F(Widgets, TheSkinColourAndPictureAreSharedByEveryWindow) {
  // Three skins are loaded in turn, and each expects a background different from the one before,
  // so anything left over from the previous skin would show.
  std::unique_ptr<TqdForm> first(TqdForm::Create<TqdForm>());
  std::unique_ptr<TqdForm> second(TqdForm::Create<TqdForm>());
  first->resize(200, 100);
  second->resize(200, 100);
  // A skin with a colour and no picture paints every skinned window in that colour.
  qdtest::MakeSkin(QStringLiteral("plain"),
                   {{QStringLiteral("skin.ini"), QByteArray("color_bg=#204060\npath_bg=none.jpg\n")}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("plain")));
  // Only the first window is told to apply the theme, yet the second is checked as well: the
  // background lives in data shared by both. Further down the roles are swapped.
  first->ApplyTheme();
  // The centre of a 200 by 100 window, clear of the caption and the frame. grab() paints the
  // widget into a picture, so neither window has to be shown.
  EXPECT_EQ(Pixel(first->grab().toImage(), 100, 50), QColor(0x20, 0x40, 0x60));
  EXPECT_EQ(Pixel(second->grab().toImage(), 100, 50), QColor(0x20, 0x40, 0x60));
  // A skin with neither shows the built-in picture: its text is black, which
  // would not read on the colour the skin before it left.
  qdtest::MakeSkin(QStringLiteral("empty"), {{QStringLiteral("skin.ini"), QByteArray("path_bg=none.jpg\n")}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("empty")));
  second->ApplyTheme();
  EXPECT_NE(Pixel(first->grab().toImage(), 100, 50), QColor(0x20, 0x40, 0x60));
  ASSERT_NE(PublicModule(), nullptr);
  EXPECT_TRUE(PublicModule()->SkinData()->HasPicture());
  EXPECT_EQ(PublicModule()->SkinData()->Picture(), TqdSkinData::BuiltInPicture());
  EXPECT_EQ(first->palette().color(QPalette::WindowText), QColor(Qt::black));
  // A picture replaces the colour.
  qdtest::MakeSkin(QStringLiteral("red"), {{QStringLiteral("skin.ini"), QByteArray("path_bg=red.png\n")},
                                           {QStringLiteral("red.png"), qdtest::SolidPng(0xffcc0000, 32)}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("red")));
  second->ApplyTheme();
  EXPECT_EQ(Pixel(first->grab().toImage(), 100, 50), QColor(0xcc, 0, 0));
  EXPECT_EQ(first->palette().color(QPalette::WindowText), QColor(Qt::black));  // no color_word: black
}

TEST_F(Widgets, RoundedControlsPopupMenusAndPanels) {
  std::unique_ptr<TqdForm> form(TqdForm::Create<TqdForm>());
  form->resize(400, 200);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto *edit = new QLineEdit(form.get());
  // Needed because the form is already on screen: a child made after its parent was shown stays
  // hidden until it is shown itself.
  edit->show();
  edit->setGeometry(20, 40, 200, 24);
  form->SetRoundRegion(edit, true, true);
  // The mask leaves out the corner pixel and keeps the middle of the field, which is how the
  // rounding is observed without a screenshot.
  EXPECT_FALSE(edit->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(edit->mask().contains(QPoint(100, 12)));
  EXPECT_EQ(edit->textMargins(), QMargins(3, 3, 3, 3));
  edit->resize(300, 30);  // the corners follow the size
  EXPECT_EQ(edit->mask().boundingRect(), QRect(0, 0, 300, 30));

  auto *panel = new QWidget(form.get());
  panel->setContentsMargins(2, 2, 2, 2);
  // The widths add up to 30 + 30 + 80 = 140, and the margins of 2 on each side make 144. The
  // height is the tallest child, 30, plus 4, so 34. The hidden child added next must contribute
  // nothing.
  for (int w : {30, 30, 80}) {
    auto *child = new QWidget(panel);
    child->resize(w, w == 80 ? 24 : 30);
  }
  (new QWidget(panel))->hide();
  form->AutoSizePanel(panel);
  EXPECT_EQ(panel->size(), QSize(144, 34));

  // Starts the menu that the following AddMenuItem calls fill.
  form->NewPopupMenu();
  int picked = 0;
  QAction *settings = form->AddMenuItem(QStringLiteral("设置"), QStringLiteral("toolbar/setting.png"), {});
  // The 0 is the index of the parent item, here the settings item added first, which thereby gains
  // a submenu. The last two arguments are enabled and checked.
  QAction *sub = form->AddMenuItem(
      QStringLiteral("子项"), QString(), [&] { ++picked; }, 0, true, true);
  // Index 5 names no existing item, so nothing is added and null comes back. An index of -1, as in
  // the next call, puts the item at the top level.
  EXPECT_EQ(form->AddMenuItem(QStringLiteral("x"), QString(), {}, 5), nullptr);
  QAction *off = form->AddMenuItem(QStringLiteral("不可用"), QString(), {}, -1, false);
  EXPECT_FALSE(settings->icon().isNull());
  ASSERT_NE(settings->menu(), nullptr);
  EXPECT_TRUE(settings->menu()->actions().contains(sub));
  EXPECT_TRUE(sub->isChecked());
  EXPECT_FALSE(off->isEnabled());
  sub->trigger();
  EXPECT_EQ(picked, 1);

  auto *button = form->AddToolButton(QStringLiteral("setting"), QStringLiteral("toolbar/setting.png"), 0, {}, panel);
  // The menu opens directly under the button: (0, height) is the first row below its left edge,
  // converted to screen coordinates.
  EXPECT_EQ(TqdForm::PopupMenuPoint(button), button->mapToGlobal(QPoint(0, button->height())));
  // Returns while the menu is still open, which is why it can be inspected on the next line and
  // has to be closed by the test. An open popup would keep taking the input meant for other
  // windows.
  form->ShowPopupMenu(button);
  EXPECT_TRUE(form->PopupMenu()->isVisible());
  form->PopupMenu()->close();
}

TEST_F(Widgets, AFaultInAHandlerIsLoggedAndTheWindowStays) {
  std::unique_ptr<TqdForm> form(TqdForm::Create<TThrowingForm>());
  // The object name is what identifies the window in the log line expected below.
  form->setObjectName(QStringLiteral("throwing"));
  form->resize(200, 100);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The middle of the window, so the press reaches the form itself and not its caption. The
  // exception has to be caught before it passes into Qt's event delivery, which does not support
  // exceptions.
  QTest::mouseClick(form.get(), Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_TRUE(form->isVisible());
  // Only containment is checked, since the log may hold other lines and details around the
  // message.
  EXPECT_TRUE(readfile(qdtest::ProgramDir() + QStringLiteral("logs/error.log"), CHARSET_UTF8)
                  .contains(QStringLiteral("window throwing: a fault in a handler")));
}

TEST_F(Widgets, MessageDialogLayoutAndScreenshot) {
  bool again = false;
  // Shown with show() instead of being executed, so the test keeps control and can measure the
  // layout while the dialog is open.
  std::unique_ptr<TShowMessageFrm> form(TqdForm::Create<TShowMessageFrm>());
  form->Setup(QStringLiteral("您是要退出，还是最小化？"), QString(), &again, GetUIText(QStringLiteral("show once")),
              GetUIText(QStringLiteral("min")), GetUIText(QStringLiteral("close")));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->CaptionPanel()->Caption(), QStringLiteral("确认"));  // an empty caption
  EXPECT_EQ(form->width(), TShowMessageFrm::DesignWidth);
  EXPECT_EQ(form->YesButton()->text(), QStringLiteral("最小化"));
  EXPECT_EQ(form->NoButton()->text(), QStringLiteral("退出程序"));
  EXPECT_TRUE(form->CheckBox()->isVisible());
  EXPECT_EQ(form->CheckBox()->Caption(), QStringLiteral("下次不再提示"));
  EXPECT_EQ(form->CheckBox()->StickForm(), cbCarre);

  // "yes" ends at the right edge of the button row, "no" stands left of it.
  const QRect yes(form->YesButton()->mapTo(form.get(), QPoint(0, 0)), form->YesButton()->size());
  // mapTo gives positions in the dialog's own coordinates whatever panel the buttons sit in, so
  // the rectangles can be compared with each other and reused on the screenshot.
  const QRect no(form->NoButton()->mapTo(form.get(), QPoint(0, 0)), form->NoButton()->size());
  EXPECT_EQ(yes.width(), 80);
  // right() is the last column inside the rectangle, so width - 1 is the window's last column and
  // 10 is the margin beside it. For the same reason the next check adds 1: the two buttons touch
  // without a gap.
  EXPECT_EQ(yes.right(), form->width() - 1 - 10);
  EXPECT_EQ(no.right() + 1, yes.left());
  const QRect check(form->CheckBox()->mapTo(form.get(), QPoint(0, 0)), form->CheckBox()->size());
  EXPECT_LT(check.right(), no.left());  // nothing overlaps
  EXPECT_GE(yes.top(), form->height() - 40);
  EXPECT_LE(yes.bottom(), form->height() - 1);

  const QImage shot = qdtest::SaveScreenshot(form.get(), QStringLiteral("message_dialog"));
  EXPECT_EQ(shot.size(), form->size());
  // The area starts at y = 20 and ends 40 rows above the bottom (20 + height - 60), so the text of
  // the buttons is not counted as part of the message.
  EXPECT_GT(DarkPixels(shot, QRect(0, 20, form->width(), form->height() - 60)), 40);  // the message is drawn
  EXPECT_GT(DarkPixels(shot, yes), 20);                                               // and the button texts
}

TEST_F(Widgets, LongMessagesGrowTheDialogUpToTheScreen) {
  // The height is read straight after Setup, without showing the dialog: Setup alone has to settle
  // the size. "hide" as the last text removes the second button.
  const auto heightFor = [](const QString &msg) {
    std::unique_ptr<TShowMessageFrm> form(TqdForm::Create<TShowMessageFrm>());
    form->Setup(msg, QStringLiteral("提示"), nullptr, QString(), QString(), QStringLiteral("hide"));
    return form->height();
  };
  const int one = heightFor(QStringLiteral("一行"));
  // Both kinds of line ending are mixed, as page text may contain either.
  const int three = heightFor(QStringLiteral("第一行\n第二行\r\n第三行"));
  EXPECT_GT(three, one);
  QString wrapped;
  for (int i = 0; i < 12; ++i) {
    wrapped += QStringLiteral("很长的网页提示文字会自动换行，");
  }
  // This text has no line breaks, so any growth over the single line can only come from wrapping
  // at the fixed width.
  EXPECT_GT(heightFor(wrapped), one);

  // A page's endless alert text: the dialog stops at the screen's room and the text scrolls.
  QString endless;
  for (int i = 0; i < 400; ++i) {
    endless += QStringLiteral("第%1行：网页提示 <b>不是标记</b>\n").arg(i);
  }
  std::unique_ptr<TShowMessageFrm> form(TqdForm::Create<TShowMessageFrm>());
  form->Setup(endless, QStringLiteral("来自网页的消息"), nullptr, QString(), QString(), QStringLiteral("hide"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QRect room = form->screen()->availableGeometry();
  EXPECT_LE(form->height(), room.height());
  EXPECT_TRUE(room.contains(form->frameGeometry()));
  EXPECT_EQ(form->width(), TShowMessageFrm::DesignWidth);
  EXPECT_TRUE(form->MessageArea()->verticalScrollBar()->isVisible());
  // A maximum above 0 means that part of the text really lies outside the visible area, not merely
  // that a bar is drawn.
  EXPECT_GT(form->MessageArea()->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(form->NoButton()->isVisible());
  const QRect yes(form->YesButton()->mapTo(form.get(), QPoint(0, 0)), form->YesButton()->size());
  EXPECT_LE(yes.bottom(), form->height() - 1);
  EXPECT_TRUE(form->MessageText()->Text().contains(QStringLiteral("<b>不是标记</b>")));  // plain text
  const QImage shot = qdtest::SaveScreenshot(form.get(), QStringLiteral("message_dialog_long"));
  EXPECT_GT(DarkPixels(shot, yes), 20);

  std::unique_ptr<TShowMessageFrm> huge(TqdForm::Create<TShowMessageFrm>());
  huge->Setup(QString(MaxMessageLength * 2, QLatin1Char('x')), QString(), nullptr, QString(), QString(), QString());
  // A text of twice the limit is cut, and the result is one character longer than
  // MaxMessageLength; code that sizes anything by that constant must allow for it.
  EXPECT_EQ(huge->MessageText()->Text().size(), MaxMessageLength + 1);
}

TEST_F(Widgets, ShowMessageBoxAnswersByTheButtonPressed) {
  bool checked = false;
  // The answer is arranged first because ShowMessageBox does not return until the dialog closes.
  // Clicking at x = 5 hits the box at the left end of the control.
  WhenShown<TShowMessageFrm>([](TShowMessageFrm *form) {
    TQdCheckBox *box = form->CheckBox();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));  // three clicks: checked
    QTest::mouseClick(form->NoButton(), Qt::LeftButton);
  });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("是否为 Quenda 创建桌面快捷方式，方便使用？"), QString(), &checked,
                           GetUIText(QStringLiteral("show once"))),
            mrNo);
  // The state of the box is written back even though the answer was "no".
  EXPECT_TRUE(checked);

  checked = true;
  WhenShown<TShowMessageFrm>([](TShowMessageFrm *form) {
    TQdCheckBox *box = form->CheckBox();
    EXPECT_TRUE(box->Checked());  // the caller's state
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QTest::mouseClick(form->NoButton(), Qt::LeftButton);
  });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("两次点击"), QString(), &checked, QStringLiteral("记住")), mrNo);
  EXPECT_TRUE(checked);  // clicked twice: its first value again

  WhenShown<TShowMessageFrm>([](TShowMessageFrm *form) {
    // The focus comes with the window's activation, a moment after it shows.
    EXPECT_TRUE(qdtest::Pump([form] { return QApplication::focusWidget() == form->YesButton(); }))
        << "the focus is on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // The key goes to the dialog, not to the button, as when a user just presses Return; the
    // dialog then has to answer with its first button.
    QTest::keyClick(form, Qt::Key_Return);
  });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("回车"), QStringLiteral("提示")), mrYes);

  // Escape never means the second button, which may be the destructive one.
  WhenShown<TShowMessageFrm>([](TShowMessageFrm *form) { QTest::keyClick(form, Qt::Key_Escape); });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("您是要退出，还是最小化？"), QString(), nullptr, QString(),
                           GetUIText(QStringLiteral("min")), GetUIText(QStringLiteral("close"))),
            mrDismissed);
  // Closing the window counts as a dismissal just like Escape, even when the dialog offers only
  // one button.
  WhenShown<TShowMessageFrm>([](TShowMessageFrm *form) { form->close(); });
  EXPECT_EQ(ShowMessageBox(QStringLiteral("关闭"), QString(), nullptr, QString(), QString(), QStringLiteral("hide")),
            mrDismissed);
}

TEST_F(Widgets, CheckBoxesByClickAndTheirLook) {
  // A plain white panel gives the boxes a known background for the pixel checks. It lives on the
  // stack and owns the check boxes, so they are freed with it.
  QWidget panel;
  panel.setFont(QdUIFont());
  panel.resize(420, 120);
  panel.setAutoFillBackground(true);
  QPalette colors = panel.palette();
  colors.setColor(QPalette::Window, Qt::white);
  panel.setPalette(colors);

  auto *plain = new TQdCheckBox(&panel);
  plain->SetCaption(QStringLiteral("下次不再提示"));
  plain->move(10, 10);
  // The expected width is the text's advance plus 20 for the box and its gap.
  const int plainWidth = QFontMetrics(plain->font()).horizontalAdvance(QStringLiteral("下次不再提示")) + 20;
  EXPECT_EQ(plain->width(), plainWidth);  // the width follows the caption
  plain->SetCaption(QStringLiteral("短"));
  EXPECT_LT(plain->width(), plainWidth);
  // The long caption is restored because the text pixels counted at the end belong to it.
  plain->SetCaption(QStringLiteral("下次不再提示"));

  auto *grey = new TQdCheckBox(&panel);
  grey->SetCaption(QStringLiteral("三态 AllowGrayed"));
  grey->SetAllowGrayed(true);
  grey->SetCheck3D(true);
  grey->move(10, 40);
  int clicks = 0;
  QObject::connect(grey, &TQdCheckBox::Clicked, [&] { ++clicks; });

  auto *round = new TQdCheckBox(&panel);
  round->SetCaption(QStringLiteral("圆点"));
  round->SetStickForm(cbRond);
  round->SetChecked(true);
  round->move(220, 10);
  auto *square = new TQdCheckBox(&panel);
  square->SetCaption(QStringLiteral("方块 cbCarre"));
  square->SetStickForm(cbCarre);
  square->SetCheckTransparent(false);
  square->SetChecked(true);
  square->move(220, 40);
  auto *below = new TQdCheckBox(&panel);
  below->SetPositionCheck(cbBas);
  // Deliberately narrower than the box, to see that the control corrects its width to CheckBoxSize
  // while the height of 40 is kept.
  below->resize(10, 40);
  below->SetCaption(QString());
  below->SetChecked(true);
  below->move(10, 70);
  auto *right = new TQdCheckBox(&panel);
  right->SetPositionCheck(cbDroite);
  right->SetCaption(QStringLiteral("右侧"));
  // Sized after the caption is set, since setting a caption changes the width.
  right->resize(100, 20);
  right->SetStickForm(cbCroix);
  right->SetChecked(true);
  right->move(220, 75);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  EXPECT_EQ(below->width(), CheckBoxSize);  // never narrower than its box
  EXPECT_EQ(below->height(), 40);

  const QPoint box(5, plain->height() / 2);
  QTest::mouseClick(plain, Qt::LeftButton, {}, box);
  EXPECT_TRUE(plain->Checked());
  QTest::mouseClick(plain, Qt::LeftButton, {}, box);
  EXPECT_FALSE(plain->Checked());
  // The third click leaves the control checked, so that the screenshot has a tick to find.
  QTest::mouseClick(plain, Qt::LeftButton, {}, box);

  // With the grey state allowed, the cycle from unchecked is grey, checked, unchecked, grey. The
  // fourth click ends on grey, which is the mark looked for in the screenshot, and each click must
  // emit Clicked once.
  for (TCheckBoxState expected : {cbGrayed, cbChecked, cbUnchecked, cbGrayed}) {
    QTest::mouseClick(grey, Qt::LeftButton, {}, QPoint(5, grey->height() / 2));
    EXPECT_EQ(grey->State(), expected);
  }
  EXPECT_EQ(clicks, 4);

  // The hover frame.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // Sent straight to the widget and handled before the call returns, so the hover state is set for
  // the next check and for the screenshot without moving a pointer.
  QApplication::sendEvent(square, &enter);
  EXPECT_TRUE(square->IsHovered());

  const QImage shot = qdtest::SaveScreenshot(&panel, QStringLiteral("check_boxes"));
  ASSERT_EQ(shot.size(), QSize(420, 120));
  // Coordinates are relative to the check mark's box as the layout reports it, so the same offsets
  // work wherever the box sits: left, right or below.
  const auto at = [&](TQdCheckBox *c, int x, int y) {
    return Pixel(shot, c->x() + c->Layout().Box.x() + x, c->y() + c->Layout().Box.y() + y);
  };
  EXPECT_EQ(at(plain, 0, 6), QColor(Qt::black));          // the box's frame
  EXPECT_EQ(at(plain, 5, 7), QColor(Qt::black));          // the tick
  EXPECT_EQ(at(square, 6, 6), QColor(Qt::black));         // the square mark
  EXPECT_EQ(at(square, 1, 1), QColor(0xF2, 0xD9, 0xB3));  // the hover frame
  EXPECT_EQ(at(round, 6, 6), QColor(Qt::black));          // the round mark
  EXPECT_EQ(at(grey, 6, 6), QColor(0x80, 0x80, 0x80));    // the grey mark
  EXPECT_EQ(at(below, 5, 7), QColor(Qt::black));
  EXPECT_EQ(at(right, 6, 6), QColor(Qt::black));  // the cross
  // Starts 20 to the right of the control's edge, past the box, so only the caption's text is
  // counted.
  EXPECT_GT(DarkPixels(shot, QRect(plain->x() + 20, plain->y(), plain->width() - 20, plain->height())), 20);
}

TEST_F(Widgets, OpenTextDialogPreviewsRegularFilesOnly) {
  // File names are appended without a separator, so the folder path has to end in one.
  const QString folder = qdtest::FreshDir(QStringLiteral("opendlg"));
  const QString book = folder + QStringLiteral("小说.txt");
  qdtest::WriteBytes(book, QStringLiteral("第一章 开始\r\n很久很久以前……\r\n").toUtf8());
  const QString fifo = folder + QStringLiteral("pipe.txt");
  // Opening a pipe for reading blocks until someone writes to it, so a preview that tried it would
  // freeze the dialog. Its name ends in .txt, so the filter alone would let it through.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QDir().mkpath(folder + QStringLiteral("子目录"));

  // As in the program: Qt's own labels in the interface's language.
  ASSERT_TRUE(LoadQtTranslations(ChineseLanguage));
  // A failed load must leave the earlier one in force: the Chinese label expected further down
  // depends on it.
  EXPECT_FALSE(LoadQtTranslations(QStringLiteral("xx_none")));
  TqdOpenTextFileDialog dialog;
  dialog.SelectionChanged(book);  // no handler: nothing fails, the preview stays empty
  EXPECT_TRUE(dialog.MemoText()->toPlainText().isEmpty());

  QStringList previewed;
  // The handler returns the text through res; ww arrives holding the dialog's current word-wrap
  // setting.
  dialog.OnPreview = [&](QObject *sender, const QString &path, QString &res, bool &ww) {
    EXPECT_EQ(sender, &dialog);
    EXPECT_EQ(ww, dialog.WordWrap());
    previewed << path;
    res = readfile(path, CHARSET_UTF8);
  };
  dialog.SelectionChanged(book);
  EXPECT_TRUE(dialog.MemoText()->toPlainText().startsWith(QStringLiteral("第一章 开始")));
  dialog.SelectionChanged(fifo);                                 // would hang a reader
  dialog.SelectionChanged(folder + QStringLiteral("子目录"));    // a folder
  dialog.SelectionChanged(folder + QStringLiteral("gone.txt"));  // vanished
  // A device that can be read without end, so reading it whole would never finish.
  dialog.SelectionChanged(QStringLiteral("/dev/zero"));
  // The handler ran once only, for the book; the pipe, the folder, the vanished file and the
  // device were turned away before reaching it.
  EXPECT_EQ(previewed, QStringList{book});
  EXPECT_TRUE(dialog.MemoText()->toPlainText().startsWith(QStringLiteral("第一章 开始")));  // kept
  dialog.SetWordWrap(true);
  EXPECT_EQ(dialog.MemoText()->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  dialog.SetTitle(QStringLiteral("打开小说文件"));
  // The filter is a list of label|pattern pairs and the index counts from 1, so 1 selects the text
  // files, as the last check of this test confirms.
  dialog.SetFilter(QStringLiteral("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*"), 1);
  dialog.SetInitialDir(folder);
  WhenShown<TqdOpenTextFileDialog>([&](TqdOpenTextFileDialog *shown) {
    // Click the book in the file list, as a user would.
    auto *view = shown->FileDialog()->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    QModelIndex index;
    // Qt's file model reads the folder in the background and the rows appear some time after the
    // dialog does, so the book is looked for repeatedly, for up to 3000 ms.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (int row = 0; view->model() != nullptr && row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex candidate = view->model()->index(row, 0, view->rootIndex());
            if (candidate.data().toString() == QStringLiteral("小说.txt")) {
              index = candidate;
              return true;
            }
          }
          return false;
        },
        3000));
    if (index.isValid()) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    // Gives the selection a moment to reach the preview before the picture is taken.
    QTest::qWait(20);
    EXPECT_EQ(shown->FileDialog()->labelText(QFileDialog::FileType), QStringLiteral("文件类型："));
    qdtest::SaveScreenshot(shown, QStringLiteral("open_text_dialog"));
    // QFileDialog declares accept() protected, while QDialog has it public; the cast makes it
    // callable, and the virtual call still runs the file dialog's version.
    static_cast<QDialog *>(shown->FileDialog())->accept();
    if (shown->isVisible()) {
      ADD_FAILURE() << "the dialog did not accept the file";
      // Without this the dialog would stay open, and Execute() below would never return.
      shown->reject();
    }
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), book);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打开小说文件"));
  EXPECT_EQ(dialog.FileDialog()->selectedNameFilter(), QStringLiteral("文本文件(*.txt)"));
}

TEST_F(Widgets, DialogProvidersRunOnTheApplicationThread) {
  InstallDialogProviders();
  const QString folder = qdtest::FreshDir(QStringLiteral("providers"));
  qdtest::WriteBytes(folder + QStringLiteral("a.png"), qdtest::SolidPng(0xff000000));

  WhenShown<QFileDialog>([&](QFileDialog *dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Directory"));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Select"));
    static_cast<QDialog *>(dialog)->accept();
  });
  // Both sides are wrapped in QDir so that a trailing slash on one of them makes no difference.
  // Accepting without choosing anything returns the starting folder.
  EXPECT_EQ(QDir(SelectFolderDialog(folder, QStringLiteral("Select Directory"), QStringLiteral("Select"))),
            QDir(folder));

  WhenShown<QFileDialog>([&](QFileDialog *dialog) {
    // The semicolons of the program's filter text have become the spaces that Qt's name filters
    // use, and the part after the bar is gone.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("PicFile(*.jpg *.jpeg *.png)")});
    // Qt's own labels speak the interface's language.
    EXPECT_EQ(dialog->labelText(QFileDialog::Reject), QStringLiteral("取消"));
    EXPECT_EQ(dialog->labelText(QFileDialog::LookIn), QStringLiteral("查找范围："));
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // A bare name is enough: the dialog resolves it against the folder it shows, and the result is
    // the full path.
    QTest::keyClicks(name, QStringLiteral("a.png"));
    static_cast<QDialog *>(dialog)->accept();
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog did not accept the file";
      dialog->reject();
    }
  });
  EXPECT_EQ(SelectFilesDialog(folder, QStringLiteral("PicFile(*.jpg;*.jpeg;*.png)|*.jpg;*.jpeg;*.png"), false),
            QStringList{folder + QStringLiteral("a.png")});
  // Cancelling gives a list holding one empty string, not an empty list, so a caller has to look
  // at the first entry and not at isEmpty().
  WhenShown<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
  EXPECT_EQ(SelectFilesDialog(folder, QString(), true), QStringList{QString()});  // cancelled

  // From a script thread: the dialog opens on the application thread and the caller waits.
  std::atomic<bool> done{false};
  Qt::HANDLE shownOn = nullptr;
  WhenShown<TShowMessageFrm>([&](TShowMessageFrm *form) {
    shownOn = QThread::currentThreadId();
    EXPECT_EQ(form->CaptionPanel()->Caption(), QStringLiteral("提示"));
    EXPECT_FALSE(form->NoButton()->isVisible());
    // The script thread must still be waiting while the dialog is open; the flag is set only after
    // ShowMessageOnUiThread returns.
    EXPECT_FALSE(done.load());
    QTest::mouseClick(form->YesButton(), Qt::LeftButton);
  });
  std::thread script([&] {
    ShowMessageOnUiThread(QStringLiteral("脚本的消息"));
    done = true;
  });
  // Events must keep being processed here, because the dialog runs on this thread. Joining
  // straight away would block it while the script waits for an answer, and neither would move on.
  while (!done.load()) {
    QTest::qWait(5);
  }
  script.join();
  EXPECT_EQ(shownOn, QThread::currentThreadId());
}
