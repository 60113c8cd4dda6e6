// Helpers of the tests: folders of the test run, the event pump and small
// file helpers.
#include "support/qdTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/uProgramFolder.h"

namespace qdtest {

// Gives the tests their folders, pumps the Qt event loop, and runs child processes and named pipes
// that make writes fail, stall or come up short on demand. File helpers report trouble with
// ADD_FAILURE, which marks the test failed but lets it run on, so callers still get a value back.
// The process helpers fork directly and own raw descriptors and a pid; their ending calls reap the
// child and reset the pid to -1, so a repeated call does nothing. Waits for children's output and
// for pipe readers go through poll, so that a silent partner cannot hold a test forever.
QString ProgramDir() {
  return ProgramFolder();
}

QString SourceDir() {
  return QStringLiteral(QUENDA_SOURCE_DIR);
}

QString BinaryDir() {
  return QStringLiteral(QUENDA_BINARY_DIR);
}

QString BinDir() {
  return BinaryDir() + QStringLiteral("/bin");
}

QString SharedTestData(const QString &relative) {
  // The public test data lives beside the repository; QUENDA_TESTDATA points
  // elsewhere when a checkout sits in another place.
  static const QString base = [] {
    // This runs once, at the first call; a later change of the environment variable has no effect
    // in the same process.
    QStringList candidates;
    QString env = qEnvironmentVariable("QUENDA_TESTDATA");
    if (!env.isEmpty()) {
      candidates << env;
    }
    candidates << QDir::cleanPath(SourceDir() + QStringLiteral("/../shared/testdata"))
               << QStringLiteral("/work/shared/testdata");
    for (const QString &c : candidates) {
      if (QFileInfo(c).isDir()) {
        return c;
      }
    }
    // With no folder found, the first candidate is still returned, so the failure below names the
    // variable's path if it is set.
    return candidates.first();
  }();
  // Checked outside the static initialiser, so each test that asks for missing data fails, not
  // just the first.
  if (!QFileInfo(base).isDir()) {
    ADD_FAILURE() << "public test data missing: " << base.toStdString();
  }
  return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

void CopyFiles(const QString &from, const QString &to) {
  // Both paths need the closing slash: cutting source.size() characters then leaves exactly the
  // relative part, as "/a/x/y.txt" under "/a/" gives "x/y.txt".
  const QString source = from.endsWith(u'/') ? from : from + u'/';
  const QString target = to.endsWith(u'/') ? to : to + u'/';
  QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString copy = target + file.mid(source.size());
    QDir().mkpath(QFileInfo(copy).path());
    // QFile::copy refuses to overwrite, so an older copy has to go first.
    QFile::remove(copy);
    QFile::copy(file, copy);
  }
}

void LayOutProgramFolder(const QString &dir, bool pages) {
  for (const char *sub : {"data", "logs", "system", "skin", "extension", "book", "tmp"}) {
    QDir().mkpath(dir + QLatin1String(sub));
  }
  if (pages) {
    CopyFiles(SourceDir() + QStringLiteral("/program/system/"), dir + QStringLiteral("system/"));
  }
}

QString EngineSwitches() {
  return QStringLiteral(
      "--no-sandbox --disable-gpu --disable-background-networking --disable-component-update "
      "--no-first-run --disable-sync --disable-default-apps --disable-breakpad "
      "--disable-domain-reliability --no-pings --disable-client-side-phishing-detection "
      "--metrics-recording-only");
}

bool Pump(const std::function<bool()> &done, int ms, int sliceMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the clock, so one that already holds succeeds even with ms at
  // 0, and one met during the last slice still counts.
  while (!done()) {
    if (clock.elapsed() > ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    // processEvents called outside a running event loop leaves deleteLater objects waiting, so
    // their deletion is delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

QByteArray ReadBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  return f.readAll();
}

void WriteBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A short write counts as a failure too, not only a file that cannot be opened.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
  }
}

QString FreshDir(const QString &name) {
  QString dir = ProgramDir() + QStringLiteral("tmp/") + name;
  // Using a name again within one run also empties the folder made earlier.
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir + QLatin1Char('/');
}

std::vector<TScriptFile> ScriptFiles(const QString &dir) {
  std::vector<TScriptFile> files;
  const QDir folder(dir);
  const QStringList names = folder.entryList(
      {QStringLiteral("*.js"), QStringLiteral("*.pas"), QStringLiteral("*.bas"), QStringLiteral("*.c")}, QDir::Files,
      QDir::Name);
  for (const QString &name : names) {
    // The last dot splits the name: "a.b.js" gives the stem "a.b" and the language "js". The
    // filters above ensure there is a dot.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    files.push_back(TScriptFile{name.left(dot), name.mid(dot + 1), folder.filePath(name)});
  }
  return files;
}

int RunWithFileSizeLimit(qint64 limitBytes, const std::function<int()> &body) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    // By default this signal would end the child at the first write past the limit; ignored, it
    // lets the write return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard one keeps the value just read.
    limit.rlim_cur = static_cast<rlim_t>(limitBytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(250);
    }
    int result = 251;
    // An exception must not unwind into the child's copy of the test runner, so it becomes exit
    // code 252. Just the low eight bits of a result survive: 256 would arrive as 0.
    try {
      result = body();
    } catch (...) {
      result = 252;
    }
    ::_exit(result & 0xFF);
  }
  int status = 0;
  // A signal can interrupt the wait; giving up then would leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReturnsWithoutAReader(const QString &path, const std::function<bool()> &write) {
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData());
  if (::mkfifo(native.constData(), 0600) != 0) {
    ADD_FAILURE() << "cannot make the FIFO " << path.toStdString();
    return false;
  }
  // The write needs its own thread, since opening a FIFO for writing blocks until a reader
  // appears.
  auto running = std::async(std::launch::async, write);
  if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    return running.get();
  }
  ADD_FAILURE() << "a write to a FIFO without a reader waited for one";
  // A non-blocking open for reading succeeds at once and frees a writer stuck in its open. The
  // descriptor is kept until the writer has ended, so that it does not lose its reader midway.
  const int release = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
  running.wait();
  ::close(release);
  return false;
}

