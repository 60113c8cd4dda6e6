// The interface language in the real main window offscreen, by simulated
// input: the Chinese program's engine texts (the page context menu, its
// error page, navigator.language) and its page message box; the settings
// menu's language items switching the pages, the hints, Qt's texts and the
// message boxes at once, and back; a picture that cannot be written saying
// why in the interface language.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "common/uPublicDef.h"
#include "controls/fShowMessage.h"
#include "controls/qdGlassButton.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_support.h"

namespace window_language_test {
namespace {

// The visible pop-up menu, or null.
QMenu *ShownMenu() {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (auto *menu = qobject_cast<QMenu *>(w); menu && menu->isVisible()) {
      return menu;
    }
  }
  return nullptr;
}

QStringList ActionTexts(const QMenu *Menu) {
  QStringList texts;
  for (const QAction *action : Menu->actions()) {
    if (!action->isSeparator()) {
      texts << action->text();
    }
  }
  return texts;
}

// Clicks the item of Menu whose text begins with Text, as a person does.
bool ClickItem(QMenu *Menu, const QString &Text) {
  for (QAction *action : Menu->actions()) {
    if (action->text().startsWith(Text)) {
      const QPoint at = Menu->actionGeometry(action).center();
      QTest::mouseMove(Menu, at);
      QTest::mouseClick(Menu, Qt::LeftButton, {}, at);
      return true;
    }
  }
  return false;
}

// Answers the program's next message box with its first button; Caption and
// Text: what it showed; Buttons: how many buttons it had.
class TMessageAnswer : public QObject {
 public:
  TMessageAnswer() {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
      for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<TShowMessageFrm *>(w); dialog != nullptr && dialog->isVisible()) {
          FTimer.stop();
          Caption = dialog->windowTitle();
          Text = dialog->MessageText()->Text();
          Buttons = (dialog->YesButton()->isVisible() ? 1 : 0) + (dialog->NoButton()->isVisible() ? 1 : 0);
          dialog->grab().save(qdwindow::ScreenshotPath(QStringLiteral("language_message")));
          QTest::mouseClick(dialog->YesButton(), Qt::LeftButton);
          Answered = true;
          return;
        }
      }
    });
    FTimer.start();
  }
  QString Caption;
  QString Text;
  int Buttons = 0;
  bool Answered = false;

 private:
  QTimer FTimer;
};

