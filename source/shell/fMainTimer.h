// The running and the end of the main window: the one-second timer and its
// first tick, the tips on the status line, the desktop-shortcut offer, the
// tray toggle, the close prompt, the exit sequence, the window's private
// messages and the command line a second start hands over.
//
// The window is reached only through TMainWindowHost, so all of it runs
// against a small double in tests. TMainTimer holds the process-wide values
// of the running window (start tick, tick counter, idle tip counter, tip
// list, in-tray flag, close-prompt guard); the window owns one and forwards
// its timer, its close event and its custom events to it. Main thread only,
// except PostMainWindowMessage.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "shell/fMainExit.h"

class QWidget;
class TCustomTrayIcon;

// What the timer, the tray, the close prompt and the exit need of the main
// window. The defaults reach the process's own services; the window
// overrides the pure ones, tests may override any.
class TMainWindowHost {
 public:
  virtual ~TMainWindowHost() = default;

  // The one clock of the window: milliseconds of a monotonic clock. The
  // start tick and "usetime" read it (default: the steady clock).
  virtual qint64 NowMs() const;

  // The window that hides to the tray and comes forward; the tray icon, or
  // null when there is none.
  virtual QWidget *MainWindow() = 0;
  virtual TCustomTrayIcon *TrayIcon() = 0;
  // The caption of the tray menu's show/hide item (ShowOrTrayBtn).
  virtual void SetTrayMenuCaption(const QString &Caption) = 0;

  // Pages. The user panel's browser opens Url (the same text as referer).
  virtual void NavigateUserPage(const QString &Url) = 0;
  // A new tab at the end of the tab row, no referer; an empty Url is the
  // home page.
  virtual void OpenInNewTab(const QString &Url) = 0;
  virtual int TabCount() const = 0;
  // Asks the page of tab Index whether it may close (its "onClose"), without
  // waiting: Answer(keep) later on the main thread, or never. A tab without
  // a callback may answer at once.
  virtual void QueryTabClose(int Index, std::function<void(bool Keep)> Answer) = 0;
  // Closes tab Index without asking (the last one too): its threads and
  // speech stop, its sheet stops its browser and goes.
  virtual void RemoveTab(int Index) = 0;

  // The tip becomes the status tip and is shown on the status line
  // (SetStatusTip, ShowStatusText). When the status text changes the window
  // calls TMainTimer::StatusTextChanged.
  virtual void ShowStatusTip(const QString &Tip) = 0;

  // Stops the speech and frees the speech object (the exit).
  virtual void StopSpeech() = 0;
  // The speech engine's notification ($0501): TWeb2Speech::ProcessEvents.
  virtual void ProcessSpeechEvents() = 0;
  // Releases the F10 hot key (the exit).
  virtual void ReleaseHotKey() = 0;
  // Message $0500: the extensions are read again (RefreshExtesnion) and the
  // file-text cache emptied. The script cache is emptied by the caller.
  virtual void ReloadSystem() = 0;

  // Serves the main thread's work for up to WaitMs (Qt's events, and with
  // them the work script threads send to the main thread). Called while the
  // exit waits for pages and threads.
  virtual void ServeEvents(int WaitMs) = 0;
  // Closes what the program keeps open: the settings store, the URL history
  // and the window's stores; browsers go before the profile. After it only
  // EndProcess follows.
  virtual void CloseStores() = 0;
  // Ends the process with ExitCode. ThreadsLive: a script thread still runs,
  // so no destructor may run (the window ends the process at once after the
  // stores were closed); else the event loop may end normally.
  virtual void EndProcess(int ExitCode, bool ThreadsLive) = 0;

  // Settings (data/config.cfg) and init.cfg; defaults: SettingValue and
  // InitCfgValue.
  virtual QString Setting(const QString &Key, const QString &Default);
  virtual void StoreSetting(const QString &Key, const QString &Value);
  virtual QString InitCfg(const QString &Name, const QString &Default);

  // Duties of the timer with a default of their own.
  // The update check of the first tick: TUpdateManage::StartUpdate, started.
  virtual void StartUpdate();
  // The working set in bytes, and its trim (GetWorkingSetSize and
  // TrimWorkingSet of the shell services).
  virtual qint64 WorkingSetSize();
  virtual void TrimWorkingSet();
  // TglobalJS::ResetIfIdle on the process's evaluator.
  virtual void ResetGlobalJSIfIdle();
  // Steps the window does (the catch-word feed, the full-screen bar's
  // auto hide); nothing without one.
  virtual void FeedCatchWord();
  virtual void AutoHideFullScreenBar();

