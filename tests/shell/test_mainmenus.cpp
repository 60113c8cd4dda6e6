// The main window's menus as models and the plain rules of its extension
// controls: settings and skin menus as tables, page options, cache folders,
// shortened paths, the background history, app names, "$url", "only_one",
// "jsfile" paths, app buttons and the document-end script of a frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>

#include "common/uCookieJar.h"
#include "common/uPictureFile.h"
#include "common/uPublicDef.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "script/host/extension/uExtension.h"
#include "shell/fInternetOptions.h"
#include "shell/fMainExtension.h"
#include "shell/fMainMenus.h"
#include "shell/services/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

// Looks through the model depth first, an item before its children, and returns the first match.
// An empty Hint accepts any hint. The pointer leads into Model, so the model has to be kept in a
// variable for as long as the result is used.
const TMenuModelItem *Find(const TMenuModel &Model, TMenuCommand Command, const QString &Hint = QString()) {
  for (const TMenuModelItem &item : Model) {
    if (item.Command == Command && (Hint.isEmpty() || item.Hint == Hint)) {
      return &item;
    }
    if (const TMenuModelItem *child = Find(item.Children, Command, Hint)) {
      return child;
    }
  }
  return nullptr;
}

// Searches the top level only and compares whole captions, so an item whose caption has an
// accelerator or any other addition is not found by its bare text.
const TMenuModelItem *Submenu(const TMenuModel &Model, const QString &Key) {
  for (const TMenuModelItem &item : Model) {
    if (item.Caption == GetUIText(Key)) {
      return &item;
    }
  }
  return nullptr;
}

TSettingMenuInput BaseInput() {
  TSettingMenuInput input;
  // Each page option is present and off, so a test only has to switch on the ones it is about.
  for (const QString &key : PageOptionKeys()) {
    input.PageOptions.insert(key, false);
  }
  input.AppName = QStringLiteral("Quenda");
  input.VersionText = QStringLiteral("5.0.1.3");
  // The same version as the text above, as a number with the dots left out.
  input.ProgramVersion = 5013;
  return input;
}

}  // namespace

TEST(SettingMenuModel, TopLevelOrderAndCommands) {
  TSettingMenuInput input = BaseInput();
  TAppRecord app;
  app.Name = QStringLiteral("my.tool_2");
  app.Caption = QStringLiteral("My tool");
  input.SettingApps.append(app);
  const TMenuModel model = SettingMenuModel(input);
  // None stands both for a separator and for the head of a submenu, as neither runs a command. The
  // last but one entry is such a head: the update submenu, which other tests reach by its place
  // before Quit.
  const QList<TMenuCommand> expected{TMenuCommand::App,
                                     TMenuCommand::None,
                                     TMenuCommand::CatchWord,
                                     TMenuCommand::CatchScreen,
                                     TMenuCommand::PageImage,
                                     TMenuCommand::None,
                                     TMenuCommand::FullScreen,
                                     TMenuCommand::ViewSource,
                                     TMenuCommand::DevTools,
                                     TMenuCommand::None,
                                     TMenuCommand::None,
                                     TMenuCommand::None,
                                     TMenuCommand::None,
                                     TMenuCommand::ManageExtension,
                                     TMenuCommand::ReloadExtension,
                                     TMenuCommand::None,
                                     TMenuCommand::None,
                                     TMenuCommand::InternetOption,
                                     TMenuCommand::None,
                                     TMenuCommand::None,
                                     TMenuCommand::About,
                                     TMenuCommand::None,
                                     TMenuCommand::Quit};
  // The sizes are asserted first because the loop indexes both lists.
  ASSERT_EQ(model.size(), expected.size());
  for (qsizetype i = 0; i < model.size(); ++i) {
    EXPECT_EQ(model[i].Command, expected[i]) << i;
  }
  // The dot of the app's name is dropped while the underscore stays, so "my.tool_2" becomes
  // "mytool_2" behind the prefix.
  EXPECT_EQ(model[0].Name, QStringLiteral("app_mytool_2"));
  EXPECT_TRUE(model[1].Separator);
  EXPECT_EQ(model[2].ShortCut, QStringLiteral("ctrl+alt+c"));
  EXPECT_EQ(model[6].ShortCut, QStringLiteral("F11"));
  EXPECT_EQ(model[14].Caption, GetUIText(QStringLiteral("reload extension")) + QStringLiteral(":0(&R)"));
  // No app: no leading separator.
  EXPECT_EQ(SettingMenuModel(BaseInput()).first().Command, TMenuCommand::CatchWord);
}

TEST(SettingMenuModel, PageOptionsCheckedFromSettings) {
  TSettingMenuInput input = BaseInput();
  input.PageOptions[QStringLiteral("dont_show_image")] = true;
  input.PageOptions[QStringLiteral("dont_show_frame")] = true;
  const TMenuModel model = SettingMenuModel(input);
  const TMenuModelItem *view = Submenu(model, QStringLiteral("view"));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Children.size(), 7);
  for (int i = 0; i < 7; ++i) {
    const TMenuModelItem &item = view->Children[i];
    EXPECT_EQ(item.Hint, PageOptionKeys()[i]);
    EXPECT_EQ(item.Command, TMenuCommand::PageOption);
    EXPECT_TRUE(item.Checkable);
    // The items follow PageOptionKeys. The two options switched on above are its first and last,
    // so just 0 and 6 are checked and a shift by one would show.
    EXPECT_EQ(item.Checked, i == 0 || i == 6) << i;
  }
}

