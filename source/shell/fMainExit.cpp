// The main window's way out and its messages: the tray toggle, the close
// prompt, the exit sequence, the private messages as custom events, the
// exit signals and the command line of a second start.
#include "shell/fMainExit.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "common/uPublicFuncLog.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "controls/uTray.h"
#include "platform/uRtl.h"
#include "script/host/thread/uScriptCache.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/fMainGuard.h"
#include "shell/fMainTimer.h"

namespace {

void LogError(const QString &Text) {
  WriteLog(Text, QStringLiteral("error"));
}

// Runs one step of a sequence that must go on whatever a step does.
template <class F>
void Guarded(const char *Step, F &&Work) {
  RunMainStep(QLatin1String(Step), std::forward<F>(Work));
}

bool IsQuote(QChar C) {
  return C == QLatin1Char('"') || C == QLatin1Char('\'');
}

}  // namespace

// Each argument ends in one of three ways: skipped, stripped of its quotes, or taken as it stands.
// The empty test must come first, because front() and back() need at least one character.
QStringList CommandLineUrls(const QStringList &Arguments) {
  QStringList urls;
  for (const QString &piece : Arguments) {
    if (piece.isEmpty() || piece.front() == QLatin1Char('-')) {
      continue;
    }
    if (IsQuote(piece.front())) {
      const QChar last = piece.back();
      // The size test drops a lone quote, which is its own first and last character, and an empty
      // pair. A quoted a.htm has 7 characters, so mid(1, 5) gives a.htm.
      if (piece.size() > 2 && (last == QLatin1Char('-') || IsQuote(last))) {
        urls << piece.mid(1, piece.size() - 2);
      }
      continue;
    }
    urls << piece;
  }
  return urls;
}

// --- Tray ---

void TMainTimer::ToggleTray() {
  // Once the exit runs, the window has been hidden for good; a toggle now could bring it back
  // halfway through the shutdown.
  if (FQuitting) {
    return;
  }
  QWidget *window = FHost.MainWindow();
  // A window the user brought back by the window system (a minimised one
  // restored) is out of the tray, whatever was last done here.
  if (FInTray && window && window->isVisible() && !window->isMinimized()) {
    FInTray = false;
  }
  if (FInTray) {
    // Cleared before BringForward, which calls ToggleTray whenever the flag is set; with the flag
    // still set the two would call each other without end.
    FInTray = false;
    BringForward();
    FHost.SetTrayMenuCaption(GetUIText(QStringLiteral("hide")) + QStringLiteral("(&W)"));
    return;
  }
  FInTray = true;
  TCustomTrayIcon *tray = FHost.TrayIcon();
  const THideAction action = HideToTray(window, tray);
  const int shown = FHost.Setting(QStringLiteral("traytip"), QStringLiteral("0")).toInt();
  // The balloon needs a real hide to the tray, an icon to hang on and a count that TrayTipShown
  // still accepts.
  if (action == haHideToTray && tray != nullptr && TrayTipShown(shown)) {
    tray->SetBalloonFlags(bfInfo);
    tray->SetBalloonTimeout(2000);
    tray->SetBalloonTitle(GetUIText(QStringLiteral("tip")));
    tray->SetBalloonHint(GetUIText(QStringLiteral("App is in tray")));
    tray->ShowBalloon();
  }
  // Counts every hide, whether or not the balloon appeared: a stored "0" becomes "1". Text that is
  // no number reads as 0 and so starts the count again.
  FHost.StoreSetting(QStringLiteral("traytip"), QString::number(shown + 1));
  FHost.SetTrayMenuCaption(GetUIText(QStringLiteral("show")) + QStringLiteral("(&W)"));
}

void TMainTimer::BringForward() {
  if (FInTray) {
    ToggleTray();
    return;
  }
  if (QWidget *window = FHost.MainWindow()) {
    // Takes away the minimised bit alone, so a window that was maximised before comes back
    // maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
  }
}

