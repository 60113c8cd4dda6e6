// The main window TQDMainFrm5: its start-up (the unit's initialisation with
// logs/init.log, FormCreate and its logged steps), the tabs (fMainTabs.cpp)
// and the services that several parts of the shell use (new tabs, the
// hidden browser, the wiring of browsers, the closed-tab list, the status
// line and its tips).
//
// Decisions that are plain values are free functions and small classes in
// the headers of the rooms that take them (the tab menu and the closed-tab
// list in fMainTabs.h, a page's new window in fMainNavigate.h); the status
// text and the unit's initialisation are here. They are tested without a
// window. The window and everything on it belong to the main thread.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "common/uPublicDefTypes.h"
#include "controls/fNormal.h"
#include "controls/qdVistaPanel.h"
#include "controls/uTray.h"
#include "platform/uVariant.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/capture/fCatchWord.h"
#include "shell/capture/uCaptureHost.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/popup/uPopupHost.h"
#include "shell/services/uQdProvider.h"
#include "shell/services/uSiteIconHost.h"
#include "shell/window/fMainMenus.h"
#include "shell/window/fMainTabs.h"
#include "shell/window/fMainTimer.h"

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QMouseEvent;
class QTimer;
class TQdHint;
class TQdWB;
class TUrlEdit;
struct TQdFrame;
class TqdMainPage;
class TqdTabSheet;
class TWeb2Speech;
class TScriptMenuItem;
class TqdGlassButton;
class QWebEngineView;
struct TAppRecord;
class Variant;
class THotKey;
enum class TCaptionZone;
class TBookStoreWatch;

// --- The status line (plain values) ---

// Text trimmed, without CR, LF and TAB.
QString CleanStatusText(const QString &Text);
// What the status line shows for Text: the status tip for an empty text,
// "hidden", a "javascript:" text or a link address ("://" after the first
// character); else the cleaned text and three blanks.
QString StatusTextShown(const QString &Text, const QString &StatusTip);

// --- The unit's initialisation ---

// The "[Environment]" block of logs/init.log (without the leading CR LF).
QString InitEnvironmentText();
// Empties logs/init.log and logs the environment block, "init gdi." (the
// image readers PNG and JPEG must exist) and "init tips." (the tip list of
// system/tips.dat; one empty line when missing), then "initialization
// over.". False when an image reader is missing: logged as "load gdiplus
// dll error:" with the reason, and the program must end.
bool InitMainUnit(QString *Error = nullptr);
// The image formats Qt reads that the program needs and that are missing.
QStringList MissingImageReaders();
const QStringList &StartTips();

// Where the window reads its clock: milliseconds, monotonic. Tests move it.
using TShellClock = std::function<qint64()>;