// An empty setting counts as "pc". Any other text that is not exactly "pc" or "phone" is a user
// agent of the user's own, and that includes "Phone" with a capital.
TEST(SettingMenuModel, UserAgentItems) {
  struct Case {
    QString Stored;
    bool Phone, Pc, Defined;
  };
  const Case cases[] = {{QString(), false, true, false},
                        {QStringLiteral("pc"), false, true, false},
                        {QStringLiteral("phone"), true, false, false},
                        {QStringLiteral("Mozilla/5.0 mine"), false, false, true},
                        {QStringLiteral("Phone"), false, false, true}};
  for (const Case &c : cases) {
    TSettingMenuInput input = BaseInput();
    input.UserAgent = c.Stored;
    const TMenuModel model = SettingMenuModel(input);
    const TMenuModelItem *ua = Submenu(model, QStringLiteral("switch ua"));
    ASSERT_NE(ua, nullptr);
    // The third item exists only for a user agent of one's own. It is there to be seen: disabled
    // and not checked, while neither of the first two is checked either.
    ASSERT_EQ(ua->Children.size(), c.Defined ? 3 : 2) << c.Stored.toStdString();
    EXPECT_EQ(ua->Children[0].Hint, QStringLiteral("phone"));
    EXPECT_EQ(ua->Children[0].Checked, c.Phone) << c.Stored.toStdString();
    EXPECT_EQ(ua->Children[1].Checked, c.Pc) << c.Stored.toStdString();
    if (c.Defined) {
      EXPECT_FALSE(ua->Children[2].Enabled);
      EXPECT_FALSE(ua->Children[2].Checked);
    }
  }
}

// The modes run from 6 up to the installed major version, so 11 gives six items and 6 gives one.
// Below 6 the submenu is still there but has no children. The stored mode is checked if there is
// one, else the major version itself.
TEST(SettingMenuModel, IEModesListedAndCheckedButNothingWritten) {
  struct Case {
    int Major;
    QString Stored;
    int Count;
    int CheckedVersion;
  };
  const Case cases[] = {{11, QString(), 6, 11},
                        {11, QStringLiteral("8"), 6, 8},
                        {6, QString(), 1, 6},
                        {5, QString(), 0, 0},
                        {0, QString(), 0, 0}};
  for (const Case &c : cases) {
    TSettingMenuInput input = BaseInput();
    input.IEMajor = c.Major;
    input.IEEnum = c.Stored;
    const TMenuModel model = SettingMenuModel(input);
    const TMenuModelItem *ie = Submenu(model, QStringLiteral("switch ie mode"));
    ASSERT_NE(ie, nullptr);
    ASSERT_EQ(ie->Children.size(), c.Count) << c.Major;
    for (const TMenuModelItem &item : ie->Children) {
      EXPECT_EQ(item.Command, TMenuCommand::IEMode);
      // Compared for every item, so the check must be on the right one and missing on the others.
      EXPECT_EQ(item.Checked, item.Hint == QString::number(c.CheckedVersion));
    }
    if (c.Count > 0) {
      EXPECT_EQ(ie->Children.first().Hint, QStringLiteral("6"));
      QString caption = GetUIText(QStringLiteral("switch IE%s"));
      // replace changes the caption in place and returns it, so the expected text is the
      // translated pattern with 6 for its %s.
      EXPECT_EQ(ie->Children.first().Caption, caption.replace(QStringLiteral("%s"), QStringLiteral("6")));
    }
  }
}

