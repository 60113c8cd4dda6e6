// The theme without a display: skin.ini values, colours, skin names, file
// lookups with the fall-back to the default skin, the background setting,
// the page style sheet, the UI text table, the icon list and the skin data.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QUrl>

#include <sys/stat.h>

#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uQdThemeTexts.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "qdControlsTestSupport.h"
#include "support/qdTestSupport.h"

namespace {

// Gives the folder that holds the skins with its trailing slash, so a test appends a skin name
// directly: Skins() + "default/" is exactly what SkinFolderOf returns for the default skin.
QString Skins() {
  return qdtest::ProgramDir() + QStringLiteral("skin/");
}

// QdTheme() hands out one shared theme, so a skin loaded by one test would still be loaded in the
// next. The fixture therefore starts each test from the default skin and an empty background
// setting, and tests load whatever else they need.
class Theme : public ::testing::Test {
 protected:
  // The order matters. The skin files must be on disk before LoadSkin, which returns false for a
  // folder that does not exist, and the background setting is cleared before the load, as the
  // tests below also set it before they load. A failed ASSERT here skips the test body.
  void SetUp() override {
    qdtest::InstallDefaultSkin();
    qdtest::SetBackgroundSetting(QString());
    ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("default")));
  }
  // Only the background setting is undone here, since it outlives the test and would win over the
  // pictures of later skins. The loaded skin can stay, because the next SetUp loads the default
  // one again.
  void TearDown() override { qdtest::SetBackgroundSetting(QString()); }
};

}  // namespace

// The result keeps red in the low byte, so the digit pairs come out reversed: "#abc" becomes
// aabbcc and then 0xccbbaa, and "0000ff" is blue, 0xff0000. "12" is filled up to 120000, which
// leaves red 0x12. After one "#" is dropped, "##123456" still begins with "#12345", which is not
// hexadecimal, so it gives 0.
TEST(ThemeColors, HtmlColorToColorReadsCssLikeTexts) {
  struct Row {
    const char *text;
    int color;
  };
  const Row rows[] = {
      {"#abc", 0xccbbaa},      // three digits doubled
      {"12", 0x12},            // padded on the right: red 0x12
      {"ff00ff80", 0xff00ff},  // after the sixth character ignored
      {"#zz0000", 0},          // not hexadecimal
      {"   ", 0},              // blanks only
      {" #00ff00 ", 0x00ff00},
      {"#FF0000", 0x0000ff},  // red in the low byte
      {"#", 0},
      {"##123456", 0},  // only one "#" is dropped
      {"+f0000", 0},    // a sign is not a digit
      {"0000ff", 0xff0000},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(HtmlColorToColor(QString::fromUtf8(row.text)), row.color) << row.text;
  }
  // -1 stands for "no colour" and must stay different from 0, which is black. GetColor returns it
  // for a missing key, and here it becomes an invalid QColor.
  EXPECT_FALSE(ColorToQColor(-1).isValid());
  // The low byte 0x56 is red, 0x34 green and 0x12 blue, the reverse of the order in which QColor
  // takes them.
  EXPECT_EQ(ColorToQColor(0x123456), QColor(0x56, 0x34, 0x12));
}

TEST(ThemeSkinIni, LinesNamesAndValues) {
  TStringHash table(true);
  // The pieces join into one text that mixes the line ends CR LF, LF and a lone CR. The lone CR
  // after "#123" has to end its line, else path_bg would become part of the scroll colour's value.
  ParseSkinIni(QStringLiteral("# a comment\r\n"
                              "name=蓝色\r\n"
                              "#color_bg=#ff0000\r\n"   // a comment even with "="
                              " color_word =#00ff00\n"  // blanks around the name: empty value
                              "COLOR_Scroll=#123\r"
                              "path_bg= my picture.jpg \n"
                              "noequals\n"
                              "=nothing\n"
                              "dup=first\n"
                              "dup=second\n"
                              "eq=a=b\n"),
               table);
  EXPECT_EQ(table.Items(QStringLiteral("NAME")), QStringLiteral("蓝色"));
  EXPECT_FALSE(table.Isset(QStringLiteral("COLOR_BG")));
  EXPECT_FALSE(table.Isset(QStringLiteral("#COLOR_BG")));
  // Blanks before the "=" cost the value but not the name: the key is set and its text is empty.
  // GetColor later reports such a key as -1, like a missing one.
  EXPECT_TRUE(table.Isset(QStringLiteral("COLOR_WORD")));
  EXPECT_EQ(table.Items(QStringLiteral("COLOR_WORD")), QString());
  EXPECT_EQ(table.Items(QStringLiteral("color_scroll")), QStringLiteral("#123"));
  EXPECT_EQ(table.Items(QStringLiteral("PATH_BG")), QStringLiteral(" my picture.jpg "));  // not trimmed
  EXPECT_FALSE(table.Isset(QStringLiteral("NOEQUALS")));
  EXPECT_EQ(table.Items(QStringLiteral("DUP")), QStringLiteral("first"));  // the first line of a name gives its value
  EXPECT_EQ(table.Items(QStringLiteral("EQ")), QStringLiteral("a=b"));
  // The six are name, color_word, color_scroll, path_bg, dup and eq. Comments, the line without
  // "=" and the line with an empty name add nothing, and the second dup makes no entry of its own.
  EXPECT_EQ(table.Count(), 6);
}

