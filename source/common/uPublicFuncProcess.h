// Processes of the public function unit: command lines split by the Windows
// rules and started directly, never through a shell.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// Processes. A command line is split into a program and its arguments by the
// Windows rules (quotes, backslashes before quotes) and started directly,
// never through a shell, with the program folder as its working folder. A
// program name without "/" is searched on PATH; one with "/" or "\" resolves
// against the program folder.
QStringList SplitCommandLine(const QString &CommandLine);
class TProcessHandle {
 public:
  explicit TProcessHandle(qint64 pid) : FPid(pid) {}
  // A process not waited for is reaped in the background when the handle
  // goes; it is never killed.
  ~TProcessHandle();
  TProcessHandle(const TProcessHandle &) = delete;
  TProcessHandle &operator=(const TProcessHandle &) = delete;
  qint64 ProcessId() const { return FPid; }
  // Waits without limit; the exit code, or 128 + the signal that ended it.
  int WaitFor();

 private:
  qint64 FPid;
  bool FWaited = false;
  int FExitCode = 0;
};
// Starts the command line; ShowCommand 0 starts it hidden (no input, output
// discarded), otherwise it shares the program's output. Null on failure.
std::unique_ptr<TProcessHandle> RunProcess(const QString &CommandLine, int ShowCommand);
// The same with the program and its arguments apart (Arguments[0] is the
// program, found as RunProcess finds it).
std::unique_ptr<TProcessHandle> RunProgram(const QStringList &Arguments, int ShowCommand);
// Starts Arguments[0], an absolute path, with the rest as its arguments
// (file names in the file system's encoding), never through a shell, so
// that it outlives the program: a session of its own, no input, output
// discarded, no descriptor of the program, the program folder as its
// working folder. Null on failure.
std::unique_ptr<TProcessHandle> StartDetachedProcess(const QStringList &Arguments);
// RunProcess, then waits without limit; the exit code, 0 when it did not
// start.
int RunAndWait(const QString &CommandLine, int ShowCommand);