TEST(SettingMenuModel, CacheAndUpdateItems) {
  TSettingMenuInput input = BaseInput();
  const TMenuModel model = SettingMenuModel(input);
  const TMenuModelItem *clean = Submenu(model, QStringLiteral("clean cache"));
  ASSERT_EQ(clean, nullptr);  // the caption carries its accelerator
  // The clean commands share one TMenuCommand and differ in the hint, so both are needed to pick
  // one.
  const TMenuModelItem *net = Find(model, TMenuCommand::CleanCache, QStringLiteral("clean net cache"));
  ASSERT_NE(net, nullptr);
  // Here the accelerator stands before the text and not behind it as in most other captions of
  // these menus.
  EXPECT_EQ(net->Caption, QStringLiteral("(&2)") + GetUIText(QStringLiteral("clean net cache")));

  struct Case {
    bool Updating, HasNew;
    QString Latest;
    QList<TMenuCommand> Commands;  // of the update submenu
    // Whether the submenu has the line saying that the program is the latest.
    bool Latest_;
  };
  const Case cases[] = {
      {false,
       false,
       QString(),
       {TMenuCommand::QueryUpdate, TMenuCommand::None, TMenuCommand::None, TMenuCommand::None},
       true},
      {true, false, QString(), {TMenuCommand::None, TMenuCommand::None, TMenuCommand::None}, false},
      {false,
       true,
       QStringLiteral("5.0.1.4"),
       {TMenuCommand::QueryUpdate, TMenuCommand::ApplyUpdate, TMenuCommand::None, TMenuCommand::None},
       false},
      {false,
       false,
       QStringLiteral("x"),
       {TMenuCommand::QueryUpdate, TMenuCommand::None, TMenuCommand::None, TMenuCommand::None},
       true},
  };
  // While an update runs, the query item is gone and three items are left. A new version adds
  // ApplyUpdate after the query. Without a new version the program counts as the latest, even when
  // the stored version is the unreadable "x".
  for (const Case &c : cases) {
    TSettingMenuInput in = BaseInput();
    in.Updating = c.Updating;
    in.HasNewVersion = c.HasNew;
    in.UpdateVersion = c.Latest;
    const TMenuModel m = SettingMenuModel(in);
    const TMenuModelItem &update = m[m.size() - 2];
    ASSERT_EQ(update.Children.size(), c.Commands.size()) << c.Latest.toStdString();
    for (qsizetype i = 0; i < update.Children.size(); ++i) {
      EXPECT_EQ(update.Children[i].Command, c.Commands[i]) << i;
    }
    // The line is searched by its caption because it has no command: in the list of commands it
    // looks like any other None.
    bool latestShown = false;
    for (const TMenuModelItem &item : update.Children) {
      latestShown = latestShown || item.Caption == GetUIText(QStringLiteral("app is latest"));
    }
    EXPECT_EQ(latestShown, c.Latest_);
    // A missing _extension.cfg gives the first day of 1970.
    EXPECT_TRUE(update.Children.last().Caption.startsWith(GetUIText(QStringLiteral("system updated")) + ":"));
    // The day of the last update is always the last item and only informs, so it cannot be chosen.
    EXPECT_FALSE(update.Children.last().Enabled);
  }
  // After a failed check the latest version is not known.
  TSettingMenuInput failed = BaseInput();
  // Apart from this flag the input is that of the first row, which does show the latest line, so
  // its absence comes from the failure.
  failed.UpdateFailed = true;
  const TMenuModel m = SettingMenuModel(failed);
  for (const TMenuModelItem &item : m[m.size() - 2].Children) {
    EXPECT_NE(item.Caption, GetUIText(QStringLiteral("app is latest")));
  }
}

TEST(UpdateEndText, NewVersionLatestOrTheFailureInWords) {
  // The failure texts begin with this, followed by the reason and in some cases the detail.
  const QString failed = GetUIText(QStringLiteral("update failed"));
  const struct {
    TUpdateOutcome Outcome;
    TUpdateFailure Failure;
    const char *Detail;
    bool Stopped, HasNew;
    const char *Latest;
    QString Text;
  } cases[] = {
      {TUpdateOutcome::Updated, TUpdateFailure::None, "", false, false, "", GetUIText(QStringLiteral("app is latest"))},
      {TUpdateOutcome::NotModified, TUpdateFailure::None, "", false, false, "5.0.1.2",
       GetUIText(QStringLiteral("app is latest"))},
      {TUpdateOutcome::Updated, TUpdateFailure::None, "", false, false, "9.9.9.9",
       GetUIText(QStringLiteral("update found"))},
      {TUpdateOutcome::Updated, TUpdateFailure::None, "", false, true, "updating",
       GetUIText(QStringLiteral("update found"))},
      {TUpdateOutcome::Pending, TUpdateFailure::None, "", true, false, "", GetUIText(QStringLiteral("update stopped"))},
      {TUpdateOutcome::Refused, TUpdateFailure::NotHttps, "", false, false, "",
       failed + GetUIText(QStringLiteral("update not https"))},
      {TUpdateOutcome::Failed, TUpdateFailure::BadStatus, "503", false, false, "",
       failed + GetUIText(QStringLiteral("update bad status")) + "503"},
      {TUpdateOutcome::Failed, TUpdateFailure::NotAScript, "", false, false, "",
       failed + GetUIText(QStringLiteral("update not a script"))},
      {TUpdateOutcome::Failed, TUpdateFailure::Unreachable, "Connection refused", false, false, "",
       failed + GetUIText(QStringLiteral("update unreachable")) + QStringLiteral("（Connection refused）")},
      {TUpdateOutcome::Failed, TUpdateFailure::NotSaved, "disk full", false, false, "",
       failed + GetUIText(QStringLiteral("update not saved")) + QStringLiteral("（disk full）")},
  };
  // Stopped gives its own text. A status code such as 503 is appended bare, while the detail of an
  // unreachable server or a file not saved is put in full-width brackets. Missing https and
  // content that is no script have no detail.
  for (const auto &c : cases) {
    TUpdateEndInput in;
    in.Outcome = c.Outcome;
    in.Failure = c.Failure;
    in.FailureDetail = QString::fromUtf8(c.Detail);
    in.Stopped = c.Stopped;
    in.HasNewVersion = c.HasNew;
    in.UpdateVersion = QString::fromUtf8(c.Latest);
    in.ProgramVersion = 5012;
    EXPECT_EQ(UpdateEndText(in), c.Text) << c.Text.toStdString();
  }
}