// The text needs its Chinese characters: plain ASCII has the same bytes in UTF-8 and GBK, so it
// could not show which decoder was chosen.
TEST(ThemeSkinIni, OneDecoderForEveryFile) {
  const QString text = QStringLiteral("name=默认");
  EXPECT_EQ(DecodeSkinText(text.toUtf8()), text);
  EXPECT_EQ(DecodeSkinText(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), text);
  QByteArray utf16le("\xFF\xFE");
  // utf16() gives the code units in the byte order of the machine, which fits the FF FE mark on a
  // little-endian one. The length is passed because the ASCII characters contain zero bytes that
  // would end a C string early: 7 units make 14 bytes.
  utf16le.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  EXPECT_EQ(DecodeSkinText(utf16le), text);
  EXPECT_EQ(DecodeSkinText(EncodeCodePage(text, CodePages::GBK)), text);  // not UTF-8: the system page (936)
}

// Two separate checks are tested. IsPlainSkinName judges the text alone, so it accepts a name for
// which no folder was made here. SkinFolderOf also needs the folder to exist and answers with an
// empty text otherwise.
TEST(ThemeSkinNames, OnlyPlainNamesOfExistingFolders) {
  qdtest::InstallDefaultSkin();
  qdtest::MakeSkin(QStringLiteral("Blue Sky"), {});
  struct Row {
    const char *name;
    bool plain;
  };
  const Row rows[] = {{"default", true}, {"Blue Sky", true}, {"皮肤", true},  {"", false},
                      {".", false},      {"..", false},      {"../x", false}, {"a/b", false},
                      {"a\\b", false},   {"c:", false},      {"x|y", false},  {"/etc", false}};
  for (const Row &row : rows) {
    EXPECT_EQ(IsPlainSkinName(QString::fromUtf8(row.name)), row.plain) << row.name;
  }
  EXPECT_EQ(SkinFolderOf(QStringLiteral("default")), Skins() + QStringLiteral("default/"));
  // The answer carries the spelling on disk, not the one asked for. The file system may tell upper
  // and lower case apart, so a path built from the asked name could point nowhere.
  EXPECT_EQ(SkinFolderOf(QStringLiteral("blue sky")), Skins() + QStringLiteral("Blue Sky/"));  // any letter case
  EXPECT_EQ(SkinFolderOf(QStringLiteral("missing")), QString());
  EXPECT_EQ(SkinFolderOf(QStringLiteral("..")), QString());
  qdtest::WriteBytes(Skins() + QStringLiteral("afile"), "x");
  EXPECT_EQ(SkinFolderOf(QStringLiteral("afile")), QString());  // not a folder
}

// The folder beside skin/ really exists with both files, so "../evil" can only be refused because
// of its name, not because nothing is there.
TEST_F(Theme, LoadSkinRefusesNamesThatLeaveTheSkinFolder) {
  // A folder outside skin/ with a skin.ini and a style sheet of its own.
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("evil/skin.ini"), "color_word=#ff0000\n");
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("evil/skin.css"), "body{display:none}");
  // Going up, absolute, unknown and empty names all give false, and a refused load must leave the
  // current skin in place. That is why the name is checked again after each attempt.
  for (const char *name : {"../evil", "..", "../../tmp", "default/../../evil", "missing", "", "/tmp"}) {
    EXPECT_FALSE(QdTheme().LoadSkin(QString::fromUtf8(name))) << name;
    EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("default")) << name;
  }
  EXPECT_FALSE(QdTheme().GetPageCSS(QStringLiteral("skin.css")).contains(QStringLiteral("display:none")));
}

