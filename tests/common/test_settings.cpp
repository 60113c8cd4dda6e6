// The settings API and the start-up of the shared values against real files
// in the temporary program folder: defaults, booleans and integers as text,
// named store files, the recovery of an unreadable settings file, init.cfg,
// developer mode and two threads writing at once.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include "common/qdDataFile.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "support/qdTestSupport.h"

namespace {

// Fixed answers for the three callbacks, each reporting success, so the machine id does not depend
// on the computer the tests run on. Init and the direct BuildMachineId call in the first test get
// equal sources, which is why their ids can be compared.
TMachineIdSource FakeMachine() {
  TMachineIdSource source;
  source.Adapters = [](QStringList &out) {
    out = {QStringLiteral("001a2b3c4d5e")};
    return true;
  };
  source.HostName = [](QString &out) {
    out = QStringLiteral("testhost");
    return true;
  };
  source.OsMajorVersion = [](int &out) {
    out = 6;
    return true;
  };
  return source;
}

QString ConfigPath() {
  return qdtest::ProgramDir() + QStringLiteral("data/config.cfg");
}

// Gives bare file names, without the folder, so callers put the data folder in front before
// reading one. The wildcard leaves the suffix open: the tests rely on the number of files and
// their bytes, not on how the suffix is formed.
QStringList SetAsideFiles() {
  return QDir(qdtest::ProgramDir() + QStringLiteral("data"))
      .entryList({QStringLiteral("config.cfg.bad-*")}, QDir::Files);
}

// The stored text of a key, read from the file by a store of its own.
QString StoredText(const QString &path, const QString &key) {
  // A second store on the same path shows what has reached the file rather than what the shared
  // store holds. The default "<absent>" keeps a missing key apart from any text the tests store.
  TqdDataFile file(path);
  return file.ReadString(key, QStringLiteral("<absent>"));
}

// Each test starts with no shared values, no developer folder and an empty data folder. SetUp does
// not call Init, so a test can first put a config.cfg, an init.cfg or a developer folder in place
// for the start-up to find.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared values go first, because the folders they were built on are removed and remade
    // below.
    FreePublicDef();
    const QString dir = qdtest::ProgramDir();
    // The mere presence of this folder at start-up turns developer mode on, so one left by an
    // earlier test would move the system and extension paths here.
    QDir(dir + QStringLiteral("developer")).removeRecursively();
    QDir data(dir + QStringLiteral("data"));
    data.removeRecursively();
    QDir().mkpath(data.path());
  }
  void TearDown() override { FreePublicDef(); }

  // Separate from SetUp because the files a test prepares must exist before this call. ASSERT_TRUE
  // returns from this helper only, so after a failed start the calling test still goes on.
  void Init() { ASSERT_TRUE(InitPublicDef({FakeMachine()})); }
};

}  // namespace

TEST_F(Settings, StartUpWritesTheMachineIdAndComputesPaths) {
  Init();
  const QString dir = qdtest::ProgramDir();
  EXPECT_EQ(MachineId(), BuildMachineId(FakeMachine()));
  // SettingValue takes the store file (empty for the global one), the key, a text and a write
  // flag. With the flag false the text is the default to fall back on; with it true the text is
  // stored and handed back.
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("GUID"), QString(), false), MachineId());
  EXPECT_FALSE(DeveloperMode());
  EXPECT_EQ(DebugMode(), 0);
  EXPECT_EQ(DataDir(), dir + QStringLiteral("data/"));
  EXPECT_EQ(InitCfgPath(), dir + QStringLiteral("data/init.cfg"));
  EXPECT_EQ(UserExtensionDir(), dir + QStringLiteral("data/user_extension/"));
  EXPECT_EQ(ExtensionDir(), dir + QStringLiteral("extension/"));
  EXPECT_EQ(SystemDir(), dir + QStringLiteral("system/"));
  EXPECT_EQ(AppName(), QStringLiteral("Quenda"));
  EXPECT_EQ(AppUpdate(), QString());
  // Only paths: the user extension folder is not made at start.
  EXPECT_FALSE(QFileInfo::exists(UserExtensionDir()));
  // Shows that the script engine is usable as soon as start-up is over, with no further call
  // needed.
  EXPECT_EQ(GlobalJS().Eval(QStringLiteral("1+2")).ToInt(), 3);
  // Other users of the file share the settings store.
  EXPECT_EQ(SharedDataFile(ConfigPath()).get(), ConfigFile().get());
}