// The interface language has its submenu: each language named in itself,
// the one of the setting checked.
TEST(SettingMenuModel, TheLanguageItemsCheckTheSetting) {
  // Only "en", in either case, selects English. An empty setting and a language without a
  // translation, such as "fr", fall back to Chinese.
  struct Case {
    const char *Setting;
    bool English;
  } const cases[] = {{"", false}, {"zh", false}, {"en", true}, {"EN", true}, {"fr", false}};
  for (const Case &c : cases) {
    TSettingMenuInput input = BaseInput();
    input.Language = QString::fromLatin1(c.Setting);
    const TMenuModel model = SettingMenuModel(input);
    const TMenuModelItem *zh = Find(model, TMenuCommand::Language, QStringLiteral("zh"));
    const TMenuModelItem *en = Find(model, TMenuCommand::Language, QStringLiteral("en"));
    ASSERT_NE(zh, nullptr);
    ASSERT_NE(en, nullptr);
    // The names are literals and not looked up, since they must stay the same in either interface
    // language.
    EXPECT_EQ(zh->Caption, QString::fromUtf8("中文"));
    EXPECT_EQ(en->Caption, QStringLiteral("English"));
    EXPECT_TRUE(zh->Checkable && en->Checkable);
    EXPECT_EQ(en->Checked, c.English) << c.Setting;
    EXPECT_EQ(zh->Checked, !c.English) << c.Setting;
  }
  const TMenuModel model = SettingMenuModel(BaseInput());
  // Submenu compares whole captions, so this says that no top-level item carries the bare text.
  EXPECT_EQ(Submenu(model, QStringLiteral("internet option")), nullptr);
  bool found = false;
  for (const TMenuModelItem &item : model) {
    // Submenu would miss this item because of its "(&L)", so the full caption is compared here.
    found = found || item.Caption == GetUIText(QStringLiteral("language")) + QStringLiteral("(&L)");
  }
  EXPECT_TRUE(found);
}

// The day of the last update in the interface language's form; none ever
// reads as such, never as the first day of 1970.
TEST(SettingMenuModel, TheLastUpdateFollowsTheInterfaceLanguage) {
  // Time is in seconds since 1970. 1714564800 is noon UTC on 1 May 2024, so the local day is the
  // same in nearly all time zones. 0 stands for no update yet.
  struct Case {
    QString Language;
    qint64 Time;
    QString Shown;
  } const cases[] = {
      {ChineseLanguage, 0, QString::fromUtf8("最后更新:从未")},
      {EnglishLanguage, 0, QStringLiteral("Last updated:never")},
      {ChineseLanguage, 1714564800, QString::fromUtf8("最后更新:2024/5/1")},
      {EnglishLanguage, 1714564800, QStringLiteral("Last updated:5/1/24")},
  };
  for (const Case &c : cases) {
    // The language is set in two steps, the stored setting and then the texts in use, and both
    // come before the model is built, because the captions are made at that moment.
    SettingValue(QString(), QStringLiteral("language"),
                 c.Language == EnglishLanguage ? QStringLiteral("en") : QString(), true);
    ApplyInterfaceLanguage(c.Language);
    TSettingMenuInput input = BaseInput();
    input.ExtensionCfgTime = c.Time;
    const TMenuModel model = SettingMenuModel(input);
    const TMenuModelItem &update = model[model.size() - 2];
    EXPECT_EQ(update.Children.last().Caption, c.Shown) << c.Language.toStdString() << " " << c.Time;
  }
  // Both steps are undone, as the language holds for the whole program and would reach the tests
  // that run later.
  SettingValue(QString(), QStringLiteral("language"), QString(), true);
  ApplyInterfaceLanguage(ChineseLanguage);
}

TEST(SkinMenuModel, AcceleratorsForTheFirstTenAndTheBackground) {
  QList<TSkinMenuEntry> skins;
  for (int i = 0; i < 12; ++i) {
    // The fourth skin has no caption, so the menu must fall back to its folder name, s3.
    skins.append({QStringLiteral("s%1").arg(i), i == 3 ? QString() : QStringLiteral("皮肤%1").arg(i), QString()});
  }
  TMenuModel model = SkinMenuModel(skins, {});
  // Twelve skins, a separator and the background item.
  ASSERT_EQ(model.size(), 14);
  EXPECT_EQ(model[0].Caption, QStringLiteral("皮肤0(&0)"));
  EXPECT_EQ(model[3].Caption, QStringLiteral("s3(&3)"));  // no skin.ini: its folder
  EXPECT_EQ(model[9].Caption, QStringLiteral("皮肤9(&9)"));
  // The digits 0 to 9 are used up by the first ten skins, so from the eleventh on there is no
  // accelerator.
  EXPECT_EQ(model[10].Caption, QStringLiteral("皮肤10"));
  EXPECT_EQ(model[11].Hint, QStringLiteral("s11"));
  EXPECT_TRUE(model[12].Separator);
  EXPECT_EQ(model[13].Command, TMenuCommand::Skin);
  EXPECT_EQ(model[13].Hint, QStringLiteral("_self"));
  // Without a history the background item is itself the command to choose a picture. With one, as
  // below, it becomes the head of a submenu and loses its command.
  EXPECT_TRUE(model[13].Children.isEmpty());

  const QString longPath = QStringLiteral("/home/user/pictures/backgrounds/sea.jpg");
  model = SkinMenuModel(skins.mid(0, 1), {longPath, QStringLiteral("/a.png")});
  const TMenuModelItem &background = model.last();
  EXPECT_EQ(background.Command, TMenuCommand::None);
  // The choice of a picture, the clearing of the history, a separator and the two paths.
  ASSERT_EQ(background.Children.size(), 5);
  EXPECT_EQ(background.Children[0].Hint, QStringLiteral("_self"));
  EXPECT_EQ(background.Children[1].Command, TMenuCommand::ClearBackgroundHistory);
  EXPECT_TRUE(background.Children[2].Separator);
  // The path has 39 characters, so the caption keeps the first 5, three dots and the last 23. The
  // hint keeps it whole, since it is what the command has to open.
  EXPECT_EQ(background.Children[3].Caption, QStringLiteral("/home...res/backgrounds/sea.jpg"));
  EXPECT_EQ(background.Children[3].Hint, longPath);
  EXPECT_EQ(background.Children[4].Caption, QStringLiteral("/a.png"));
}

