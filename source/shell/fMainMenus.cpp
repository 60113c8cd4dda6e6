// The settings and skin menus of the main window as models built from plain
// inputs, and the plain rules behind their items: the page options, the
// cache folders, the page picture's types, shortened paths, the background
// history and the update check's last word.
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "common/uAppInfo.h"
#include "common/uCookieJar.h"
#include "common/uPictureFile.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncFolder.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncUrl.h"
#include "controls/fShowMessage.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "platform/uPath.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/fInternetOptions.h"
#include "shell/fMain.h"
#include "shell/fMainExtension.h"
#include "shell/popup/fWindow.h"
#include "shell/qdPageControl.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

// --- plain rules ---

const QStringList &PageOptionKeys() {
  // The order here is the order of the items in the "view" submenu. The spelling is matched
  // exactly by ApplyPageOption, and SettingMenuModel turns the underscores into spaces to look up
  // the captions, so a changed key has to change in all these places.
  static const QStringList keys{QStringLiteral("dont_show_image"),  QStringLiteral("dont_show_music"),
                                QStringLiteral("dont_show_script"), QStringLiteral("dont_show_activex"),
                                QStringLiteral("dont_show_video"),  QStringLiteral("dont_show_java"),
                                QStringLiteral("dont_show_frame")};
  return keys;
}

// Returns Options with one "dont show" choice applied. On means the content is blocked:
// "dont_show_image" with On clears DownloadImages, and with On false sets it again. An unknown key
// leaves both masks at 0, so Options comes back unchanged.
TDownloadOptions ApplyPageOption(TDownloadOptions Options, const QString &Key, bool On) {
  // Flags that allow content are cleared by "on"; flags that forbid it set.
  TDownloadOptions allow = 0;
  TDownloadOptions forbid = 0;
  if (Key == QLatin1String("dont_show_image")) {
    allow = DownloadImages;
  } else if (Key == QLatin1String("dont_show_music")) {
    allow = DownloadBGSounds;
  } else if (Key == QLatin1String("dont_show_video")) {
    allow = DownloadVideos;
  } else if (Key == QLatin1String("dont_show_frame")) {
    forbid = DontDownloadFrame;
  } else if (Key == QLatin1String("dont_show_java")) {
    forbid = DontExecuteJava;
  } else if (Key == QLatin1String("dont_show_activex")) {
    // Both flags move together, so switching the option off clears the ban on running and the ban
    // on downloading alike.
    forbid = DontExecuteActiveX | DontDownloadActiveX;
  } else if (Key == QLatin1String("dont_show_script")) {
    forbid = DontExecuteScripts | DontDownloadBehaviors;
  }
  if (On) {
    return (Options & ~allow) | forbid;
  }
  return (Options | allow) & ~forbid;
}

// Starts from the defaults and applies each stored choice. A stored false is applied too and can
// override a default, while a key that is not in the map leaves its flags as the defaults have
// them.
TDownloadOptions PageOptionsOf(const QMap<QString, bool> &Values) {
  TDownloadOptions options = DefaultDownloadOptions;
  for (auto it = Values.begin(); it != Values.end(); ++it) {
    options = ApplyPageOption(options, it.key(), it.value());
  }
  return options;
}

// Maps the key of a "clean cache" item to folders, given as relative paths. "clean soft cache" is
// the union of the two keys above it. Other keys, among them "clean ie cache" and "clean ie
// history", give an empty list.
QStringList CacheFoldersOf(const QString &Key) {
  if (Key == QLatin1String("clean history cache")) {
    return {QStringLiteral("catelog_tmp/"), QStringLiteral("txt_tmp/")};
  }
  if (Key == QLatin1String("clean net cache")) {
    return {QStringLiteral("cache/url/"), QStringLiteral("url/"), QStringLiteral("ico_tmp/")};
  }
  if (Key == QLatin1String("clean soft cache")) {
    return {QStringLiteral("cache/url/"), QStringLiteral("url/"), QStringLiteral("catelog_tmp/"),
            QStringLiteral("txt_tmp/"), QStringLiteral("ico_tmp/")};
  }
  return {};
}