// GetColor and GetQColor put "color_" before the name they are given, so "word" reads color_word,
// while GetValue takes the key as it is.
TEST_F(Theme, SkinValuesAndColours) {
  qdtest::MakeSkin(QStringLiteral("blue"), {{QStringLiteral("skin.ini"), QByteArray("name=蓝色天空\n"
                                                                                    "color_word=#fff\n"
                                                                                    "color_bg=#102030\n"
                                                                                    " color_status_text =#123456\n"
                                                                                    "color_scroll=zz\n")}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("BLUE")));
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("blue"));  // the folder's own name
  EXPECT_EQ(QdTheme().SkinDir(), Skins() + QStringLiteral("blue/"));
  EXPECT_EQ(QdTheme().GetValue(QStringLiteral("name")), QStringLiteral("蓝色天空"));
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("word")), 0xffffff);
  // #102030 has red 0x10, green 0x20 and blue 0x30. With red in the low byte this is 0x302010, and
  // GetQColor on the next line turns it back into the usual order.
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("bg")), 0x302010);
  EXPECT_EQ(QdTheme().GetQColor(QStringLiteral("bg")), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("status_text")), -1);  // blanks before "=": empty value
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("scroll")), 0);        // not hexadecimal: black
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("missing")), -1);
  // The second argument is the colour to use when the skin has none. Without it the caller would
  // get an invalid QColor.
  EXPECT_EQ(QdTheme().GetQColor(QStringLiteral("missing"), Qt::black), QColor(Qt::black));
  EXPECT_EQ(QdTheme().GetValue(QStringLiteral("unknown")), QString());
}

// skin.ini is optional: the folder alone makes a skin that loads. Colours then read as -1 and the
// scroll path is empty, but the background still finds a picture.
TEST_F(Theme, ASkinWithoutSkinIniGivesTheDefaults) {
  qdtest::MakeSkin(QStringLiteral("bare"), {});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("bare")));
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("word")), -1);
  EXPECT_EQ(QdTheme().GetPath(QStringLiteral("scroll")), QString());
  // The background falls back to the default skin's picture.
  EXPECT_EQ(QdTheme().GetPath(QStringLiteral("bg")), Skins() + QStringLiteral("default/background.jpg"));
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("bare"), QStringLiteral("name")), QString());
  // A skin.ini that is a folder or a FIFO reads as missing, without waiting.
  qdtest::MakeSkin(QStringLiteral("odd"), {});
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // here, so a reader that did not check the file type first would hang this test instead of
  // failing it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Skins() + QStringLiteral("odd/skin.ini")).constData(), 0600), 0);
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("odd")));
  EXPECT_EQ(QdTheme().GetColor(QStringLiteral("word")), -1);
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("odd"), QStringLiteral("name")), QString());
}

// ReadSkinValue is static and reads the named skin's file directly, so the name of a skin can be
// shown without switching to it. The last check proves that the loaded skin did not change.
TEST_F(Theme, ReadSkinValueLeavesTheLoadedSkinAlone) {
  // The file begins with a UTF-8 byte order mark. If the decoder left it in, it would stick to the
  // first key and the lookup of NAME would find nothing.
  qdtest::MakeSkin(QStringLiteral("green"), {{QStringLiteral("skin.ini"), QByteArray("\xEF\xBB\xBFname=绿色\n")}});
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("green"), QStringLiteral("NAME")), QStringLiteral("绿色"));
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("default"), QStringLiteral("name")), QStringLiteral("默认皮肤"));
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("missing"), QStringLiteral("name")), QString());
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("../green"), QStringLiteral("name")), QString());
  EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("default"));
}

TEST_F(Theme, ResolvePathFallsBackToTheDefaultSkin) {
  // This skin holds a single file. The default skin has a toolbar/yes.png too, so the first rows
  // show that the skin's own file wins, and toolbar/no.png shows the step to the default.
  qdtest::MakeSkin(QStringLiteral("red"), {{QStringLiteral("toolbar/yes.png"), qdtest::SolidPng(0xffff0000)}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("red")));
  const QString red = Skins() + QStringLiteral("red/");
  const QString fallback = Skins() + QStringLiteral("default/");
  struct Row {
    const char *name;
    QString path;
  };
  const Row rows[] = {
      {"toolbar/yes.png", red + QStringLiteral("toolbar/yes.png")},
      {"toolbar\\yes.png", red + QStringLiteral("toolbar/yes.png")},  // one backslash: relative
      {"TOOLBAR/Yes.PNG", red + QStringLiteral("toolbar/yes.png")},   // found ignoring case
      {"toolbar/no.png", fallback + QStringLiteral("toolbar/no.png")},
      {"nowhere.png", fallback + QStringLiteral("nowhere.png")},       // not tested for existence
      {"/srv/pictures/a.jpg", QStringLiteral("/srv/pictures/a.jpg")},  // absolute stays
      {"c:\\pictures\\a.jpg", QString()},                              // drives are refused
      {"\\\\host\\share\\a.jpg", QString()},                           // UNC forms too
      {"", QString()},
  };
  // A path that comes back is no promise that the file exists: nowhere.png still resolves into the
  // default skin. Whoever opens it must handle the failure. An empty result means that the name
  // itself was refused or empty.
  for (const Row &row : rows) {
    EXPECT_EQ(QdTheme().ResolvePath(QString::fromUtf8(row.name)), row.path) << row.name;
  }
}