TEST(MenuRules, PageOptionFlags) {
  struct Case {
    const char *Key;
    TDownloadOptions On;  // from the defaults
  };
  const TDownloadOptions d = DefaultDownloadOptions;
  // Some flags allow and some forbid. Hiding images, sounds or videos clears a Download flag,
  // while the others set Dont flags, two at once for ActiveX and for scripts.
  const Case cases[] = {{"dont_show_image", d & ~DownloadImages},
                        {"dont_show_music", d & ~DownloadBGSounds},
                        {"dont_show_video", d & ~DownloadVideos},
                        {"dont_show_frame", d | DontDownloadFrame},
                        {"dont_show_java", d | DontExecuteJava},
                        {"dont_show_activex", d | DontExecuteActiveX | DontDownloadActiveX},
                        {"dont_show_script", d | DontExecuteScripts | DontDownloadBehaviors}};
  for (const Case &c : cases) {
    const TDownloadOptions on = ApplyPageOption(d, QString::fromLatin1(c.Key), true);
    EXPECT_EQ(on, c.On) << c.Key;
    // Switching the same option off again must give exactly the defaults, which shows that the
    // option touches no flag but its own.
    EXPECT_EQ(ApplyPageOption(on, QString::fromLatin1(c.Key), false), d) << c.Key;
  }
  // A key that is no page option changes nothing.
  EXPECT_EQ(ApplyPageOption(d, QStringLiteral("unknown"), true), d);
  // The set is built from the defaults, and an entry that is false leaves them as they are.
  EXPECT_EQ(PageOptionsOf({{QStringLiteral("dont_show_image"), true}, {QStringLiteral("dont_show_script"), false}}),
            d & ~DownloadImages);
}

TEST(MenuRules, CacheFoldersPathsAndHistory) {
  EXPECT_EQ(CacheFoldersOf(QStringLiteral("clean history cache")), (QStringList{"catelog_tmp/", "txt_tmp/"}));
  EXPECT_EQ(CacheFoldersOf(QStringLiteral("clean net cache")), (QStringList{"cache/url/", "url/", "ico_tmp/"}));
  EXPECT_EQ(CacheFoldersOf(QStringLiteral("clean soft cache")).size(), 5);
  // A cache that has no folders of the program gives an empty list, so nothing is there to delete.
  EXPECT_TRUE(CacheFoldersOf(QStringLiteral("clean ie cache")).isEmpty());

  // 30 characters are the longest path left whole. The next one has 31 and is cut to 5 + 3 + 23,
  // which is 31 again: the form is fixed and not always shorter.
  EXPECT_EQ(ShortenPathForMenu(QString(30, 'a')), QString(30, 'a'));
  EXPECT_EQ(ShortenPathForMenu(QStringLiteral("0123456789012345678901234567890")),
            QStringLiteral("01234...89012345678901234567890"));

  QStringList history;
  for (int i = 1; i <= 6; ++i) {
    history = AddedBackgroundHistory(history, QStringLiteral("/p%1.jpg").arg(i));
  }
  // The newest comes first and five are kept, so the first picture added, /p1.jpg, has fallen out.
  EXPECT_EQ(history, (QStringList{"/p6.jpg", "/p5.jpg", "/p4.jpg", "/p3.jpg", "/p2.jpg"}));
  // The same path in other letters replaces the old entry and moves to the front in its new
  // spelling, so the list stays at five.
  EXPECT_EQ(AddedBackgroundHistory(history, QStringLiteral("/P3.JPG")),
            (QStringList{"/P3.JPG", "/p6.jpg", "/p5.jpg", "/p4.jpg", "/p2.jpg"}));
}

