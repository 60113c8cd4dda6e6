// Extension packages and the extension manager: manifests of the fixture
// extensions read into their records, loading and sorting, the questions of
// the shell and the reader (filters, page scripts, sites, apps, hooks,
// paths), installing, exporting and deleting real packages, hostile
// packages and manifests that point outside their folder, and snapshots
// read on many threads while the list is reloaded.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <atomic>
#include <thread>
#include <vector>

#include <zlib.h>

#include "common/qdDataFile.h"
#include "common/uPublicDef.h"
#include "common/uZipFile.h"
#include "fixtures/qdTestSite.h"
#include "script/host/extension/uExtension.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::CopyFixtureExtension;
using qdtest::FreshDir;
using qdtest::MakeFixturePackage;
using qdtest::OfflineHostA;
using qdtest::ProgramDir;
using qdtest::ReadBytes;
using qdtest::WriteBytes;

// Reads the log anew on each call, so lines written since an earlier call are seen.
QString ErrorLog() {
  return QString::fromUtf8(ReadBytes(ProgramDir() + QStringLiteral("logs/error.log")));
}

// Takes the folder without a closing slash. The XML declaration put in front adds 39 bytes, which
// matters to the test that works close to the size bound.
void WriteManifest(const QString &folder, const QString &xml) {
  WriteBytes(folder + QStringLiteral("/manifest.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + xml.toUtf8());
}

// Gives each test a manager over three fresh folders. Tests first write extensions below the roots
// and then call Reload, because the manager's list shows a change made on disk after a reload and
// not by itself.
class ExtensionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roots end in a slash, so names are appended to them directly throughout the tests.
    FSystem = FreshDir(QStringLiteral("ext-system"));
    FUser = FreshDir(QStringLiteral("ext-user"));
    FSettings = FreshDir(QStringLiteral("ext-settings"));
    FManager = std::make_unique<TqdExtensionManage>(FSystem, FUser, FSettings);
  }

  // Copies the fixture into a folder of the same name and reloads the whole list, so extensions
  // already on disk are loaded with it. The result is empty when the extension was dropped, which
  // is why callers assert it first. It keeps its record across later reloads.
  TqdExtensionRef Load(const QString &name, const QString &root) {
    CopyFixtureExtension(name, root + name);
    FManager->Reload();
    return FManager->Snapshot()->Find(name);
  }

  // Gives the names in list order, the order that the sorting tests compare.
  QStringList Names() const {
    QStringList names;
    for (const TqdExtensionRef &e : FManager->Snapshot()->Items) {
      names << e->Name;
    }
    return names;
  }

  QString FSystem;
  QString FUser;
  QString FSettings;
  std::unique_ptr<TqdExtensionManage> FManager;
};

// ---- manifests ----

TEST_F(ExtensionTest, SiteManifestFillsInfoRulesAndScript) {
  const TqdExtensionRef e = Load(QStringLiteral("testsite"), FSystem);
  ASSERT_TRUE(e);
  const TInfo &info = e->Info;
  EXPECT_EQ(e->Path, FSystem + QStringLiteral("testsite/"));
  EXPECT_EQ(e->Sort, 10);
  EXPECT_EQ(info.Items("name"), "testsite");
  EXPECT_EQ(info.Items("title"), QStringLiteral("测试书站"));
  EXPECT_EQ(info.Items("author"), "Quenda");
  EXPECT_EQ(info.Items("version"), "1.2.0");
  // The version without its dots, so 1.2.0 becomes 120.
  EXPECT_EQ(info.Items("vercode"), "120");
  EXPECT_GT(info.Items("time").toLongLong(), 1600000000);
  EXPECT_GT(info.Items("createtime").toLongLong(), 1600000000);
  EXPECT_EQ(info.Items("type"), "site");
  // A relative icon name is turned into a full path below the extension's folder. An icon with no
  // file behind it is stored as empty text, as the tools test shows for icon72.
  EXPECT_EQ(info.Items("icon16"), e->Path + QStringLiteral("icon16.png"));
  EXPECT_EQ(info.Items("desc"), QStringLiteral("本地测试书站的规则"));
  EXPECT_EQ(info.Items("url"), QStringLiteral("http://") + OfflineHostA + u'/');
  // The host of the url goes first and the manifest's own domain list after it. A host named in
  // both places stays twice.
  EXPECT_EQ(info.Items("domain"), OfflineHostA + u';' + OfflineHostA);
  EXPECT_EQ(info.Items("index"), "index.htm");
  // Site rules are the texts of their elements, as written.
  EXPECT_EQ(info.Items("pat_content"), QStringLiteral("<div id=\"content\">(*)</div>"));
  // The backslashes, the (*) masks and the || between alternatives are kept exactly, because the
  // rule is stored and not interpreted at load.
  EXPECT_EQ(info.Items("url_chapter"), QStringLiteral(R"(/book/\d+/\d+(_\d+)?\.html||vip:/vip/(*)/(*).html)"));
  EXPECT_TRUE(info.Items("url_search").contains(QStringLiteral("key=$utf8key&page=$page||http://")));
  EXPECT_TRUE(info.Items("script_extra").startsWith(QStringLiteral("#language js\n")));
  ASSERT_EQ(e->Searches.size(), 1u);
  EXPECT_EQ(e->Searches[0].Name, QStringLiteral("测试书站"));
  EXPECT_EQ(e->Searches[0].Url, QStringLiteral("qd://search/?key=%s&t=key"));
  EXPECT_EQ(e->Searches[0].Kind, 1);
  EXPECT_EQ(e->Searches[0].Icon, info.Items("icon16"));
}

TEST_F(ExtensionTest, ToolManifestAppsMenusHooksSearchesAndExecutes) {
  const TqdExtensionRef e = Load(QStringLiteral("tools"), FSystem);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Info.Items("title"), QStringLiteral("小工具"));
  EXPECT_EQ(e->Info.Items("type"), "tool");
  EXPECT_EQ(e->Info.Items("vercode"), "2010");  // dots removed, so 2.0.10 reads as 2010
  EXPECT_EQ(e->Info.Items("icon72"), "");       // no such file
  EXPECT_EQ(e->Info.Items("setting"), "setting.htm");
  EXPECT_EQ(e->Info.Items("note"), QStringLiteral("任意元素的文字按元素名保存"));
  EXPECT_FALSE(e->Info.Isset("empty"));
  EXPECT_EQ(e->Info.Items("script_extra"), QStringLiteral("#language js\r\nprint(\"工具\");\r\n"));

  ASSERT_EQ(e->Apps.size(), 2u);
  const TAppRecord &shelf = e->Apps[0];
  // This is the generated form, the extension's name and the index of the app. The app without a
  // name in the EnumApps test becomes second_0 in the same way.
  EXPECT_EQ(shelf.Name, "tools_0");
  EXPECT_EQ(shelf.AppType, "toolbar");
  EXPECT_EQ(shelf.Caption, QStringLiteral("书架"));
  EXPECT_EQ(shelf.Url, "qd://shelf/");
  EXPECT_EQ(shelf.Icon16, e->Path + QStringLiteral("img/shelf.png"));
  // HasMatch tells an app with address masks from one without. The menu below has none and reports
  // false, so an empty list need not be read as "matches nothing".
  EXPECT_TRUE(shelf.HasMatch);
  EXPECT_EQ(shelf.Match, (QStringList{"*127.0.0.1*", "*127.0.0.2*"}));
  // The key is asked with a capital and still found, because GetPropValue puts the key in lower
  // case before it searches.
  EXPECT_EQ(TqdExtensionManage::GetPropValue(shelf.Prop, QStringLiteral("Height")), "200");
  const TAppRecord &menu = e->Apps[1];
  EXPECT_EQ(menu.Name, "toolsmenu");
  EXPECT_EQ(menu.Url, "");  // a menu has no address of its own
  // An app without a usable icon falls back to the program's own image, so its Icon16 is filled in
  // anyway.
  EXPECT_EQ(menu.Icon16, ResolveAppPath(QStringLiteral("skin/default/img/app_16.png")));
  EXPECT_FALSE(menu.HasMatch);
  ASSERT_EQ(menu.Menu.size(), 2u);
  EXPECT_EQ(menu.Menu[0].Text, QStringLiteral("第一项"));
  // Menu icons follow two rules: a relative name becomes a path below the extension's folder,
  // while a web address such as that of the second item stays as it is.
  EXPECT_EQ(menu.Menu[0].Icon16, e->Path + QStringLiteral("img/a.png"));
  EXPECT_EQ(menu.Menu[0].Prop, "jsfile");
  EXPECT_EQ(menu.Menu[1].Icon16, "http://example.invalid/b.png");  // as written

  ASSERT_EQ(e->Hooks.size(), 2u);  // the hook without a file is dropped
  EXPECT_EQ(e->Hooks[0].Page, "reader_head");
  EXPECT_EQ(e->Hooks[0].FileName, e->Path + QStringLiteral("hooks/reader_head.htm"));
  // The page may be a mask. It is stored unexpanded, and EnumHooks hands it over in the same form.
  EXPECT_EQ(e->Hooks[1].Page, "user_*");

  ASSERT_EQ(e->Searches.size(), 3u);
  EXPECT_EQ(e->Searches[0].Kind, 2);
  EXPECT_EQ(e->Searches[0].Icon, e->Path + QStringLiteral("img/author.png"));
  EXPECT_EQ(e->Searches[1].Kind, 3);
  EXPECT_EQ(e->Searches[1].Name, QStringLiteral("小工具"));  // the extension's title
  EXPECT_EQ(e->Searches[1].Icon, e->Path + QStringLiteral("img/tool16.png"));
  EXPECT_EQ(e->Searches[2].Kind, 0);  // an unknown type is no kind, not the previous one's

  ASSERT_EQ(e->Executes.size(), 1u);
  EXPECT_EQ(e->Executes[0].Run, 0);  // "doc_start" is no kind of its own
}