namespace {

// Filter has two uses: it is the text PageImageNameFilters hands out and the key PageImageTarget
// compares with, so the chosen filter must come back unaltered to be recognized.
struct TPageImageType {
  const char *Filter;
  const char *Ext;
  const char *OtherExt;  // a second extension of the type, or ""
};
// The first entry is also the fallback when neither the filter nor the file name settles the type.
constexpr TPageImageType PageImageTypes[] = {
    {"JPEG (*.jpg *.jpeg)", ".jpg", ".jpeg"},
    {"PNG (*.png)", ".png", ""},
    {"GIF (*.gif)", ".gif", ""},
    {"BMP (*.bmp)", ".bmp", ""},
};

}  // namespace

QStringList PageImageNameFilters() {
  QStringList filters;
  for (const TPageImageType &type : PageImageTypes) {
    filters << QLatin1String(type.Filter);
  }
  return filters;
}

// Returns the file name to save under and the main extension of its type. A recognized filter wins
// over the name: "a.png" with the JPEG filter becomes "a.png.jpg", while "a.JPEG" keeps its name
// and still gives ".jpg" as the type. Without a recognized filter "a.PNG" is taken as PNG, and
// plain "a" becomes "a.jpg".
TPageImageTarget PageImageTarget(const QString &FileName, const QString &NameFilter) {
  const auto endsWith = [&FileName](const char *Ext) {
    // The first test skips a type that has no second extension; an empty ending would match every
    // name.
    return *Ext != 0 && FileName.endsWith(QLatin1String(Ext), Qt::CaseInsensitive);
  };
  const TPageImageType *chosen = nullptr;
  for (const TPageImageType &type : PageImageTypes) {
    if (NameFilter == QLatin1String(type.Filter)) {
      chosen = &type;
    }
  }
  if (chosen == nullptr) {
    // No type chosen: the name's own, when it is one of them.
    for (const TPageImageType &type : PageImageTypes) {
      if (endsWith(type.Ext) || endsWith(type.OtherExt)) {
        return {FileName, QLatin1String(type.Ext)};
      }
    }
    chosen = &PageImageTypes[0];
  }
  const bool named = endsWith(chosen->Ext) || endsWith(chosen->OtherExt);
  return {named ? FileName : FileName + QLatin1String(chosen->Ext), QLatin1String(chosen->Ext)};
}

QString ShortenPathForMenu(const QString &Path) {
  if (Path.size() <= 30) {
    return Path;
  }
  // Keeps the start of the path and its end, where the file name is. The result is 5 + 3 + 23 = 31
  // characters, so a path of 50 characters loses the 22 in the middle.
  return Path.left(5) + QStringLiteral("...") + Path.right(23);
}

namespace {

// Hint tells apart items that share a command: the builders below put the option key, the mode,
// the IE version, the cache key or the skin folder there, while the caption is free to change with
// the language.
TMenuModelItem Item(const QString &Caption, TMenuCommand Command, const QString &Icon = QString(),
                    const QString &Hint = QString()) {
  TMenuModelItem item;
  item.Caption = Caption;
  item.Command = Command;
  item.Icon = Icon;
  item.Hint = Hint;
  return item;
}

TMenuModelItem Separator() {
  TMenuModelItem item;
  item.Separator = true;
  return item;
}

// A line that only informs: it shows in the menu but is not enabled and has no command.
TMenuModelItem Disabled(const QString &Caption) {
  TMenuModelItem item = Item(Caption, TMenuCommand::None);
  item.Enabled = false;
  return item;
}

QString Ui(const char *Key) {
  return GetUIText(QString::fromLatin1(Key));
}

}  // namespace

