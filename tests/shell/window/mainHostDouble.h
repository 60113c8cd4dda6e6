// A small stand-in of the main window for the timer, tray, close and exit
// tests: a real widget and a tray icon over a recording backend, tabs as a
// list of URLs, settings in memory, a clock the test moves, and a journal of
// what the window was asked to do.
#pragma once

#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>

#include "controls/uTray.h"
#include "platform/uException.h"
#include "shell/window/fMainTimer.h"

namespace shelltest {

// Records balloons only: adding, modifying, deleting and setting a menu leave no trace, so a test
// can check Balloons and the availability it passed in, nothing else of the icon.
class TTrayRecorder : public TTrayBackend {
 public:
  explicit TTrayRecorder(bool available) : FAvailable(available) {}
  bool Available() const override { return FAvailable; }
  void Add(const TTrayEntry &) override {}
  void Modify(const TTrayEntry &) override {}
  void Delete() override {}
  void ShowBalloon(const TTrayEntry &entry) override { Balloons.push_back(entry); }
  void SetMenu(QMenu *) override {}

  bool FAvailable;
  std::vector<TTrayEntry> Balloons;
};

// How a tab's page answers its onClose.
enum TPageAnswer { paNoCallback, paKeep, paClose, paLate, paSilent, paRaise };

// The double owns the Timer under test and hands it itself as the host. What the timer asks for
// comes back through the overrides, which mostly append a line to Journal, so a test can compare
// the order of steps as plain text.
class TMainHostDouble : public TMainWindowHost {
 public:
  explicit TMainHostDouble(bool trayAvailable = true) {
    auto recorder = std::make_unique<TTrayRecorder>(trayAvailable);
    // The raw pointer has to be taken before the move on the next line, which leaves recorder
    // empty. Tray doesn't own the backend.
    Tray = recorder.get();
    Icon = std::make_unique<TTrayIcon>(nullptr, std::move(recorder));
    Icon->SetVisible(true);
    Window.resize(400, 300);
    Settings[QStringLiteral("tipcreatelnk")] = QStringLiteral("1");  // no shortcut dialog unless a test asks
    // Started last, so the icon, the window size and the settings are in place should it ask the
    // host for them.
    Timer.Start();
  }

  qint64 NowMs() const override { return Now; }
  QWidget *MainWindow() override { return &Window; }
  TCustomTrayIcon *TrayIcon() override { return Icon.get(); }
  void SetTrayMenuCaption(const QString &caption) override { TrayCaption = caption; }

  void NavigateUserPage(const QString &url) override { Note(QStringLiteral("user ") + url); }
  void OpenInNewTab(const QString &url) override {
    Tabs << url;
    Note(QStringLiteral("tab ") + url);
  }
  int TabCount() const override { return static_cast<int>(Tabs.size()); }
  // Passing true to answer keeps the tab, false lets it close. An unlisted URL, or an index out of
  // range, falls back to paNoCallback and so to false.
  void QueryTabClose(int index, std::function<void(bool)> answer) override {
    Note(QStringLiteral("ask %1").arg(index));
    switch (Answers.value(Tabs.value(index), paNoCallback)) {
      case paNoCallback:
      case paClose:
        answer(false);
        break;
      case paKeep:
        answer(true);
        break;
      case paLate:
        // The answer is captured by value because it is called after this method has returned, and
        // only once something turns the event loop.
        QTimer::singleShot(300, [answer] { answer(true); });
        break;
      // The answer is never called, so the caller has to limit its own wait.
      case paSilent:
        break;
      case paRaise:
        throw std::runtime_error("page gone");
    }
  }
  // The line is noted before the removal because it needs the URL: index 1 of {a, b} gives "close
  // 1 b". Later tabs then move down by one.
  void RemoveTab(int index) override {
    Note(QStringLiteral("close %1 ").arg(index) + Tabs.value(index));
    Tabs.removeAt(index);
  }