TEST_F(Settings, WithoutADataFolderNothingIsMadeAndSettingsWaitForIt) {
  // SetUp has just made this folder. Removing it before Init gives a start-up with nowhere to put
  // the settings file.
  QDir(qdtest::ProgramDir() + QStringLiteral("data")).removeRecursively();
  Init();
  EXPECT_FALSE(QFileInfo::exists(qdtest::ProgramDir() + QStringLiteral("data")));
  EXPECT_EQ(ConfigFile(), nullptr);
  // With no store open a write still hands its value back, but nothing is kept: the read on the
  // next line gets its own default, not "blue".
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("blue"), true), QStringLiteral("blue"));
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), false),
            QStringLiteral("default"));

  // Once the program has made its folders the global store opens.
  QDir().mkpath(qdtest::ProgramDir() + QStringLiteral("data"));
  // This write opens the store by itself, without a second Init. The read that follows has another
  // default, "default", so "blue" can only come from the store.
  SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("blue"), true);
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), false), QStringLiteral("blue"));
}

TEST_F(Settings, ReadsGiveTheDefaultForAbsentAndEmptyValues) {
  Init();
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("useragent"), QStringLiteral("pc"), false), QStringLiteral("pc"));
  // An empty text is stored here, and the next read with the default "sky.jpg" gets that default:
  // for a reader an empty value is the same as none.
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("background"), QString(), true), QString());
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("background"), QStringLiteral("sky.jpg"), false),
            QStringLiteral("sky.jpg"));
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("autoclose"), QStringLiteral("2"), true), QStringLiteral("2"));
  // Keys are matched without regard to letter case: the value written as "autoclose" is found as
  // "AUTOCLOSE", and the default "0" is not used.
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("AUTOCLOSE"), QStringLiteral("0"), false), QStringLiteral("2"));
  // The empty key is never stored.
  EXPECT_EQ(SettingValue(QString(), QString(), QStringLiteral("x"), true), QStringLiteral("x"));
  EXPECT_EQ(SettingValue(QString(), QString(), QStringLiteral("d"), false), QStringLiteral("d"));
}

// "en" in any letter case is English, as the pages read it; anything else,
// also no setting at all, Chinese.
TEST_F(Settings, TheInterfaceLanguageIsTheSettingLanguage) {
  Init();
  struct Case {
    const char *Setting;
    // A reference to one of the program's own language constants, so the table compares with the
    // very values the functions return instead of repeating their text.
    const QString &Language;
    const char *Tag;
  } const cases[] = {
      {"", ChineseLanguage, "zh-CN"},      {"zh", ChineseLanguage, "zh-CN"},  {"en", EnglishLanguage, "en-US"},
      {"EN", EnglishLanguage, "en-US"},    {" en", ChineseLanguage, "zh-CN"}, {"english", ChineseLanguage, "zh-CN"},
      {"en_US", ChineseLanguage, "zh-CN"},
  };
  // Asked before anything is stored, this covers the missing setting; the first row of the table
  // covers the one stored as empty text.
  EXPECT_EQ(InterfaceLanguage(), ChineseLanguage);
  for (const Case &c : cases) {
    EXPECT_EQ(LanguageOfSetting(QString::fromLatin1(c.Setting)), c.Language) << c.Setting;
    // Each row overwrites the setting of the row before, so the check below also shows that a
    // change takes effect at once, without a new start.
    SettingValue(QString(), QStringLiteral("language"), QString::fromLatin1(c.Setting), true);
    EXPECT_EQ(InterfaceLanguage(), c.Language) << c.Setting;
    EXPECT_EQ(LanguageTag(InterfaceLanguage()), QLatin1String(c.Tag)) << c.Setting;
  }
  // Leaves an empty setting behind, which counts as no choice of language, so the last row does
  // not linger in the store.
  SettingValue(QString(), QStringLiteral("language"), QString(), true);
}