TEST(AppRules, NamesUrlsAndPaths) {
  EXPECT_EQ(AppControlName(QStringLiteral("a.b.c_1")), QStringLiteral("app_abc_1"));
  // Only the last underscore and what follows it are cut: "a_1_2" belongs to "a_1", and a name
  // without an underscore stays whole.
  EXPECT_EQ(AppExtensionName(QStringLiteral("tools_12")), QStringLiteral("tools"));
  EXPECT_EQ(AppExtensionName(QStringLiteral("tools")), QStringLiteral("tools"));
  EXPECT_EQ(AppExtensionName(QStringLiteral("a_1_2")), QStringLiteral("a_1"));

  struct Case {
    const char *Url, *Active, *Expected;
  };
  const Case cases[] = {
      {"http://x/?u=$url", "http://a/?b=1&c=2#f", "http://x/?u=http%3A%2F%2Fa%2F%3Fb%3D1%26c%3D2%23f"},
      {"$URL", "http://a/", "$URL"},  // only the lower-case spelling turns the rule on
      {"$url", "http://a/?q", "http://a/?q"},
      {"qd://reader/$url/x$URL", "http://a/", "qd://reader/http://a//xhttp://a/"},
      {"http://x/", "http://a/", "http://x/"},
  };
  for (const Case &c : cases) {
    // The page's address is percent-encoded when it goes into an http address, but goes in as it
    // is when the app's address starts with $url or with qd:. Once a lower-case $url is found,
    // both spellings are replaced, as the fourth row shows with its $URL at the end.
    EXPECT_EQ(ExpandActiveUrl(QString::fromUtf8(c.Url), QString::fromUtf8(c.Active)), QString::fromUtf8(c.Expected))
        << c.Url;
  }
  // The key is in lower case and ends before the first "#", so pages that differ only in their
  // anchor share one.
  EXPECT_EQ(OnlyOneKey(QStringLiteral("HTTP://A/b#x#y")), QStringLiteral("http://a/b"));
  EXPECT_EQ(OnlyOneKey(QStringLiteral("http://a/")), QStringLiteral("http://a/"));

  const QString folder = qdtest::FreshDir(QStringLiteral("approot")) + QStringLiteral("/ext/");
  // The folder is really created, so the paths below are judged against an existing place.
  QDir().mkpath(folder);
  EXPECT_EQ(ExtensionScriptPath(folder, QStringLiteral("js/a.js")), QDir::cleanPath(folder + "js/a.js"));
  // A script has to stay inside its extension's folder; a path that leaves it gives an empty
  // result. In the next line "js/../../a.js" enters a subfolder first and still ends one level too
  // high.
  EXPECT_TRUE(ExtensionScriptPath(folder, QStringLiteral("../other/a.js")).isEmpty());
  EXPECT_TRUE(ExtensionScriptPath(folder, QStringLiteral("js/../../a.js")).isEmpty());
  // Without a folder there is nothing to be inside of, so the result is empty too.
  EXPECT_TRUE(ExtensionScriptPath(QString(), QStringLiteral("a.js")).isEmpty());
}

TEST(AppRules, ControlPlans) {
  struct Case {
    const char *Type, *Prop;
    // Tells an app without a match rule from one whose rule is empty. The first is visible
    // everywhere, the second nowhere.
    bool HasMatch;
    QStringList Match;
    bool Made, OnStatus, ShowText, Visible;
  };
  const Case cases[] = {
      {"", "", false, {}, true, false, false, true},
      {"StatusBar", "showtext", false, {}, true, true, true, true},
      {"", "checkbar", false, {}, false, false, false, true},
      {"statusbar", "checkbar", false, {}, true, true, false, true},
      {"", "", true, {"site-a"}, true, false, false, false},
      {"", "", true, {"nothing", "site-b"}, true, false, false, true},
      {"", "", true, {}, true, false, false, false},
  };
  for (const Case &c : cases) {
    TAppRecord app;
    app.AppType = QString::fromLatin1(c.Type);
    app.Prop = QString::fromLatin1(c.Prop);
    app.HasMatch = c.HasMatch;
    app.Match = c.Match;
    // All rows use a page of site-b. One matching entry is enough, so {"nothing", "site-b"} shows
    // the control and {"site-a"} hides it; a hidden control is still made. A checkbar is made only
    // on the status bar, and the type is compared without case.
    const TAppControlPlan plan = AppControlPlan(app, QStringLiteral("http://site-b.test/page"));
    EXPECT_EQ(plan.Made, c.Made) << c.Type << c.Prop;
    EXPECT_EQ(plan.OnStatusBar, c.OnStatus) << c.Type << c.Prop;
    EXPECT_EQ(plan.ShowText, c.ShowText) << c.Type << c.Prop;
    EXPECT_EQ(plan.Visible, c.Visible) << c.Type << c.Prop << c.Match.join(',').toStdString();
  }
}

TEST(DocumentEndScript, FilesInOrderPerFrame) {
  const QString root = qdtest::FreshDir(QStringLiteral("docend"));
  const QString system = root + QStringLiteral("/system/");
  const QString user = root + QStringLiteral("/user/");
  // The user folder exists but stays empty, so the single extension counted below comes from the
  // system folder.
  QDir().mkpath(user);
  qdtest::WriteBytes(system + "one/manifest.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<manifest title="one">
<execute urls="*site-b*" run="doc_end" js="a.js;b.js"/>
<execute urls="*site-b*" run="doc_end" js="frame.js" allframe="true"/>
<execute urls="*site-b*" js="never.js"/>
</manifest>)");
  qdtest::WriteBytes(system + "one/a.js", "window.a=1;");
  // This file ends in a line comment without a line break. Joined directly, the comment would
  // swallow the beginning of the next file.
  qdtest::WriteBytes(system + "one/b.js", "window.b=2; // the last line");
  qdtest::WriteBytes(system + "one/frame.js", "window.f=3;");
  // Written like the others, so that its absence from the script is due to its rule having no
  // doc_end and not to a missing file.
  qdtest::WriteBytes(system + "one/never.js", "window.n=4;");
  TqdExtensionManage manage(system, user, root + QStringLiteral("/settings/"));
  // Run after the files are written, since this is the step that reads the manifest.
  manage.Reload();
  ASSERT_EQ(manage.Count(), 1);
  const auto &ext = manage.Snapshot()->Items[0];
  // All three rules are loaded, the one without doc_end as well; the choice is made when the
  // script is put together.
  ASSERT_EQ(ext->Executes.size(), 3u) << ext->Path.toStdString();
  ASSERT_EQ(ext->Executes[0].Js.size(), 2) << ext->Executes[0].Urls.join(' ').toStdString();
  // In the main frame the files come in the order of the manifest. Each is followed by ";" and a
  // line break, which ends both an open statement and the comment at the end of b.js, and one
  // function wraps them all.
  EXPECT_EQ(DocumentEndScript(manage, QStringLiteral("http://site-b.test/"), true),
            QStringLiteral("(function(){ window.a=1;;\r\nwindow.b=2; // the last line;\r\nwindow.f=3;;\r\n })();"));
  // In a subframe only the rule with allframe counts, so a.js and b.js are left out though the
  // address matches.
  EXPECT_EQ(DocumentEndScript(manage, QStringLiteral("http://site-b.test/frame"), false),
            QStringLiteral("(function(){ window.f=3;;\r\n })();"));
  // When no rule matches, the result is empty and not a wrapper around nothing.
  EXPECT_TRUE(DocumentEndScript(manage, QStringLiteral("http://site-a.test/"), true).isEmpty());
}