// Shared by the owner and the reader thread: Lock guards Held, Taken is atomic, and Finished is
// touched by the owner's side alone.
struct TShortReadingFifo::TState {
  std::thread Reader;
  std::atomic<qint64> Taken{0};
  bool Finished = false;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Held = false;
};

TShortReadingFifo::TShortReadingFifo(const QString &path, qint64 takeBytes, bool held)
    : FState(std::make_unique<TState>()) {
  FState->Held = held;
  const QByteArray native = QFile::encodeName(path);
  ::unlink(native.constData());
  if (::mkfifo(native.constData(), 0600) != 0) {
    ADD_FAILURE() << "cannot make the FIFO " << path.toStdString();
    // No thread was started, so Finish has nothing to join and returns 0.
    FState->Finished = true;
    return;
  }
  // The reader's end is open before the constructor returns, so a writer
  // never finds the FIFO without one; it stays open until the reader has
  // taken its bytes, seen the writer close, or waited five seconds.
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open the FIFO " << path.toStdString();
    FState->Finished = true;
    return;
  }
  TState *state = FState.get();
  // The thread holds a bare pointer to the state; this works because the destructor joins it
  // through Finish before FState is freed.
  state->Reader = std::thread([state, fd, takeBytes] {
    {
      std::unique_lock<std::mutex> lock(state->Lock);
      state->Changed.wait(lock, [state] { return !state->Held; });
    }
    char buffer[4096];
    // The limit is exact: with takeBytes 5000, a full buffer of 4096 is followed by a read of at
    // most 904.
    while (state->Taken < takeBytes) {
      pollfd wait{fd, POLLIN, 0};
      // Polling comes first because a read with no writer yet returns 0, which would look like a
      // writer that has closed. The five seconds start anew for each wait.
      if (::poll(&wait, 1, 5000) <= 0) {
        break;
      }
      const ssize_t n =
          ::read(fd, buffer, static_cast<size_t>(std::min<qint64>(sizeof buffer, takeBytes - state->Taken)));
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      }
      if (n <= 0) {
        break;
      }
      state->Taken += n;
    }
    ::close(fd);
  });
}

TShortReadingFifo::~TShortReadingFifo() {
  Finish();
}

void TShortReadingFifo::Release() {
  {
    // Changed under the lock, or the reader could test Held, miss the notification and sleep on.
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Held = false;
  }
  FState->Changed.notify_all();
}

qint64 TShortReadingFifo::Finish() {
  // A held reader must be let go before the join, which would otherwise never return.
  Release();
  if (!FState->Finished) {
    FState->Finished = true;
    if (FState->Reader.joinable()) {
      FState->Reader.join();
    }
  }
  return FState->Taken;
}

TChildProcess::~TChildProcess() {
  if (FPid > 0) {
    Finish();
  }
}