TEST_F(Settings, BooleansAndIntegersAsText) {
  Init();
  const QString none;
  // Stored booleans are the texts "-1" and "0". They are checked through StoredText, because
  // reading them back with SettingBoolean would accept "1" or "true" just as well and hide a
  // change of the written form.
  SettingBoolean(none, QStringLiteral("dont_show_image"), true, true);
  EXPECT_EQ(StoredText(ConfigPath(), QStringLiteral("dont_show_image")), QStringLiteral("-1"));
  SettingBoolean(none, QStringLiteral("dont_show_image"), false, true);
  EXPECT_EQ(StoredText(ConfigPath(), QStringLiteral("dont_show_image")), QStringLiteral("0"));
  SettingInteger(none, QStringLiteral("traytip"), -42, true);
  EXPECT_EQ(StoredText(ConfigPath(), QStringLiteral("traytip")), QStringLiteral("-42"));

  // Each text is read with both defaults. Equal columns mean the text was understood, as with "2",
  // which is true either way; a false and true pair means it was not and the default came back, as
  // with "yes" and "1.5".
  const struct {
    const char *stored;
    bool withFalse;  // read with default false
    bool withTrue;   // read with default true
  } booleans[] = {
      {"-1", true, true},  {"1", true, true}, {"true", true, true}, {"TRUE", true, true}, {"False", false, false},
      {"0", false, false}, {"2", true, true}, {"yes", false, true}, {"", false, true},    {"1.5", false, true},
  };
  for (const auto &c : booleans) {
    SettingValue(none, QStringLiteral("flag"), QString::fromLatin1(c.stored), true);
    EXPECT_EQ(SettingBoolean(none, QStringLiteral("flag"), false, false), c.withFalse) << c.stored;
    EXPECT_EQ(SettingBoolean(none, QStringLiteral("flag"), true, false), c.withTrue) << c.stored;
  }

  // The default 7 differs from every number in the table, so a 7 shows that the text was refused.
  // "99999999999" is refused because it does not fit a 32-bit integer, while "$10" is read as
  // hexadecimal and gives 16.
  const struct {
    const char *stored;
    int read;  // read with default 7
  } integers[] = {{"12", 12}, {"-3", -3}, {"abc", 7}, {"", 7}, {"99999999999", 7}, {"$10", 16}};
  for (const auto &c : integers) {
    SettingValue(none, QStringLiteral("number"), QString::fromLatin1(c.stored), true);
    EXPECT_EQ(SettingInteger(none, QStringLiteral("number"), 7, false), c.read) << c.stored;
  }
  // Written before both loops, so it also shows that the many writes to "flag" and "number" left a
  // neighbouring key alone.
  EXPECT_EQ(SettingInteger(none, QStringLiteral("traytip"), 0, false), -42);
}