TEST_F(ExtensionTest, ExecuteEntriesKeepExistingFilesAndTheSharedLibrary) {
  // The shared script is put on disk before the manifest is read, so that the entry naming it has
  // a file to point to.
  WriteBytes(ResolveAppPath(QStringLiteral("system/lib/jquery.js")), "var $ = 1;\n");
  const TqdExtensionRef e = Load(QStringLiteral("adblock"), FSystem);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->Executes.size(), 2u);
  const TExecuteRecord &first = e->Executes[0];
  EXPECT_EQ(first.Urls, (QStringList{"(*)127.0.0.2(*)", "(*)example.invalid(*)"}));
  // Run is 1 for doc_end and 0 for a kind that is not known. EnumExecutes is asked with the same
  // numbers.
  EXPECT_EQ(first.Run, 1);
  EXPECT_EQ(first.Css, QStringList{e->Path + QStringLiteral("css/hide.css")});
  // The list mixes two places: the extension's own script below its folder and the shared library
  // in the program's system/lib.
  EXPECT_EQ(first.Js, (QStringList{e->Path + QStringLiteral("js/clean.js"),
                                   ResolveAppPath(QStringLiteral("system/lib/jquery.js"))}));
  EXPECT_TRUE(first.AllFrame);
  EXPECT_EQ(e->Executes[1].Run, 1);  // "DOC_END" in any case
  EXPECT_FALSE(e->Executes[1].AllFrame);
  ASSERT_EQ(e->Filters.size(), 2u);
  // The three lists of a filter work together in MatchFilter: urls says which addresses the filter
  // concerns, exclude refuses and include claims. The first filter claims whatever its urls match,
  // except addresses holding "allowed".
  EXPECT_EQ(e->Filters[0].Urls, QStringList{"(*)/ads/(*)"});
  EXPECT_EQ(e->Filters[0].Include, QStringList{"(*)"});
  EXPECT_EQ(e->Filters[0].Exclude, QStringList{"(*)allowed(*)"});
}

TEST(ExtensionManifest, SiteListFromUrlAndDomain) {
  struct TCase {
    const char *Url;
    const char *Domain;
    const char *Expected;
  };
  const TCase cases[] = {
      {"http://h.example.com/book/", ";d.example.org;;", "h.example.com;d.example.org"},
      {"", "a.com;b.com", "a.com;b.com"},
      {"", "", ""},
      {"https://WWW.Site.COM/", "", "www.site.com"},
      {"", ";;;x.com;;;;", "x.com"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Domain);
    // The record is built directly, without a manager, so nothing but ReadManifest decides the
    // result.
    TqdExtension e(QStringLiteral("x"), FreshDir(QStringLiteral("sitelist")));
    e.ReadManifest(QStringLiteral("<?xml version=\"1.0\"?><manifest url=\"%1\" domain=\"%2\"></manifest>")
                       .arg(QLatin1String(c.Url), QLatin1String(c.Domain))
                       .toUtf8());
    EXPECT_EQ(e.Info.Items("domain"), QLatin1String(c.Expected));
  }
}

TEST_F(ExtensionTest, BrokenOrMissingManifestLoadsWithEmptyValues) {
  CopyFixtureExtension(QStringLiteral("broken/badxml"), FSystem + QStringLiteral("badxml"));
  // A folder without a manifest is listed all the same. It takes its name from the folder and the
  // type "site", just like one whose XML cannot be read. Import is stricter and refuses both kinds
  // of package.
  QDir().mkpath(FSystem + QStringLiteral("nomanifest"));
  FManager->Reload();
  for (const char *name : {"badxml", "nomanifest"}) {
    SCOPED_TRACE(name);
    const TqdExtensionRef e = FManager->Snapshot()->Find(QLatin1String(name));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Info.Items("name"), QLatin1String(name));
    EXPECT_EQ(e->Info.Items("version"), "");
    EXPECT_EQ(e->Info.Items("type"), "site");
    EXPECT_TRUE(e->Filters.empty());
  }
}

TEST_F(ExtensionTest, SettingsFileOverridesTheManifestAndABrokenOneDropsTheExtension) {
  {
    // The inner block ends the data file object before Load makes the manager read testsite.cfg.
    TqdDataFile settings(FSettings + QStringLiteral("testsite.cfg"));
    settings.WriteString(QStringLiteral("title"), QStringLiteral("我的书站"));
    settings.WriteString(QStringLiteral("user_cookie"), QStringLiteral("vip=2"));
  }
  TqdExtensionRef e = Load(QStringLiteral("testsite"), FSystem);
  ASSERT_TRUE(e);
  // A value from the settings file wins over the manifest's title, and user_cookie arrives in Info
  // by the same way.
  EXPECT_EQ(e->Info.Items("title"), QStringLiteral("我的书站"));
  EXPECT_EQ(e->Info.Items("user_cookie"), "vip=2");

  CopyFixtureExtension(QStringLiteral("tools"), FSystem + QStringLiteral("tools"));
  // Settings that cannot be read cost the whole extension: it is not loaded with its manifest
  // values alone. The other extension must still load, and the log names the one that was dropped.
  WriteBytes(FSettings + QStringLiteral("tools.cfg"), "not a data file");
  FManager->Reload();
  EXPECT_EQ(Names(), QStringList{"testsite"});
  EXPECT_TRUE(ErrorLog().contains(QStringLiteral("fail load extension:tools")));
}

