// Shared helpers of the tests: the temporary program folder and its layout,
// the engine's switches of a test process, the event loop turned until a
// condition holds, file helpers, the public test data and GoogleTest
// printers for Qt text types.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <vector>

namespace qdtest {

// The temporary program folder the test process runs against (ends with "/").
QString ProgramDir();
// The repository's folders.
QString SourceDir();
QString BinaryDir();
// ../shared/testdata beside the repository (fails the test when missing).
QString SharedTestData(const QString &relative = QString());
// The build's bin/ folder, where quenda and qdscript are laid out.
QString BinDir();

// Copies the files of the tree from into to (folders made as needed),
// replacing files that stand there.
void CopyFiles(const QString &from, const QString &to);
// The folders of a program folder at dir (ending with "/"), and with pages
// a copy of the program's own pages (program/system/) in its system/.
void LayOutProgramFolder(const QString &dir, bool pages = true);
// The engine's switches of a test or benchmark process: no sandbox (it needs
// namespaces that test machines may not give, and refuses root), no GPU, and
// nothing of the engine's own reaching out (updates, metrics, prefetching).
QString EngineSwitches();

// The bound of a wait for what must come. It ends only a test that fails, so
// it is generous: beside another test process on a busy two-core machine, a
// page of the engine under the sanitizers can take many seconds.
constexpr int WaitBoundMs = 60000;
// Serves events (deferred deletes included), at most sliceMs at a time,
// until done holds or ms pass; false when done never held.
bool Pump(const std::function<bool()> &done, int ms = WaitBoundMs, int sliceMs = 5);

QByteArray ReadBytes(const QString &path);
void WriteBytes(const QString &path, const QByteArray &bytes);
// A fresh empty folder under the program folder's tmp/ area.
QString FreshDir(const QString &name);
// The script files of a corpus folder (*.js, *.pas, *.bas, *.c) in name
// order, each with its name without the extension and its language.
struct TScriptFile {
  QString Stem;
  QString Language;
  QString Path;
};
std::vector<TScriptFile> ScriptFiles(const QString &dir);

// Runs body in a child process whose writes past limitBytes fail with EFBIG
// (the file-size limit of "ulimit -f", with SIGXFSZ ignored), which is how a
// full disk fails a write. The result is body's own (0 to 255); -1 when the
// child could not run or ended by a signal. Body must not use gtest
// assertions: the child reports through its result only.
int RunWithFileSizeLimit(qint64 limitBytes, const std::function<int()> &body);
// Runs write (a save to path, a FIFO made here without a reader) and fails
// the test when it is still running after five seconds (then a reader is
// opened so that it ends). The result is write's, false when it blocked.
bool ReturnsWithoutAReader(const QString &path, const std::function<bool()> &write);
// A FIFO at path whose reader, a thread of this process, takes at most
// takeBytes and then closes its end: a writer sees a short write and then
// EPIPE. A held reader takes nothing until Release(), so a writer blocks on a
// full pipe meanwhile. Fails the test when the FIFO cannot be made.
class TShortReadingFifo {
 public:
  TShortReadingFifo(const QString &path, qint64 takeBytes, bool held = false);
  ~TShortReadingFifo();
  TShortReadingFifo(const TShortReadingFifo &) = delete;
  TShortReadingFifo &operator=(const TShortReadingFifo &) = delete;
  void Release();
  // Releases the reader and waits for it to end; the bytes it took.
  qint64 Finish();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A child program started with fork and exec, never with QProcess: Qt
// starts processes with a vfork, after which the thread sanitizer no longer
// sees the locks of the starting thread (or fails outright). Its input and
// output are pipes of this process; the error output is shared, or merged
// into the output.
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;
  // Program is looked up in PATH; folder empty keeps the current folder.
  bool Start(const QString &program, const QStringList &args, const QString &folder = QString(),
             bool mergeErrors = false);
  bool Running() const { return FPid > 0; }
  // One line of output without its end; false when none came within timeoutMs.
  bool ReadLine(QByteArray *line, int timeoutMs);
  // Closes the input (servers end then) and waits up to timeoutMs before a
  // kill; the exit code, -1 when it ended by a signal.
  int Finish(int timeoutMs = 3000);
  // Starts, reads all output and waits; the exit code, -1 when it did not
  // start or did not end within timeoutMs.
  static int Run(const QString &program, const QStringList &args, const QString &folder, QByteArray *output,
                 int timeoutMs = 30000);

 private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  QByteArray FBuffered;
};

// An X display server of the caller's own: Xvfb on a display number it picks
// itself (-displayfd), ended with the object.
class TXvfb {
 public:
  TXvfb() = default;
  ~TXvfb() { Stop(); }
  TXvfb(const TXvfb &) = delete;
  TXvfb &operator=(const TXvfb &) = delete;
  // Starts Xvfb with one screen of geometry ("WxHxD") and waits up to 10 s
  // for it to take connections; the display (":N"), empty when it cannot run.
  QByteArray Start(const char *geometry = "640x480x24");
  void Stop();

 private:
  pid_t FPid = -1;
};

}  // namespace qdtest

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
  *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os) {
  *os << "bytes(" << b.toHex(' ').toStdString() << ')';
}
QT_END_NAMESPACE
