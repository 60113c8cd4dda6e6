// The catch-word note window: its saves (names, charsets, failures), its
// menu and the way a saved note is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFolder.h"
#include "controls/qdControlsTestSupport.h"
#include "controls/uQdTheme.h"
#include "shell/capture/fCatchWord.h"
#include "shell/capture/uCaptureHost.h"
#include "support/qdTestSupport.h"

namespace {

using namespace qdtest;

void Store(const char *Key, const QString &Value) {
  SettingValue(QString(), QLatin1String(Key), Value, true);
}

class CatchWord : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = QDir::cleanPath(FreshDir(QStringLiteral("catchword")));
    Store("catchword_dir", FDir + QStringLiteral("/notes/"));
    Store("catchword_charset", QStringLiteral("utf8"));
    SetCatchWordShowFile([this](const QString &File) { FShown << File; });
    FFrm = TqdForm::Create<TCatchWordFrm>();
    FFrm->OnStatus = [this](const QString &Text) { FStatus << Text; };
    FFrm->OnClose = [this] { ++FCloses; };
  }
  void TearDown() override {
    delete FFrm;
    SetCatchWordShowFile({});
    SetSelectFolderProvider({});
    Store("catchword_dir", QStringLiteral(" "));
    Store("catchword_charset", QStringLiteral(" "));
  }
  QString Notes() const { return FDir + QStringLiteral("/notes/"); }

  QString FDir;
  TCatchWordFrm *FFrm = nullptr;
  QStringList FShown, FStatus;
  int FCloses = 0;
};

TEST(CatchWordValues, CharsetsFoldersAndTitles) {
  EXPECT_EQ(CatchWordCharset(QStringLiteral("ansi")), 1);
  EXPECT_EQ(CatchWordCharset(QStringLiteral("unicode")), 2);
  EXPECT_EQ(CatchWordCharset(QStringLiteral("utf8")), 0);
  EXPECT_EQ(CatchWordCharset(QStringLiteral("gbk")), 0);
  EXPECT_EQ(CatchWordFileTitle(QStringLiteral("a/b:c?")), QStringLiteral("abc"));
  EXPECT_EQ(CatchWordFileTitle(QStringLiteral(" /:* ")), QStringLiteral("untitled"));
  Store("catchword_dir", QStringLiteral(" "));
  EXPECT_EQ(CatchWordFolder(), QDir::cleanPath(AppDir() + QStringLiteral("/text")) + QLatin1Char('/'));
  Store("catchword_dir", QStringLiteral("/a//b"));
  EXPECT_EQ(CatchWordFolder(), QStringLiteral("/a/b/"));
  Store("catchword_dir", QStringLiteral(" "));
}

