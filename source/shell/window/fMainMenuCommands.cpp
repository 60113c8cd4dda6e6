// The commands of the main window's menus: building the settings and skin
// menus from the window's state, showing a model, and what each item runs
// (the page options, the user agent and IE modes, cache cleaning, the
// source and the inspector, the language, the page picture, the skin change
// and the update check).
#include "shell/window/fMainMenuCommands.h"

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
#include "shell/popup/fWindow.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fInternetOptions.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainExtension.h"
#include "shell/window/qdPageControl.h"
namespace {

// Reads one setting; the false at the end makes it a read, while the SettingValue calls further
// down that pass true store a value.
QString Config(const QString &Key, const QString &Default) {
  return SettingValue(QString(), Key, Default, false);
}

// Gives bare folder names sorted by name, not paths, so a caller has to join them to the skin root
// itself. A missing skin folder gives an empty list.
QStringList SkinFolders() {
  QDir dir(ResolveAppPath(QStringLiteral("skin/")));
  return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// Gathers the window's state into one plain input and leaves the choice and order of entries to
// SettingMenuModel. It runs anew on every click of the button, so check marks follow the settings
// stored at that moment.
TMenuModel TQDMainFrm5::BuildSettingMenu() const {
  TSettingMenuInput input;
  // Only the app callback collects anything; the extension callback is there because the
  // enumeration takes both.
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
  // Needs IEMajor from the line before: its number as text is the default, so a major version of
  // 11 gives "11" when no mode was stored.
  input.IEEnum = Config(QStringLiteral("ieenum"), QString::number(input.IEMajor));
  input.ExtensionCount = ExtensionManage().Count();
  input.AppName = AppName();
  input.VersionText = AppVersion();
  input.ProgramVersion = AppVersionNumber();
  input.Updating = UpdateChecking();
  input.UpdateFailed = FUpdateFailed;
  // A folder named "_update" in the data folder is the sign of a new version; UpdateCheckEnded
  // uses the same test, and the two must stay alike.
  input.HasNewVersion = QFileInfo(DataDir() + QStringLiteral("_update")).isDir();
  input.UpdateVersion = Config(QStringLiteral("_updateversion"), QString());
  const qint64 time = getfiletime(DataDir() + QStringLiteral("_extension.cfg"), 1, -999);
  // A zero or negative result becomes 0, so the model gets either a positive time or 0: -1 turns
  // into 0, while 1000 stays 1000.
  input.ExtensionCfgTime = time > 0 ? time : 0;
  input.Language = Config(QStringLiteral("language"), QString());
  return SettingMenuModel(input);
}

TMenuModel TQDMainFrm5::BuildSkinMenu() const {
  QList<TSkinMenuEntry> skins;
  const QString root = ResolveAppPath(QStringLiteral("skin/"));
  for (const QString &folder : SkinFolders()) {
    // The folder name identifies the skin and the "name" value read from it is the caption. The
    // icon path is joined without a separator, so root has to end in "/": folder "blue" gives root
    // + "blue/skin_16.png".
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

// Turns a model into Qt actions, calling itself for nested entries. Run is handed down unchanged,
// so a choice at any depth ends in the same handler.
void AddMenuModelItems(QMenu *Menu, const TMenuModel &Model, const std::function<void(const TMenuModelItem &)> &Run) {
  for (const TMenuModelItem &item : Model) {
    if (item.Separator) {
      Menu->addSeparator();
      continue;
    }
    QAction *action = nullptr;
    if (!item.Children.isEmpty()) {
      QMenu *sub = Menu->addMenu(item.Caption);
      // An entry with children becomes a submenu and gets no triggered connection: Run is called
      // for its leaves, not for the entry itself. Name, icon and state below are then set on the
      // submenu's own action.
      AddMenuModelItems(sub, item.Children, Run);
      action = sub->menuAction();
    } else {
      action = Menu->addAction(item.Caption);
      // The item is captured by value because the model is a temporary of the click handler and is
      // gone when the user chooses. Menu as the context object ends the connection together with
      // the menu.
      QObject::connect(action, &QAction::triggered, Menu, [Run, item] { Run(item); });
    }
    if (!item.Icon.isEmpty()) {
      // A relative icon name is looked up through the current skin, an absolute path is taken as
      // it is; when no such file exists the entry simply has no icon.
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
      // QMenu draws what follows a tab in its shortcut column. This is text only: no key is bound
      // to the action here.
      action->setText(item.Caption + QLatin1Char('\t') + item.ShortCut);
    }
  }
}

// The menu has to be filled between NewPopupMenu and ShowPopupMenu, since the latter is given only
// the control to show it at.
QMenu *TQDMainFrm5::ShowMenuModel(const TMenuModel &Model, QWidget *Control) {
  QMenu *menu = NewPopupMenu();
  // The menu's actions hold a guarded pointer, so a choice that arrives after the window is gone
  // does nothing.
  QPointer<TQDMainFrm5> self(this);
  AddMenuModelItems(menu, Model, [self](const TMenuModelItem &Item) {
    if (self) {
      self->RunMenuCommand(Item);
    }
  });
  ShowPopupMenu(Control);
  return menu;
}

// The one place where a chosen entry becomes an action. Item is the copy made when the menu was
// built, so Hint carries the key or mode and Checked the state of that time.
void TQDMainFrm5::RunMenuCommand(const TMenuModelItem &Item) {
  // May be null when there is no page or no active tab; the cases below that use it test it first.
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
        // ToolBarAppClick gets the app from the object name, so a nameless widget would not do.
        // This one dies at the end of the block, and its pointer must not be kept beyond the call.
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
      // Checked is the state before the click, as the copy does not follow Qt's own toggling of
      // the action; its negation is therefore the wanted new state.
      TogglePageOption(Item.Hint, !Item.Checked);
      break;
    case TMenuCommand::UserAgent:
      ChangeUserAgentMode(Item.Hint);
      // The new agent is set on all the browsers, but only the active page is loaded again; the
      // others keep the documents they already have.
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
      // The first "%s" takes the host. It must be filled before the version, because the next
      // statement looks for whichever "%s" is then the first.
      if (first >= 0) {
        text.replace(first, 2, QString(ServiceSiteHost));
      }
      // A remaining "%s" gives way to the version. Without one the position is the end of the text
      // and the length 0, so the version is appended: "A %s B %s" gives "A host B version", and "A
      // %s" gives "A hostversion".
      text.replace(text.indexOf(QLatin1String("%s")) >= 0 ? text.indexOf(QLatin1String("%s")) : text.size(),
                   text.indexOf(QLatin1String("%s")) >= 0 ? 2 : 0, AppVersion());
      ShowMessageBox(text, GetUIText(QStringLiteral("about")), nullptr, QString(), QString(), QStringLiteral("hide"));
    } break;
    case TMenuCommand::QueryUpdate:
      StartUpdateCheck(true);
      break;
    case TMenuCommand::ApplyUpdate:
      // The program quits only when the update reports success; otherwise it goes on running.
      // OnQuit, where set, takes the place of the timer's quit.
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

// Lists the tabs' browsers first, then those of the separate windows, leaving out empty ones.
// FUserBrowser is not among them; a caller that needs it adds it, as ChangeLanguage does.
QList<TQdWB *> TQDMainFrm5::AllPageBrowsers() const {
  QList<TQdWB *> browsers;
  // The test of FMainPage is part of the loop condition, so a window without a main page makes no
  // pass at all.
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

// Changes open pages at once and stores the choice for later. A key outside PageOptionKeys changes
// neither, which keeps arbitrary names out of the settings.
void TQDMainFrm5::TogglePageOption(const QString &Key, bool On) {
  if (!PageOptionKeys().contains(Key)) {
    return;
  }
  for (TQdWB *browser : AllPageBrowsers()) {
    // Starts from the browser's own current options and changes a single key, so its other options
    // survive.
    browser->SetDownloadOptions(ApplyPageOption(browser->DownloadOptions(), Key, On));
  }
  SettingBoolean(QString(), Key, On, true);
}

void TQDMainFrm5::ChangeUserAgentMode(const QString &Mode) {
  // Worked out once, so that all browsers get the same text. What is stored below is the mode, not
  // the agent, because the settings menu reads the mode back.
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

// Serves both the menu and the internet options dialog, which pass the same keys. The data folders
// of the key are emptied first; two of the keys also clear what the engine itself holds.
void TQDMainFrm5::CleanCache(const QString &Key) {
  for (const QString &folder : CacheFoldersOf(Key)) {
    deletecache(DataDir() + folder, -1, QStringLiteral("*.*"));
  }
  if (Key == QLatin1String("clean ie cache")) {
    ProgramProfile()->clearHttpCache();
  } else if (Key == QLatin1String("clean ie history")) {
    // History is kept twice, in the program's address list and in the engine's visited links.
    // Clearing just one would leave traces of the visits in the other.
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
  // "view-source:" is a scheme of the engine, which fetches and shows the source itself. The index
  // of the current sheet is passed so that the new tab is placed relative to it.
  OpenInNewTab(QStringLiteral("view-source:") + sheet->Browser()->LocationURL(), QString(), QString(), QString(),
               index);
}

// Keeps one tools window per inspected browser: a second call brings the open one forward. Returns
// null when there is no active browser.
QWidget *TQDMainFrm5::OpenDevTools() {
  TQdWB *active = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (!active) {
    return nullptr;
  }
  for (const QPointer<QWidget> &tools : FDevTools) {
    // FDevTools holds guarded pointers, so windows closed since then read as null and are skipped.
    // The property is compared as an address only, not used as an object.
    if (tools && tools->property("inspected").value<QObject *>() == active) {
      tools->show();
      tools->raise();
      return tools;
    }
  }
  auto *window = new TqdForm(nullptr);
  // Closing destroys the window, which clears its guarded pointer in FDevTools and sets off the
  // detaching connected below. A window merely hidden would keep the page under inspection.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetCaption(GetUIText(QStringLiteral("developer tools")));
  window->setProperty("inspected", QVariant::fromValue<QObject *>(active));
  auto *layout = new QVBoxLayout(window);
  layout->setContentsMargins(6, 28, 6, 6);
  auto *view = new QWebEngineView(window);
  // The view owns the page, so the tools page goes when the window does.
  auto *page = new QWebEnginePage(ProgramProfile(), view);
  view->setPage(page);
  active->page()->setDevToolsPage(page);
  layout->addWidget(view);
  window->resize(900, 600);
  window->ApplyTheme();
  QPointer<TQdWB> inspected(active);
  // The two connections cover both orders of ending. When the browser goes first, its tools window
  // closes; when the window goes first, the inspected page is detached, with guards for a browser
  // that no longer exists.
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
    // The dialog cleans nothing itself: it hands the chosen key back to CleanCache.
    dialog = TqdForm::Create<TInternetOptionsFrm>(this, [this](const QString &Key) { CleanCache(Key); });
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

void TQDMainFrm5::ChangeLanguage(const QString &Setting) {
  // Stored first, because InterfaceLanguage takes no argument and has to find the new choice in
  // the settings.
  SettingValue(QString(), QStringLiteral("language"), Setting, true);
  ApplyInterfaceLanguage(InterfaceLanguage());
  // This window is a TqdForm too, so its own ApplyTexts override runs in this loop and renews the
  // tray menu.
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
    // Only the program's own pages are reloaded; web pages do not depend on the interface language
    // and would lose their state.
    if (browser->LocationURL().startsWith(QLatin1String("qd:"), Qt::CaseInsensitive)) {
      browser->Refresh();
    }
  }
  // Looked up after the switch, so the message already appears in the new language.
  ShowStatusText(GetUIText(QStringLiteral("language changed")));
}

void TQDMainFrm5::ApplyTexts() {
  TqdForm::ApplyTexts();
  // The caption names what a click would do: "hide" while the window is visible, "show" otherwise.
  // The "&" makes the letter after it the mnemonic.
  SetTrayMenuCaption(GetUIText(isVisible() ? QStringLiteral("hide") : QStringLiteral("show")) + QStringLiteral("(&W)"));
  // The quit entry is found by position, as the second action; whoever reorders the tray menu must
  // change this index. The size test guards at(1).
  if (FTrayMenu && FTrayMenu->actions().size() > 1) {
    FTrayMenu->actions().at(1)->setText(GetUIText(QStringLiteral("quit")) + QStringLiteral("(&C)"));
  }
  RefreshBtnStatus();
}

// Does not wait for the user: the dialog is returned while still open, and the picture is saved
// from its accepted signal. The start folder is the last one used, else the pictures folder, else
// the home folder.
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
  // The tab can be closed while the dialog is open; the guarded pointer then turns null and
  // nothing is saved.
  QPointer<TQdWB> browser = Browser;
  connect(dialog, &QFileDialog::accepted, this, [this, dialog, browser] {
    const QString name = dialog->selectedFiles().value(0);
    if (name.isEmpty() || !browser) {
      return;
    }
    FPageImageFolder = QFileInfo(name).absolutePath();
    // The file name and the chosen filter together decide the final name and type, so the filter
    // has to be read before the dialog is gone.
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
  // Grabs the widget as it is laid out now, so the picture holds the visible part of the page, not
  // what lies beyond the scroll position.
  const QImage image = Browser->grab().toImage();
  QString error;
  // Ext is compared exactly, with its dot and in lower case: ".png" gives PNG, while ".jpg" and
  // whatever else is not listed give JPEG.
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

// Name is one of three things: "_self" to pick a new background picture, a picture from the
// history, or the name of a skin. The first two keep the current skin and change only the
// background.
void TQDMainFrm5::ChangeSkin(const QString &Name) {
  QString skin = Name;
  if (Name == QLatin1String("_self")) {
    skin = QdTheme().SkinName();
    const QString picture = OnChooseFile ? OnChooseFile(false, QString())
                                         : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                        GetUIText(QStringLiteral("PicFile")) +
                                                                            QStringLiteral("(*.jpg *.jpeg *.png)"));
    // A cancelled choice ends here, before a setting or the history is touched.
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
    // The folder is checked before the background setting is changed, so an unknown skin name has
    // no effect.
    if (SkinFolderOf(Name).isEmpty()) {
      return;
    }
    SettingValue(QString(), QStringLiteral("background"), QString(), true);
  }
  // The background is stored before this call, which is given only the skin's name. On failure the
  // windows are not redrawn and the stored "SKIN" stays as it was.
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
  // The window's layout is done in resizeEvent, which Qt would not call while the size is
  // unchanged. An event with equal old and new size runs it again for the new skin's measures.
  QResizeEvent relayout(size(), size());
  resizeEvent(&relayout);
  update();
}

// --- the update check ---

bool TQDMainFrm5::UpdateChecking() const {
  // A finished thread stays in FUpdateThread so that its outcome can be read; having a thread is
  // thus not enough, it must also not have ended.
  return FUpdateThread && !FUpdateThread->Ended();
}

void TQDMainFrm5::StartUpdate() {
  // The first tick's check waits for the home page's first paint.
  if (!FAfterFirstPaint) {
    // Only notes the wish; the check itself is left for the time after the first paint.
    FUpdateAfterPaint = true;
    return;
  }
  StartUpdateCheck(false);
}

void TQDMainFrm5::StartUpdateCheck(bool FromMenu) {
  // One check at a time, whoever asks: the first tick or the menu.
  if (UpdateChecking()) {
    return;
  }
  // A check from the menu passes -1 in place of the window's handle, which only the automatic
  // check hands over.
  FUpdateThread = TUpdateManage::StartUpdate(FromMenu ? -1 : static_cast<qint64>(winId()));
  if (!UpdateQueryTemplate.isEmpty()) {
    FUpdateThread->QueryTemplate = UpdateQueryTemplate;
  }
  // Set before Start, as is the query template, because UpdateCheckEnded reads it to decide
  // whether the result is shown.
  FUpdateFromMenu = FromMenu;
  if (FromMenu) {
    ShowStatusText(GetUIText(QStringLiteral("update checking")));
  }
  FUpdateThread->Start();
}

// Returns false for a thread that is not the update check, so the caller can tell whether the
// ended thread was dealt with here.
bool TQDMainFrm5::UpdateCheckEnded(const TSScripterPtr &Thread, bool Stopped) {
  if (!FUpdateThread || Thread.get() != FUpdateThread.get()) {
    return false;
  }
  const TUpdateOutcome outcome = FUpdateThread->Outcome();
  // Set anew by every ended check, so a later success clears an earlier failure; the settings menu
  // reads it when it is next built.
  FUpdateFailed = outcome == TUpdateOutcome::Failed || outcome == TUpdateOutcome::Refused;
  // An automatic check ends without a message; only one the user asked for reports its result on
  // the status line.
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