TEST_F(Settings, ANamedFileInAMissingFolderIsMadeAgainstTheProgramFolder) {
  Init();
  const QString dir = qdtest::ProgramDir();
  const QString elsewhere = qdtest::FreshDir(QStringLiteral("cwd"));
  const QString before = QDir::currentPath();
  // The call runs from a different current folder, so a relative name resolved against that folder
  // would create its file under elsewhere. The checks below look in both places.
  QDir::setCurrent(elsewhere);
  EXPECT_EQ(SettingValue(QStringLiteral("data/ext/one/my.cfg"), QStringLiteral("k"), QStringLiteral("v"), true),
            QStringLiteral("v"));
  // The current folder belongs to the whole process, so it is put back right after the one call
  // that needs the change.
  QDir::setCurrent(before);

  const QString path = dir + QStringLiteral("data/ext/one/my.cfg");
  ASSERT_TRUE(QFileInfo(path).isFile());
  EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("data")));
  EXPECT_EQ(StoredText(path, QStringLiteral("k")), QStringLiteral("v"));
  // Backslashes in a file name lead to the same file as slashes. The default is empty here, so "v"
  // has to come from the file.
  EXPECT_EQ(SettingValue(QStringLiteral("data\\ext\\one\\my.cfg"), QStringLiteral("k"), QString(), false),
            QStringLiteral("v"));
  // Opened for the call only.
  EXPECT_EQ(SharedDataFileCount(), 1);
  // The global file named explicitly is the global store.
  SettingValue(QStringLiteral("data/config.cfg"), QStringLiteral("SKIN"), QStringLiteral("red"), true);
  // Written under the file's name and read with the empty name: both ways reach one store, so
  // neither can hold a value the other misses.
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QString(), false), QStringLiteral("red"));
  // A name the path layer refuses gives the value back and makes nothing.
  EXPECT_EQ(SettingValue(QStringLiteral("c:/x.cfg"), QStringLiteral("k"), QStringLiteral("v"), true),
            QStringLiteral("v"));
  // The write above returned "v" merely because that is what it was given. This read returns its
  // own default "d", which shows that nothing was stored.
  EXPECT_EQ(SettingValue(QStringLiteral("c:/x.cfg"), QStringLiteral("k"), QStringLiteral("d"), false),
            QStringLiteral("d"));
}

TEST_F(Settings, AFileWithAWrongMagicIsSetAsideAndMadeAnew) {
  const QByteArray garbage("not a data file at all");
  // Placed before Init, since start-up is where the settings file is opened and found unreadable.
  qdtest::WriteBytes(ConfigPath(), garbage);
  Init();
  const QStringList aside = SetAsideFiles();
  ASSERT_EQ(aside.size(), 1);
  // The file set aside keeps its bytes unchanged, so a user's damaged settings could still be
  // looked at. The line after shows that the new config.cfg already holds the machine id: recovery
  // comes before the id is stored.
  EXPECT_EQ(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("data/") + aside.first()), garbage);
  EXPECT_EQ(StoredText(ConfigPath(), QStringLiteral("GUID")), MachineId());
}

TEST_F(Settings, AFileWithABadRecordIsSetAsideAndMadeAnew) {
  // A valid header and one record whose marker is wrong.
  QByteArray bytes = QByteArray::fromHex("7100640001000000");
  // Here the header is accepted and the refusal has to come from the record behind it, a later
  // step than the wrong magic of the test before. Both must end in the same recovery.
  QByteArray record(88, '\0');
  record[0] = char(0x99);
  bytes += record;
  qdtest::WriteBytes(ConfigPath(), bytes);
  Init();
  const QStringList aside = SetAsideFiles();
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("data/") + aside.first()), bytes);
  EXPECT_EQ(StoredText(ConfigPath(), QStringLiteral("GUID")), MachineId());
  EXPECT_TRUE(QFileInfo::exists(qdtest::ProgramDir() + QStringLiteral("logs/data/initlog.log")));

  // A second broken start keeps the first set-aside file.
  FreePublicDef();
  qdtest::WriteBytes(ConfigPath(), "broken again");
  Init();
  // The two broken starts follow each other closely, so their suffixes must differ even then; a
  // repeated name would replace the first file and leave a count of 1.
  EXPECT_EQ(SetAsideFiles().size(), 2);
}

TEST_F(Settings, AReadableFileKeepsItsValuesAcrossStarts) {
  Init();
  SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("green"), true);
  // Freeing and starting again stands for a restart of the program: "green" must come back from
  // the file, not from memory.
  FreePublicDef();
  Init();
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), false), QStringLiteral("green"));
  // Guards against a start that sets a readable file aside as well, which would lose the settings
  // each time.
  EXPECT_TRUE(SetAsideFiles().isEmpty());
}