// The steps below go through the order of sources for the background: the user's setting, the
// skin's path_bg, the skin's own background.jpg, and last the default skin's background.jpg.
TEST_F(Theme, TheBackgroundSettingWinsOverTheSkin) {
  qdtest::MakeSkin(QStringLiteral("pic"), {{QStringLiteral("skin.ini"), QByteArray("path_bg=sky.png\n")},
                                           {QStringLiteral("sky.png"), qdtest::SolidPng(0xff0000ff)}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("pic")));
  EXPECT_EQ(QdTheme().GetPath(QStringLiteral("bg")), Skins() + QStringLiteral("pic/sky.png"));

  const QString mine = qdtest::FreshDir(QStringLiteral("userpic")) + QStringLiteral("my picture.png");
  qdtest::WriteBytes(mine, qdtest::SolidPng(0xff00ff00));
  qdtest::SetBackgroundSetting(mine);
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("pic")));
  EXPECT_EQ(QdTheme().GetPath(QStringLiteral("bg")), mine);

  // No setting and no path_bg: the skin's own background.jpg, else the default's.
  qdtest::SetBackgroundSetting(QString());
  // One byte "x" is enough as a picture here, because GetPath only finds the file and does not
  // decode it.
  qdtest::MakeSkin(QStringLiteral("own"), {{QStringLiteral("background.jpg"), QByteArray("x")}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("own")));
  EXPECT_EQ(QdTheme().GetPath(QStringLiteral("bg")), Skins() + QStringLiteral("own/background.jpg"));
}

// The generated sheet has a fixed order: the scroll bar colours if the skin sets them, the body
// rule, the .wrap_bg rule with the background picture, then the text of the skin's own file. The
// checks on startsWith depend on this order.
TEST_F(Theme, PageCssEscapesTheBackgroundAndKeepsTheFirstRule) {
  qdtest::MakeSkin(QStringLiteral("plain"), {{QStringLiteral("skin.css"), QByteArray("h1{color:red}\n")}});
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("plain")));
  QString css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
  // No colour of its own: an empty body rule; no size that makes pages scroll.
  EXPECT_TRUE(css.startsWith(QStringLiteral("body{}.wrap_bg{"))) << css.toStdString();
  EXPECT_FALSE(css.contains(QStringLiteral("100%;height:100%")));
  EXPECT_FALSE(css.contains(QStringLiteral("};")));  // a stray ";" would swallow the first rule of skin.css
  EXPECT_TRUE(css.contains(QStringLiteral("}h1{color:red}")));
  EXPECT_TRUE(css.contains(QStringLiteral("url(\"file:///")));

  // A picture path that would break out of the rule if written as it is.
  const QString folder = qdtest::FreshDir(QStringLiteral("css"));
  const QString nasty = folder + QStringLiteral("a) } body{color red} x\n'y.png");
  // The file is never written. A background setting is used without a test that it exists, so the
  // path text alone is enough to check the escaping.
  qdtest::SetBackgroundSetting(nasty);
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("plain")));
  css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
  const qsizetype start = css.indexOf(QStringLiteral("url(\""));
  ASSERT_GE(start, 0);
  // The text url(" is five characters long, so the address starts at start + 5 and runs to the
  // next double quote. With start 20 and end 60 it begins at 25 and is 35 characters long.
  const qsizetype end = css.indexOf(QLatin1Char('"'), start + 5);
  const QString url = css.mid(start + 5, end - start - 5);
  EXPECT_FALSE(url.contains(QLatin1Char('\n')));
  EXPECT_FALSE(url.contains(QLatin1Char('}')));
  EXPECT_FALSE(url.contains(QLatin1Char(' ')));
  EXPECT_TRUE(css.mid(end).startsWith(QStringLiteral("\") fixed repeat -6px -64px;")));
  // Decoding the address must give back the exact path, newline and quote included. So the special
  // characters have to be escaped and not dropped, or the browser would look for another file.
  EXPECT_EQ(QUrl(url).toLocalFile(), nasty);
  EXPECT_FALSE(css.contains(QStringLiteral("body{color red}")));

  // The scroll bar colours come first when the skin sets them.
  qdtest::SetBackgroundSetting(QString());
  ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("default")));
  css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
  EXPECT_TRUE(css.startsWith(QStringLiteral("html{scrollbar-face-color:#a9c4de;")));
  EXPECT_TRUE(css.contains(QStringLiteral("::-webkit-scrollbar-thumb{background:#a9c4de}")));
  EXPECT_TRUE(css.contains(QStringLiteral("/* The default skin's look")));
  // The comment marker comes only from the text of the default skin.css. When the named file is
  // missing, the sheet is made of the generated rules alone.
  EXPECT_EQ(QdTheme().GetPageCSS(QStringLiteral("missing.css")).indexOf(QStringLiteral("/*")), -1);
}