  // Facts of the program for the shortcut offer and the first tick;
  // defaults: AppDir, GetTempDirectory, GetDesktopFolder, AppName,
  // AppVersion, the executable and this process's own arguments (relative
  // paths made absolute, PrepareCommandLine).
  virtual QString ProgramFolder() const;
  virtual QString TempFolder() const;
  virtual QString DesktopFolder() const;
  virtual QString ApplicationName() const;
  virtual QString VersionText() const;
  virtual QString ExecutablePath() const;
  virtual QStringList OwnArguments() const;
  // Writes the program's desktop entries (the desktop and the applications
  // menu; default: the shell services' CreateProgramShortcuts); false on
  // any failure.
  virtual bool CreateProgramShortcuts(const QString &Executable, const QString &FileName, const QString &Description);
};

// What tick N does. Count is the tick counter before the tick; the tick
// raises it by 1, and the first tick once more.
struct TTickDuties {
  int Count = 0;               // the counter after the tick
  bool FirstTick = false;      // tip, user page, "homeurl" tabs, update, own arguments
  bool TrimCheck = false;      // working set above TrimThreshold: trimmed
  bool ResetGlobalJS = false;  // the evaluator replaced when idle
  bool OfferShortcut = false;  // the desktop shortcut offered (the fourth tick)
};
TTickDuties GtimerDuties(int Count);

constexpr qint64 TrimThreshold = 104857600;  // 100 MiB
constexpr int IdleTipTicks = 20;
constexpr int ExitPageBudgetMs = 1000;    // all pages' onClose together, at the exit
constexpr int ExitThreadBudgetMs = 3000;  // script threads to end, at the exit

// The first tip: Random over 0 .. Count - 2 (the last line is never first),
// 0 for one line, -1 for none.
int FirstTipIndex(int Count, quint32 Random);

// The value of "traytip" tells whether this hide shows the balloon: below
// 16 and a multiple of 3 (hides 1, 4, 7, 10, 13 and 16).
bool TrayTipShown(int TrayTip);

// "autoclose" and the answer of the close prompt.
enum TCloseChoice { ccAsk, ccQuit, ccHide };
TCloseChoice CloseChoiceOf(const QString &AutoClose);

class TMainTimer {
 public:
  explicit TMainTimer(TMainWindowHost &Host);
  TMainTimer(const TMainTimer &) = delete;
  TMainTimer &operator=(const TMainTimer &) = delete;

  // The window's creation: takes the start tick.
  void Start();
  qint64 StartTick() const { return FStartTick; }
  int TickCount() const { return FTickCount; }
  int IdleTipCount() const { return FIdleTips; }

  // The tip list (system/tips.dat); a missing file gives one empty line.
  void SetTips(const QStringList &Tips) { FTips = Tips; }
  const QStringList &Tips() const { return FTips; }
  int TipIndex() const { return FTipIndex; }
  void ShowNextTip() { ShowTip(FTips.isEmpty() ? -1 : (FTipIndex + 1) % static_cast<int>(FTips.size())); }
  // The status text changed: the idle tip counter starts again.
  void StatusTextChanged() { FIdleTips = 0; }
  // Where the first tip's random number comes from (tests).
  void SetRandom(std::function<quint32()> Random) { FRandom = std::move(Random); }

  // One tick of the timer Gtimer. A duty that raises ends the tick; it is
  // logged (log "error") and the next tick runs.
  void GtimerTimer();
  void OfferDesktopShortcut();

  // Hides the window to the tray (minimises it where there is no tray), or
  // shows it again.
  void ToggleTray();
  bool InTray() const { return FInTray; }
  // Brings the window forward (out of the tray too).
  void BringForward();
  // The window came back from minimised by the window system (its taskbar
  // entry, where there is no tray to hide in): it is shown and brought
  // forward, and counts as out of the tray, so that the next hide hides it
  // again and the tray menu offers "hide".
  void AppEventRestore();

  // The window's close event: false refuses the close. Refused while the
  // prompt is open.
  bool FormCloseQuery();
  // "autoclose", the prompt: may the window close. Escape, or closing the
  // prompt, cancels the close and stores nothing.
  bool ConfirmClose();

  // The exit sequence; each step guarded. Ends with Host.EndProcess(0, ...).
  void QuitApplication();
  // Takes the quit instead of the exit sequence when it answers true (the
  // window's test hook OnQuit).
  std::function<bool()> QuitHook;
  bool Quitting() const { return FQuitting; }

  // A command line handed over by a second start (TRunOnce::SetReceiver):
  // the window comes forward and each argument opens by CommandLineUrls.
  // An empty list only brings the window forward.
  void OpenCommandLine(const QStringList &Arguments);

  // The window's custom events ($0500, $0501, $0502); true when Event was
  // one of them.
  bool HandleEvent(QEvent *Event);

 private:
  void FirstTick();
  void ShowTip(int Index);
  void CloseTabsForExit();
  void StopThreadsForExit();

  TMainWindowHost &FHost;
  qint64 FStartTick = 0;
  int FTickCount = 0;
  int FIdleTips = 0;
  QStringList FTips;
  int FTipIndex = 0;
  bool FInTray = false;
  bool FClosePrompt = false;
  bool FQuitting = false;
  std::function<quint32()> FRandom;
};