  // With RaiseOnTip set, neither Journal nor Status changes. A repeated tip is journalled again,
  // but the timer hears only of a changed text.
  void ShowStatusTip(const QString &tip) override {
    if (RaiseOnTip) {
      throw std::runtime_error("status line broken");
    }
    Note(QStringLiteral("tip ") + tip);
    if (tip != Status) {
      Status = tip;
      Timer.StatusTextChanged();
    }
  }
  void StopSpeech() override { Note(QStringLiteral("speech stop")); }
  void ProcessSpeechEvents() override { Note(QStringLiteral("speech events")); }
  void ReleaseHotKey() override { Note(QStringLiteral("hot key")); }
  void ReloadSystem() override { Note(QStringLiteral("reload")); }
  void ServeEvents(int waitMs) override {
    if (Serve) {
      Serve(waitMs);
    } else {
      // Here waitMs is an upper limit, not a sleep: the call returns early once no events are
      // pending.
      QApplication::processEvents(QEventLoop::AllEvents, waitMs);
    }
  }
  void CloseStores() override { Note(QStringLiteral("stores")); }
  // Only records the end and returns, so the test goes on. Exit code 0 gives "end 0", or "end 0
  // live" with threads still running.
  void EndProcess(int exitCode, bool threadsLive) override {
    Note(QStringLiteral("end %1%2").arg(exitCode).arg(threadsLive ? QStringLiteral(" live") : QString()));
    ExitCode = exitCode;
  }

  QString Setting(const QString &key, const QString &value) override {
    const QString stored = Settings.value(key);
    // A stored empty string counts as missing and yields the default, whereas InitCfg returns an
    // empty entry as it is.
    return stored.isEmpty() ? value : stored;
  }
  void StoreSetting(const QString &key, const QString &value) override { Settings[key] = value; }
  QString InitCfg(const QString &name, const QString &value) override { return Init.value(name, value); }

  void StartUpdate() override { Note(QStringLiteral("update")); }
  qint64 WorkingSetSize() override {
    if (WorkingSet < 0) {
      throw EConvertError(QStringLiteral("no working set"));
    }
    return WorkingSet;
  }
  void TrimWorkingSet() override { Note(QStringLiteral("trim")); }
  void ResetGlobalJSIfIdle() override { Note(QStringLiteral("reset js")); }
  // Counted instead of journalled, so ticks don't disturb comparisons of the whole Journal.
  void FeedCatchWord() override { ++Feeds; }
  void AutoHideFullScreenBar() override {}

  QString ProgramFolder() const override { return Program; }
  QString TempFolder() const override { return Temp; }
  QString DesktopFolder() const override { return Desktop; }
  QString ApplicationName() const override { return AppNameText; }
  QString VersionText() const override { return QStringLiteral("5.0.1.3"); }
  QString ExecutablePath() const override { return QStringLiteral("/opt/quenda/quenda"); }
  QStringList OwnArguments() const override { return Arguments; }
  bool CreateProgramShortcuts(const QString &exe, const QString &name, const QString &description) override {
    Note(QStringLiteral("shortcut %1|%2|%3").arg(exe, name, description));
    return true;
  }

  void Note(const QString &line) { Journal << line; }
  // The journal lines that begin with prefix.
  QStringList Lines(const QString &prefix) const {
    QStringList lines;
    for (const QString &line : Journal) {
      if (line.startsWith(prefix)) {
        lines << line;
      }
    }
    return lines;
  }

  // Milliseconds that stand still until a test moves them: adding 3000 passes three seconds.
  qint64 Now = 5000000;
  QWidget Window;
  TTrayRecorder *Tray = nullptr;
  std::unique_ptr<TTrayIcon> Icon;
  QString TrayCaption;
  QStringList Tabs;
  QMap<QString, TPageAnswer> Answers;  // by the tab's URL
  QString Status;
  bool RaiseOnTip = false;
  std::function<void(int)> Serve;
  int ExitCode = -1;
  int Feeds = 0;  // ticks that reached their last duties
  QMap<QString, QString> Settings;
  QMap<QString, QString> Init;
  // In bytes, 52428800 at first; a negative value makes WorkingSetSize throw.
  qint64 WorkingSet = 50 * 1024 * 1024;
  QString Program = QStringLiteral("/opt/quenda/");
  QString Temp = QStringLiteral("/tmp/");
  QString Desktop;
  QString AppNameText = QStringLiteral("Quenda");
  QStringList Arguments;
  QStringList Journal;
  // Declared last, so it is built after the members its host calls use and destroyed before them.
  TMainTimer Timer{*this};
};

}  // namespace shelltest