// The colour goes through its number and is written out again as six digits, so the text from
// skin.ini never reaches the sheet. In the third case the six characters after the "#" are "fff;}
// ", which are not hexadecimal, so the number is 0 and the rule says #000000.
TEST_F(Theme, PageCssTakesTheSkinsTextColourAsAColourOnly) {
  const struct {
    const char *Ini;
    const char *Body;
  } cases[] = {
      {"color_word=#fff\n", "body{color:#ffffff}"},
      {"color_word=#1f2d3d\n", "body{color:#1f2d3d}"},
      {"color_word=#fff;} body{display:none\n", "body{color:#000000}"},  // never as written
      {"name=x\n", "body{}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Ini);
    // Each round writes skin.ini anew in the same folder and loads the same name again, so
    // LoadSkin has to read the file afresh even when that skin is already loaded.
    qdtest::MakeSkin(QStringLiteral("word"), {{QStringLiteral("skin.ini"), QByteArray(c.Ini)}});
    ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("word")));
    const QString css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
    EXPECT_TRUE(css.startsWith(QLatin1String(c.Body) + QStringLiteral(".wrap_bg{"))) << css.toStdString();
    EXPECT_FALSE(css.contains(QStringLiteral("display:none")));
  }
}

// A refused setting does not fall back to the skin's picture, although the default skin has one.
// The path stays empty and the rule says none in place of an address.
TEST_F(Theme, NoBackgroundPictureGivesNoUrl) {
  // A setting the path layer refuses (a drive, a quote) names no picture.
  for (const char *setting : {"c:\\x.jpg", "/tmp/a\"b.jpg"}) {
    qdtest::SetBackgroundSetting(QString::fromUtf8(setting));
    ASSERT_TRUE(QdTheme().LoadSkin(QStringLiteral("default")));
    EXPECT_EQ(QdTheme().GetPath(QStringLiteral("bg")), QString());
    const QString css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
    EXPECT_TRUE(css.contains(QStringLiteral("background:#F2F2F2 none fixed repeat"))) << setting;
  }
}

TEST(ThemeTexts, UITextTable) {
  // The exact size is fixed here, so adding or removing a row of the table means changing this
  // number too.
  EXPECT_EQ(UITextTable().size(), 147u);
  struct Row {
    const char16_t *key;
    const char16_t *text;
  };
  // A key that is not registered comes back as its own text, while a registered key with an empty
  // text gives the empty text, so the two cases must not be merged. Placeholders such as %s and %d
  // come back unfilled, and the caller has to fill them.
  const Row rows[] = {
      {u"history", u"浏览历史"},   // registered twice; the second text stays
      {u"search arrowdown", u""},  // an empty text
      {u"PIN THIS TAB", u"固定"},  // keys ignore case
      {u"developer tools", u"开发者工具"},
      {u"yes", u"确定"},
      {u"confirm", u"确认"},
      {u"show once", u"下次不再提示"},
      {u"about quenda", u"Quenda官方网站地址：%s\r\n\r\nQuenda版本：%s"},
      {u"type keyword to search", u"在 %d 个网站搜索作品"},
      {u"screen capture needs an X11 session", u"截屏需要在 X11 会话中运行"},
      {u"update failed", u"检查更新失败："},
      {u"hold mouse to capture the text", u"按住鼠标不放，抓取页面上的文字"},
      {u"no such key here", u"no such key here"},  // not registered
      {u"", u""},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(GetUIText(QString::fromUtf16(row.key)), QString::fromUtf16(row.text))
        << QString::fromUtf16(row.key).toStdString();
  }
  // AddUIText returns the text it stored, and a second call with the same key replaces the first
  // text. Lookups of added keys ignore case like the built-in ones.
  EXPECT_EQ(AddUIText(QStringLiteral("a new key"), QStringLiteral("新的")), QStringLiteral("新的"));
  EXPECT_EQ(GetUIText(QStringLiteral("A NEW KEY")), QStringLiteral("新的"));
  AddUIText(QStringLiteral("a new key"), QStringLiteral("再次"));
  EXPECT_EQ(GetUIText(QStringLiteral("a new key")), QStringLiteral("再次"));
}