// Builds the whole menu from Input, the interface texts and the default locale, without touching
// the window. Check marks and the items that appear reflect Input at the time of the call, so the
// model has to be built again after a change.
TMenuModel SettingMenuModel(const TSettingMenuInput &Input) {
  TMenuModel model;
  for (const TAppRecord &app : Input.SettingApps) {
    TMenuModelItem item = Item(app.Caption, TMenuCommand::App, app.Icon16, AppControlName(app.Name));
    item.Name = AppControlName(app.Name);
    model.append(item);
  }
  // Without setting apps the separator is left out too, so the menu does not open with one.
  if (!Input.SettingApps.isEmpty()) {
    model.append(Separator());
  }
  TMenuModelItem catchWord = Item(Ui("catch word"), TMenuCommand::CatchWord, QStringLiteral("toolbar/catchword.png"));
  catchWord.ShortCut = QStringLiteral("ctrl+alt+c");
  model.append(catchWord);
  TMenuModelItem catchScreen =
      Item(Ui("catch screen"), TMenuCommand::CatchScreen, QStringLiteral("toolbar/catchscreen.png"));
  catchScreen.ShortCut = QStringLiteral("ctrl+alt+x");
  model.append(catchScreen);
  model.append(Item(Ui("get page image") + QStringLiteral("(&P)"), TMenuCommand::PageImage,
                    QStringLiteral("toolbar/catchimage.png")));
  model.append(Separator());
  TMenuModelItem full = Item(Ui("full screen"), TMenuCommand::FullScreen, QStringLiteral("toolbar/fullscreen.png"));
  full.ShortCut = QStringLiteral("F11");
  model.append(full);
  model.append(Item(Ui("view source") + QStringLiteral("(&V)"), TMenuCommand::ViewSource));
  model.append(Item(Ui("developer tools"), TMenuCommand::DevTools));

  TMenuModelItem view = Item(Ui("view"), TMenuCommand::None, QStringLiteral("toolbar/catchscreen.png"));
  for (const QString &key : PageOptionKeys()) {
    // The replacement works on a copy, because replace() changes its string in place and the key
    // with underscores is still needed as the Hint. "dont_show_image" looks up the text "dont show
    // image".
    TMenuModelItem option = Item(GetUIText(QString(key).replace(QLatin1Char('_'), QLatin1Char(' '))),
                                 TMenuCommand::PageOption, QString(), key);
    option.Checkable = true;
    // An option with no stored value shows as unchecked.
    option.Checked = Input.PageOptions.value(key, false);
    view.Children.append(option);
  }
  model.append(view);

  TMenuModelItem ua = Item(Ui("switch ua"), TMenuCommand::None, QStringLiteral("toolbar/catchscreen.png"));
  // An empty user agent counts as "pc". Any value other than "pc" and "phone" leaves both items
  // unchecked and adds the disabled "ua define" line.
  const QString mode = Input.UserAgent.isEmpty() ? QStringLiteral("pc") : Input.UserAgent;
  TMenuModelItem phone = Item(Ui("switch phone mode"), TMenuCommand::UserAgent, QString(), QStringLiteral("phone"));
  phone.Checkable = true;
  phone.Checked = Input.UserAgent == QLatin1String("phone");
  TMenuModelItem pc = Item(Ui("switch pc mode"), TMenuCommand::UserAgent, QString(), QStringLiteral("pc"));
  pc.Checkable = true;
  pc.Checked = mode == QLatin1String("pc");
  ua.Children << phone << pc;
  if (mode != QLatin1String("pc") && mode != QLatin1String("phone")) {
    TMenuModelItem defined = Disabled(Ui("ua define"));
    defined.Checkable = true;
    ua.Children.append(defined);
  }
  model.append(ua);

  TMenuModelItem ie = Item(Ui("switch ie mode"), TMenuCommand::None);
  // Offers the versions from 6 up to IEMajor; with 5 or less the submenu stays empty.
  if (Input.IEMajor > 5) {
    // Without an explicit choice the highest version is the current one. IEMajor 8 and an empty
    // IEEnum list 6, 7 and 8 with 8 checked; an IEEnum of "7" moves the mark to 7.
    const QString current = Input.IEEnum.isEmpty() ? QString::number(Input.IEMajor) : Input.IEEnum;
    for (int v = 6; v <= Input.IEMajor; ++v) {
      QString caption = Ui("switch IE%s");
      caption.replace(QStringLiteral("%s"), QString::number(v));
      TMenuModelItem version = Item(caption, TMenuCommand::IEMode, QString(), QString::number(v));
      version.Checkable = true;
      version.Checked = current == QString::number(v);
      ie.Children.append(version);
    }
  }
  model.append(ie);
  model.append(Separator());

  model.append(Item(Ui("manage extension") + QStringLiteral("(&E)"), TMenuCommand::ManageExtension));
  model.append(Item(
      Ui("reload extension") + QStringLiteral(":") + QString::number(Input.ExtensionCount) + QStringLiteral("(&R)"),
      TMenuCommand::ReloadExtension));
  model.append(Separator());

  TMenuModelItem clean = Item(Ui("clean cache") + QStringLiteral("(&C)"), TMenuCommand::None);
  // Each key serves as the caption's text key and as the Hint, and has to match the spelling in
  // CacheFoldersOf. The loop bound below must follow the number of keys.
  const char *const cacheKeys[] = {"clean history cache", "clean net cache", "clean soft cache", "clean ie cache",
                                   "clean ie history"};
  for (int i = 0; i < 5; ++i) {
    // The index is shifted by one so that the shortcut keys run from 1 to 5.
    clean.Children.append(Item(QStringLiteral("(&%1)").arg(i + 1) + Ui(cacheKeys[i]), TMenuCommand::CleanCache,
                               QString(), QString::fromLatin1(cacheKeys[i])));
  }
  model.append(clean);
  model.append(Item(Ui("internet option") + QStringLiteral("(&H)"), TMenuCommand::InternetOption,
                    QStringLiteral("toolbar/net.png")));
  // The interface language; each language is named in itself.
  TMenuModelItem language = Item(Ui("language") + QStringLiteral("(&L)"), TMenuCommand::None);
  const bool english = LanguageOfSetting(Input.Language) == EnglishLanguage;
  for (const bool en : {false, true}) {
    TMenuModelItem one = Item(Ui(en ? "language en" : "language zh"), TMenuCommand::Language, QString(),
                              en ? QStringLiteral("en") : QStringLiteral("zh"));
    one.Checkable = true;
    // Exactly one of the two is checked, since english is either true or false.
    one.Checked = en == english;
    language.Children.append(one);
  }
  model.append(language);
  model.append(Separator());
  model.append(Item(Ui("about") + Input.AppName + QStringLiteral("(&A)"), TMenuCommand::About));

  TMenuModelItem update =
      Item(Ui("update") + QStringLiteral("(") + Input.VersionText + QStringLiteral(")(&U)"), TMenuCommand::None);
  // While an update runs, the query item gives way to a disabled line, so this menu offers no
  // second check.
  if (Input.Updating) {
    update.Children.append(Disabled(Ui("system updating")));
  } else {
    update.Children.append(Item(Ui("query update"), TMenuCommand::QueryUpdate));
  }
  if (Input.HasNewVersion) {
    update.Children.append(Item(Ui("has Newversion(click restart)"), TMenuCommand::ApplyUpdate));
  }
  update.Children.append(Separator());
  bool isNumber = false;
  // The dots are dropped to get a number that compares with ProgramVersion: "5.2.1" becomes 521.
  // The removal works on a copy, as Input is const.
  int latest = QString(Input.UpdateVersion).remove(QLatin1Char('.')).toInt(&isNumber);
  // An empty or unreadable version counts as 0, so it does not stand in the way of the "app is
  // latest" line below.
  if (!isNumber) {
    latest = 0;
  }
  // After a failed check nothing is known of the latest version.
  if (!Input.Updating && !Input.UpdateFailed && latest <= Input.ProgramVersion) {
    update.Children.append(Disabled(Ui("app is latest")));
  }
  // In the interface language's form (the default locale); a time that never
  // was reads as such.
  const QString date =
      Input.ExtensionCfgTime > 0
          ? QLocale().toString(QDateTime::fromSecsSinceEpoch(Input.ExtensionCfgTime).date(), QLocale::ShortFormat)
          : Ui("never");
  // Only the day is shown, in local time, as fromSecsSinceEpoch yields a local date and time by
  // default.
  update.Children.append(Disabled(Ui("system updated") + QStringLiteral(":") + date));
  model.append(update);
  model.append(Item(Ui("quit") + QStringLiteral("(&Q)"), TMenuCommand::Quit));
  return model;
}

