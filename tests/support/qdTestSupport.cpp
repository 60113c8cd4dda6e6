// Helpers of the tests: folders of the test run and small file helpers.
#include "support/qdTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "platform/uProgramFolder.h"

namespace qdtest {

QString ProgramDir() { return ProgramFolder(); }

QString SourceDir() { return QStringLiteral(QUENDA_SOURCE_DIR); }

QString BinaryDir() { return QStringLiteral(QUENDA_BINARY_DIR); }

QString BinDir() { return BinaryDir() + QStringLiteral("/bin"); }

QString SharedTestData(const QString &relative) {
  // The public test data lives beside the repository; QUENDA_TESTDATA points
  // elsewhere when a checkout sits in another place.
  static const QString base = [] {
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
    return candidates.first();
  }();
  if (!QFileInfo(base).isDir()) {
    ADD_FAILURE() << "public test data missing: " << base.toStdString();
  }
  return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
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
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
  }
}

QString FreshDir(const QString &name) {
  QString dir = ProgramDir() + QStringLiteral("tmp/") + name;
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
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(limitBytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(250);
    }
    int result = 251;
    try {
      result = body();
    } catch (...) {
      result = 252;
    }
    ::_exit(result & 0xFF);
  }
  int status = 0;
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
  auto running = std::async(std::launch::async, write);
  if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    return running.get();
  }
  ADD_FAILURE() << "a write to a FIFO without a reader waited for one";
  const int release = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
  running.wait();
  ::close(release);
  return false;
}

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
  state->Reader = std::thread([state, fd, takeBytes] {
    {
      std::unique_lock<std::mutex> lock(state->Lock);
      state->Changed.wait(lock, [state] { return !state->Held; });
    }
    char buffer[4096];
    while (state->Taken < takeBytes) {
      pollfd wait{fd, POLLIN, 0};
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

TShortReadingFifo::~TShortReadingFifo() { Finish(); }

void TShortReadingFifo::Release() {
  {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Held = false;
  }
  FState->Changed.notify_all();
}

qint64 TShortReadingFifo::Finish() {
  Release();
  if (!FState->Finished) {
    FState->Finished = true;
    if (FState->Reader.joinable()) {
      FState->Reader.join();
    }
  }
  return FState->Taken;
}

}  // namespace qdtest