// Sets the tray flag and the menu caption right by itself instead of going through ToggleTray,
// whose other branch would hide the window again.
void TMainTimer::AppEventRestore() {
  if (FQuitting) {
    return;
  }
  if (FInTray) {
    FInTray = false;
    FHost.SetTrayMenuCaption(GetUIText(QStringLiteral("hide")) + QStringLiteral("(&W)"));
  }
  if (QWidget *window = FHost.MainWindow()) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

// --- Close ---

bool TMainTimer::FormCloseQuery() {
  if (FQuitting) {
    return true;  // the exit runs: no prompt
  }
  // A second close request while the prompt is still open is refused, so prompts cannot pile up.
  if (FClosePrompt) {
    return false;
  }
  FClosePrompt = true;
  // Starts as false, so a prompt that fails inside Guarded leaves the window open, and the flag
  // below is still reset.
  bool canClose = false;
  Guarded("close prompt", [&] { canClose = ConfirmClose(); });
  FClosePrompt = false;
  return canClose;
}

// Returns true only on the way to quitting. Hiding answers false, because the window goes on
// living in the tray and the close itself must not happen.
bool TMainTimer::ConfirmClose() {
  TCloseChoice choice = CloseChoiceOf(FHost.Setting(QStringLiteral("autoclose"), QStringLiteral("0")));
  if (choice == ccAsk) {
    bool once = false;
    const int answer = ShowMessageBox(GetUIText(QStringLiteral("minimize or close")), QString(), &once,
                                      GetUIText(QStringLiteral("show once")), GetUIText(QStringLiteral("min")),
                                      GetUIText(QStringLiteral("close")));
    if (answer != mrYes && answer != mrNo) {
      return false;  // dismissed: no choice was made
    }
    choice = answer == mrYes ? ccHide : ccQuit;
    // The choice is kept under the same setting that is read at the top: "2" for hiding, "1" for
    // quitting.
    if (once) {
      FHost.StoreSetting(QStringLiteral("autoclose"), choice == ccHide ? QStringLiteral("2") : QStringLiteral("1"));
    }
  }
  if (choice != ccQuit) {
    // ToggleTray works both ways, so a window already in the tray must not be toggled, or the
    // close would bring it up.
    if (!FInTray) {
      ToggleTray();
    }
    return false;
  }
  QuitApplication();
  return true;
}

// --- Exit ---

void TMainTimer::CloseTabsForExit() {
  // Every page hears its onClose together; whatever it answers, the tabs go.
  auto pending = std::make_shared<int>(0);
  for (int i = FHost.TabCount() - 1; i >= 0; --i) {
    // One flag per tab makes a repeated answer count once; otherwise one page answering twice
    // would use up another page's place in the count. Both values are shared pointers because an
    // answer may arrive after this function has stopped waiting.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [pending, answered](bool) {
      if (!*answered) {
        *answered = true;
        --*pending;
      }
    };
    // Raised before the query, since a page may answer while QueryTabClose is still running.
    ++*pending;
    bool asked = false;
    Guarded("exit: page close query", [&] {
      FHost.QueryTabClose(i, answer);
      asked = true;
    });
    // A query that threw may never answer, so it is counted as answered here; had it answered
    // before throwing, the flag ignores this second one.
    if (!asked) {
      answer(true);
    }
  }
  QElapsedTimer waited;
  waited.start();
  while (*pending > 0 && waited.elapsed() < ExitPageBudgetMs) {
    // Serves events in slices of at most 50 ms, so the answers can arrive, and shortens the last
    // slice to what is left of the budget: 20 ms left gives a slice of 20.
    FHost.ServeEvents(static_cast<int>(std::min<qint64>(50, ExitPageBudgetMs - waited.elapsed())));
  }
  // Runs from the last tab down, so a removal does not shift the indexes still to come.
  for (int i = FHost.TabCount() - 1; i >= 0; --i) {
    Guarded("exit: close tab", [&] { FHost.RemoveTab(i); });
  }
}

void TMainTimer::StopThreadsForExit() {
  ScriptManage()->StopThread(-1);
  // Threads may wait in a call to the main thread: it is served meanwhile.
  QElapsedTimer waited;
  waited.start();
  while (TDoScript::RunningCount() > 0 && waited.elapsed() < ExitThreadBudgetMs) {
    FHost.ServeEvents(static_cast<int>(std::min<qint64>(50, ExitThreadBudgetMs - waited.elapsed())));
  }
  // Read once, so the test and both log messages work from the same number. With 3 running and 2
  // listed by name, the last line reports 1 more.
  const int running = TDoScript::RunningCount();
  if (running == 0) {
    return;
  }
  int named = 0;
  for (const TSScripterPtr &thread : ScriptManage()->Threads()) {
    ++named;
    LogError(QStringLiteral("exit: thread still running: %1").arg(thread->Name()));
  }
  if (running > named) {
    LogError(QStringLiteral("exit: %1 more script threads still running").arg(running - named));
  }
}