TEST(ThemeTexts, EnglishInterfaceHasATextForEveryKey) {
  // Every registered key has an English text, and the "language" setting
  // chooses which one is shown; a key added at run time keeps its text.
  for (const TUIText &pair : UITextTable()) {
    const QString key = QString::fromUtf16(pair.Key);
    bool found = false;
    for (const TUIText &english : EnglishUITextTable()) {
      found = found || key.compare(QString::fromUtf16(english.Key), Qt::CaseInsensitive) == 0;
    }
    EXPECT_TRUE(found) << key.toStdString();
  }
  // The setting takes effect on the next lookup, with no reload. It is shared by the whole program
  // and has to be emptied again below, else later tests that expect Chinese texts would get
  // English ones.
  SettingValue(QString(), QStringLiteral("language"), QStringLiteral("en"), true);
  EXPECT_TRUE(InterfaceIsEnglish());
  EXPECT_EQ(GetUIText(QStringLiteral("close window")), QStringLiteral("Close"));
  // The label adds the colon of the language: ": " with a blank in English, the full-width colon
  // without a blank in Chinese.
  EXPECT_EQ(GetUILabel(QStringLiteral("proxy")), QStringLiteral("Proxy: "));
  EXPECT_EQ(GetUIText(QStringLiteral("no such key here")), QStringLiteral("no such key here"));
  SettingValue(QString(), QStringLiteral("language"), QString(), true);
  EXPECT_FALSE(InterfaceIsEnglish());
  EXPECT_EQ(GetUIText(QStringLiteral("close window")), QStringLiteral("关闭"));
  EXPECT_EQ(GetUILabel(QStringLiteral("proxy")), QStringLiteral("代理："));
}

TEST(ThemeIcons, IconKeysAndPageNames) {
  struct Row {
    const char *name;
    const char *key;
  };
  // Each run of slashes or backslashes becomes one underscore, the characters ":" and "*" are
  // dropped and outer blanks are trimmed. Different names can therefore share a key: a_b/c.png and
  // a/b_c.png both give a_b_c.png, so a key cannot identify a picture.
  const Row rows[] = {{"toolbar/yes.png", "toolbar_yes.png"},
                      {"toolbar\\yes.png", "toolbar_yes.png"},
                      {"my_icon.png", "my_icon.png"},
                      {"a_b/c.png", "a_b_c.png"},
                      {"a/b_c.png", "a_b_c.png"},
                      {"a//b.png", "a_b.png"},
                      {" x:y*.png ", "xy.png"}};
  for (const Row &row : rows) {
    EXPECT_EQ(IconKeyOf(QString::fromUtf8(row.name)), QString::fromUtf8(row.key)) << row.name;
  }
  struct NameRow {
    const char *name;
    bool plain;
  };
  const NameRow names[] = {{"book.png", true},     {"toolbar/yes.png", true}, {"a\\b.ico", true},
                           {"../x.png", false},    {"a/../../x.png", false},  {"/dev/zero", false},
                           {"\\dev\\zero", false}, {"c:\\x.png", false},      {"", false}};
  for (const NameRow &row : names) {
    EXPECT_EQ(IsPlainIconName(QString::fromUtf8(row.name)), row.plain) << row.name;
  }
}