// Turns the end of an update check into one message. Stopped comes first and hides whatever
// outcome was reached; then come the two good outcomes, and what remains is a failure, told with
// its reason.
QString UpdateEndText(const TUpdateEndInput &Input) {
  if (Input.Stopped || Input.Outcome == TUpdateOutcome::Pending) {
    return GetUIText(QStringLiteral("update stopped"));
  }
  if (Input.Outcome == TUpdateOutcome::Updated || Input.Outcome == TUpdateOutcome::NotModified) {
    bool isNumber = false;
    const int latest = QString(Input.UpdateVersion).remove(QLatin1Char('.')).toInt(&isNumber);
    // Either sign of a newer version is enough: the flag, or a higher number. With ProgramVersion
    // 520, "5.2.1" reads as 521 and gives "update found"; a version that is not a number counts
    // for nothing here.
    return Input.HasNewVersion || (isNumber && latest > Input.ProgramVersion)
               ? GetUIText(QStringLiteral("update found"))
               : GetUIText(QStringLiteral("app is latest"));
  }
  QString why;
  switch (Input.Failure) {
    case TUpdateFailure::NotHttps:
      why = GetUIText(QStringLiteral("update not https"));
      break;
    case TUpdateFailure::BadStatus:
      // The detail is part of this reason itself, which is why the bracketed detail further down
      // leaves BadStatus out.
      why = GetUIText(QStringLiteral("update bad status")) + Input.FailureDetail;
      break;
    case TUpdateFailure::NotAScript:
      why = GetUIText(QStringLiteral("update not a script"));
      break;
    case TUpdateFailure::NotSaved:
      why = GetUIText(QStringLiteral("update not saved"));
      break;
    case TUpdateFailure::Unreachable:
    // A failure without a recorded cause is reported as unreachable, so the message does not end
    // without a reason.
    case TUpdateFailure::None:
      why = GetUIText(QStringLiteral("update unreachable"));
      break;
  }
  if (!Input.FailureDetail.isEmpty() && Input.Failure != TUpdateFailure::BadStatus) {
    // The cut at 120 characters keeps a long detail from swelling the message.
    why += QStringLiteral("（") + Input.FailureDetail.left(120) + QStringLiteral("）");
  }
  return GetUIText(QStringLiteral("update failed")) + why;
}