TEST_F(CatchWord, TheNoteTakesAddressEmptyLineAndText) {
  EXPECT_EQ(FFrm->size(), QSize(379, 219));
  EXPECT_TRUE(FFrm->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(FFrm->windowFlags() & Qt::WindowStaysOnTopHint);
  FFrm->show();
  FFrm->SetNote(QStringLiteral("第一章 春"), QStringLiteral("http://127.0.0.1/a.htm"),
                QStringLiteral("春眠不觉晓，处处闻啼鸟。"));
  EXPECT_EQ(FFrm->TitleEdit()->text(), QStringLiteral("第一章 春"));
  EXPECT_EQ(FFrm->Memo()->toPlainText(), QStringLiteral("http://127.0.0.1/a.htm\n\n春眠不觉晓，处处闻啼鸟。"));
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(FFrm->frameGeometry().bottomRight(), work.bottomRight());
  // The text's first 20 characters when the page has no title.
  FFrm->SetNote(QString(), QStringLiteral("u"), QStringLiteral("一二三四五六七八九十一二三四五六七八九十多余"));
  EXPECT_EQ(FFrm->TitleEdit()->text(), QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
  FFrm->SetNote(QStringLiteral("夜来风雨声"), QStringLiteral("http://127.0.0.1/b.htm"),
                QStringLiteral("夜来风雨声，花落知多少。\n床前明月光，疑是地上霜。"));
  // The three tool buttons, in order, inside the window.
  int left = -1;
  for (const char *name : {"setting", "folder", "save"}) {
    const QWidget *button = FFrm->FindToolButton(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_TRUE(button->isVisible()) << name;
    const QRect at(button->mapTo(FFrm, QPoint(0, 0)), button->size());
    EXPECT_TRUE(FFrm->rect().contains(at)) << name;
    EXPECT_GT(at.left(), left) << name;
    left = at.left();
  }
  SaveScreenshot(FFrm, QStringLiteral("catchword_note"));
}

TEST_F(CatchWord, ThreeSavesTakeThreeNamesAndTheButtonShowsTheFile) {
  FFrm->show();
  FFrm->SetNote(QStringLiteral("T"), QStringLiteral("u"), QStringLiteral("x"));
  EXPECT_EQ(FFrm->SaveText(false), Notes() + QStringLiteral("T.txt"));
  EXPECT_EQ(FFrm->SaveText(false), Notes() + QStringLiteral("T(1).txt"));
  EXPECT_TRUE(FShown.isEmpty());
  EXPECT_TRUE(FFrm->isVisible());
  EXPECT_EQ(FFrm->SaveText(true), Notes() + QStringLiteral("T(2).txt"));
  EXPECT_EQ(FShown, QStringList{Notes() + QStringLiteral("T(2).txt")});
  EXPECT_FALSE(FFrm->isVisible());
  EXPECT_EQ(FCloses, 1);
  EXPECT_TRUE(FStatus.isEmpty());
  // A title of forbidden characters only.
  FFrm->SetTitleText(QStringLiteral("?*"));
  EXPECT_EQ(FFrm->SaveText(false), Notes() + QStringLiteral("untitled.txt"));
}

TEST_F(CatchWord, TheBytesOfEachCharset) {
  FFrm->SetNote(QStringLiteral("C"), QStringLiteral("u"), QStringLiteral("春a"));
  const struct {
    const char *Charset;
    QByteArray Expected;
  } cases[] = {
      {"utf8", QByteArray("\xEF\xBB\xBF") + QStringLiteral("u\n\n春a").toUtf8()},
      {"unicode", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(u"u\n\n春a"), 10)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Charset);
    Store("catchword_charset", QLatin1String(c.Charset));
    const QString file = FFrm->SaveText(false);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = ReadBytes(file);
    EXPECT_TRUE(bytes.startsWith(c.Expected)) << bytes.toHex().toStdString();
  }
  // The system page: no mark, ASCII as it is.
  FFrm->SetNote(QStringLiteral("C"), QStringLiteral("u"), QStringLiteral("abc"));
  Store("catchword_charset", QStringLiteral("ansi"));
  const QByteArray ansi = ReadBytes(FFrm->SaveText(false));
  EXPECT_TRUE(ansi.startsWith("u\n\nabc")) << ansi.toHex().toStdString();
}

TEST_F(CatchWord, FailedSavesSayWhyAndLeaveNothing) {
  FFrm->SetNote(QStringLiteral("T"), QStringLiteral("u"), QStringLiteral("old"));
  ASSERT_FALSE(FFrm->SaveText(false).isEmpty());
  const QByteArray old = ReadBytes(Notes() + QStringLiteral("T.txt"));
  // A full disk: a message, the old note whole, no half file.
  FFrm->SetNote(QStringLiteral("T"), QStringLiteral("u"), QString(20000, QLatin1Char('x')));
  const int result = RunWithFileSizeLimit(4096, [&] {
    QString error;
    return FFrm->SaveText(false, &error).isEmpty() && !error.isEmpty() ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(Notes() + QStringLiteral("T.txt")), old);
  EXPECT_EQ(QDir(Notes()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("T.txt")});
  // A folder that cannot be made.
  WriteBytes(FDir + QStringLiteral("/plain"), "x");
  Store("catchword_dir", FDir + QStringLiteral("/plain/sub/"));
  EXPECT_TRUE(FFrm->SaveText(true).isEmpty());
  ASSERT_EQ(FStatus.size(), 1);
  EXPECT_TRUE(FStatus[0].startsWith(GetUIText(QStringLiteral("save failed")) + QStringLiteral(": ")))
      << FStatus[0].toStdString();
  EXPECT_TRUE(FShown.isEmpty());
}

TEST_F(CatchWord, TheMenuSetsTheFolderAndTheCharset) {
  QString asked;
  SetSelectFolderProvider([&](const QString &StartDir, const QString &Caption, const QString &OkLabel) {
    asked = StartDir + QLatin1Char('|') + Caption + QLatin1Char('|') + OkLabel;
    return FDir + QStringLiteral("/chosen");
  });
  FFrm->show();
  Store("catchword_charset", QStringLiteral("unicode"));
  FFrm->CatchWordSettingsClick();
  QMenu *menu = FFrm->PopupMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction *> top = menu->actions();
  ASSERT_EQ(top.size(), 2);
  EXPECT_EQ(top[0]->text(), QStringLiteral("设置保存目录(&D)"));
  EXPECT_EQ(top[1]->text(), QStringLiteral("设置保存编码(&C)"));
  ASSERT_NE(top[1]->menu(), nullptr);
  const QList<QAction *> charsets = top[1]->menu()->actions();
  ASSERT_EQ(charsets.size(), 3);
  EXPECT_EQ(charsets[0]->text(), QStringLiteral("utf8"));
  EXPECT_EQ(charsets[1]->text(), QStringLiteral("ansi"));
  EXPECT_EQ(charsets[2]->text(), QStringLiteral("unicode"));
  EXPECT_FALSE(charsets[0]->isChecked());
  EXPECT_TRUE(charsets[2]->isChecked());
  charsets[0]->trigger();
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("catchword_charset"), QString(), false), QStringLiteral("utf8"));
  top[0]->trigger();
  EXPECT_EQ(asked, Notes() + QStringLiteral("|请选择目录|Select"));
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("catchword_dir"), QString(), false),
            FDir + QStringLiteral("/chosen/"));
  menu->close();
}