TEST_F(Theme, IconsLoadOnceAndNeverShareAPictureByKey) {
  TqdIconList list;
  const int yes = GetIconIndex(QStringLiteral("toolbar/yes.png"), &list);
  ASSERT_GE(yes, 0);
  EXPECT_EQ(GetIconIndex(QStringLiteral("toolbar/yes.png"), &list), yes);
  // Both spellings resolve to the same file, so the known entry answers and the count stays at 1.
  EXPECT_EQ(GetIconIndex(QStringLiteral("toolbar\\yes.png"), &list), yes);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Name(yes), QStringLiteral("toolbar_yes.png"));
  EXPECT_EQ(list.IndexOfName(QStringLiteral("TOOLBAR_YES.PNG")), yes);
  EXPECT_EQ(list.Image(yes).size(), QSize(16, 16));
  // ResolvePath still gives a path in the default skin for this name. The -1 comes from the file
  // that is not there.
  EXPECT_EQ(GetIconIndex(QStringLiteral("toolbar/none.png"), &list), -1);

  // Two names with the same key are two pictures.
  const QString skin = Skins() + QStringLiteral("default/");
  qdtest::WriteBytes(skin + QStringLiteral("a_b/c.png"), qdtest::SolidPng(0xffff0000));
  qdtest::WriteBytes(skin + QStringLiteral("a/b_c.png"), qdtest::SolidPng(0xff0000ff));
  const int first = GetIconIndex(QStringLiteral("a_b/c.png"), &list);
  const int second = GetIconIndex(QStringLiteral("a/b_c.png"), &list);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  // The names are equal though the entries are not, so code that needs one certain picture must
  // keep its index and not look it up by name.
  EXPECT_EQ(list.Name(first), list.Name(second));
  EXPECT_EQ(list.Image(first).pixel(8, 8), 0xffff0000);
  EXPECT_EQ(list.Image(second).pixel(8, 8), 0xff0000ff);

  // The shared list is used when none is given.
  EXPECT_EQ(GetIconIndex(QStringLiteral("toolbar/yes.png")), GetIconIndex(QStringLiteral("toolbar/yes.png")));
  EXPECT_EQ(GetIconList()->FilePath(GetIconIndex(QStringLiteral("toolbar/yes.png"))),
            skin + QStringLiteral("toolbar/yes.png"));
}

TEST_F(Theme, IconFilesThatAreNotPlainPicturesAreRefused) {
  TqdIconList list;
  const QString folder = qdtest::FreshDir(QStringLiteral("icons"));
  const QString fifo = folder + QStringLiteral("pipe.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(GetIconIndex(fifo, &list), -1);  // answers at once, no hang
  // The device is readable without end, so a loader that read until the end of the file would
  // never return. It has to be refused by its type, as the folder on the next line is.
  EXPECT_EQ(GetIconIndex(QStringLiteral("/dev/zero"), &list), -1);
  EXPECT_EQ(GetIconIndex(folder, &list), -1);
  // One byte over the limit, so a file of exactly MaxFileSize bytes is not covered by this check.
  qdtest::WriteBytes(folder + QStringLiteral("huge.png"), QByteArray(TqdIconList::MaxFileSize + 1, '\0'));
  EXPECT_EQ(GetIconIndex(folder + QStringLiteral("huge.png"), &list), -1);
  qdtest::WriteBytes(folder + QStringLiteral("broken.png"), QByteArray("\x89PNG not really"));
  EXPECT_EQ(GetIconIndex(folder + QStringLiteral("broken.png"), &list), -1);
  // A refusal must leave no entry behind. The loop below also relies on it, since it expects the
  // first picture to get index 0.
  EXPECT_EQ(list.Count(), 0);

  // The list stops growing at its bound.
  const QByteArray png = qdtest::SolidPng(0xff808080);
  for (int i = 0; i < TqdIconList::MaxItems; ++i) {
    // Each picture needs a path of its own, because the same path would answer with the index it
    // already has and the list would not grow. The bytes may be the same in all of them.
    const QString file = folder + QStringLiteral("many/%1.png").arg(i);
    qdtest::WriteBytes(file, png);
    ASSERT_EQ(GetIconIndex(file, &list), i);
  }
  qdtest::WriteBytes(folder + QStringLiteral("many/one-more.png"), png);
  EXPECT_EQ(GetIconIndex(folder + QStringLiteral("many/one-more.png"), &list), -1);
  EXPECT_EQ(list.Count(), TqdIconList::MaxItems);
  // The search for a known file has to come before the check of the bound, else a full list would
  // refuse even the icons it holds.
  EXPECT_EQ(GetIconIndex(folder + QStringLiteral("many/0.png"), &list), 0);  // known ones still answer
}

TEST_F(Theme, IcoFilesKeepTheirOwnTransparency) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // The white square covers 8 to 23 of 32 pixels. Scaled to 16 pixels it would cover 4 to 11, so
  // the point (8, 8) lies inside it at either size and (0, 0) stays outside.
  for (int y = 8; y < 24; ++y) {
    for (int x = 8; x < 24; ++x) {
      image.setPixel(x, y, 0xffffffff);  // white stays white, not see-through
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "ICO"));
  const QString file = qdtest::FreshDir(QStringLiteral("ico")) + QStringLiteral("site.ico");
  qdtest::WriteBytes(file, bytes);
  TqdIconList list;
  const int index = GetIconIndex(file, &list);
  ASSERT_GE(index, 0);
  const QImage icon = list.Image(index).convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(icon.pixel(8, 8)), 255);
  EXPECT_EQ(qRed(icon.pixel(8, 8)), 255);
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