TEST(PagePicture, TheChosenTypeDecidesFormatAndExtension) {
  const QStringList filters = PageImageNameFilters();
  // Asserted because the rows index this list up to 3.
  ASSERT_EQ(filters.size(), 4);
  const struct {
    const char *Name;
    int Filter;  // -1: none chosen
    const char *File;
    const char *Ext;
  } cases[] = {
      {"/p/shot", 2, "/p/shot.gif", ".gif"},         {"/p/shot", 0, "/p/shot.jpg", ".jpg"},
      {"/p/shot.GIF", 2, "/p/shot.GIF", ".gif"},     {"/p/shot.jpeg", 0, "/p/shot.jpeg", ".jpg"},
      {"/p/shot.png", 3, "/p/shot.png.bmp", ".bmp"}, {"/p/第1.5章", 1, "/p/第1.5章.png", ".png"},
      {"/p/shot.png", -1, "/p/shot.png", ".png"},    {"/p/shot", -1, "/p/shot.jpg", ".jpg"},
  };
  for (const auto &c : cases) {
    const TPageImageTarget target =
        PageImageTarget(QString::fromUtf8(c.Name), c.Filter < 0 ? QString() : filters.at(c.Filter));
    EXPECT_EQ(target.FileName, QString::fromUtf8(c.File)) << c.Name << " " << c.Filter;
    EXPECT_EQ(target.Ext, QLatin1String(c.Ext)) << c.Name << " " << c.Filter;
  }
}

TEST(PagePicture, GifExactUpTo256ColoursAndQuantisedAbove) {
  struct Case {
    int Colours;
    bool Exact;
  };
  for (const Case &c : {Case{2, true}, Case{256, true}, Case{4096, false}}) {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int i = 0; i < 64 * 64; ++i) {
      const int k = i % c.Colours;
      // Gives each k a colour of its own. 37 is odd, so k * 37 takes all 256 values of red once
      // before it repeats; when it repeats, k / 256 shifts green. With 4096 colours each of the 64
      // * 64 pixels therefore differs from all the others.
      image.setPixel(i % 64, i / 64, qRgb((k * 37) & 255, (k * 91 + k / 256) & 255, k / 16));
    }
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(EncodeGif(image, bytes, &error)) << c.Colours << error.toStdString();
    // A decoded GIF has a palette, so it is brought to the format of the source before pixels are
    // compared.
    QImage decoded = QImage::fromData(bytes, "GIF").convertToFormat(QImage::Format_RGB32);
    // Asserted because the loops read both pictures by the same coordinates.
    ASSERT_EQ(decoded.size(), image.size()) << c.Colours;
    int differ = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        differ += decoded.pixel(x, y) != image.pixel(x, y);
      }
    }
    if (c.Exact) {
      EXPECT_EQ(differ, 0) << c.Colours;
    } else {
      // One palette holds 256 colours, so a picture of 4096 cannot come back unchanged; a
      // difference is expected here.
      EXPECT_GT(differ, 0) << c.Colours;
    }
  }
  QByteArray bytes;
  // A null picture is refused, and the error text may be left out of the call.
  EXPECT_FALSE(EncodeGif(QImage(), bytes));
}