// An unpacked manifest has the bound of a packed one: a larger one is not
// read at all, and the extension is dropped with the reason.
TEST_F(ExtensionTest, AnUnpackedManifestPastTheBoundIsRefusedWithItsReason) {
  QString hooks;
  for (int k = 0; k < 100000; ++k) {
    // Both %1 marks take the same number. An entry is 31 to 39 bytes long, so 100000 of them make
    // about 3.9 million bytes, well past the bound of 1048576.
    hooks += QStringLiteral("<hook page=\"p%1\" file=\"h%1.htm\"/>").arg(k);
  }
  // The bound is on the size of the file and not on its shape: one manifest is large through many
  // small elements, the other through a single attribute of 20 MiB.
  const struct {
    const char *Name;
    QString Xml;
  } cases[] = {
      {"hooks", QStringLiteral("<manifest title=\"many\">") + hooks + QStringLiteral("</manifest>")},
      {"attribute",
       QStringLiteral("<manifest title=\"") + QString(20 << 20, QLatin1Char('t')) + QStringLiteral("\"/>")},
  };
  // A good extension stands beside the two large ones, to show that refusing those does not stop
  // the rest of the reload.
  CopyFixtureExtension(QStringLiteral("tools"), FSystem + QStringLiteral("tools"));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(FSystem + QLatin1String(c.Name)).removeRecursively();
    WriteManifest(FSystem + QLatin1String(c.Name), c.Xml);
    // Guards the test itself: a file below the bound would make the refusal checked later mean
    // nothing.
    ASSERT_GT(QFileInfo(FSystem + QLatin1String(c.Name) + QStringLiteral("/manifest.xml")).size(),
              TqdExtensionManage::MaxManifestSize);
  }
  FManager->Reload();
  EXPECT_EQ(Names(), QStringList{"tools"});
  for (const auto &c : cases) {
    EXPECT_TRUE(ErrorLog().contains(
        QStringLiteral("fail load extension:%1:manifest.xml is larger than 1048576 bytes").arg(QLatin1String(c.Name))))
        << c.Name;
  }
  // At the bound it loads.
  QString fits = QStringLiteral("<manifest title=\"fits\"></manifest>");
  // The closing tag is 11 characters long, so the blanks land between the two tags and the XML
  // stays valid. The text grows to the bound less 200 characters, and the declaration adds 39
  // bytes, which leaves the file 161 bytes short of the bound.
  fits.insert(fits.size() - 11, QString(TqdExtensionManage::MaxManifestSize - 200 - fits.size(), QLatin1Char(' ')));
  WriteManifest(FSystem + QStringLiteral("fits"), fits);
  ASSERT_LE(QFileInfo(FSystem + QStringLiteral("fits/manifest.xml")).size(), TqdExtensionManage::MaxManifestSize);
  FManager->Reload(QStringLiteral("fits"));
  const TqdExtensionRef e = FManager->Snapshot()->Find(QStringLiteral("fits"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Info.Items("title"), "fits");
}

// ---- loading ----

TEST_F(ExtensionTest, LargerSortFirstAndEqualSortsKeepTheirOrder) {
  for (const auto &[name, sort] : {std::pair{"a", 5}, std::pair{"b", 5}, std::pair{"c", 9}}) {
    WriteManifest(FSystem + QLatin1String(name),
                  QStringLiteral("<manifest version=\"1\" sort=\"%1\"></manifest>").arg(sort));
  }
  // A sort that is no number counts as 0, so "d" comes last. With 5, 5, 9 and 0 the order is c, a,
  // b, d, and the two fives stay as they were.
  WriteManifest(FUser + QStringLiteral("d"), QStringLiteral("<manifest sort=\"x\"></manifest>"));
  FManager->Reload();
  EXPECT_EQ(Names(), (QStringList{"c", "a", "b", "d"}));
  const TqdExtensionListRef list = FManager->Snapshot();
  // The lookup by name ignores case, and -1 means the name is not in the list.
  EXPECT_EQ(list->IndexOf(QStringLiteral("C")), 0);
  EXPECT_EQ(list->IndexOf(QStringLiteral("d")), 3);
  EXPECT_EQ(list->IndexOf(QStringLiteral("zz")), -1);
  EXPECT_EQ(list->Items[3]->Sort, 0);
}

TEST_F(ExtensionTest, UserCopyReplacesTheSystemOneWithAFreshRecord) {
  CopyFixtureExtension(QStringLiteral("testsite"), FSystem + QStringLiteral("testsite"));
  // The user's copy has neither the content rule nor the site script
  // element; its site script comes from script_extra.dst.
  WriteManifest(FUser + QStringLiteral("TestSite"),
                QStringLiteral("<manifest title=\"用户的\" version=\"2\"></manifest>"));
  // The folder is written TestSite while the system one is testsite. The names are compared
  // without case, so this copy takes the other's place instead of standing beside it.
  WriteBytes(FUser + QStringLiteral("TestSite/script_extra.dst"), "print(1);");
  FManager->Reload();
  TqdExtensionRef e = FManager->Snapshot()->Find(QStringLiteral("testsite"));
  ASSERT_TRUE(e);
  EXPECT_EQ(FManager->Count(), 1);
  EXPECT_EQ(e->Path, FUser + QStringLiteral("TestSite/"));
  EXPECT_EQ(e->Info.Items("title"), QStringLiteral("用户的"));
  // The two copies are not merged: a rule that only the system manifest has must not show through
  // in the user's record.
  EXPECT_FALSE(e->Info.Isset("pat_content"));
  EXPECT_EQ(e->Info.Items("script_extra"), "print(1);");
  EXPECT_TRUE(e->Searches.empty());

  // One name reloads the copy a full reload uses: the user's.
  FManager->Reload(QStringLiteral("testsite"));
  e = FManager->Snapshot()->Find(QStringLiteral("testsite"));
  EXPECT_EQ(e->Path, FUser + QStringLiteral("TestSite/"));
  // With the user's folder gone, reloading the one name falls back to the system copy. The name is
  // given in capitals to show that its case does not matter here either.
  QDir(FUser + QStringLiteral("TestSite")).removeRecursively();
  FManager->Reload(QStringLiteral("TESTSITE"));
  e = FManager->Snapshot()->Find(QStringLiteral("testsite"));
  EXPECT_EQ(e->Path, FSystem + QStringLiteral("testsite/"));
  EXPECT_EQ(e->Info.Items("title"), QStringLiteral("测试书站"));
}

TEST_F(ExtensionTest, ReloadOfOneNameAddsOrKeepsItsPlace) {
  for (const char *name : {"a", "b"}) {
    WriteManifest(FSystem + QLatin1String(name), QStringLiteral("<manifest version=\"1\"></manifest>"));
  }
  FManager->Reload();
  // A name that is not in the list yet goes to the end, and one that is there already keeps its
  // index while its record is exchanged.
  WriteManifest(FUser + QStringLiteral("new"), QStringLiteral("<manifest version=\"1\"></manifest>"));
  FManager->Reload(QStringLiteral("new"));
  EXPECT_EQ(Names(), (QStringList{"a", "b", "new"}));
  WriteManifest(FSystem + QStringLiteral("a"), QStringLiteral("<manifest version=\"1\" title=\"A2\"></manifest>"));
  FManager->Reload(QStringLiteral("a"));
  EXPECT_EQ(Names(), (QStringList{"a", "b", "new"}));
  EXPECT_EQ(FManager->Snapshot()->Find(QStringLiteral("a"))->Info.Items("title"), "A2");
  // "missing" is a valid name without a folder, and the others are not valid names at all. The
  // check compares the list references themselves, so it shows that not even an equal new list was
  // put in place.
  for (const char *name : {"missing", "..", ".", "a/b", "a\\b", "c:", "../ext-system/a"}) {
    SCOPED_TRACE(name);
    const TqdExtensionListRef before = FManager->Snapshot();
    FManager->Reload(QLatin1String(name));
    EXPECT_EQ(FManager->Snapshot(), before);  // nothing happened
  }
}

// ---- questions ----

