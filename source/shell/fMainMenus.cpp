// The settings and skin menus of the main window, the page options, the user
// agent and IE modes, cache cleaning, the page picture and the skin change.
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
  static const QStringList keys{QStringLiteral("dont_show_image"),  QStringLiteral("dont_show_music"),
                                QStringLiteral("dont_show_script"), QStringLiteral("dont_show_activex"),
                                QStringLiteral("dont_show_video"),  QStringLiteral("dont_show_java"),
                                QStringLiteral("dont_show_frame")};
  return keys;
}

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
    forbid = DontExecuteActiveX | DontDownloadActiveX;
  } else if (Key == QLatin1String("dont_show_script")) {
    forbid = DontExecuteScripts | DontDownloadBehaviors;
  }
  if (On) {
    return (Options & ~allow) | forbid;
  }
  return (Options | allow) & ~forbid;
}

TDownloadOptions PageOptionsOf(const QMap<QString, bool> &Values) {
  TDownloadOptions options = DefaultDownloadOptions;
  for (auto it = Values.begin(); it != Values.end(); ++it) {
    options = ApplyPageOption(options, it.key(), it.value());
  }
  return options;
}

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

struct TPageImageType {
  const char *Filter;
  const char *Ext;
  const char *OtherExt;  // a second extension of the type, or ""
};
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