// The default skin is the last place where ResolvePath looks, so a file missing there is missing
// for any skin that lacks it too. A picture that cannot be read gives a null QImage of size 0 x 0,
// which fails the size check.
TEST_F(Theme, TheDefaultSkinHasEveryFileTheProgramAsksFor) {
  for (const char *icon :
       {"prev",       "forward",   "reload",      "stop",       "page",       "internet",      "skin", "fav",
        "favnone",    "reader",    "nav",         "setting",    "folder",     "save",          "font", "net",
        "fullscreen", "catchword", "catchscreen", "catchimage", "search_key", "search_author", "yes",  "no"}) {
    const QString name = QStringLiteral("toolbar/") + QLatin1String(icon) + QStringLiteral(".png");
    const QImage picture(QdTheme().ResolvePath(name));
    EXPECT_EQ(picture.size(), QSize(16, 16)) << icon;
    EXPECT_TRUE(picture.hasAlphaChannel()) << icon;
  }
  EXPECT_EQ(QImage(QdTheme().ResolvePath(QStringLiteral("skin_16.png"))).size(), QSize(16, 16));
  const QImage background(QdTheme().GetPath(QStringLiteral("bg")));
  EXPECT_EQ(background.size(), QSize(800, 600));
  EXPECT_EQ(TqdTheme::ReadSkinValue(QStringLiteral("default"), QStringLiteral("name")), QStringLiteral("默认皮肤"));
  EXPECT_EQ(QdTheme().GetQColor(QStringLiteral("word")), QColor(0x1f, 0x2d, 0x3d));
}

TEST_F(Theme, TheDataModuleLoadsTheSkinOfTheSetting) {
  qdtest::MakeSkin(QStringLiteral("blue"), {{QStringLiteral("skin.ini"), QByteArray("color_word=#0000ff\n")}});
  SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("blue"), true);
  {
    // The constructor reads the SKIN setting and loads that skin, so the setting must be written
    // first. The block ends the module's life, after which PublicModule() has to be null again.
    TPublicModule module;
    EXPECT_EQ(PublicModule(), &module);
    EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("blue"));
  }
  EXPECT_EQ(PublicModule(), nullptr);
  SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("../blue"), true);  // as a page might write it
  {
    TPublicModule module;
    // The skin loaded before was blue, so this shows that a refused name leads to the default skin
    // and does not just keep the one already loaded.
    EXPECT_EQ(QdTheme().SkinName(), QStringLiteral("default"));
  }
  SettingValue(QString(), QStringLiteral("SKIN"), QString(), true);
}

TEST_F(Theme, SkinDataLoadsRegularPicturesOnce) {
  TqdSkinData data;
  EXPECT_FALSE(data.Picture().isNull());  // the built-in picture
  QSignalSpy changed(&data, &TqdSkinData::Changed);
  const QString folder = qdtest::FreshDir(QStringLiteral("skindata"));
  const QString picture = folder + QStringLiteral("bg.png");
  qdtest::WriteBytes(picture, qdtest::SolidPng(0xff336699, 64));
  ASSERT_TRUE(data.LoadPicture(picture));
  EXPECT_EQ(changed.count(), 1);
  // Loading the same unchanged file again still succeeds but sends no Changed signal, so listeners
  // do not redraw for nothing.
  ASSERT_TRUE(data.LoadPicture(picture));  // unchanged: not read again
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(data.Picture().pixel(10, 10), 0xff336699);

  // Setting a colour drops the picture and sends Changed once more, which makes two signals in
  // all.
  data.SetColor(QColor(1, 2, 3));
  EXPECT_FALSE(data.HasPicture());
  EXPECT_EQ(changed.count(), 2);
  const QString fifo = folder + QStringLiteral("pipe.jpg");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_FALSE(data.LoadPicture(fifo));
  EXPECT_FALSE(data.LoadPicture(folder + QStringLiteral("missing.jpg")));
  EXPECT_EQ(data.Color(), QColor(1, 2, 3));  // a failed load changes nothing
  // The path is the same as before, but the shortcut for an unchanged file must not apply once the
  // colour has replaced the picture, else the call would return true with no picture to show.
  ASSERT_TRUE(data.LoadPicture(picture));    // after a colour the picture is read again
  EXPECT_TRUE(data.HasPicture());
}