TEST(ExtensionMatchUrl, Patterns) {
  // Rules that the rows pin down: an empty address or pattern never matches, and a leading "!"
  // turns the answer round. A pattern without a mask matches when either text contains the other,
  // in any case. With masks, the fixed pieces must be found in order.
  struct TCase {
    const char *Url;
    const char *Pattern;
    bool Expected;
  };
  const TCase cases[] = {
      {"http://a.com/ads/x.png", "(*)ads(*)", true},
      {"http://a.com/x.png", "(*)ads(*)", false},
      {"http://a.com/x.png", "(*)", true},
      {"http://A.com/Page", "a.com/page", true},  // the pattern in the URL, any case
      {"a.com", "http://a.com/page", true},       // the URL in the pattern
      {"http://a.com/x", "!b.org", true},         // neither holds the other
      {"http://a.com/x", "!a.com", false},
      {"http://a.com/x", "!(*)x", false},
      {"", "(*)", false},
      {"http://a.com/", "", false},
      {"http://a.com/book/12/3.html", "(*)/book/(*)/(*).html", true},
      {"http://a.com/book/12/", "(*)/book/(*)/(*).html", false},
      {"http://a.com/x.png", "(*)a.com(*)nowhere(*)", false},  // a piece the address lacks
      {"http://a.com/x.png", "(*)x.png(*)a.com(*)", false},    // every piece, in the wrong order
      {"http://A.COM/X.png", "[*]a.com/x[*]", true},
      {"http://a.com/x.png", "!(*)nowhere(*)", true},
      // The first fixed piece in another case, behind a skip mask, out of order.
      {"http://A.COM/ADS/x.png", "(*)ads/(*)", true},
      {"http://a.com/Ads/x.png", "[*]/aDS/[*]", true},
      {"http://a.com/x/ads", "(*)ads(*)x/", false},
      {"http://a.com/x", "!(*)zzz(*)", true},
      {"http://a.com/x", "(*)(*)", false},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(TqdExtensionManage::MatchUrl(QLatin1String(c.Url), QLatin1String(c.Pattern)), c.Expected)
        << c.Url << " " << c.Pattern;
  }
}

