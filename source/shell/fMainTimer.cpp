// The main window's one-second timer: the duties of each tick, the first
// tick's pages, the tips on the status line, and the desktop-shortcut offer.
#include "shell/fMainTimer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <chrono>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncFolder.h"
#include "common/uPublicFuncLog.h"
#include "common/uRunOnce.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/fMainGuard.h"
#include "shell/services/uShellServices.h"

namespace {

void LogInit(const QString &Text) {
  WriteLog(Text, QStringLiteral("init"));
}

}  // namespace

// --- Host defaults ---

qint64 TMainWindowHost::NowMs() const {
  // The steady clock counts from an arbitrary point, so a single value means nothing alone: only
  // differences between two readings do. Changes to the system time do not disturb them.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reading and storing share SettingValue: its last argument is false here and true in
// StoreSetting.
QString TMainWindowHost::Setting(const QString &Key, const QString &Default) {
  return SettingValue(QString(), Key, Default, false);
}

void TMainWindowHost::StoreSetting(const QString &Key, const QString &Value) {
  SettingValue(QString(), Key, Value, true);
}

QString TMainWindowHost::InitCfg(const QString &Name, const QString &Default) {
  return InitCfgValue(Name, Default);
}

// StartUpdate may return null; then there is no thread to start.
void TMainWindowHost::StartUpdate() {
  if (TUpdateThreadPtr thread = TUpdateManage::StartUpdate(0)) {
    thread->Start();
  }
}

qint64 TMainWindowHost::WorkingSetSize() {
  return GetWorkingSetSize();
}

// The leading :: picks the free function. Without it the member would call itself without end;
// CreateProgramShortcuts below needs it for the same reason.
void TMainWindowHost::TrimWorkingSet() {
  ::TrimWorkingSet();
}

void TMainWindowHost::ResetGlobalJSIfIdle() {
  GlobalJS().ResetIfIdle();
}

// Without a window there is no word to catch and no bar to hide.
void TMainWindowHost::FeedCatchWord() {}

void TMainWindowHost::AutoHideFullScreenBar() {}

QString TMainWindowHost::ProgramFolder() const {
  return AppDir();
}
QString TMainWindowHost::TempFolder() const {
  return GetTempDirectory();
}

QString TMainWindowHost::DesktopFolder() const {
  return GetDesktopFolder();
}

QString TMainWindowHost::ApplicationName() const {
  return AppName();
}
QString TMainWindowHost::VersionText() const {
  return AppVersion();
}
QString TMainWindowHost::ExecutablePath() const {
  return QCoreApplication::applicationFilePath();
}

QStringList TMainWindowHost::OwnArguments() const {
  // Relative paths are the starting folder's, as a second start's are.
  return PrepareCommandLine(QCoreApplication::arguments().mid(1), QDir::currentPath());
}

bool TMainWindowHost::CreateProgramShortcuts(const QString &Executable, const QString &FileName,
                                             const QString &Description) {
  return ::CreateProgramShortcuts(Executable, FileName, Description);
}

// --- Plain decisions ---

TTickDuties GtimerDuties(int Count) {
  TTickDuties duties;
  duties.Count = Count + 1;
  if (duties.Count == 1) {
    duties.FirstTick = true;
    // The counter skips 1: it goes from 0 to 2 on the first tick, then 3, 4, 5. The offer at 5
    // therefore falls on the fourth tick, the first trim check (10) on the ninth.
    ++duties.Count;
  }
  duties.TrimCheck = duties.Count % 10 == 0;
  duties.ResetGlobalJS = duties.Count % 60 == 0;
  duties.OfferShortcut = duties.Count == 5;
  return duties;
}

int FirstTipIndex(int Count, quint32 Random) {
  if (Count <= 0) {
    return -1;
  }
  // One line is a case of its own because Count - 1 would be a division by zero. With 5 lines and
  // Random 7 the index is 7 % 4 = 3; index 4 cannot come up.
  return Count == 1 ? 0 : static_cast<int>(Random % static_cast<quint32>(Count - 1));
}

// The lower bound matters because -3 % 3 is 0 as well. 15 still shows the balloon, 18 no longer
// does.
bool TrayTipShown(int TrayTip) {
  return TrayTip >= 0 && TrayTip < 16 && TrayTip % 3 == 0;
}

// Any text other than "0" and "1", the empty one included, means hide.
TCloseChoice CloseChoiceOf(const QString &AutoClose) {
  if (AutoClose == QLatin1String("0")) {
    return ccAsk;
  }
  return AutoClose == QLatin1String("1") ? ccQuit : ccHide;
}

// --- The timer ---

TMainTimer::TMainTimer(TMainWindowHost &Host)
    : FHost(Host), FRandom([] { return QRandomGenerator::global()->generate(); }) {}

void TMainTimer::Start() {
  FStartTick = FHost.NowMs();
}

// An index outside the list is ignored and leaves FTipIndex alone, so callers may pass the -1 that
// stands for an empty list.
void TMainTimer::ShowTip(int Index) {
  if (Index < 0 || Index >= FTips.size()) {
    return;
  }
  FTipIndex = Index;
  FHost.ShowStatusTip(FTips[Index]);
}

// New tabs go to the end of the row, so the home pages come first and the addresses of the command
// line to their right.
void TMainTimer::FirstTick() {
  ShowTip(FirstTipIndex(static_cast<int>(FTips.size()), FRandom()));
  FHost.NavigateUserPage(QStringLiteral("qd://user/"));
  const QString homes = FHost.InitCfg(QStringLiteral("homeurl"), QStringLiteral("qd://home/"));
  // Empty parts are kept by split: "a;;b" opens three tabs, the middle one with an empty address,
  // which OpenInNewTab takes as the home page.
  for (const QString &home : homes.split(QLatin1Char(';'))) {
    FHost.OpenInNewTab(home);
  }
  FHost.StartUpdate();
  for (const QString &url : CommandLineUrls(FHost.OwnArguments())) {
    FHost.OpenInNewTab(url);
  }
}

void TMainTimer::GtimerTimer() {
  // The exit serves events while it waits for pages and threads, so ticks can still arrive then;
  // they must not start new work.
  if (FQuitting) {
    return;
  }
  // The label repeats the counting of GtimerDuties, extra step included: counter 0 gives "timer
  // tick 2", counter 2 gives "timer tick 3".
  RunMainStep(QStringLiteral("timer tick %1").arg(FTickCount + 1 + (FTickCount == 0)), [this] {
    const TTickDuties duties = GtimerDuties(FTickCount);
    // Stored before any duty runs. If FirstTick raises, the counter is already 2, and the next
    // tick does not open all the start pages again.
    FTickCount = duties.Count;
    if (duties.FirstTick) {
      FirstTick();
    }
    if (duties.TrimCheck && FHost.WorkingSetSize() > TrimThreshold) {
      FHost.TrimWorkingSet();
    }
    // The counter rises on each tick that gets this far, with or without tips. The test is for
    // equality, so a tip comes once per idle period; the next needs StatusTextChanged to set the
    // counter back to 0, which the tip's own change of the status text brings about.
    if (++FIdleTips == IdleTipTicks && !FTips.isEmpty()) {
      ShowTip((FTipIndex + 1) % static_cast<int>(FTips.size()));
    }
    if (duties.ResetGlobalJS) {
      FHost.ResetGlobalJSIfIdle();
    }
    if (duties.OfferShortcut) {
      OfferDesktopShortcut();
    }
    FHost.FeedCatchWord();
    FHost.AutoHideFullScreenBar();
  });
}

void TMainTimer::OfferDesktopShortcut() {
  const QString name = FHost.ApplicationName();
  const QString temp = FHost.TempFolder();
  // The test for an empty temp folder is needed because every path starts with an empty text,
  // which would give the warning everywhere.
  if (!temp.isEmpty() && FHost.ProgramFolder().startsWith(temp, Qt::CaseInsensitive)) {
    QString warning = GetUIText(QStringLiteral("what?Are you sure to run %appname% in the archiver?"));
    warning.replace(QStringLiteral("%appname%"), name, Qt::CaseInsensitive);
    warning = QStringLiteral("<font color=\"red\">") + warning + QStringLiteral("</font>");
    // The warning replaces the whole tip list, so the idle rotation of GtimerTimer shows nothing
    // else until SetTips is called again.
    FTips = QStringList{warning, warning};
    FTipIndex = 0;
    FHost.ShowStatusTip(warning);
    return;
  }
  LogInit(QStringLiteral("Not in tmp folder."));
  const QString version = FHost.VersionText();
  const QString fileName = ShortcutFileName(name, AppTitle, version);
  const QString desktop = FHost.DesktopFolder();
  // An existing file of this name ends the offer without a question. When the desktop folder is
  // unknown the check is skipped and the offer goes on.
  if (!desktop.isEmpty() && QFileInfo::exists(QDir(ExpandAppPath(desktop)).filePath(fileName))) {
    return;
  }
  LogInit(QStringLiteral("[Tips]Create shortcut."));
  // "0" means ask, "1" means no and "2" means yes. A stored "1" or "2" skips the prompt.
  QString answer = FHost.Setting(QStringLiteral("tipcreatelnk"), QStringLiteral("0"));
  if (answer == QLatin1String("0")) {
    bool once = false;
    const int result =
        ShowMessageBox(GetUIText(QStringLiteral("create link in desktop for %s?")).replace(QStringLiteral("%s"), name),
                       QString(), &once, GetUIText(QStringLiteral("show once")), GetUIText(QStringLiteral("yes")),
                       GetUIText(QStringLiteral("no")));
    // Any result but yes counts as no, also when the box is closed in another way.
    answer = result == mrYes ? QStringLiteral("2") : QStringLiteral("1");
    // Without the tick in "show once" the answer holds for this run only, and the setting stays as
    // it was.
    if (once) {
      FHost.StoreSetting(QStringLiteral("tipcreatelnk"), answer);
    }
  }
  if (answer != QLatin1String("2")) {
    return;
  }
  LogInit(QStringLiteral("[MakeSure]Create shortcut."));
  if (FHost.CreateProgramShortcuts(FHost.ExecutablePath(), fileName, name + QStringLiteral(" v") + version)) {
    LogInit(QStringLiteral("[Success]Create shortcut."));
  }
}