class TQDMainFrm5 : public TqdForm,
                    public TMainWindowHost,
                    public TPageApiHost,
                    public TCaptureHost,
                    public TPopupHost,
                    public TSiteIconHost {
  Q_OBJECT

 public:
  // The page's top and the status bar's height in the window's layout; in
  // full screen the toolbar slides out by PageTop.
  static constexpr int PageTop = 72;
  static constexpr int StatusBarHeight = 32;
  // The latest that the work put off until the home page's first paint
  // waits, counted from the window's creation.
  static constexpr int AfterFirstPaintBoundMs = 3000;

  // Runs FormCreate. Clock empty: the system's monotonic clock.
  explicit TQDMainFrm5(TShellClock Clock = TShellClock());
  ~TQDMainFrm5() override;

  // The application title (Text, " - " and the program's name; the name
  // alone for an empty Text) becomes the window's title. The caption strip
  // lies under the tab strip and the user panel here, so it shows no text.
  void SetCaption(const QString &Text) override;
  // The caption strip stays hidden; the status text takes the skin's
  // "status_text" colour, else its "word" colour.
  void ApplyTheme() override;
  QString ApplicationTitle() const { return FApplicationTitle; }

  // --- start-up ---
  void FormCreate();
  void InitWebBrowserFeatures();
  void RegisterF10HotKey();
  // Lays out the user panel, the tab strip, the skin button, the toolbar,
  // the page and the status bar: as they stand, or in full screen with the
  // rows above the page and the status bar slid out by the slide's offset.
  void AlignTopBar();

  // --- the caption strip (fMainCaption.cpp) ---
  // The zone of the window's own area at Pos (window co-ordinates); in full
  // screen the strip slides with the toolbar.
  TCaptionZone CaptionZoneAt(QPoint Pos) const;
  // A click on a zone: the tray, leaving full screen, or the close prompt
  // (as the window system's close); the drag zone moves the window (in full
  // screen after leaving it).
  void RunCaptionZone(TCaptionZone Zone, QPoint GlobalPos);
  // The zone under the mouse, drawn in its hover state.
  TCaptionZone HotCaptionZone() const { return FHotZone; }

  // --- tabs (fMainTabs.cpp) ---
  // A new tab at the end (Position -1) or after that tab; Url empty opens
  // "qd://home/". The sheet, or null when the window is closing.
  TqdTabSheet *OpenInNewTab(const QString &Url, const QString &TabUrl, const QString &Referer, const QString &UserAgent,
                            int Position);
  // A new tab at the end with no referer and the user agent of the settings.
  TqdTabSheet *OpenTab(const QString &Url) { return OpenInNewTab(Url, QString(), QString(), QString(), -1); }
  // A browser never shown on screen and kept active, with no pop-ups of its
  // own and no navigation events for the window. Without Url it stays as
  // made until LoadHiddenBrowser: a view put on show starts a renderer for
  // its empty document at once.
  TQdWB *CreateHiddenBrowser(const QString &Url);
  void LoadHiddenBrowser(TQdWB *Browser, const QString &Url);
  void WireBrowser(TQdWB *Browser) override;
  // The close event of a tab. A page object with "onClose" is asked
  // asynchronously: the tab stays until it answers (true keeps it; false, an
  // error, a page gone or 2 s of silence close it). Close is the answer for
  // now.
  void TabCloseQuery(int Index, bool &Close);
  void TabStripMouseDown(QMouseEvent *Event);
  void ShowTabMenu(QPoint GlobalPos);
  // The menu of the last ShowTabMenu (the tests click it).
  QMenu *TabMenu() const;
  void RunTabCommand(TTabCommand Command, int MenuTab);
  void TabChanged();
  void NewBlankTab();
  void PushClosedTab(const QString &Url) { FClosedTabs.Push(Url); }
  QString PopClosedTab() { return FClosedTabs.Pop(); }
  const TClosedTabs &ClosedTabs() const { return FClosedTabs; }
  // Stops the script threads whose page is Browser's (every one with null),
  // from the last, then the speech when it reads Browser.
  void StopBrowserThreads(TQdWB *Browser);
  // Closes every tab from the last without asking the pages (the exit).
  void CloseAllTabs();

  // --- status line ---
  // A change of the status text starts the idle tip count again.
  void ShowStatusText(const QString &Text) override;
  // Text about the active tab (its zoom): when another tab comes to the
  // front while the status line still shows it, the status tip returns.
  void ShowTabStatusText(const QString &Text);
  void SetStatusTip(const QString &Text) { FStatusTip = Text; }
  QString StatusTip() const { return FStatusTip; }
  QString StatusText() const;

  // --- the qd: scheme: its page provider and URL filter ---
  // A qd: page of the page roots (system/, skin/, the extensions), a
  // picture of a book's folder or the stored chapters' pictures, or a body
  // of the HTTP cache, as the window's provider serves it (TQdProvider),
  // read without the window's file-text cache; ContentType the type served.
  static bool GetSchemePageContent(const QString &Url, QString &ContentType, QByteArray &Content);
  // --- navigation events of the browsers (fMainNavigate.cpp) ---
  // Installs the navigation handlers on Browser (part of WireBrowser).
  void WireNavigation(TQdWB *Browser);
  void WBBeforeNavigate2Event(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, bool &Cancel);
  void WBdocumentCompleteEvent(TQdWB *Sender, const TQdFrame &Frame, const QString &Url);
  void WBRefreshEvent(TQdWB *Sender);
  void WBNewWindow3Event(TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated, TQdWB *&Target);
  // --- page titles, failed loads and the reader tip (fMainNavigate.cpp) ---
  // A tab's new title: on a program page the "[icon:NAME]" markers go
  // (NAME, found in the skin's toolbar, the program folder or an extension
  // folder, becomes the sheet's icon) and Title is handed back without
  // them; a web page's title stays as it is. The rest becomes the caption,
  // and the catch-word note's title while catching.
  void WBTitleChangeEvent(TqdTabSheet *Sheet, QString &Title);
  // A failed top-frame load: the engine's error page shows, the address box
  // keeps the address for a reload; 200 and 206 keep what arrived.
  void WBNavigateErrorEvent(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int StatusCode);
  // The reader tip under the reader button for a book's information page of
  // a site an extension serves: at most once an hour, never after its link.
  void ShowNavTip(const QString &Url);
  bool NavTipShowing() const;
  bool IsActiveTabBrowser(const TQdWB *Browser) const;
  // Downloads go to DownloadFolder (empty: the XDG download folder) under
  // a name that is new there; progress on the status line, the end in a
  // balloon.
  void WatchDownloads();
  void SetDownloadFolder(const QString &Folder);
  // The skin's page style for qd: and about: pages, then the style sheets
  // of the extensions' document-end entries for Url.
  QString HostCssFor(const QString &Url) const;

  // --- the address bar's state (fMainAddress.cpp) ---
  // The address text; KeepWhileEditing leaves it while the user edits it.
  void SetAddressText(const QString &Url, bool KeepWhileEditing = false);
  QString AddressText() const { return FAddressText; }
  // The reload button as "stop" while a page loads.
  void SetReloadButtonBusy(bool Busy);
  bool ReloadButtonBusy() const { return FReloadBusy; }
  // The address box's picture: the shared icon list's Index, or for -1 the
  // skin's "toolbar/" + Name + ".png"; other negative indexes change
  // nothing. AddressIconIndex is the last index given for "page".
  void SetAddressIcon(const QString &Name, int Index) override;
  int AddressIconIndex() const { return FAddressIconIndex; }
  QLabel *AddressIcon() const { return FAddressIcon; }
  // Back and forward as the active tab allows.
  void RefreshBtnStatus();
  bool BackEnabled() const { return FBackEnabled; }
  bool ForwardEnabled() const { return FForwardEnabled; }
  // The active tab's page is among the favourites.
  bool Favorite() const { return FFavorite; }
  // The toolbar row: back, forward, reload, the address box with the fav,
  // reader and nav buttons (made by FormCreate in TopPanel).
  void CreateAddressBar();
  TUrlEdit *AddressEdit() const { return FAddressEdit; }
  // The drop-down's rows of the window: the owner rows ahead of the
  // history, the matching favourites after it.
  void AddressFillRows(TUrlEdit *Sender);
  void AddressFillFavorites(TUrlEdit *Sender);
  // A row's texts; the icon file it carries (the search rows their search
  // icons, every other row the page's).
  QString AddressDrawRow(TUrlEdit *Sender, int Index, QString &Text, QString &Title);
  // The nav button's menu, shown under the button.
  QMenu *ShowNavMenu();
  // One item per favourite, by its title, sorted by address: a click opens
  // it in the active tab.
  void FillFavoritesMenu(QMenu *Menu) override;
  // The address box's choice: Code 0 for plain Enter or a history row, else
  // the owner row's code (-5 visit, -3 list chapters, -2 author search, -1
  // book search) for Text.
  void AddressSelect(const QString &Text, int Code);
  void BackBtnClick();
  void ForwardBtnClick();
  void ReloadBtnClick();
  void ReaderBtnClick();
  void FavBtnClick();
  // The nav menu's history: web URLs, newest update first, at most 31, as
  // (caption, URL).
  QList<QPair<QString, QString>> NavHistoryItems() const;
  // Opens Url in the active tab, or in a new tab when there is none.
  void OpenInActiveTab(const QString &Url);
  // The reader and search pages (in a new tab when NewTab or no tab).
  void OpenReaderPage(const QString &Url, const QString &Kind, bool NewTab);
  void OpenSearchPage(const QString &Text, const QString &Kind, bool NewTab) override;

  // The provider the window installs (over its file-text cache).
  TQdProvider *QdProvider() const { return FQdProvider.get(); }
  // What the provider serves from: the program folder, system/, data/cache/.
  static TQdProviderFolders QdProviderFolders();

  // --- parts of the window ---
  TqdMainPage *MainPage() const { return FMainPage; }
  TQdWB *UserBrowser() const { return FUserBrowser; }
  TQdWB *BackgroundBrowser() const override { return FBackgroundBrowser; }
  TQdHint *Hint() const override { return FHint; }
  TWeb2Speech *Speech() const override { return FSpeech.get(); }
  QWidget *PagePanel() const { return FPagePanel; }
  TqdPanel *StatusTextPanel() const { return FStatusTextPanel; }
  bool Closing() const override { return FClosing; }
  // The timer, the tray, the close prompt and the exit of the window.
  TMainTimer &MainTimer() { return FMainTimer; }
  // Starts the one-second timer; its first tick runs once the event loop
  // turns.
  void StartTimer();

  // --- screen capture (fMainHosts.cpp) ---
  // Opens the capture window unless one is open; its messages go to the
  // status line (on Wayland: that capture needs an X11 session).
  void StartCatchScreen();

  // --- catch word (TCatchWord, fMainHosts.cpp) ---
  // Catching on: the drag cursor, the status text, the note window shown
  // (made on the first start and kept).
  void StartCatchWord();
  // Catching off: the cursor back; a blank note closes its window (once).
  void StopCatchWord();
  bool CatchingWords() const { return FCatchWord.Catching(); }
  // One caught text into the note: the page's title and address, the text.
  void CatchWordText(const QString &Title, const QString &Url, const QString &Text);
  // A page's new title, while catching, becomes the note's title.
  void CatchWordTitleChanged(const QString &Title);
  // Alt while catching: the note saved without showing it; "save success".
  void SaveCatchWord();
  TCatchWordFrm *CatchWordFrm() const { return FCatchWord.Frm(); }
  // The browser under the mouse cursor (one of the program's own), or null.
  TQdWB *GetElementUnderMouse() override;
  QRect StatusTextRect() const override;
  // Where GetElementUnderMouse looks; empty: the widget under the cursor.
  std::function<TQdWB *()> BrowserUnderMouse;
  // The timer's step: the latest report of the browser under the cursor
  // into the note, unless it was handed over last.
  void FeedCatchWord() override;

  // --- the hosts of the pop-ups and the site icons (fMainHosts.cpp) ---
  QWidget *PopupOwner() override { return this; }
  int IconTabCount() const override;
  QString IconTabUrl(int Index) const override;
  int IconTabImage(int Index) const override;
  void SetIconTabImage(int Index, int Image) override;
  bool IconTabActive(int Index) const override;
  void IconTabsChanged() override;
  // --- menus, extension controls, full screen and tips (fMainMenus.cpp,
  // fMainExtension.cpp, fMainFullScreen.cpp) ---
  void SettingBtnClick();
  void SkinBtnClick();
  // The models of the two menus from the current settings (nothing written).
  TMenuModel BuildSettingMenu() const;
  TMenuModel BuildSkinMenu() const;
  // Shows a model in the window's pop-up menu below Control (at the mouse
  // when null); each item runs RunMenuCommand.
  QMenu *ShowMenuModel(const TMenuModel &Model, QWidget *Control);
  void RunMenuCommand(const TMenuModelItem &Item);
  // Every tab and pop-up obeys the option from its next request; then the
  // setting is written.
  void TogglePageOption(const QString &Key, bool On);
  void ChangeUserAgentMode(const QString &Mode);
  // Stored only: this engine has no emulation modes.
  void SetIEEmulation(const QString &Version);
  // Name: a skin folder under skin/, "_self" (a picture chosen by the
  // user) or a picture of the background history.
  void ChangeSkin(const QString &Name) override;
  // Stores the setting "language" ("en" English, else Chinese) and makes
  // it the interface language at once: the windows' texts, and the
  // program's pages, which load again.
  void ChangeLanguage(const QString &Setting);
  void ApplyTexts() override;
  // Saves the visible page of Browser as Ext (".jpg", ".png", ".gif",
  // ".bmp"); false, with the reason in the status line, when it fails.
  bool SavePageImage(TQdWB *Browser, const QString &FileName, const QString &Ext);
  // The page picture's save dialog (the menu item): it opens in the folder
  // of the last picture (the pictures folder at first); the type chosen in
  // it decides the format and the extension (PageImageTarget). Shown
  // window-modal; it deletes itself when closed.
  QFileDialog *ChoosePageImageFile(TQdWB *Browser);
  void CleanCache(const QString &Key);
  void ViewSource();
  // The engine's inspector of the active tab, one per tab.
  QWidget *OpenDevTools();
  void ShowInternetOptions();
  void RefreshExtesnion() override;
  void AddAppControl(const TAppRecord &App);
  // The app buttons with match patterns show on the pages they match and
  // hide elsewhere (a web or qd: address; nothing for about: and empty
  // ones); the panels take the new size when one changed.
  void ShowAppButtonsFor(const QString &Url);
  void ToolBarAppClick(QWidget *Sender);
  int AddAppMenuItem(const QString &AppName, const QString &Caption, const QString &Prop, const QString &Icon,
                     const QString &Url);
  void AppMenuItemClick(TScriptMenuItem *Sender);
  bool RunAppAction(const QString &Name, const QString &Prop, const QString &Url);
  void PageMenuItemClick(TScriptMenuItem *Sender);
  void HTMLDomEvent(TQdWB *Browser, const QString &EventName, const Variant &EventObject);
  void StatusTextLinkClick(const QString &Href);
  // The panel the extension buttons join (the toolbar's "ExtPanel").
  QWidget *ExtensionPanel();
  // The row of the status bar's app buttons.
  QWidget *StatusAppPanel();
  QWidget *StatusPanel() const { return FStatusPanel; }
  void ToggleFullScreen() override;
  bool FullScreen() const override { return FFullScreen; }
  // Mode 1 slides the toolbar out of sight, 0 back in (a main-thread timer).
  void CreateFullScreenThread(int Mode);
  bool FullScreenSliding() const;
  void AutoHideFullScreenBar() override;
  void NextStatusTip();
  // Hooks the status text's double-click and the full-screen key (F11).
  void InitShellMenus();
  // The test hook of the dialogs the menus open: the file chosen (empty:
  // cancelled). Unset: the real dialogs.
  std::function<QString(bool Save, const QString &Filter)> OnChooseFile;
  // The test hook of the quit: set, it takes every quit (menus, tray, close
  // prompt, message) instead of the exit sequence.
  std::function<void()> OnQuit;
  // The query of the menu's update check (tests name a local service);
  // empty: the service's own. The check, once one was started.
  QString UpdateQueryTemplate;
  TUpdateThreadPtr UpdateThread() const { return FUpdateThread; }
  // Whether the work put off until the home page's first paint has run.
  bool AfterFirstPaintDone() const { return FAfterFirstPaint; }
  // The update check (fMainMenus.cpp): one at a time, from the first tick
  // or the menu; one from the menu tells the status line that it runs and
  // how it ended.
  bool UpdateChecking() const;
  void StartUpdate() override;
  void StartUpdateCheck(bool FromMenu);
  // The end of a registered thread: true when it was the update check.
  bool UpdateCheckEnded(const TSScripterPtr &Thread, bool Stopped);
  // Where the full-screen bar reads the mouse (screen coordinates); unset:
  // the cursor.
  std::function<QPoint()> CursorPos;
  bool FullScreenBarHidden() const { return FBarHidden; }
  int FullScreenSlideOffset() const { return FSlideOffset; }

  // --- what the timer and the exit need of the window ---
  qint64 NowMs() const override { return FClock(); }
  QWidget *MainWindow() override { return this; }
  TCustomTrayIcon *TrayIcon() override { return FTrayIcon; }
  void SetTrayMenuCaption(const QString &Caption) override;
  void NavigateUserPage(const QString &Url) override;
  void OpenInNewTab(const QString &Url) override { OpenTab(Url); }
  int TabCount() const override;
  void QueryTabClose(int Index, std::function<void(bool Keep)> Answer) override;
  void RemoveTab(int Index) override;
  void ShowStatusTip(const QString &Tip) override;
  void StopSpeech() override;
  void ProcessSpeechEvents() override;
  void ReleaseHotKey() override;
  void ReloadSystem() override;
  void ServeEvents(int WaitMs) override;
  void CloseStores() override;
  void EndProcess(int ExitCode, bool ThreadsLive) override;

  // --- the page API's host (fMainPageHost.cpp): window.external of every
  // browser; more of it above (TabCount, Hint, Speech, FullScreen...) ---
  void WireBrowserApi(TQdWB *Browser);
  TQdWB *TabBrowser(int Index) const override;
  QString TabUrl(int Index) const override;
  int ActiveTab() const override;
  int TabOfBrowser(const TQdWB *Browser) const override;
  void ActivateTab(int Index) override;
  int OpenPageTab(const QString &Url, const QString &Referer, const QString &UserAgent,
                  const Variant &TabData) override;
  QWidget *ToolButton(const QString &Name) const override;
  void SetStatusTips(const QStringList &Tips) override;
  void BringForward() override;
  QWidget *DialogParent() override { return this; }
  bool InitSpeech() override;
  void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks) override;
  Variant RunScriptThread(const Variant &Request, const QString &Extension, TQdWB *Browser) override;
  QString PageSource(const QString &Url) override;
  QMenu *PageMenu(bool Fresh) override;
  // The page menu as it stands: null before the first.
  QMenu *PageMenu() const { return FPageMenu; }
  QAction *NewPageMenuItem(QMenu *Siblings, TQdWB *Browser, const TPageObjectRef &Func, const QString &Script) override;
  int OpenPageWindow(const TPageObjectRef &Options, TQdWB *Opener, int &Handle) override;

  // --- script threads, global-script functions and speech callbacks
  // (fMainScripts.cpp) ---
  // Installs the page callbacks of the script threads, the four functions
  // of the global script and the speech's change event (FormCreate).
  void InitScriptCallbacks();

 protected:
  void closeEvent(QCloseEvent *Event) override;
  // Coming back from minimised: shown and brought forward, out of the tray.
  void changeEvent(QEvent *Event) override;
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // The caption strip's glyphs, their hover and their clicks.
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void leaveEvent(QEvent *Event) override;

 private:
  void ApplyStatusTextColor();
  void SetHotZone(TCaptionZone Zone);
  // The strip's tool tip at Pos; false when Pos is on no glyph.
  bool CaptionToolTip(QPoint Pos, QPoint GlobalPos);
  void CreateStatusBar();
  void FinishTabClose(TqdTabSheet *Sheet);
  // Asks the sheet's page object for onClose without waiting: Done(keep)
  // once, when it answers or after CloseAnswerMs; false at once without one.
  void AskOnClose(TqdTabSheet *Sheet, std::function<void(bool Keep)> Done);
  // Watches the home tab's first paint; then the work start-up put off
  // runs (AfterFirstPaint), and "first-paint" is printed for the benchmark.
  void WatchFirstPaint(TqdTabSheet *Sheet);
  // What the first paint does not need, once: the user page and the update
  // check the first tick asked for, then the background page.
  void AfterFirstPaint();
  static void LogStep(const QString &Step);

  // --- menus, extension controls, full screen and tips ---
  QList<TQdWB *> AllPageBrowsers() const;
  void SlideStep();
  void LayoutExtensionControls();
  int FullScreenBarHeight() const;
  int FSlideOffset = 0;
  TUpdateThreadPtr FUpdateThread;
  bool FUpdateFromMenu = false;
  bool FUpdateFailed = false;
  bool FFullScreen = false;
  QRect FSavedGeometry;
  Qt::WindowStates FSavedState = Qt::WindowMaximized;
  QTimer *FSlideTimer = nullptr;
  int FSlideMode = 0;
  int FSlideStep = 0;
  int FSlideHeight = 0;
  bool FBarHidden = false;
  int FBarHideCount = 0;
  TCaptionZone FHotZone{};       // None
  TCaptionZone FPressedZone{};   // None
  QObject *FHotWatch = nullptr;  // clears the hot glyph when a child takes the mouse
  QWidget *FOwnExtPanel = nullptr;
  QWidget *FSkinCorner = nullptr;  // holds the skin button in the window's corner
  QList<QPointer<QWidget>> FDevTools;
  QString FRebuildUrl;

  TShellClock FClock;
  TMainTimer FMainTimer{*this};
  QString FStatusTip;
  TClosedTabs FClosedTabs;
  QHash<QString, QString> FFileTextCache;
  bool FClosing = false;

  QWidget *FTopPanel = nullptr;
  QWidget *FTabPanel = nullptr;
  QWidget *FUserPanel = nullptr;
  QWidget *FPagePanel = nullptr;
  TqdPanel *FStatusPanel = nullptr;
  TqdPanel *FStatusTextPanel = nullptr;
  TqdMainPage *FMainPage = nullptr;
  TQdWB *FUserBrowser = nullptr;
  TBookStoreWatch *FBookStoreWatch = nullptr;  // a child of the window
  TQdWB *FBackgroundBrowser = nullptr;
  TQdHint *FHint = nullptr;
  TTrayIcon *FTrayIcon = nullptr;
  QMenu *FTrayMenu = nullptr;
  QAction *FShowOrTrayBtn = nullptr;
  THotKey *FHotKey = nullptr;
  QPointer<QMenu> FTabMenu;
  QTimer *FTimer = nullptr;
  std::unique_ptr<TWeb2Speech> FSpeech;
  // Tabs whose page was asked onClose and has not answered yet.
  QList<QPointer<TqdTabSheet>> FClosePending;
  bool FFirstPaintWatched = false;
  bool FAfterFirstPaint = false;
  // Asked for before the first paint, done after it (AfterFirstPaint).
  QString FUserPageUrl;
  bool FUpdateAfterPaint = false;
  // Moving the window by the empty strip where the window system cannot.
  bool FStripDragging = false;
  QPoint FStripDragStart;
  QRect FStripDragGeometry;
  // Catch word: the flag, the note window, what was handed over last.
  TCatchWord FCatchWord{*this};
  // The qd: page provider and URL filter.
  std::unique_ptr<TQdProvider> FQdProvider;
  // The status line's text about one tab (ShowTabStatusText), as shown.
  QPointer<TqdTabSheet> FTabStatusSheet;
  QString FTabStatusText;
  // The address bar's state: the tab whose address the box shows, the
  // address.
  QPointer<TqdTabSheet> FAddressSheet;
  QString FAddressText;
  bool FReloadBusy = false;
  int FAddressIconIndex = -1;
  bool FBackEnabled = false;
  bool FForwardEnabled = false;
  bool FFavorite = false;
  TUrlEdit *FAddressEdit = nullptr;
  QString FDownloadFolder;
  QString FPageImageFolder;
  QWidget *FAddressPanel = nullptr;
  QLabel *FAddressIcon = nullptr;
  // The application title; the reader tip's link and its hiding.
  QString FApplicationTitle;
  bool FNavTipLinked = false;
  QPointer<QTimer> FNavTipTimer;
  // The page API's page menu.
  QPointer<QMenu> FPageMenu;
};