// True means that the fork succeeded, not that the program runs: a failed chdir or exec shows up
// later as exit code 126 or 127 from Finish.
bool TChildProcess::Start(const QString &program, const QStringList &args, const QString &folder, bool mergeErrors) {
  const QByteArray path = QFile::encodeName(QStandardPaths::findExecutable(program));
  if (path.isEmpty() || FPid > 0) {
    return false;
  }
  // The strings are all stored before pointers to them are taken, and both lists are built before
  // the fork, because allocating in the copy of a threaded process can deadlock.
  std::vector<QByteArray> storage{path};
  for (const QString &arg : args) {
    storage.push_back(arg.toLocal8Bit());
  }
  std::vector<char *> argv;
  for (QByteArray &arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const QByteArray dir = QFile::encodeName(folder);
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these ends out of other children, where a stray copy of the input's write
  // end would hide its end from this child. The dup2 copies on 0 and 1 lose the flag and survive
  // the exec.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    return false;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    if (mergeErrors) {
      ::dup2(fromChild[1], 2);
    }
    if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (pid < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return false;
  }
  FPid = pid;
  FIn = toChild[1];
  FOut = fromChild[0];
  return true;
}

bool TChildProcess::ReadLine(QByteArray *line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered text is served first, so lines already received come back even after the time is up
    // or the output has closed. An unfinished line stays buffered for the next call.
    const qsizetype end = FBuffered.indexOf('\n');
    if (end >= 0) {
      *line = FBuffered.left(end);
      // For "ab\ncd" the end is 2: the line is "ab", three bytes go, and "cd" remains.
      FBuffered.remove(0, end + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{FOut, POLLIN, 0};
    if (FOut < 0 || left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char chunk[4096];
    const ssize_t got = ::read(FOut, chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    FBuffered.append(chunk, got);
  }
}

int TChildProcess::Finish(int timeoutMs) {
  if (FPid <= 0) {
    return -1;
  }
  ::close(FIn);
  ::close(FOut);
  FIn = FOut = -1;
  int status = 0;
  bool ended = false;
  // Polls every 10 ms, so 3000 allows about 300 tries; a timeout of 0 goes straight to the kill.
  for (int waited = 0; waited < timeoutMs && !ended; waited += 10) {
    ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
    if (!ended) {
      ::usleep(10000);
    }
  }
  // The blocking wait after the kill reaps the child, so no zombie is left.
  if (!ended) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
  }
  FPid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int TChildProcess::Run(const QString &program, const QStringList &args, const QString &folder, QByteArray *output,
                       int timeoutMs) {
  TChildProcess child;
  if (!child.Start(program, args, folder, true)) {
    return -1;
  }
  ::close(child.FIn);  // no input
  // Reset so that Finish does not close this number again, when it may belong to another file.
  child.FIn = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{child.FOut, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char chunk[4096];
    const ssize_t got = ::read(child.FOut, chunk, sizeof chunk);
    if (got <= 0) {
      break;  // the child closed its output: it has ended or is ending
    }
    // Output is drained even when nobody wants it; otherwise the child could block on a full pipe.
    if (output) {
      output->append(chunk, got);
    }
  }
  const bool inTime = std::chrono::steady_clock::now() < deadline;
  // Past the deadline the child is killed at once. In time, it gets a new timeoutMs to exit after
  // closing its output, so a call can last up to about twice that value.
  const int code = child.Finish(inTime ? timeoutMs : 0);
  return inTime ? code : -1;
}

QByteArray TXvfb::Start(const char *geometry) {
  Stop();
  int fds[2];
  if (pipe(fds) != 0) {
    return {};
  }
  // Only the read end is closed on exec: Xvfb must inherit the write end, whose number it is given
  // as text, to report its display there.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", geometry, "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  // With this copy closed, a child that fails to exec ends the pipe, and the read below returns at
  // once instead of waiting out the poll.
  close(fds[1]);
  FPid = pid;
  std::string digits;
  pollfd p{fds[0], POLLIN, 0};
  // Reads up to the line end: "99\n" yields ":99".
  while (poll(&p, 1, 10000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    digits += c;
  }
  close(fds[0]);
  // No number means the server ended or stayed silent; Stop reaps it either way.
  if (digits.empty()) {
    Stop();
    return {};
  }
  return ":" + QByteArray::fromStdString(digits);
}

void TXvfb::Stop() {
  if (FPid > 0) {
    // SIGTERM lets the server shut down in its own way; the wait after it has no time limit.
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    FPid = -1;
  }
}

}  // namespace qdtest