TEST(PagePicture, FormatsAndAFullDiskLeavesNoFile) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 200));
  const QString dir = qdtest::FreshDir(QStringLiteral("picture"));
  struct Case {
    const char *Ext, *Format;  // the writer's format, the reader's name
  };
  for (const Case &c : {Case{"JPEG", "jpeg"}, Case{"PNG", "png"}, Case{"BMP", "bmp"}, Case{"GIF", "gif"}}) {
    const QString file = dir + QStringLiteral("/p.") + QLatin1String(c.Format);
    QString error;
    ASSERT_TRUE(SavePictureFile(image, file, c.Ext, 60, &error)) << c.Ext << error.toStdString();
    // The file is read back by a separate reader, so the test does not rest on the writer's own
    // answer.
    QImageReader reader(file);
    EXPECT_EQ(reader.format(), QByteArray(c.Format)) << c.Ext;
    EXPECT_EQ(reader.read().size(), image.size()) << c.Ext;
  }
  QString error;
  // A null picture must fail before any file is created, as the next line shows.
  EXPECT_FALSE(SavePictureFile(QImage(), dir + QStringLiteral("/none.png"), "PNG", 60, &error));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/none.png")));

  // A picture larger than the disk allows: false, and no partial file.
  QImage big(600, 600, QImage::Format_RGB32);
  // The pattern varies from pixel to pixel, and at 360,000 pixels the bitmap is far over the limit
  // of 65,536 bytes set below.
  for (int y = 0; y < big.height(); ++y) {
    for (int x = 0; x < big.width(); ++x) {
      big.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
    }
  }
  const QString file = dir + QStringLiteral("/big.bmp");
  // The result tells three endings apart: 0 for a save that failed and gave a reason, 1 for one
  // that claimed success, and 2 for a failure without a reason.
  const int result = qdtest::RunWithFileSizeLimit(64 * 1024, [&] {
    QString reason;
    return SavePictureFile(big, file, "BMP", 60, &reason) ? 1 : reason.isEmpty() ? 2 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(QFile::exists(file));
  // Any name beginning with "big" counts, hidden ones included, so a temporary file left beside
  // the target would be found too.
  EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("big*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ShellServices, AuthCookieFromTheProgramsJar) {
  TCookieJar &jar = ProgramCookieJar();
  // The jar is shared by the whole program, so it is emptied first and again at the end to keep
  // the tests apart.
  jar.Clear();
  EXPECT_TRUE(GetAuthCookie().isEmpty());
  ASSERT_TRUE(jar.SetCookie(QString(ServiceBaseUrl), QStringLiteral("_auth=a%20b%26c; path=/")));
  // A cookie whose name only begins with _auth, and below it one of the right name from another
  // host: neither may be taken for the program's own.
  ASSERT_TRUE(jar.SetCookie(QString(ServiceBaseUrl), QStringLiteral("_authx=no; path=/")));
  ASSERT_TRUE(jar.SetCookie(QStringLiteral("https://other.example/"), QStringLiteral("_auth=other; path=/")));
  // The value is percent-decoded: "a%20b%26c" is given back as "a b&c".
  EXPECT_EQ(GetAuthCookie(), QStringLiteral("a b&c"));
  EXPECT_EQ(GetIEMajorVersion(), 11);
  jar.Clear();
}

// The Internet options dialog's proxy line: the engine's proxy in words.
TEST(InternetOptions, TheEnginesProxyInWords) {
  const QNetworkProxy none(QNetworkProxy::NoProxy);
  const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("10.0.0.1"), 3128);
  const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, QStringLiteral("proxy.lan"), 1080);
  // A proxy type without a host name, and below it the type that only refers to the default: both
  // must be reported as no proxy.
  const QNetworkProxy nameless(QNetworkProxy::HttpProxy, QString(), 8080);
  const QNetworkProxy asDefault(QNetworkProxy::DefaultProxy);
  struct Row {
    bool UsesSystem;
    QNetworkProxy Application, System;
    TEngineProxyKind Kind;
    QString Server, Zh, En;
  };
  const Row rows[] = {
      {true, none, none, TEngineProxyKind::System, QString(), QStringLiteral("代理：系统代理"),
       QStringLiteral("Proxy: System proxy")},
      {true, http, socks, TEngineProxyKind::System, QStringLiteral("proxy.lan:1080"),
       QStringLiteral("代理：系统代理 (proxy.lan:1080)"), QStringLiteral("Proxy: System proxy (proxy.lan:1080)")},
      {false, none, socks, TEngineProxyKind::None, QString(), QStringLiteral("代理：无代理"),
       QStringLiteral("Proxy: No proxy")},
      {false, asDefault, none, TEngineProxyKind::None, QString(), QStringLiteral("代理：无代理"),
       QStringLiteral("Proxy: No proxy")},
      {false, nameless, none, TEngineProxyKind::None, QString(), QStringLiteral("代理：无代理"),
       QStringLiteral("Proxy: No proxy")},
      {false, http, none, TEngineProxyKind::Server, QStringLiteral("10.0.0.1:3128"),
       QStringLiteral("代理：10.0.0.1:3128"), QStringLiteral("Proxy: 10.0.0.1:3128")},
  };
  for (const Row &row : rows) {
    // UsesSystem selects which of the two proxies is looked at. The second row shows the socks
    // server although the application has an http one, and the third row ignores the system's
    // server.
    const TEngineProxy proxy = EngineProxyOf(row.UsesSystem, row.Application, row.System);
    SCOPED_TRACE(row.Zh.toStdString());
    EXPECT_EQ(proxy.Kind, row.Kind);
    EXPECT_EQ(proxy.Server, row.Server);
    // Only the setting is changed between the two texts, so EngineProxyText has to look at the
    // language each time it is called. The proxy itself is worked out once, as it does not depend
    // on the language.
    SettingValue(QString(), QStringLiteral("language"), QString(), true);
    EXPECT_EQ(EngineProxyText(proxy), row.Zh);
    SettingValue(QString(), QStringLiteral("language"), QStringLiteral("en"), true);
    EXPECT_EQ(EngineProxyText(proxy), row.En);
  }
  // An empty setting is the state before the test, in which the texts are Chinese.
  SettingValue(QString(), QStringLiteral("language"), QString(), true);
}
