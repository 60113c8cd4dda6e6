// Child processes of the tests' servers and tools, started with fork and
// exec rather than QProcess: Qt starts a process with a vfork-like clone,
// after which the thread sanitizer loses the locks of the starting thread or
// fails a check of its own. Header-only; one object per child, used by one
// thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace qdtest {

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess() { Finish(3000); }
  TChildProcess(const TChildProcess &) = delete;
  TChildProcess &operator=(const TChildProcess &) = delete;

  // Starts program (found on the PATH) with args in folder (empty: the
  // current one). Its standard input and output are pipes to this object;
  // its standard error goes to the test's, or into the output with
  // mergeError. False when it could not start.
  bool Start(const QString &program, const QStringList &args, const QString &folder = QString(),
             bool mergeError = false) {
    const QByteArray path = QFile::encodeName(QStandardPaths::findExecutable(program));
    if (path.isEmpty() || FPid > 0) {
      return false;
    }
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::vector<QByteArray> words{path};
    for (const QString &arg : args) {
      words.push_back(arg.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(folder);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
      return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (mergeError) {
        ::dup2(out[1], 2);
      }
      if (!dir.isEmpty() && ::chdir(dir.constData()) != 0) {
        ::_exit(127);
      }
      ::execv(path.constData(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FInput = in[1];
    FOutput = out[0];
    if (FPid < 0) {
      CloseEnds();
      return false;
    }
    return true;
  }

  // The next line of the child's output without its line end, waiting at
  // most milliseconds for it; empty at its end or after the wait.
  QByteArray ReadLine(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    QByteArray line;
    char c = 0;
    while (Wait(deadline) && ::read(FOutput, &c, 1) == 1) {
      if (c == '\n') {
        return line;
      }
      line += c;
    }
    return QByteArray();
  }

  // Everything the child writes until it closes its output, waiting at most
  // milliseconds in all.
  QByteArray ReadAll(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    QByteArray all;
    char buffer[4096];
    ssize_t n = 0;
    while (Wait(deadline) && (n = ::read(FOutput, buffer, sizeof buffer)) > 0) {
      all.append(buffer, n);
    }
    return all;
  }

  // Closes the child's input (the servers end then), waits at most
  // milliseconds for its end and kills it after that. Its exit code; -1
  // when it was killed, ended by a signal or never started.
  int Finish(int milliseconds) {
    if (FPid <= 0) {
      return -1;
    }
    CloseEnds();
    int status = 0;
    for (int waited = 0; waited < milliseconds; waited += 10) {
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return -1;
  }

 private:
  // Whether output can be read before the deadline.
  bool Wait(std::chrono::steady_clock::time_point deadline) const {
    if (FOutput < 0) {
      return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd ready{FOutput, POLLIN, 0};
    return left > 0 && ::poll(&ready, 1, static_cast<int>(left)) > 0;
  }

  void CloseEnds() {
    for (int *fd : {&FInput, &FOutput}) {
      if (*fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
    }
  }

  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
};

}  // namespace qdtest