// A full disk under a settings file of 2,000 values (as a long shelf has):
// a write that cannot land reports the failure and leaves every value, the
// one it was to change too; one that can land lands.
TEST_F(Settings, AWriteThatCannotLandLeavesEveryValue) {
  Init();
  // Index 7 with fill a gives "0007-" and forty letters, 45 characters in all. Each index and fill
  // gives that length, so a replacement is as long as the text it replaces, and the index inside
  // shows up values that got mixed.
  const auto value = [](int i, QChar fill) {
    return QStringLiteral("%1-").arg(i, 4, 10, QChar(u'0')) + QString(40, fill);
  };
  const auto key = [](int i) { return QStringLiteral("book%1").arg(i, 4, 10, QChar(u'0')); };
  for (int i = 0; i < 2000; ++i) {
    SettingValue(QString(), key(i), value(i, u'a'), true);
  }
  // The limit below is 200 KiB. With more than 300 KiB in the order of writing, key 1500 of 2000
  // lies at about three quarters, beyond 225 KiB, while key 10 lies near the start.
  ASSERT_GT(QFileInfo(ConfigPath()).size(), 300 * 1024);
  const int result = qdtest::RunWithFileSizeLimit(200 * 1024, [&] {
    // Both flags start with the opposite of the expected answer, so a write that never sets its
    // flag fails the test too.
    bool lateFailed = false;
    bool earlyFailed = true;
    SettingValue(QString(), key(1500), value(1500, u'z'), true, &lateFailed);  // past the limit
    SettingValue(QString(), key(10), value(10, u'n'), true, &earlyFailed);     // before it
    // One bit for each write: 1 when the late one failed, 2 when the early one did. The expected
    // result 1 means just the late one failed; 0 would be a failure nobody reported, and 3 a
    // refusal of both.
    return (lateFailed ? 1 : 0) | (earlyFailed ? 2 : 0);
  });
  EXPECT_EQ(result, 1);
  // A new start makes the count below rest on what the file holds after the failed write.
  FreePublicDef();
  Init();
  EXPECT_TRUE(SetAsideFiles().isEmpty());
  int kept = 0;
  for (int i = 0; i < 2000; ++i) {
    // Key 10 must have its new fill n; all others must have a, and that includes key 1500, whose
    // write failed. The comparison binds tighter than the outer conditional, so each key adds 1 or
    // 0 to the count.
    kept += SettingValue(QString(), key(i), QString(), false) == value(i, i == 10 ? u'n' : u'a') ? 1 : 0;
  }
  EXPECT_EQ(kept, 2000);
}