// Lists the skins, then the background entry. All of these carry the Skin command and differ by
// Hint: a skin's folder, "_self" for picking a background, or a full entry from the history.
TMenuModel SkinMenuModel(const QList<TSkinMenuEntry> &Skins, const QStringList &BackgroundHistory) {
  TMenuModel model;
  for (int i = 0; i < Skins.size(); ++i) {
    const TSkinMenuEntry &skin = Skins[i];
    // A skin without skin.ini (or without a name) is listed by its folder.
    QString caption = skin.Name.isEmpty() ? skin.Folder : skin.Name;
    // Only the first ten skins get a digit as shortcut key, counted from 0: the third skin, named
    // "Blue", reads "Blue(&2)". The number is filled in before the name is joined, so a percent
    // sign in a name is left alone.
    if (i < 10) {
      caption += QStringLiteral("(&%1)").arg(i);
    }
    model.append(Item(caption, TMenuCommand::Skin, skin.Icon, skin.Folder));
  }
  model.append(Separator());
  TMenuModelItem background = Item(Ui("change background"), TMenuCommand::Skin, QString(), QStringLiteral("_self"));
  QStringList history;
  // Empty entries are dropped first, so a history made up of nothing else counts as no history.
  for (const QString &entry : BackgroundHistory) {
    if (!entry.isEmpty()) {
      history.append(entry);
    }
  }
  if (!history.isEmpty()) {
    // With a history the entry becomes a submenu and gives up its own command; its first child
    // takes over the "_self" choice.
    background.Command = TMenuCommand::None;
    background.Children.append(Item(Ui("select background"), TMenuCommand::Skin, QString(), QStringLiteral("_self")));
    background.Children.append(Item(Ui("clean history"), TMenuCommand::ClearBackgroundHistory));
    background.Children.append(Separator());
    for (const QString &entry : history) {
      // Only the caption is shortened; the Hint keeps the whole entry, as the shortened form could
      // not be turned back into a path.
      background.Children.append(Item(ShortenPathForMenu(entry), TMenuCommand::Skin, QString(), entry));
    }
  }
  model.append(background);
  return model;
}