class LanguageTest : public qdwindow::TWindowTest<> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(
        Path::CopyTree(qdtest::SourceDir() + QStringLiteral("/program/skin"), AppDir() + QStringLiteral("skin")));
    QdTheme().LoadSkin(QStringLiteral("default"));
    TWindowTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    if (InterfaceLanguage() != ChineseLanguage) {
      FWindow->ChangeLanguage(QStringLiteral("zh"));
    }
    qdwindow::CloseMainWindow(FWindow);
  }
  QString StartUrl() const override { return QString(); }

  static TQdWB *Browser() { return FWindow->MainPage()->ActiveBrowser(); }
  static QVariant Js(const QString &Code) { return qdweb::Eval(*Browser(), Code); }
  static bool Shows(const QString &Url) { return qdwindow::ShowsNew(*Browser(), Url); }
  // The page has the skin's host sheet, in front of its own.
  static bool HasSkin() {
    return Js(QStringLiteral("document.styleSheets.length > 0 && "
                             "document.styleSheets[0].ownerNode.textContent.indexOf('.wrap_bg{') >= 0"))
        .toBool();
  }
  static QWidget *View() {
    qdwindow::Pump([] { return Browser()->focusProxy() != nullptr; }, 5000);
    return Browser()->focusProxy();
  }
  // The engine's context menu of the page, by a right click; its item texts.
  static QStringList ContextMenu(const QString &Shot) {
    const QPoint at(200, 200);
    EXPECT_TRUE(qdwindow::PageHearsMouse(*Browser(), at));
    QTest::mouseClick(View(), Qt::RightButton, {}, at);
    if (!qdwindow::Pump([] { return ShownMenu() != nullptr; })) {
      return {};
    }
    QMenu *menu = ShownMenu();
    qdwindow::PagePainted(*Browser());
    FWindow->grab().save(qdwindow::ScreenshotPath(Shot + QStringLiteral("_window")));
    menu->grab().save(qdwindow::ScreenshotPath(Shot));
    const QStringList texts = ActionTexts(menu);
    menu->close();
    qdwindow::Pump([] { return ShownMenu() == nullptr; });
    return texts;
  }
  // The page's alert, as the program shows it.
  static TMessageAnswer *Alert() {
    auto *answer = new TMessageAnswer;
    Browser()->RunScript(QStringLiteral("setTimeout(function () { alert('hello'); }, 0)"));
    EXPECT_TRUE(qdwindow::Pump([answer] { return answer->Answered; }));
    return answer;
  }
  // The settings menu, opened by its button, and Item of its language submenu.
  static void ChooseLanguage(const QString &Item) {
    TqdGlassButton *setting = FWindow->FindToolButton(QStringLiteral("setting"));
    ASSERT_NE(setting, nullptr);
    QTest::mouseClick(setting, Qt::LeftButton, {}, setting->rect().center());
    ASSERT_TRUE(qdwindow::Pump([] { return ShownMenu() != nullptr; }));
    QMenu *menu = ShownMenu();
    ASSERT_TRUE(ClickItem(menu, GetUIText(QStringLiteral("language"))));
    QMenu *languages = nullptr;
    ASSERT_TRUE(qdwindow::Pump([&] {
      for (QAction *action : menu->actions()) {
        if (action->menu() && action->menu()->isVisible()) {
          languages = action->menu();
        }
      }
      return languages != nullptr;
    }));
    menu->grab().save(qdwindow::ScreenshotPath(QStringLiteral("language_menu_") + InterfaceLanguage()));
    languages->grab().save(qdwindow::ScreenshotPath(QStringLiteral("language_submenu_") + InterfaceLanguage()));
    ASSERT_TRUE(ClickItem(languages, Item));
    ASSERT_TRUE(qdwindow::Pump([] { return ShownMenu() == nullptr; }));
  }
};

// Nothing of the engine's own is English in the Chinese program, whatever
// the environment's locale.
TEST_F(LanguageTest, TheChineseProgramsEngineTextsAndPageMessagesAreChinese) {
  ASSERT_EQ(InterfaceLanguage(), ChineseLanguage);
  FWindow->OpenInActiveTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  const QStringList items = ContextMenu(QStringLiteral("language_zh_context_menu"));
  EXPECT_TRUE(items.contains(QString::fromUtf8("后退"))) << items.join(u'|').toStdString();
  EXPECT_TRUE(items.contains(QString::fromUtf8("重新加载"))) << items.join(u'|').toStdString();
  EXPECT_FALSE(items.contains(QStringLiteral("Back"))) << items.join(u'|').toStdString();
  EXPECT_EQ(Js(QStringLiteral("navigator.language")).toString(), QStringLiteral("zh-CN"));

  std::unique_ptr<TMessageAnswer> alert(Alert());
  EXPECT_EQ(alert->Caption, QString::fromUtf8("网页消息"));
  EXPECT_EQ(alert->Text, QStringLiteral("hello"));
  EXPECT_EQ(alert->Buttons, 1);

  // The engine's page for an address that does not answer.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
  closed.close();
  qdwindow::MarkShowing(*Browser());
  FWindow->OpenInActiveTab(refused);
  ASSERT_TRUE(qdweb::WaitTrue(*Browser(), QStringLiteral("document.readyState === 'complete' && !window.__qdOld && "
                                                         "!!document.body && document.body.innerText.length > 0")));
  const QString error = Js(QStringLiteral("location.href + ' ' + document.body.innerText")).toString();
  EXPECT_TRUE(error.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]{4}")))) << error.toStdString();
  qdwindow::PagePainted(*Browser());
  FWindow->grab().save(qdwindow::ScreenshotPath(QStringLiteral("language_zh_error_page")));
}