TPageImageTarget PageImageTarget(const QString &FileName, const QString &NameFilter) {
  const auto endsWith = [&FileName](const char *Ext) {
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
  return Path.left(5) + QStringLiteral("...") + Path.right(23);
}

namespace {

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

TMenuModelItem Disabled(const QString &Caption) {
  TMenuModelItem item = Item(Caption, TMenuCommand::None);
  item.Enabled = false;
  return item;
}

QString Ui(const char *Key) {
  return GetUIText(QString::fromLatin1(Key));
}

}  // namespace

TMenuModel SettingMenuModel(const TSettingMenuInput &Input) {
  TMenuModel model;
  for (const TAppRecord &app : Input.SettingApps) {
    TMenuModelItem item = Item(app.Caption, TMenuCommand::App, app.Icon16, AppControlName(app.Name));
    item.Name = AppControlName(app.Name);
    model.append(item);
  }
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
    TMenuModelItem option = Item(GetUIText(QString(key).replace(QLatin1Char('_'), QLatin1Char(' '))),
                                 TMenuCommand::PageOption, QString(), key);
    option.Checkable = true;
    option.Checked = Input.PageOptions.value(key, false);
    view.Children.append(option);
  }
  model.append(view);

  TMenuModelItem ua = Item(Ui("switch ua"), TMenuCommand::None, QStringLiteral("toolbar/catchscreen.png"));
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
  if (Input.IEMajor > 5) {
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
  const char *const cacheKeys[] = {"clean history cache", "clean net cache", "clean soft cache", "clean ie cache",
                                   "clean ie history"};
  for (int i = 0; i < 5; ++i) {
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
    one.Checked = en == english;
    language.Children.append(one);
  }
  model.append(language);
  model.append(Separator());
  model.append(Item(Ui("about") + Input.AppName + QStringLiteral("(&A)"), TMenuCommand::About));

  TMenuModelItem update =
      Item(Ui("update") + QStringLiteral("(") + Input.VersionText + QStringLiteral(")(&U)"), TMenuCommand::None);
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
  int latest = QString(Input.UpdateVersion).remove(QLatin1Char('.')).toInt(&isNumber);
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
  update.Children.append(Disabled(Ui("system updated") + QStringLiteral(":") + date));
  model.append(update);
  model.append(Item(Ui("quit") + QStringLiteral("(&Q)"), TMenuCommand::Quit));
  return model;
}

QString UpdateEndText(const TUpdateEndInput &Input) {
  if (Input.Stopped || Input.Outcome == TUpdateOutcome::Pending) {
    return GetUIText(QStringLiteral("update stopped"));
  }
  if (Input.Outcome == TUpdateOutcome::Updated || Input.Outcome == TUpdateOutcome::NotModified) {
    bool isNumber = false;
    const int latest = QString(Input.UpdateVersion).remove(QLatin1Char('.')).toInt(&isNumber);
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
      why = GetUIText(QStringLiteral("update bad status")) + Input.FailureDetail;
      break;
    case TUpdateFailure::NotAScript:
      why = GetUIText(QStringLiteral("update not a script"));
      break;
    case TUpdateFailure::NotSaved:
      why = GetUIText(QStringLiteral("update not saved"));
      break;
    case TUpdateFailure::Unreachable:
    case TUpdateFailure::None:
      why = GetUIText(QStringLiteral("update unreachable"));
      break;
  }
  if (!Input.FailureDetail.isEmpty() && Input.Failure != TUpdateFailure::BadStatus) {
    why += QStringLiteral("（") + Input.FailureDetail.left(120) + QStringLiteral("）");
  }
  return GetUIText(QStringLiteral("update failed")) + why;
}

TMenuModel SkinMenuModel(const QList<TSkinMenuEntry> &Skins, const QStringList &BackgroundHistory) {
  TMenuModel model;
  for (int i = 0; i < Skins.size(); ++i) {
    const TSkinMenuEntry &skin = Skins[i];
    // A skin without skin.ini (or without a name) is listed by its folder.
    QString caption = skin.Name.isEmpty() ? skin.Folder : skin.Name;
    if (i < 10) {
      caption += QStringLiteral("(&%1)").arg(i);
    }
    model.append(Item(caption, TMenuCommand::Skin, skin.Icon, skin.Folder));
  }
  model.append(Separator());
  TMenuModelItem background = Item(Ui("change background"), TMenuCommand::Skin, QString(), QStringLiteral("_self"));
  QStringList history;
  for (const QString &entry : BackgroundHistory) {
    if (!entry.isEmpty()) {
      history.append(entry);
    }
  }
  if (!history.isEmpty()) {
    background.Command = TMenuCommand::None;
    background.Children.append(Item(Ui("select background"), TMenuCommand::Skin, QString(), QStringLiteral("_self")));
    background.Children.append(Item(Ui("clean history"), TMenuCommand::ClearBackgroundHistory));
    background.Children.append(Separator());
    for (const QString &entry : history) {
      background.Children.append(Item(ShortenPathForMenu(entry), TMenuCommand::Skin, QString(), entry));
    }
  }
  model.append(background);
  return model;
}

// --- the window ---

namespace {

QString Config(const QString &Key, const QString &Default) {
  return SettingValue(QString(), Key, Default, false);
}

QStringList SkinFolders() {
  QDir dir(ResolveAppPath(QStringLiteral("skin/")));
  return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TMenuModel TQDMainFrm5::BuildSettingMenu() const {
  TSettingMenuInput input;
  ExtensionManage().EnumApps([](const TqdExtension &, bool &) {},
                             [&](int, int, const TAppRecord &App, bool &) {
                               if (App.AppType.compare(QLatin1String("settingmenu"), Qt::CaseInsensitive) == 0) {
                                 input.SettingApps.append(App);
                               }
                             });
  for (const QString &key : PageOptionKeys()) {
    input.PageOptions.insert(key, SettingBoolean(QString(), key, false, false));
  }
  input.UserAgent = Config(QStringLiteral("useragent"), QString());
  input.IEMajor = GetIEMajorVersion();
  input.IEEnum = Config(QStringLiteral("ieenum"), QString::number(input.IEMajor));
  input.ExtensionCount = ExtensionManage().Count();
  input.AppName = AppName();
  input.VersionText = AppVersion();
  input.ProgramVersion = AppVersionNumber();
  input.Updating = UpdateChecking();
  input.UpdateFailed = FUpdateFailed;
  input.HasNewVersion = QFileInfo(DataDir() + QStringLiteral("_update")).isDir();
  input.UpdateVersion = Config(QStringLiteral("_updateversion"), QString());
  const qint64 time = getfiletime(DataDir() + QStringLiteral("_extension.cfg"), 1, -999);
  input.ExtensionCfgTime = time > 0 ? time : 0;
  input.Language = Config(QStringLiteral("language"), QString());
  return SettingMenuModel(input);
}

TMenuModel TQDMainFrm5::BuildSkinMenu() const {
  QList<TSkinMenuEntry> skins;
  const QString root = ResolveAppPath(QStringLiteral("skin/"));
  for (const QString &folder : SkinFolders()) {
    skins.append({folder, TqdTheme::ReadSkinValue(folder, QStringLiteral("name")),
                  root + folder + QStringLiteral("/skin_16.png")});
  }
  return SkinMenuModel(skins, GetBackgroundHistory());
}

void TQDMainFrm5::SettingBtnClick() {
  ShowMenuModel(BuildSettingMenu(), FindToolButton(QStringLiteral("setting")));
}

void TQDMainFrm5::SkinBtnClick() {
  ShowMenuModel(BuildSkinMenu(), FindToolButton(QStringLiteral("skin")));
}

void AddMenuModelItems(QMenu *Menu, const TMenuModel &Model, const std::function<void(const TMenuModelItem &)> &Run) {
  for (const TMenuModelItem &item : Model) {
    if (item.Separator) {
      Menu->addSeparator();
      continue;
    }
    QAction *action = nullptr;
    if (!item.Children.isEmpty()) {
      QMenu *sub = Menu->addMenu(item.Caption);
      AddMenuModelItems(sub, item.Children, Run);
      action = sub->menuAction();
    } else {
      action = Menu->addAction(item.Caption);
      QObject::connect(action, &QAction::triggered, Menu, [Run, item] { Run(item); });
    }
    if (!item.Icon.isEmpty()) {
      const QString file = QFileInfo(item.Icon).isAbsolute() ? item.Icon : QdTheme().ResolvePath(item.Icon);
      if (QFileInfo(file).isFile()) {
        action->setIcon(QIcon(file));
      }
    }
    action->setObjectName(item.Name.isEmpty() ? item.Hint : item.Name);
    action->setToolTip(item.Hint);
    action->setStatusTip(item.Hint);
    action->setData(item.Hint);
    action->setCheckable(item.Checkable);
    action->setChecked(item.Checked);
    action->setEnabled(item.Enabled);
    if (!item.ShortCut.isEmpty()) {
      action->setText(item.Caption + QLatin1Char('\t') + item.ShortCut);
    }
  }
}

QMenu *TQDMainFrm5::ShowMenuModel(const TMenuModel &Model, QWidget *Control) {
  QMenu *menu = NewPopupMenu();
  QPointer<TQDMainFrm5> self(this);
  AddMenuModelItems(menu, Model, [self](const TMenuModelItem &Item) {
    if (self) {
      self->RunMenuCommand(Item);
    }
  });
  ShowPopupMenu(Control);
  return menu;
}

void TQDMainFrm5::RunMenuCommand(const TMenuModelItem &Item) {
  TQdWB *active = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  switch (Item.Command) {
    case TMenuCommand::None:
      break;
    case TMenuCommand::App: {
      QWidget *button = FindToolButton(Item.Name);
      if (button && button->isVisible()) {
        ToolBarAppClick(button);
      } else {
        // An entry of the settings menu only: a stand-in of its name.
        QWidget stand;
        stand.setObjectName(Item.Name);
        ToolBarAppClick(&stand);
      }
      break;
    }
    case TMenuCommand::CatchWord:
      StartCatchWord();
      break;
    case TMenuCommand::CatchScreen:
      StartCatchScreen();
      break;
    case TMenuCommand::PageImage:
      if (active) {
        ChoosePageImageFile(active);
      }
      break;
    case TMenuCommand::FullScreen:
      ToggleFullScreen();
      break;
    case TMenuCommand::ViewSource:
      ViewSource();
      break;
    case TMenuCommand::DevTools:
      OpenDevTools();
      break;
    case TMenuCommand::PageOption:
      TogglePageOption(Item.Hint, !Item.Checked);
      break;
    case TMenuCommand::UserAgent:
      ChangeUserAgentMode(Item.Hint);
      if (active) {
        active->Refresh();
      }
      break;
    case TMenuCommand::IEMode:
      SetIEEmulation(Item.Hint);
      if (active) {
        active->Refresh();
      }
      break;
    case TMenuCommand::ManageExtension:
      OpenTab(QStringLiteral("qd://ext/"));
      break;
    case TMenuCommand::ReloadExtension:
      PostMainWindowMessage(WM_RELOADSYSTEM);
      break;
    case TMenuCommand::CleanCache:
      CleanCache(Item.Hint);
      break;
    case TMenuCommand::InternetOption:
      ShowInternetOptions();
      break;
    case TMenuCommand::About: {
      QString text = GetUIText(QStringLiteral("about quenda"));
      const qsizetype first = text.indexOf(QLatin1String("%s"));
      if (first >= 0) {
        text.replace(first, 2, QString(ServiceSiteHost));
      }
      text.replace(text.indexOf(QLatin1String("%s")) >= 0 ? text.indexOf(QLatin1String("%s")) : text.size(),
                   text.indexOf(QLatin1String("%s")) >= 0 ? 2 : 0, AppVersion());
      ShowMessageBox(text, GetUIText(QStringLiteral("about")), nullptr, QString(), QString(), QStringLiteral("hide"));
    } break;
    case TMenuCommand::QueryUpdate:
      StartUpdateCheck(true);
      break;
    case TMenuCommand::ApplyUpdate:
      if (TUpdateManage::ApplyUpdate(true)) {
        OnQuit ? OnQuit() : FMainTimer.QuitApplication();
      }
      break;
    case TMenuCommand::Quit:
      OnQuit ? OnQuit() : FMainTimer.QuitApplication();
      break;
    case TMenuCommand::Skin:
      ChangeSkin(Item.Hint);
      break;
    case TMenuCommand::ClearBackgroundHistory:
      ClearBackgroundHistory();
      break;
    case TMenuCommand::Language:
      ChangeLanguage(Item.Hint);
      break;
  }
}

QList<TQdWB *> TQDMainFrm5::AllPageBrowsers() const {
  QList<TQdWB *> browsers;
  for (int i = 0; FMainPage && i < FMainPage->Count(); ++i) {
    if (TQdWB *browser = FMainPage->GetBrowser(i)) {
      browsers.append(browser);
    }
  }
  for (TWindowFrm *window : TWindowFrm::Windows()) {
    if (window->Browser() != nullptr) {
      browsers.append(window->Browser());
    }
  }
  return browsers;
}

void TQDMainFrm5::TogglePageOption(const QString &Key, bool On) {
  if (!PageOptionKeys().contains(Key)) {
    return;
  }
  for (TQdWB *browser : AllPageBrowsers()) {
    browser->SetDownloadOptions(ApplyPageOption(browser->DownloadOptions(), Key, On));
  }
  SettingBoolean(QString(), Key, On, true);
}

void TQDMainFrm5::ChangeUserAgentMode(const QString &Mode) {
  const QString agent = GetUserAgentByMode(Mode, ProgramProfile()->httpUserAgent());
  for (TQdWB *browser : AllPageBrowsers()) {
    browser->SetUserAgent(agent);
  }
  SettingValue(QString(), QStringLiteral("useragent"), Mode, true);
}

void TQDMainFrm5::SetIEEmulation(const QString &Version) {
  // The engine has no emulation modes: the choice is kept, nothing else.
  SettingValue(QString(), QStringLiteral("ieenum"), Version, true);
}

void TQDMainFrm5::CleanCache(const QString &Key) {
  for (const QString &folder : CacheFoldersOf(Key)) {
    deletecache(DataDir() + folder, -1, QStringLiteral("*.*"));
  }
  if (Key == QLatin1String("clean ie cache")) {
    ProgramProfile()->clearHttpCache();
  } else if (Key == QLatin1String("clean ie history")) {
    UrlHistory().Clear();
    ProgramProfile()->clearAllVisitedLinks();
  }
}

void TQDMainFrm5::ViewSource() {
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  if (!sheet || !sheet->Browser()) {
    return;
  }
  const int index = FMainPage->IndexOfSheet(sheet);
  OpenInNewTab(QStringLiteral("view-source:") + sheet->Browser()->LocationURL(), QString(), QString(), QString(),
               index);
}

QWidget *TQDMainFrm5::OpenDevTools() {
  TQdWB *active = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (!active) {
    return nullptr;
  }
  for (const QPointer<QWidget> &tools : FDevTools) {
    if (tools && tools->property("inspected").value<QObject *>() == active) {
      tools->show();
      tools->raise();
      return tools;
    }
  }
  auto *window = new TqdForm(nullptr);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetCaption(GetUIText(QStringLiteral("developer tools")));
  window->setProperty("inspected", QVariant::fromValue<QObject *>(active));
  auto *layout = new QVBoxLayout(window);
  layout->setContentsMargins(6, 28, 6, 6);
  auto *view = new QWebEngineView(window);
  auto *page = new QWebEnginePage(ProgramProfile(), view);
  view->setPage(page);
  active->page()->setDevToolsPage(page);
  layout->addWidget(view);
  window->resize(900, 600);
  window->ApplyTheme();
  QPointer<TQdWB> inspected(active);
  QObject::connect(active, &QObject::destroyed, window, &QWidget::close);
  QObject::connect(window, &QObject::destroyed, this, [inspected] {
    if (inspected && inspected->page()) {
      inspected->page()->setDevToolsPage(nullptr);
    }
  });
  FDevTools.append(window);
  window->show();
  return window;
}

void TQDMainFrm5::ShowInternetOptions() {
  // One dialog: a second open brings the first forward.
  TInternetOptionsFrm *dialog = findChild<TInternetOptionsFrm *>(QStringLiteral("internetoption"));
  if (!dialog) {
    dialog = TqdForm::Create<TInternetOptionsFrm>(this, [this](const QString &Key) { CleanCache(Key); });
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void TQDMainFrm5::ChangeLanguage(const QString &Setting) {
  SettingValue(QString(), QStringLiteral("language"), Setting, true);
  ApplyInterfaceLanguage(InterfaceLanguage());
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (auto *form = qobject_cast<TqdForm *>(widget)) {
      form->ApplyTexts();
    }
  }
  // The program's pages read their texts as they load.
  QList<TQdWB *> browsers = AllPageBrowsers();
  if (FUserBrowser) {
    browsers.append(FUserBrowser);
  }
  for (TQdWB *browser : browsers) {
    if (browser->LocationURL().startsWith(QLatin1String("qd:"), Qt::CaseInsensitive)) {
      browser->Refresh();
    }
  }
  ShowStatusText(GetUIText(QStringLiteral("language changed")));
}

void TQDMainFrm5::ApplyTexts() {
  TqdForm::ApplyTexts();
  SetTrayMenuCaption(GetUIText(isVisible() ? QStringLiteral("hide") : QStringLiteral("show")) + QStringLiteral("(&W)"));
  if (FTrayMenu && FTrayMenu->actions().size() > 1) {
    FTrayMenu->actions().at(1)->setText(GetUIText(QStringLiteral("quit")) + QStringLiteral("(&C)"));
  }
  RefreshBtnStatus();
}

QFileDialog *TQDMainFrm5::ChoosePageImageFile(TQdWB *Browser) {
  QString folder = FPageImageFolder;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
      folder = QDir::homePath();
    }
  }
  auto *dialog = new QFileDialog(this, GetUIText(QStringLiteral("get page image")), folder,
                                 PageImageNameFilters().join(QStringLiteral(";;")));
  dialog->setObjectName(QStringLiteral("pageImageDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TQdWB> browser = Browser;
  connect(dialog, &QFileDialog::accepted, this, [this, dialog, browser] {
    const QString name = dialog->selectedFiles().value(0);
    if (name.isEmpty() || !browser) {
      return;
    }
    FPageImageFolder = QFileInfo(name).absolutePath();
    const TPageImageTarget target = PageImageTarget(name, dialog->selectedNameFilter());
    SavePageImage(browser, target.FileName, target.Ext);
  });
  dialog->open();
  return dialog;
}

bool TQDMainFrm5::SavePageImage(TQdWB *Browser, const QString &FileName, const QString &Ext) {
  if (!Browser || !Browser->HasDocument()) {
    return false;
  }
  const QImage image = Browser->grab().toImage();
  QString error;
  const char *format = Ext == QLatin1String(".png")   ? "PNG"
                       : Ext == QLatin1String(".gif") ? "GIF"
                       : Ext == QLatin1String(".bmp") ? "BMP"
                                                      : "JPEG";
  if (!SavePictureFile(image, FileName, format, 60, &error)) {
    // The system's reason in the interface language where the table has it.
    ShowStatusText(GetUIText(QStringLiteral("get page image")) + QStringLiteral(": ") + GetUIText(error));
    return false;
  }
  return true;
}

void TQDMainFrm5::ChangeSkin(const QString &Name) {
  QString skin = Name;
  if (Name == QLatin1String("_self")) {
    skin = QdTheme().SkinName();
    const QString picture = OnChooseFile ? OnChooseFile(false, QString())
                                         : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                        GetUIText(QStringLiteral("PicFile")) +
                                                                            QStringLiteral("(*.jpg *.jpeg *.png)"));
    if (picture.isEmpty()) {
      return;
    }
    SettingValue(QString(), QStringLiteral("background"), picture, true);
    AddBackgroundHistory(picture);
  } else if (!IsPlainSkinName(Name)) {
    // A picture of the history (the user chose it once): the background
    // only. Anything else is no skin.
    if (!GetBackgroundHistory().contains(Name, Qt::CaseInsensitive) || !QFileInfo(Name).isFile()) {
      return;
    }
    SettingValue(QString(), QStringLiteral("background"), Name, true);
    AddBackgroundHistory(Name);
    skin = QdTheme().SkinName();
  } else {
    if (SkinFolderOf(Name).isEmpty()) {
      return;
    }
    SettingValue(QString(), QStringLiteral("background"), QString(), true);
  }
  if (!QdTheme().LoadSkin(skin)) {
    return;
  }
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    if (auto *form = qobject_cast<TqdForm *>(widget)) {
      form->ApplyTheme();
    }
  }
  // Open documents take their host style sheet anew: program pages the new
  // skin's.
  for (int i = 0; FMainPage && i < FMainPage->Count(); ++i) {
    TqdTabSheet *sheet = FMainPage->GetSheet(i);
    TQdWB *browser = sheet ? sheet->Browser() : nullptr;
    if (browser) {
      browser->SetHostCSS(HostCssFor(browser->LocationURL()));
    }
  }
  SettingValue(QString(), QStringLiteral("SKIN"), skin, true);
  QResizeEvent relayout(size(), size());
  resizeEvent(&relayout);
  update();
}

// --- the update check ---

bool TQDMainFrm5::UpdateChecking() const {
  return FUpdateThread && !FUpdateThread->Ended();
}

void TQDMainFrm5::StartUpdate() {
  StartUpdateCheck(false);
}

void TQDMainFrm5::StartUpdateCheck(bool FromMenu) {
  // One check at a time, whoever asks: the first tick or the menu.
  if (UpdateChecking()) {
    return;
  }
  FUpdateThread = TUpdateManage::StartUpdate(FromMenu ? -1 : static_cast<qint64>(winId()));
  if (!UpdateQueryTemplate.isEmpty()) {
    FUpdateThread->QueryTemplate = UpdateQueryTemplate;
  }
  FUpdateFromMenu = FromMenu;
  if (FromMenu) {
    ShowStatusText(GetUIText(QStringLiteral("update checking")));
  }
  FUpdateThread->Start();
}

bool TQDMainFrm5::UpdateCheckEnded(const TSScripterPtr &Thread, bool Stopped) {
  if (!FUpdateThread || Thread.get() != FUpdateThread.get()) {
    return false;
  }
  const TUpdateOutcome outcome = FUpdateThread->Outcome();
  FUpdateFailed = outcome == TUpdateOutcome::Failed || outcome == TUpdateOutcome::Refused;
  if (FUpdateFromMenu) {
    TUpdateEndInput input;
    input.Stopped = Stopped;
    input.Outcome = outcome;
    input.Failure = FUpdateThread->Failure();
    input.FailureDetail = FUpdateThread->FailureDetail();
    input.HasNewVersion = QFileInfo(DataDir() + QStringLiteral("_update")).isDir();
    input.UpdateVersion = Config(QStringLiteral("_updateversion"), QString());
    input.ProgramVersion = AppVersionNumber();
    ShowStatusText(UpdateEndText(input));
  }
  return true;
}
