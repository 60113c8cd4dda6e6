// The main window TQDMainFrm5: its start-up (the unit's initialisation with
// logs/init.log, FormCreate and its logged steps), the tabs (fMainTabs.cpp)
// and the services that several parts of the shell use (new tabs, the
// hidden browser, the wiring of browsers, the closed-tab list, the status
// line and its tips).
//
// Decisions that are plain values (the tab menu, the closed-tab list, the
// status text) are free functions and small classes here, tested without a
// window. The window and everything on it belong to the main thread.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "controls/fNormal.h"
#include "controls/qdVistaPanel.h"
#include "controls/uTray.h"
#include "shell/fMainTimer.h"
#include "platform/uVariant.h"
#include "common/uPublicDefTypes.h"

class QAction;
class QMenu;
class QMouseEvent;
class QTimer;
class TQdHint;
class TQdWB;
class TqdMainPage;
class TqdTabSheet;
class TWeb2Speech;
class THotKey;

// --- The tab menu (plain values) ---

// Captions of more than 18 characters: the first 15 and "...".
QString ShortTabCaption(const QString &Caption);

enum class TTabCommand {
  NewTab,
  ListChapters,
  ReloadTab,
  CopyTab,
  UnpinTab,
  PinTab,
  CloseTab,
  CloseRight,
  CloseLeft,
  ReOpenTab
};

// One item of the tab menu: a command, a separator, or a tab. Tab items
// carry their tab's index and nothing else, so no index can be mistaken
// for a command.
struct TTabMenuItem {
  enum TKind { mkCommand, mkSeparator, mkTab } Kind = mkSeparator;
  TTabCommand Command = TTabCommand::NewTab;  // Command items
  int TabIndex = -1;                          // Tab items
  QString Caption;                            // the UI text's key for commands, the shortened caption for tabs
  QString ShortCut;
  bool Checked = false;  // only the active tab's item
};

struct TTabMenuInput {
  int MenuTab = -1;  // the tab under the mouse; -1 none
  QString MenuTabUrl;
  bool MenuTabPinned = false;
  bool HasClosedTabs = false;
  QStringList Captions;  // every tab's caption, in order
  int ActiveTab = -1;
};
QList<TTabMenuItem> TabMenuItems(const TTabMenuInput &Input);

// --- The closed-tab list (plain values) ---

// URLs under a growing counter; the same URL (ignoring case) is kept once,
// under its latest push. Pop gives the most recent and removes it.
class TClosedTabs {
 public:
  void Push(const QString &Url);
  QString Pop();
  int Count() const { return static_cast<int>(FItems.size()); }
  int Counter() const { return FCounter; }

 private:
  std::map<int, QString> FItems;
  int FCounter = 0;
};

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

class TQDMainFrm5 : public TqdForm, public TMainWindowHost {
  Q_OBJECT

 public:
  // Runs FormCreate. Clock empty: the system's monotonic clock.
  explicit TQDMainFrm5(TShellClock Clock = TShellClock());
  ~TQDMainFrm5() override;

  // The window's title only: the caption strip lies under the tab strip
  // and the user panel here, so it shows no text.
  void SetCaption(const QString &Text) override { setWindowTitle(Text); }

  // --- start-up ---
  void FormCreate();
  void InitWebBrowserFeatures();
  void RegisterF10HotKey();
  void AlignTopBar();

  // --- tabs (fMainTabs.cpp) ---
  // A new tab at the end (Position -1) or after that tab; Url empty opens
  // "qd://home/". The sheet, or null when the window is closing.
  TqdTabSheet *OpenInNewTab(const QString &Url, const QString &TabUrl, const QString &Referer, const QString &UserAgent,
                            int Position);
  // A new tab at the end with no referer and the user agent of the settings.
  TqdTabSheet *OpenTab(const QString &Url) { return OpenInNewTab(Url, QString(), QString(), QString(), -1); }
  // A browser never shown and kept active, with no pop-ups of its own and
  // no navigation events for the window.
  TQdWB *CreateHiddenBrowser(const QString &Url);
  void WireBrowser(TQdWB *Browser);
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
  void ShowStatusText(const QString &Text);
  void SetStatusTip(const QString &Text) { FStatusTip = Text; }
  QString StatusTip() const { return FStatusTip; }
  QString StatusText() const;

  // --- the qd: scheme until its page provider exists ---
  // Serves plain files of system/ and the program folder, never outside them.
  static bool GetSchemePageContent(const QString &Url, const QString &ContentType, QByteArray &Content);

  // --- parts of the window ---
  TqdMainPage *MainPage() const { return FMainPage; }
  TQdWB *UserBrowser() const { return FUserBrowser; }
  TQdWB *BackgroundBrowser() const { return FBackgroundBrowser; }
  TQdHint *Hint() const { return FHint; }
  TWeb2Speech *Speech() const { return FSpeech.get(); }
  QWidget *PagePanel() const { return FPagePanel; }
  TqdPanel *StatusTextPanel() const { return FStatusTextPanel; }
  bool Closing() const { return FClosing; }
  // The timer, the tray, the close prompt and the exit of the window.
  TMainTimer &MainTimer() { return FMainTimer; }
  // Starts the one-second timer; its first tick runs once the event loop
  // turns.
  void StartTimer();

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

  // --- the page API (fMainApi*.cpp): window.external of every browser ---
  void WireBrowserApi(TQdWB *Browser);
  void WBCallMethod(TQdWB *Sender, const QString &Name, Variant &Result, int Count, const TArrVar &Args);
  // The tip lines a page gave (status with "init").
  void SetPageTips(const QStringList &Lines) { FPageTips = Lines; }
  const QStringList &PageTips() const { return FPageTips; }

  // --- script threads, global-script functions and speech callbacks
  // (fMainScripts.cpp, fMainApiReader.cpp) ---
  // The preview of the open-text dialog: the file's first lines (at least
  // 1000 bytes of them, or the whole file), its encoding detected.
  static void OpenTextFileDialogPreview(QObject *Dialog, const QString &FileName, QString &Preview, bool &WordWrap);
  // Installs the page callbacks of the script threads, the four functions
  // of the global script and the speech's change event (FormCreate).
  void InitScriptCallbacks();

 protected:
  void closeEvent(QCloseEvent *Event) override;
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;

 private:
  void CreateStatusBar();
  void FinishTabClose(TqdTabSheet *Sheet);
  // Asks the sheet's page object for onClose without waiting: Done(keep)
  // once, when it answers or after CloseAnswerMs; false at once without one.
  void AskOnClose(TqdTabSheet *Sheet, std::function<void(bool Keep)> Done);
  void BackgroundFirstPaint(TqdTabSheet *Sheet);
  static void LogStep(const QString &Step);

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
  // Moving the window by the empty strip where the window system cannot.
  bool FStripDragging = false;
  QPoint FStripDragStart;
  QRect FStripDragGeometry;
  // The page API.
  QStringList FPageTips;
};
