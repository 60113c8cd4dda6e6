// The way out of the main window as plain values and process services: the
// command line a second start hands over, the window's private messages as
// custom events, the end of the process and the exit signals. The tray
// toggle, the close prompt and the exit sequence are TMainTimer's
// (fMainTimer.h), built in fMainExit.cpp.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

// The tabs a command line opens, in order: every argument is judged by
// itself. Empty: nothing. A first "-": nothing (switches such as "-k"). A
// first quotation mark (single or double): the text between the first and
// the last character when the last is "-" or a quotation mark and that text
// is not empty, else nothing. Anything else opens as it stands.
QStringList CommandLineUrls(const QStringList &Arguments);

// The private messages of the main window, as custom events.
enum TMainWindowMessage {
  WM_RELOADSYSTEM = 0x0500,  // the extensions and caches read again
  WM_SPEECHEVENT = 0x0501,   // the speech engine has news
  WM_QUITAPP = 0x0502,       // the exit sequence
};
constexpr QEvent::Type MainWindowEventType(TMainWindowMessage Message) {
  return static_cast<QEvent::Type>(static_cast<int>(QEvent::User) + static_cast<int>(Message));
}
// The window that receives the messages (null: none; they are dropped).
void SetMainWindowTarget(QObject *Window);
// Posts Message to the window; any thread.
void PostMainWindowMessage(TMainWindowMessage Message);

// The end of the process as the window does it (for EndProcess): with a
// thread still live the process ends at once with ExitCode, its output
// flushed and no destructor run; otherwise the event loop is told to end
// with ExitCode.
void EndMainWindowProcess(int ExitCode, bool ThreadsLive);

// SIGTERM and SIGINT post WM_QUITAPP to the window (through a pipe watched
// on the main thread). Main thread, once; false when it cannot be set up.
bool InstallExitSignals();