// The order matters: tabs close first, then the script threads get their time, and the stores
// close after both. Each step is guarded, so a failing one does not keep the process from ending.
void TMainTimer::QuitApplication() {
  // The steps below serve events, so another quit request can arrive in the middle; the flag turns
  // it away. A QuitHook that returns true stops the exit before anything has changed.
  if (FQuitting || (QuitHook && QuitHook())) {
    return;
  }
  FQuitting = true;
  Guarded("exit: hide", [&] {
    if (QWidget *window = FHost.MainWindow()) {
      window->showMinimized();
      window->hide();
    }
  });
  Guarded("exit: tabs", [&] { CloseTabsForExit(); });
  Guarded("exit: hot key", [&] { FHost.ReleaseHotKey(); });
  Guarded("exit: speech", [&] { FHost.StopSpeech(); });
  Guarded("exit: usetime", [&] {
    const qint64 seconds = RoundHalfEven(static_cast<double>(FHost.NowMs() - FStartTick) / 1000.0);
    FHost.StoreSetting(QStringLiteral("usetime"), QString::number(seconds));
  });
  Guarded("exit: threads", [&] { StopThreadsForExit(); });
  Guarded("exit: stores", [&] { FHost.CloseStores(); });
  // Starts as true, so if the count itself fails, the process ends the way it does with threads
  // still live.
  bool live = true;
  Guarded("exit: threads", [&] { live = TDoScript::RunningCount() > 0; });
  FHost.EndProcess(0, live);
}

// --- Command line ---

void TMainTimer::OpenCommandLine(const QStringList &Arguments) {
  if (FQuitting) {
    return;
  }
  // The window comes forward even when the arguments hold no address. Each address is then guarded
  // by itself, so one that fails does not keep the later ones from opening.
  Guarded("command line", [&] { BringForward(); });
  for (const QString &url : CommandLineUrls(Arguments)) {
    Guarded("command line", [&] { FHost.OpenInNewTab(url); });
  }
}

// --- Messages ---

bool TMainTimer::HandleEvent(QEvent *Event) {
  const QEvent::Type type = Event->type();
  if (type == MainWindowEventType(WM_RELOADSYSTEM)) {
    // Two separate steps, so the script cache is emptied even when the reload fails.
    Guarded("reload system", [&] { FHost.ReloadSystem(); });
    Guarded("reload system", [&] { ScriptCache().Clear(); });
  } else if (type == MainWindowEventType(WM_SPEECHEVENT)) {
    Guarded("speech event", [&] { FHost.ProcessSpeechEvents(); });
  } else if (type == MainWindowEventType(WM_QUITAPP)) {
    QuitApplication();
  } else {
    // Any other event is reported as not handled and left to the caller.
    return false;
  }
  return true;
}

namespace {

QMutex gTargetLock;
// Turns null by itself when the window is destroyed; later messages are then dropped.
QPointer<QObject> gTarget;

}  // namespace

void SetMainWindowTarget(QObject *Window) {
  QMutexLocker lock(&gTargetLock);
  gTarget = Window;
}

void PostMainWindowMessage(TMainWindowMessage Message) {
  // Held across the post as well, so SetMainWindowTarget cannot swap the window between the test
  // and the use. The event queue takes ownership of the new event.
  QMutexLocker lock(&gTargetLock);
  if (QObject *target = gTarget.data()) {
    QCoreApplication::postEvent(target, new QEvent(MainWindowEventType(Message)));
  }
}

void EndMainWindowProcess(int ExitCode, bool ThreadsLive) {
  if (ThreadsLive) {
    // _Exit does not flush the C streams, so it is done by hand first.
    std::fflush(nullptr);
    std::_Exit(ExitCode);
  }
  QCoreApplication::exit(ExitCode);
}

// --- Exit signals ---

namespace {

// The read end, then the write end; -1 means not set up, which InstallExitSignals tests to avoid
// installing twice.
int gSignalPipe[2] = {-1, -1};

void OnExitSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here: one byte into the pipe.
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

bool InstallExitSignals() {
  if (gSignalPipe[0] >= 0) {
    return true;
  }
  if (QCoreApplication::instance() == nullptr) {
    return false;
  }
  // The non-blocking flag lets the reading loop below end once the pipe is empty, and keeps the
  // signal handler from hanging on a full one. The other flag keeps both ends out of programs
  // started with exec.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return false;
  }
  auto *notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    // Empties the pipe, or the notifier would fire again for the bytes left. Several signals in a
    // row can thus become one quit message.
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    PostMainWindowMessage(WM_QUITAPP);
  });
  struct sigaction action = {};
  action.sa_handler = OnExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