TEST_F(Settings, InitCfgValues) {
  // Written before Init. The content has a name in UTF-8, a key repeated in another letter case, a
  // value with semicolons and a key with nothing after the equals sign.
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("data/init.cfg"),
                     "AppName=\xe5\xb0\x8f\xe8\xaf\xb4\r\nappupdate=http://u.example/\r\nappname=second\r\n"
                     "homeurl=qd://home/;qd://top/\r\nempty=\r\n");
  Init();
  EXPECT_EQ(AppName(), QString::fromUtf8("\xe5\xb0\x8f\xe8\xaf\xb4"));  // the first line wins, any case
  EXPECT_EQ(AppUpdate(), QStringLiteral("http://u.example/"));
  EXPECT_EQ(InitCfgValue(QStringLiteral("HOMEURL"), QString()), QStringLiteral("qd://home/;qd://top/"));
  // Unlike SettingValue, an init.cfg key that is present but empty gives the empty text; just a
  // missing key gives the default, as the next line shows.
  EXPECT_EQ(InitCfgValue(QStringLiteral("empty"), QStringLiteral("d")), QString());
  EXPECT_EQ(InitCfgValue(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
  // With the file gone after start-up the lookup falls back to its default. That differs from the
  // two-part value read above, so an answer kept from earlier would be noticed.
  QFile::remove(InitCfgPath());
  EXPECT_EQ(InitCfgValue(QStringLiteral("homeurl"), QStringLiteral("qd://home/")), QStringLiteral("qd://home/"));
}

TEST_F(Settings, DeveloperModeMovesAllButBookFolders) {
  const QString dir = qdtest::ProgramDir();
  // Made before Init, because developer mode is decided at start-up by this folder being there.
  QDir().mkpath(dir + QStringLiteral("developer"));
  Init();
  EXPECT_TRUE(DeveloperMode());
  EXPECT_EQ(SystemDir(), dir + QStringLiteral("developer/system/"));
  EXPECT_EQ(ExtensionDir(), dir + QStringLiteral("developer/extension/"));
  EXPECT_EQ(ResolveAppPath(QStringLiteral("system/")), dir + QStringLiteral("developer/system/"));
  EXPECT_EQ(ResolveAppPath(QStringLiteral("book/a/book.json")), dir + QStringLiteral("book/a/book.json"));
  EXPECT_EQ(ResolveAppPath(QStringLiteral("Book/")), dir + QStringLiteral("Book/"));
  // What stays in the program folder goes by the leading letters "book" in any case: "Book/"
  // stays, and so does this file, although it lies in no book folder.
  EXPECT_EQ(ResolveAppPath(QStringLiteral("bookmarks.txt")), dir + QStringLiteral("bookmarks.txt"));
  // Data paths do not move.
  EXPECT_EQ(DataDir(), dir + QStringLiteral("data/"));
  // The second argument false switches the move to the developer folder off, so the same "system/"
  // that moved above stays here.
  EXPECT_EQ(ResolveAppPath(QStringLiteral("system/"), false), dir + QStringLiteral("system/"));
  // The part "a/.." cancels out and the result has no dot parts left, although no folder "a" needs
  // to exist.
  EXPECT_EQ(ResolveAppPath(QStringLiteral("a/../skin/x.ini"), false), dir + QStringLiteral("skin/x.ini"));
}

TEST_F(Settings, DebugModeIsSetByTheMainWindow) {
  Init();
  SetDebugMode(2);
  EXPECT_EQ(DebugMode(), 2);
  // Init runs a second time with no FreePublicDef in between, and the debug mode still falls back
  // to 0: start-up sets the value itself and does not rely on the earlier clean-up.
  Init();
  EXPECT_EQ(DebugMode(), 0);
}

TEST_F(Settings, TwoThreadsWritingAtOnce) {
  Init();
  constexpr int Count = 300;
  // Each round writes a text under a new key and then the same counter key again, so added and
  // replaced values alternate while another thread does the same.
  auto writer = [](const QString &prefix, const QString &file) {
    for (int i = 0; i < Count; ++i) {
      SettingValue(file, prefix + QString::number(i), prefix + QStringLiteral("value") + QString::number(i), true);
      SettingInteger(file, prefix + QStringLiteral("n"), i, true);
    }
  };
  const QString named = QStringLiteral("data/shared.cfg");
  // Two pairs of threads: a and b share the global store, c and d one named file. Each thread has
  // its own key prefix, so a missing or wrong value is the result of interference and never of one
  // thread overwriting another's key.
  std::thread a(writer, QStringLiteral("a"), QString());
  std::thread b(writer, QStringLiteral("b"), QString());
  std::thread c(writer, QStringLiteral("c"), named);
  std::thread d(writer, QStringLiteral("d"), named);
  a.join();
  b.join();
  c.join();
  d.join();
  // The shared stores are released before the file is opened again below, so the checks read what
  // was written out.
  FreePublicDef();

  TqdDataFile global(ConfigPath());
  TqdDataFile shared(qdtest::ProgramDir() + named);
  for (int i = 0; i < Count; ++i) {
    for (const char *prefix : {"a", "b"}) {
      const QString p = QString::fromLatin1(prefix);
      ASSERT_EQ(global.ReadString(p + QString::number(i)), p + QStringLiteral("value") + QString::number(i));
    }
    for (const char *prefix : {"c", "d"}) {
      const QString p = QString::fromLatin1(prefix);
      ASSERT_EQ(shared.ReadString(p + QString::number(i)), p + QStringLiteral("value") + QString::number(i));
    }
  }
  // Each thread counts upwards, so its counter key must end with the last round, 299. A smaller
  // number would mean that a later write was lost.
  EXPECT_EQ(global.ReadString(QStringLiteral("an")), QString::number(Count - 1));
  EXPECT_EQ(shared.ReadString(QStringLiteral("dn")), QString::number(Count - 1));
}