// The status line and the pointer as the window gives them.
class TCaptureHostDouble : public TCaptureHost {
 public:
  QStringList Status;
  QRect StatusRect;
  void ShowStatusText(const QString &Text) override { Status << Text; }
  QRect StatusTextRect() const override { return StatusRect; }
  TQdWB *GetElementUnderMouse() override { return nullptr; }
};

// The catching of a window runs against its host alone: the texts go to its
// status line, the note keeps clear of its status text, closing the note
// stops the catching, and the note goes with the catching.
TEST_F(CatchWord, TheCatchingTalksOnlyToItsHost) {
  TCaptureHostDouble host;
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  host.StatusRect = QRect(work.right() - 300, work.bottom() - 20, 300, 20);
  QPointer<TCatchWordFrm> note;
  {
    TCatchWord catching(host);
    catching.Start();
    ASSERT_TRUE(catching.Catching());
    note = catching.Frm();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(note->frameGeometry().intersects(host.StatusRect));
    ASSERT_EQ(host.Status.size(), 1);
    EXPECT_EQ(host.Status.last(), GetUIText(QStringLiteral("hold mouse to capture the text")));
    // Nothing under the mouse: nothing caught.
    catching.Feed();
    EXPECT_TRUE(note->Memo()->toPlainText().isEmpty());

    catching.Text(QStringLiteral("Page"), QStringLiteral("http://example.com/"), QStringLiteral("words"));
    EXPECT_TRUE(note->Memo()->toPlainText().endsWith(QLatin1String("words")));
    catching.Save();
    EXPECT_EQ(host.Status.last(), GetUILabel(QStringLiteral("save success")) + Notes() + QStringLiteral("Page.txt"));
    EXPECT_TRUE(QFile::exists(Notes() + QStringLiteral("Page.txt")));

    // The user closes the note: catching ends, with its text.
    note->close();
    EXPECT_FALSE(catching.Catching());
    EXPECT_EQ(host.Status.last(), GetUIText(QStringLiteral("stop catch word")));
    EXPECT_TRUE(note);
  }
  EXPECT_FALSE(note);
}

}  // namespace