// The settings menu's language item switches the program at once: its
// pages, its hints and menus, Qt's texts and its message boxes; and back.
TEST_F(LanguageTest, TheSettingsMenuSwitchesTheInterfaceLanguageAtOnce) {
  FWindow->OpenInActiveTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  EXPECT_EQ(Js(QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("zh-CN"));
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("back"))->toolTip(), QString::fromUtf8("后退"));

  qdwindow::MarkShowing(*Browser());
  ChooseLanguage(QStringLiteral("English"));
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("language"), QString(), false), QStringLiteral("en"));
  EXPECT_EQ(InterfaceLanguage(), EnglishLanguage);
  // The page loaded again, in English.
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  EXPECT_EQ(Js(QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("en"));
  EXPECT_TRUE(HasSkin());
  EXPECT_EQ(Js(QStringLiteral("document.querySelector('#searchForm button').textContent")).toString(),
            QStringLiteral("Search"));
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("back"))->toolTip(), QStringLiteral("Back"));
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("setting"))->toolTip(), QStringLiteral("Settings"));
  EXPECT_TRUE(FWindow->StatusText().trimmed().startsWith(QStringLiteral("The language is changed")))
      << FWindow->StatusText().toStdString();
  const QStringList items = ContextMenu(QStringLiteral("language_en_context_menu"));
  EXPECT_TRUE(items.contains(QStringLiteral("Back"))) << items.join(u'|').toStdString();
  std::unique_ptr<TMessageAnswer> alert(Alert());
  EXPECT_EQ(alert->Caption, QStringLiteral("Message from webpage"));
  qdwindow::PagePainted(*Browser());
  FWindow->grab().save(qdwindow::ScreenshotPath(QStringLiteral("language_en_home")));

  // The menu in English, its language checked; back to Chinese.
  const TMenuModel model = FWindow->BuildSettingMenu();
  bool english = false;
  for (const TMenuModelItem &item : model) {
    for (const TMenuModelItem &child : item.Children) {
      english = english || (child.Command == TMenuCommand::Language && child.Hint == QLatin1String("en") &&
                            child.Checked && item.Caption == QStringLiteral("Language(&L)"));
    }
  }
  EXPECT_TRUE(english);
  bool about = false;
  for (const TMenuModelItem &item : model) {
    about = about || (item.Command == TMenuCommand::About && item.Caption == QStringLiteral("About Quenda(&A)"));
  }
  EXPECT_TRUE(about);
  qdwindow::MarkShowing(*Browser());
  ChooseLanguage(QString::fromUtf8("中文"));
  EXPECT_EQ(InterfaceLanguage(), ChineseLanguage);
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  EXPECT_EQ(Js(QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("zh-CN"));
  EXPECT_TRUE(HasSkin());
  EXPECT_EQ(FWindow->FindToolButton(QStringLiteral("back"))->toolTip(), QString::fromUtf8("后退"));
  EXPECT_EQ(GetUIText(QStringLiteral("yes")), QString::fromUtf8("确定"));
}

// A page picture that cannot be written: the reason in the status line is
// the interface language's, not the system's English.
TEST_F(LanguageTest, APagePictureThatCannotBeWrittenSaysWhyInTheInterfaceLanguage) {
  FWindow->OpenInActiveTab(QStringLiteral("qd://home/"));
  ASSERT_TRUE(Shows(QStringLiteral("qd://home/")));
  const QString folder = qdtest::FreshDir(QStringLiteral("language-picture")) + QStringLiteral("a folder.png");
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    QString Setting;
    QString Status;
  } const cases[] = {
      {QStringLiteral("zh"), QString::fromUtf8("保存当前页面图片: 这是一个文件夹，不是文件")},
      {QStringLiteral("en"), QStringLiteral("Save the page as a picture: That is a folder, not a file")},
  };
  for (const Case &c : cases) {
    FWindow->ChangeLanguage(c.Setting);
    EXPECT_FALSE(FWindow->SavePageImage(Browser(), folder, QStringLiteral(".png")));
    EXPECT_EQ(FWindow->StatusText().trimmed(), c.Status);
  }
  FWindow->ChangeLanguage(QStringLiteral("zh"));
}

}  // namespace
}  // namespace window_language_test