TEST_F(ExtensionTest, FiltersClaimThroughIncludeAndTheFirstExclusionWins) {
  Load(QStringLiteral("adblock"), FSystem);
  // The address matches the filter's urls through /ads/, no exclusion applies and the include
  // takes anything, so it is claimed. The second address fails at the urls already.
  EXPECT_TRUE(FManager->MatchFilter(QStringLiteral("http://127.0.0.2:1/ads/banner.png")));
  EXPECT_FALSE(FManager->MatchFilter(QStringLiteral("http://127.0.0.2:1/novel/c1.html")));
  EXPECT_FALSE(FManager->MatchFilter(QStringLiteral("http://x/ads/allowed.png")));  // excluded
  EXPECT_FALSE(FManager->MatchFilter(QStringLiteral("http://x/tracker.js")));       // no include: claims nothing
  // A later extension in the list is asked first; its exclusion ends the
  // decision before the include of the earlier one.
  WriteManifest(FSystem + QStringLiteral("zlast"), QStringLiteral(R"(<manifest version="1" sort="-1">
<filter urls="*banner*" exclude="*127.0.0.2*"/></manifest>)"));
  // The sort of -1 puts zlast at the end of the list, and that end is where MatchFilter begins.
  FManager->Reload();
  EXPECT_EQ(Names().last(), "zlast");
  EXPECT_FALSE(FManager->MatchFilter(QStringLiteral("http://127.0.0.2:1/ads/banner.png")));
  // Here the exclusion does not apply, and zlast has no include to claim with. The question goes
  // on to adblock, which claims the address.
  EXPECT_TRUE(FManager->MatchFilter(QStringLiteral("http://127.0.0.3:1/ads/banner.png")));
}

TEST_F(ExtensionTest, EnumExecutesOncePerEntryFromTheLastExtension) {
  Load(QStringLiteral("adblock"), FSystem);
  WriteManifest(FUser + QStringLiteral("late"), QStringLiteral(R"(<manifest version="1" sort="-5">
<execute urls="*127.0.0.2*" run="doc_end" css="late.css"/></manifest>)"));
  // The style sheet is in place before the reload, so that the entry has a file to offer.
  WriteBytes(FUser + QStringLiteral("late/late.css"), "p{}");
  FManager->Reload();
  // The address fits two masks of the same entry, so an entry reported once per matching mask
  // would show up twice.
  const QString url = QStringLiteral("http://127.0.0.2:1/example.invalid/page.html");  // both patterns match
  QStringList seen;
  FManager->EnumExecutes(
      1, url, [&](const TArrStr &css, const TArrStr &, bool &) { seen << QFileInfo(css.value(0)).fileName(); }, true);
  // Extensions are walked from the last to the first, but the entries of one extension keep their
  // own order: hide.css comes before frame.css.
  EXPECT_EQ(seen, (QStringList{"late.css", "hide.css", "frame.css"}));
  seen.clear();
  FManager->EnumExecutes(
      1, url, [&](const TArrStr &css, const TArrStr &, bool &) { seen << QFileInfo(css.value(0)).fileName(); }, false);
  EXPECT_EQ(seen, QStringList{"hide.css"});  // only entries for every frame
  seen.clear();
  FManager->EnumExecutes(
      1, url,
      [&](const TArrStr &css, const TArrStr &, bool &stop) {
        // The callback sets stop on the first entry it is given, so nothing after late.css is
        // reported.
        seen << QFileInfo(css.value(0)).fileName();
        stop = true;
      },
      true);
  EXPECT_EQ(seen, QStringList{"late.css"});
  seen.clear();
  // Asking for kind 0 finds nothing, since the entries of both extensions that fit this address
  // are of kind 1.
  FManager->EnumExecutes(
      0, url, [&](const TArrStr &, const TArrStr &, bool &) { seen << "x"; }, true);
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(ExtensionTest, FindSiteInfoByHostThenDomainElseTheEmptyDefault) {
  Load(QStringLiteral("testsite"), FSystem);
  WriteManifest(
      FSystem + QStringLiteral("domainsite"),
      QStringLiteral("<manifest version=\"1\" domain=\"site.com.cn;other.org\" title=\"按域名\"></manifest>"));
  FManager->Reload();
  // testsite is found through its own host, whatever path follows it.
  EXPECT_EQ(
      FManager->FindSiteInfo(QStringLiteral("http://") + OfflineHostA + QStringLiteral("/book/1/"))->Items("name"),
      "testsite");
  EXPECT_EQ(FManager->FindSiteInfo(QStringLiteral("http://www.site.com.cn/x"))->Items("name"), "domainsite");
  EXPECT_EQ(FManager->FindSiteInfo(QStringLiteral("https://OTHER.org/"))->Items("title"), QStringLiteral("按域名"));
  // An address that no site claims gives the shared empty record, so the result can be read
  // without a check for null. FindSiteExtension answers the same case with an empty reference,
  // which its callers do have to check.
  EXPECT_EQ(FManager->FindSiteInfo(QStringLiteral("http://127.0.0.2:1/novel/")), FManager->DefaultInfo());
  EXPECT_EQ(FManager->DefaultInfo()->Count(), 0);
  EXPECT_FALSE(FManager->FindSiteExtension(QStringLiteral("http://nowhere.example/")));
}

TEST_F(ExtensionTest, SnapshotsOutliveReloadsAndDeletedExtensions) {
  Load(QStringLiteral("testsite"), FSystem);
  // The record and the list are held separately, to show that either reference keeps its data
  // without the other's help.
  const TSiteInfoRef info = FManager->FindSiteInfo(QStringLiteral("http://") + OfflineHostA + u'/');
  const TqdExtensionListRef list = FManager->Snapshot();
  QDir(FSystem + QStringLiteral("testsite")).removeRecursively();
  // A reload puts a new list in place and leaves the old one as it was: the manager counts 0
  // extensions while the held list still counts 1.
  FManager->Reload();
  EXPECT_EQ(FManager->Count(), 0);
  EXPECT_EQ(list->Count(), 1);
  EXPECT_EQ(info->Items("title"), QStringLiteral("测试书站"));  // still readable
  TInfo copy;
  // The values are copied into a record of the caller's own, which works although the extension's
  // folder no longer exists.
  info->CopyPairsTo(copy);
  EXPECT_EQ(copy.Items("pat_title"), "<h1>(*)</h1>");
}

TEST_F(ExtensionTest, EnumAppsAndHooksWalkAcceptedExtensionsBackwards) {
  Load(QStringLiteral("tools"), FSystem);
  WriteManifest(FSystem + QStringLiteral("second"), QStringLiteral(R"(<manifest version="1" sort="1">
<app caption="二"/><hook page="p" file="h.htm"/></manifest>)"));
  // The hook's file is written before the reload, so that it is there when the manifest is read.
  WriteBytes(FSystem + QStringLiteral("second/h.htm"), "<i>h</i>");
  FManager->Reload();
  QStringList apps;
  // An empty first argument accepts every extension. The index and the count are those within one
  // extension, so they start again at 0 for tools.
  FManager->EnumApps(nullptr, [&](int index, int count, const TAppRecord &app, bool &) {
    apps << QStringLiteral("%1/%2 %3").arg(index).arg(count).arg(app.Name);
  });
  // second has the smaller sort and stands later in the list, so its app comes first. The two apps
  // of tools follow in the order of their manifest.
  EXPECT_EQ(apps, (QStringList{"0/1 second_0", "0/2 tools_0", "1/2 toolsmenu"}));
  apps.clear();
  // The first callback decides about whole extensions: second is passed over before its app is
  // offered. The other callback then stops after one app, so toolsmenu is not reached.
  FManager->EnumApps([](const TqdExtension &e, bool &accept) { accept = e.Name == QLatin1String("tools"); },
                     [&](int, int, const TAppRecord &app, bool &stop) {
                       apps << app.Name;
                       stop = true;
                     });
  EXPECT_EQ(apps, QStringList{"tools_0"});
  QStringList hooks;
  FManager->EnumHooks(nullptr, [&](int index, int count, const THookRecord &hook, bool &) {
    hooks << QStringLiteral("%1/%2 %3").arg(index).arg(count).arg(hook.Page);
  });
  EXPECT_EQ(hooks, (QStringList{"0/1 p", "0/2 reader_head", "1/2 user_*"}));
}

TEST_F(ExtensionTest, ResolvePathPrefersTheUserRootAndStaysInsideTheRoots) {
  // page.htm is in both roots and only.htm in the system root alone, which separates the user's
  // preference from the fall back to the system.
  WriteBytes(FUser + QStringLiteral("both/page.htm"), "u");
  WriteBytes(FSystem + QStringLiteral("both/page.htm"), "s");
  WriteBytes(FSystem + QStringLiteral("both/only.htm"), "s");
  struct TCase {
    const char *Path;
    QString Expected;
  };
  // A folder comes back with a closing slash, and BOTH/Page.htm is found under its lower-case
  // name. A path with "..", an absolute one or one with a drive gives empty text rather than being
  // trimmed to something inside the roots.
  const TCase cases[] = {
      {"both/page.htm", FUser + QStringLiteral("both/page.htm")},
      {"both/only.htm", FSystem + QStringLiteral("both/only.htm")},
      {"both", FUser + QStringLiteral("both/")},
      {"BOTH/Page.htm", FUser + QStringLiteral("both/page.htm")},
      {"none/x.htm", FSystem + QStringLiteral("none/x.htm")},  // the system path even when missing
      {"", FUser},
      {"../ext-system/both/only.htm", QString()},
      {"both/../../x", QString()},
      {"..", QString()},
      {"/etc/passwd", QString()},
      {"c:/x", QString()},
  };
  for (const TCase &c : cases) {
    // Qt compares a null QString equal to an empty one, so the refused paths may be returned in
    // either form.
    EXPECT_EQ(FManager->ResolvePath(QLatin1String(c.Path)), c.Expected) << c.Path;
  }
}

TEST(ExtensionGetPropValue, Cases) {
  struct TCase {
    const char *Prop;
    const char *Key;
    const char *Expected;
  };
  // A property text is a list split at "||". An item with "=" gives what follows it, without the
  // blanks around it, so "a= 1 " gives "1". An item without "=" gives itself, which lets a bare
  // word like "menu" serve as a flag. The key is put in lower case and the text is not, so
  // "Width=3" is not found.
  const TCase cases[] = {
      {"width=300||menu", "WIDTH", "300"},
      {"menu", "menu", "menu"},
      {"width=300||menu", "height", ""},
      {"a= 1 ||b=2", "b", "2"},
      {"a= 1 ||b=2", "a", "1"},
      {"checkbar", "CheckBar", "checkbar"},
      {"Width=3", "width", ""},  // the property text is searched as written
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(TqdExtensionManage::GetPropValue(QLatin1String(c.Prop), QLatin1String(c.Key)), QLatin1String(c.Expected))
        << c.Prop << " " << c.Key;
  }
}

// ---- packages ----

TEST_F(ExtensionTest, ImportInstallsLoadsAndReplaces) {
  const QString package = MakeFixturePackage(QStringLiteral("testsite"), FreshDir(QStringLiteral("pkg")) + "t.qde");
  // An empty answer means success, and a failure gives its message instead. The import also loads
  // the extension, which is why the snapshot has it without a Reload.
  EXPECT_EQ(FManager->ExtensionImport(package), "");
  TqdExtensionRef e = FManager->Snapshot()->Find(QStringLiteral("testsite"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Path, FUser + QStringLiteral("testsite/"));
  EXPECT_TRUE(QFileInfo(FUser + QStringLiteral("testsite/site_script.js")).isFile());
  EXPECT_EQ(FManager->FindSiteInfo(QStringLiteral("http://") + OfflineHostA + u'/')->Items("title"),
            QStringLiteral("测试书站"));
  // A second import replaces the folder as a whole.
  WriteBytes(FUser + QStringLiteral("testsite/stale.txt"), "old");
  EXPECT_EQ(FManager->ExtensionImport(package), "");
  // Had the files merely been written over the old folder, this one would still be there.
  EXPECT_FALSE(QFileInfo::exists(FUser + QStringLiteral("testsite/stale.txt")));
  EXPECT_EQ(FManager->Count(), 1);
}

TEST_F(ExtensionTest, ImportOverASystemExtensionLoadsTheUserCopy) {
  CopyFixtureExtension(QStringLiteral("testsite"), FSystem + QStringLiteral("testsite"));
  FManager->Reload();
  const QString src = FreshDir(QStringLiteral("pkg-src"));
  // The source folder is called "p" and the manifest says TestSite. The installed folder is named
  // after the manifest, not after the archive or its source.
  WriteManifest(src + QStringLiteral("p"),
                QStringLiteral("<manifest name=\"TestSite\" version=\"9.0\" title=\"新版\"></manifest>"));
  TZipFile zip;
  // The contents of p go to the top of the archive, because import refuses a package whose
  // manifest.xml lies deeper.
  ASSERT_TRUE(zip.AddDir(src + QStringLiteral("p"), QStringLiteral("*"), true, QStringLiteral("/")));
  zip.SaveToFile(src + QStringLiteral("p.zip"));
  EXPECT_EQ(FManager->ExtensionImport(src + QStringLiteral("p.zip")), "");
  const TqdExtensionRef e = FManager->Snapshot()->Find(QStringLiteral("testsite"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Path, FUser + QStringLiteral("testsite/"));  // folder name in lower case
  EXPECT_EQ(e->Info.Items("title"), QStringLiteral("新版"));
  // The system copy stays on disk, but the two share one place in the list.
  EXPECT_EQ(FManager->Count(), 1);
}

TEST_F(ExtensionTest, BrokenPackagesAreRefusedWithTheirMessages) {
  const QString dir = FreshDir(QStringLiteral("broken-pkg"));
  struct TCase {
    const char *Fixture;
    const char *Message;
  };
  // A missing version and an unusable name share one message. A file that is not a manifest and
  // XML that cannot be read have messages of their own.
  const TCase cases[] = {
      {"broken/nested", "manifest.xml must in top folder"},
      {"broken/noversion", "manifest item must has name/version property"},
      {"broken/badname", "manifest item must has name/version property"},
      {"broken/notmanifest", "manifest format error!"},
      {"broken/badxml", "manifest format error:Invalid file format"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Fixture);
    // The package file is reused, so it is made anew on each round before the import reads it.
    const QString package = MakeFixturePackage(QLatin1String(c.Fixture), dir + QStringLiteral("p.qde"));
    EXPECT_EQ(FManager->ExtensionImport(package), QLatin1String(c.Message));
  }
  WriteBytes(dir + QStringLiteral("junk.qde"), "PK\x03\x04 not really a zip");
  // The bytes start like a zip, but no entry can be found in them, so the answer is the one for a
  // missing manifest. For a file that does not exist only some message is required, not its
  // wording.
  EXPECT_EQ(FManager->ExtensionImport(dir + QStringLiteral("junk.qde")), "manifest.xml must in top folder");
  EXPECT_NE(FManager->ExtensionImport(dir + QStringLiteral("missing.qde")), "");
  // Checked after all the failures together: none of them may leave a folder or a file in the
  // user's root.
  EXPECT_EQ(QDir(FUser).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  EXPECT_EQ(FManager->Count(), 0);
}

// A raw deflate stream of size zero bytes, small whatever the size: one
// segment of 1 MiB of zeros made with a full flush (so it stands alone),
// repeated, then an empty final block. crc is their CRC-32.
QByteArray ZeroDeflate(qint64 size, quint32 &crc) {
  // The size is covered in whole segments: 1 GiB takes 1024 rounds and 8 MiB takes 8. A remainder
  // below 1 MiB would be left out, so callers pass multiples of it.
  constexpr int kSegment = 1 << 20;
  const QByteArray zeros(kSegment, '\0');
  z_stream zs{};
  // Negative window bits ask zlib for raw deflate data without its own header and checksum, the
  // form that a zip entry holds.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray segment(kSegment, Qt::Uninitialized);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
  zs.avail_in = kSegment;
  zs.next_out = reinterpret_cast<Bytef *>(segment.data());
  zs.avail_out = kSegment;
  // A full flush ends on a byte boundary and forgets the earlier data, so no later segment refers
  // back. Without both, copies of the segment could not simply be joined.
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  segment.truncate(kSegment - static_cast<qsizetype>(zs.avail_out));
  deflateEnd(&zs);
  const uLong one = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), kSegment);
  QByteArray stream;
  uLong total = crc32(0, nullptr, 0);
  // The checksum of the whole is put together from that of one segment and its length, so the full
  // gigabyte is never created or hashed.
  for (qint64 k = 0; k < size / kSegment; ++k) {
    stream += segment;
    total = crc32_combine(total, one, kSegment);
  }
  // The segments leave the stream open. Without this final block an inflater would reach the end
  // of the data still expecting more.
  stream += QByteArray("\x03\x00", 2);
  crc = static_cast<quint32>(total);
  return stream;
}

// A zip of the entries (name, declared size, deflated data, CRC-32), built
// by hand so that an entry may declare up to 4 GiB - 1 bytes.
struct TRawEntry {
  QByteArray Name;
  // The size that the headers declare. It need not agree with what Data inflates to, which is what
  // lets a test state a size of its choice.
  quint32 Size;
  QByteArray Data;
  // Belongs to the inflated bytes, not to Data.
  quint32 Crc;
};
QByteArray RawZip(const std::vector<TRawEntry> &entries) {
  // The numbers are appended as they lie in memory. A zip wants the low byte first, hence the
  // assertion on the byte order below.
  const auto u16 = [](QByteArray &b, quint16 v) { b += QByteArray(reinterpret_cast<const char *>(&v), 2); };
  const auto u32 = [](QByteArray &b, quint32 v) { b += QByteArray(reinterpret_cast<const char *>(&v), 4); };
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
  QByteArray zip;
  QByteArray central;
  for (const TRawEntry &e : entries) {
    // Taken before the local header is written, because the entry in the central directory must
    // point to the start of that header.
    const auto offset = static_cast<quint32>(zip.size());
    // The two headers share most of their fields in the same order, so one loop writes both. The
    // central ones are collected aside, since they have to follow the data of the last entry.
    for (QByteArray *b : {&zip, &central}) {
      u32(*b, b == &zip ? 0x04034b50 : 0x02014b50);
      // The central header has one more version field in front.
      if (b == &central) {
        u16(*b, 20);
      }
      u16(*b, 20);
      u16(*b, 0);
      // Method 8 is deflate, so Data must be a raw deflate stream.
      u16(*b, 8);
      u16(*b, 0);
      // A zip date of day 1 and month 1 with the year at its start: 1 shifted left by 5, plus 1,
      // is 0x21. A zero would name day 0 of month 0.
      u16(*b, 0x21);
      u32(*b, e.Crc);
      u32(*b, static_cast<quint32>(e.Data.size()));
      u32(*b, e.Size);
      u16(*b, static_cast<quint16>(e.Name.size()));
      u16(*b, 0);
      // These trailing fields exist in the central header alone. The last one ties the entry to
      // its local header.
      if (b == &central) {
        u16(*b, 0);
        u16(*b, 0);
        u16(*b, 0);
        u32(*b, 0);
        u32(*b, offset);
      }
      *b += e.Name;
    }
    zip += e.Data;
  }
  // The end record needs the place where the central directory begins, which is the length of the
  // archive before the directory is appended.
  const auto at = static_cast<quint32>(zip.size());
  zip += central;
  u32(zip, 0x06054b50);
  u16(zip, 0);
  u16(zip, 0);
  // The count is written twice, for this disk and for the whole archive. It has 16 bits, which
  // bounds the number of entries at 65535.
  u16(zip, static_cast<quint16>(entries.size()));
  u16(zip, static_cast<quint16>(entries.size()));
  u32(zip, static_cast<quint32>(central.size()));
  u32(zip, at);
  u16(zip, 0);
  return zip;
}

TRawEntry Deflated(const QByteArray &name, const QByteArray &text) {
  // compressBound gives the worst case for the text, and 16 bytes are added, so that the single
  // deflate call with Z_FINISH can complete. A buffer too small would return Z_OK and fail the
  // check.
  QByteArray data(static_cast<qsizetype>(compressBound(static_cast<uLong>(text.size()))) + 16, Qt::Uninitialized);
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.constData()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef *>(data.data());
  zs.avail_out = static_cast<uInt>(data.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer down to the bytes really written, since the length of Data becomes the
  // compressed size in the headers.
  data.truncate(static_cast<qsizetype>(zs.total_out));
  deflateEnd(&zs);
  return TRawEntry{name, static_cast<quint32>(text.size()), data,
                   static_cast<quint32>(
                       crc32(0, reinterpret_cast<const Bytef *>(text.constData()), static_cast<uInt>(text.size())))};
}

// Small packages that inflate to a 1 GiB manifest or 4 GiB of files are
// refused by what they declare, before a byte is inflated or written; a
// package that declares its size truthfully but passes the bound while it
// is written stops there.
TEST_F(ExtensionTest, PackagesThatInflatePastTheirBoundsAreRefused) {
  const QString dir = FreshDir(QStringLiteral("bomb"));
  quint32 crc = 0;
  const QByteArray gib = ZeroDeflate(qint64(1) << 30, crc);
  // The gigabyte has to stay small when packed, or the packages below would no longer show that a
  // small file can ask for a lot of room.
  EXPECT_LT(gib.size(), 2 << 20);
  // The same craft, smaller, is a real archive of zeros.
  quint32 smallCrc = 0;
  TZipFile real;
  // Proves the hand-made headers and the stream on a size that may be inflated, so that the
  // refusals below come from the sizes and not from a damaged archive. Items in braces are
  // evaluated from left to right, so ZeroDeflate has set smallCrc before it is read as the last
  // item.
  real.LoadFromBytes(RawZip({TRawEntry{"z.bin", 8u << 20, ZeroDeflate(8 << 20, smallCrc), smallCrc}}));
  EXPECT_EQ(real.GetUncompressed(0), QByteArray(8 << 20, '\0'));
  const QByteArray manifest = "<?xml version=\"1.0\"?><manifest name=\"bomb\" version=\"1\"/>";
  // In the second package the four files declare 4294967295 bytes, and with the 56 bytes of the
  // manifest the sum is 2^32 + 55. Added up in 32 bits that would wrap to 55 and pass the bound,
  // so the row also pins down a wider sum.
  const struct {
    const char *Name;
    std::vector<TRawEntry> Entries;
    QString Message;
  } cases[] = {
      {"a 1 GiB manifest",
       {TRawEntry{"manifest.xml", 1u << 30, gib, crc}},
       QStringLiteral("manifest.xml is larger than 1048576 bytes")},
      {"4 GiB of files",
       {Deflated("manifest.xml", manifest), TRawEntry{"a.bin", 1u << 30, gib, crc},
        TRawEntry{"b.bin", 1u << 30, gib, crc}, TRawEntry{"c.bin", 1u << 30, gib, crc},
        TRawEntry{"d.bin", (1u << 30) - 1, gib, crc}},
       QStringLiteral("package unpack error:the package holds more than 268435456 bytes")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString package = dir + QStringLiteral("bomb.qde");
    WriteBytes(package, RawZip(c.Entries));
    EXPECT_LT(QFileInfo(package).size(), 12 << 20);
    EXPECT_EQ(FManager->ExtensionImport(package), c.Message);
    // The refusal has to come before unpacking, so the user's root must be empty and not merely
    // cleared of the extension's folder.
    EXPECT_EQ(QDir(FUser).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(FManager->Count(), 0);
  }
  // Unpacking with a budget stops at the entry that would pass it.
  TZipFile zip;
  zip.LoadFromBytes(RawZip({Deflated("one.txt", QByteArray(600, 'a')), Deflated("two.txt", QByteArray(600, 'b')),
                            Deflated("three.txt", QByteArray(600, 'c'))}));
  // Three entries of 600 bytes each.
  EXPECT_EQ(zip.DeclaredSize(), 1800);
  const QString out = FreshDir(QStringLiteral("bomb-out"));
  // The first entry fits the budget of 1000, and the second would bring the total to 1200.
  // Unpacking ends there, so the third is not written either, while the first stays on disk.
  EXPECT_FALSE(zip.Unpack(out, QStringLiteral("*.*"), 1000));
  EXPECT_EQ(ReadBytes(out + QStringLiteral("one.txt")), QByteArray(600, 'a'));
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("two.txt")));
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("three.txt")));
  // A budget that is met exactly is enough: the bound itself is allowed.
  EXPECT_TRUE(zip.Unpack(out, QStringLiteral("*.*"), 1800));
  EXPECT_EQ(ReadBytes(out + QStringLiteral("three.txt")), QByteArray(600, 'c'));
}

TEST_F(ExtensionTest, EntriesThatLeaveTheFolderInstallNothing) {
  const QString pkgDir = FreshDir(QStringLiteral("slip"));
  // An installed copy that a failed import must leave alone.
  ASSERT_EQ(FManager->ExtensionImport(MakeFixturePackage(QStringLiteral("broken/evilpaths"), pkgDir + "ok.qde")), "");
  // The names leave the folder in four ways: directly, from below a folder that the package only
  // mentions, with backslashes, and through more steps up than the folder before them allows.
  const QString package = MakeFixturePackage(QStringLiteral("broken/evilpaths"), pkgDir + QStringLiteral("evil.qde"),
                                             {{"../escaped.txt", "x"},
                                              {"sub/../../escaped2.txt", "x"},
                                              {"..\\..\\escaped3.txt", "x"},
                                              {"ok/../../../escaped4.txt", "x"}});
  EXPECT_NE(FManager->ExtensionImport(package), "");
  // The closing slash is cut off first, because QFileInfo would otherwise take the folder itself
  // as the parent. The parent is searched for escaped files and for staging folders left behind.
  const QString parent = QFileInfo(FUser.chopped(1)).absolutePath() + u'/';
  for (const QString &folder :
       {FUser, parent, QFileInfo(parent.chopped(1)).absolutePath() + u'/', FUser + QStringLiteral("evilpaths/")}) {
    // A name might land at different heights depending on where unpacking starts, so the root, two
    // folders above it and the installed copy are searched.
    for (const char *name : {"escaped.txt", "escaped2.txt", "escaped3.txt", "escaped4.txt"}) {
      EXPECT_FALSE(QFileInfo::exists(folder + QLatin1String(name))) << (folder + QLatin1String(name)).toStdString();
    }
  }
  // No staging folder is left, and the installed copy stands.
  EXPECT_EQ(QDir(parent).entryList({QStringLiteral(".extension-import-*")}, QDir::AllEntries | QDir::Hidden),
            QStringList());
  EXPECT_TRUE(QFileInfo(FUser + QStringLiteral("evilpaths/manifest.xml")).isFile());
  EXPECT_TRUE(FManager->Snapshot()->Find(QStringLiteral("evilpaths")));
}

TEST_F(ExtensionTest, ManifestPathsOutsideTheFolderAreDroppedAndLogged) {
  const QString package = MakeFixturePackage(QStringLiteral("broken/evilpaths"),
                                             FreshDir(QStringLiteral("evil")) + QStringLiteral("e.qde"));
  ASSERT_EQ(FManager->ExtensionImport(package), "");
  // A link inside the folder that points outside it.
  ASSERT_TRUE(QFile::link(ProgramDir() + QStringLiteral("data"), FUser + QStringLiteral("evilpaths/data")));
  // The two hooks try different ways out: one writes ".." into its path, and the other names a
  // plain entry that is a link to a file elsewhere. The second can be caught only by following the
  // link, not by reading the text.
  WriteManifest(
      FSystem + QStringLiteral("linked"),
      QStringLiteral("<manifest version=\"1\"><hook page=\"x\" file=\"data/../../ext-user/evilpaths/ok.htm\"/>"
                     "<hook page=\"y\" file=\"out\"/></manifest>"));
  // The link is made after the manifest that names it but before the reload, which is when the
  // path is looked at.
  ASSERT_TRUE(QFile::link(FUser + QStringLiteral("evilpaths/ok.htm"), FSystem + QStringLiteral("linked/out")));
  FManager->Reload();
  const TqdExtensionRef e = FManager->Snapshot()->Find(QStringLiteral("evilpaths"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Info.Items("icon16"), "");
  EXPECT_EQ(e->Info.Items("icon72"), "");
  ASSERT_EQ(e->Executes.size(), 1u);
  // A bad path costs only its own entry: the good files next to it stay in their lists, and the
  // extension itself still loads.
  EXPECT_EQ(e->Executes[0].Css, QStringList{e->Path + QStringLiteral("ok.css")});
  EXPECT_EQ(e->Executes[0].Js, QStringList{e->Path + QStringLiteral("ok.js")});
  ASSERT_EQ(e->Hooks.size(), 1u);
  EXPECT_EQ(e->Hooks[0].Page, "ok");
  ASSERT_EQ(e->Apps.size(), 2u);
  // A refused icon is treated like a missing one, so the app gets the default image. The
  // extension's own icons and the search icon have no default and end up empty.
  EXPECT_EQ(e->Apps[0].Icon16, ResolveAppPath(QStringLiteral("skin/default/img/app_16.png")));
  ASSERT_EQ(e->Apps[1].Menu.size(), 1u);
  EXPECT_EQ(e->Apps[1].Menu[0].Icon16, "");  // not even as written
  EXPECT_EQ(e->Searches.at(0).Icon, "");
  // The element is left unset rather than set to empty text, so Isset tells that no script came
  // from the manifest.
  EXPECT_FALSE(e->Info.Isset("script_extra"));
  const TqdExtensionRef linked = FManager->Snapshot()->Find(QStringLiteral("linked"));
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->Hooks.empty());
  const QString log = ErrorLog();
  // The log line holds the extension's name and then the path as the manifest wrote it, not the
  // place it led to.
  EXPECT_TRUE(log.contains(QStringLiteral("extension file outside its folder:evilpaths:../../../data/config.cfg")));
  EXPECT_TRUE(log.contains(QStringLiteral("extension file outside its folder:linked:out")));
}

TEST_F(ExtensionTest, ExportWritesTheFolderAndReportsFailures) {
  ASSERT_EQ(FManager->ExtensionImport(
                MakeFixturePackage(QStringLiteral("tools"), FreshDir(QStringLiteral("exp")) + QStringLiteral("t.qde"))),
            "");
  const QString out = FreshDir(QStringLiteral("exported")) + QStringLiteral("tools.qde");
  // The name is taken without regard to case.
  EXPECT_EQ(FManager->ExportExtension(QStringLiteral("Tools"), out), "");
  TZipFile zip;
  zip.LoadFromFile(out);
  // FileList gives one text with "||" between the names, and entries below a folder carry their
  // path.
  const QStringList names = zip.FileList().split(QStringLiteral("||"));
  EXPECT_TRUE(names.contains(QStringLiteral("manifest.xml")));
  EXPECT_TRUE(names.contains(QStringLiteral("hooks/reader_head.htm")));
  // The export installs again.
  ASSERT_TRUE(FManager->DeleteExtension(QStringLiteral("tools")));
  // The folder was deleted just before, so the files checked next can come from the exported
  // package alone.
  EXPECT_EQ(FManager->ExtensionImport(out), "");
  EXPECT_TRUE(QFileInfo(FUser + QStringLiteral("tools/img/a.png")).isFile());

  // Names that are not valid get the same answer as an unknown one. The empty name is among them,
  // as it would otherwise stand for the root itself.
  for (const char *name : {"missing", "..", "", "tools/../..", "a:b"}) {
    EXPECT_EQ(FManager->ExportExtension(QLatin1String(name), out), "export error:extension not found") << name;
  }
  // The target is a folder and cannot be written as a file. Only the start of the message is
  // checked, as the rest depends on the cause.
  const QString error = FManager->ExportExtension(QStringLiteral("tools"), FreshDir(QStringLiteral("exported")));
  EXPECT_TRUE(error.startsWith(QStringLiteral("export error:"))) << error.toStdString();
}

TEST_F(ExtensionTest, DeleteRemovesOnlyAUserExtensionFolder) {
  WriteManifest(FUser + QStringLiteral("gone"), QStringLiteral("<manifest version=\"1\"></manifest>"));
  WriteManifest(FSystem + QStringLiteral("sys"), QStringLiteral("<manifest version=\"1\"></manifest>"));
  // "sys" exists but lies in the system root, which deleting must not touch. "gone/.." and the
  // empty name would lead to the user's root and take the other extensions along.
  for (const char *name : {"..", ".", "", "gone/..", "../ext-system/sys", "a\\..", "sys", "missing"}) {
    EXPECT_FALSE(FManager->DeleteExtension(QLatin1String(name))) << name;
  }
  EXPECT_TRUE(QFileInfo(FUser + QStringLiteral("gone/manifest.xml")).isFile());
  EXPECT_TRUE(QFileInfo(FSystem + QStringLiteral("sys/manifest.xml")).isFile());
  // The list was not loaded in this test, so the answer rests on the folders on disk and not on
  // the snapshot. The name matches in any case.
  EXPECT_TRUE(FManager->DeleteExtension(QStringLiteral("GONE")));
  EXPECT_FALSE(QFileInfo::exists(FUser + QStringLiteral("gone")));
}

TEST(ExtensionNames, ValidNames) {
  // A name becomes a folder below a root. Blanks, dots inside and letters of other scripts are
  // therefore allowed, and a leading dot is too, as long as the name is not "." or ".." itself.
  for (const char *name : {"a", "my.ext", "测试", ".hidden", "a b"}) {
    EXPECT_TRUE(TqdExtensionManage::IsValidName(QString::fromUtf8(name))) << name;
  }
  // Separators and the colon of a drive would let a name lead somewhere other than directly below
  // the root.
  for (const char *name : {"", ".", "..", "a/b", "a\\b", "c:", "/x"}) {
    EXPECT_FALSE(TqdExtensionManage::IsValidName(QLatin1String(name))) << name;
  }
}

// ---- threads ----

TEST_F(ExtensionTest, ReadersOnManyThreadsWhileTheListIsReloaded) {
  CopyFixtureExtension(QStringLiteral("testsite"), FSystem + QStringLiteral("testsite"));
  CopyFixtureExtension(QStringLiteral("adblock"), FSystem + QStringLiteral("adblock"));
  FManager->Reload();
  std::atomic<bool> done{false};
  // The readers only count failures, and one check after the join reports them.
  std::atomic<int> failures{0};
  const QString site = QStringLiteral("http://") + OfflineHostA + QStringLiteral("/book/1/");
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // The reader holds its own reference, so the record it checks stays whole even if a reload
        // exchanges the list between the two reads.
        const TSiteInfoRef info = FManager->FindSiteInfo(site);
        if (info->Items("name") != QLatin1String("testsite") || info->Items("pat_title").isEmpty()) {
          ++failures;
        }
        if (!FManager->MatchFilter(QStringLiteral("http://127.0.0.2:1/ads/a.png"))) {
          ++failures;
        }
        // The count starts again on each pass. The address fits both entries of adblock, and a
        // different number would mean that the walk saw a list in the middle of a change.
        int entries = 0;
        FManager->EnumExecutes(
            1, QStringLiteral("http://127.0.0.2:1/"), [&](const TArrStr &, const TArrStr &, bool &) { ++entries; },
            true);
        if (entries != 2) {
          ++failures;
        }
      }
    });
  }
  for (int k = 0; k < 30; ++k) {
    // Full reloads and reloads of one name take turns, 15 of each, because they build the new list
    // in different ways. An empty name means a full reload.
    FManager->Reload(k % 2 ? QStringLiteral("testsite") : QString());
  }
  // The flag has to be set before the joins, since the readers go round until they see it.
  done = true;
  for (std::thread &t : readers) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(ExtensionGlobal, OneManagerOnTheApplicationFolders) {
  ASSERT_TRUE(InitPublicDef());
  // The addresses are compared: both calls must give the same manager, or a reload through one
  // would not be seen through the other.
  EXPECT_EQ(&ExtensionManage(), &ExtensionManage());
  EXPECT_EQ(ExtensionManage().SystemRoot(), ExtensionDir());
  EXPECT_EQ(ExtensionManage().UserRoot(), UserExtensionDir());
  EXPECT_EQ(ExtensionManage().SettingsFile(QStringLiteral("x")), DataDir() + QStringLiteral("extension/x.cfg"));
  // Undoes the InitPublicDef above, which the folder functions used in this test depend on.
  FreePublicDef();
}

}  // namespace
