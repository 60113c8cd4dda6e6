// Processes of the public function unit: Windows command-line splitting and
// starting programs directly with posix_spawn.
#include "common/uPublicFuncProcess.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <thread>
#include <vector>

#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"

// Works in two steps that share the cursor i: the program name by its own rule, then one turn of
// the loop for each argument. RunProcess hands the list to RunProgram, which takes element 0 as
// the program, so the name must stay first. A blank line gives an empty list, and nothing is
// started. For example, "my app" x "y z" gives the three entries my app, x and y z.
QStringList SplitCommandLine(const QString &CommandLine) {
  QStringList args;
  const qsizetype n = CommandLine.size();
  qsizetype i = 0;
  const auto isSpace = [&](qsizetype at) {
    return CommandLine[at] == QLatin1Char(' ') || CommandLine[at] == QLatin1Char('\t');
  };
  while (i < n && isSpace(i)) {
    ++i;
  }
  if (i >= n) {
    return args;
  }
  // The program name: quoted up to the next quote, else up to a blank; no
  // backslash rules here.
  QString program;
  if (CommandLine[i] == QLatin1Char('"')) {
    const qsizetype close = CommandLine.indexOf(QLatin1Char('"'), i + 1);
    program = CommandLine.mid(i + 1, (close < 0 ? n : close) - i - 1);
    // An unclosed quote takes the rest of the line. Text right after the closing quote starts the
    // first argument even without a blank between them: "a"b c gives a, b and c.
    i = close < 0 ? n : close + 1;
  } else {
    while (i < n && !isSpace(i)) {
      program += CommandLine[i++];
    }
  }
  args.append(program);
  // The arguments: 2k backslashes before a quote give k and the quote
  // toggles quoting; 2k+1 give k and a literal quote; "" inside quotes is a
  // literal quote; other backslashes stand for themselves.
  while (true) {
    while (i < n && isSpace(i)) {
      ++i;
    }
    if (i >= n) {
      break;
    }
    QString arg;
    bool quoted = false;
    // A blank ends the argument only outside quotes. A lone pair of quotes adds no character but
    // still reaches the append below, so an empty argument is kept.
    while (i < n && (quoted || !isSpace(i))) {
      const QChar c = CommandLine[i];
      if (c == QLatin1Char('\\')) {
        qsizetype slashes = 0;
        while (i < n && CommandLine[i] == QLatin1Char('\\')) {
          ++slashes;
          ++i;
        }
        // With an even count the cursor stays on the quote, and the next turn treats it as a
        // toggle. With an odd count the quote is used up here: three backslashes and a quote give
        // one backslash and a literal quote.
        if (i < n && CommandLine[i] == QLatin1Char('"')) {
          arg += QString(slashes / 2, QLatin1Char('\\'));
          if (slashes % 2 == 1) {
            arg += QLatin1Char('"');
            ++i;
          }
        } else {
          arg += QString(slashes, QLatin1Char('\\'));
        }
        continue;
      }
      if (c == QLatin1Char('"')) {
        // Quoting stays on after the doubled quote, so "a""b c" is the single argument a"b c.
        if (quoted && i + 1 < n && CommandLine[i + 1] == QLatin1Char('"')) {
          arg += QLatin1Char('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.append(arg);
  }
  return args;
}

namespace {

// Folders often carry the execute bit too, so the regular-file test is what keeps them out. stat
// follows symbolic links, so a link to an executable file passes.
bool IsExecutableFile(const QString &path) {
  struct stat st;
  const QByteArray native = QFile::encodeName(path);
  return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), X_OK) == 0;
}

// The file to start: a name with a folder resolves against the program
// folder; a bare name is looked up in the program folder, then on PATH.
QString ProgramFile(const QString &program) {
  if (program.isEmpty()) {
    return QString();
  }
  if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'))) {
    const QString path = LocateAppPath(program);
    return IsExecutableFile(path) ? path : QString();
  }
  if (!Path::IsAcceptable(program)) {
    return QString();
  }
  const QString local = ProgramFolder() + program;
  if (IsExecutableFile(local)) {
    return local;
  }
  const QStringList folders = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString &folder : folders) {
    const QString candidate = folder + QLatin1Char('/') + program;
    // Relative PATH entries are skipped: the check would use the current folder of this process,
    // while Spawn moves the child to the program folder. Empty entries, which a shell reads as the
    // current folder, were dropped by the split.
    if (QDir::isAbsolutePath(folder) && IsExecutableFile(candidate)) {
      return candidate;
    }
  }
  return QString();
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    // The shell convention: a process ended by signal 9 gives 137. A process that itself exits
    // with 137 looks the same.
    return 128 + WTERMSIG(status);
  }
  return 0;
}

}  // namespace

TProcessHandle::~TProcessHandle() {
  // The test for a positive pid matters because waitpid reads 0 and negative numbers as groups of
  // children or any child.
  if (!FWaited && FPid > 0) {
    const pid_t pid = static_cast<pid_t>(FPid);
    // An ended child stays a zombie until someone waits for it. The wait runs in a detached thread
    // so that dropping the handle does not block, and pid is captured by value because the handle
    // is gone by then.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

// The first call reaps the child and stores its code; later calls return the stored one, because
// the system may give a reaped pid to another process. FWaited also keeps the destructor from
// waiting again. A failing waitpid counts as exit code 0.
int TProcessHandle::WaitFor() {
  if (!FWaited) {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(static_cast<pid_t>(FPid), &status, 0);
    } while (done < 0 && errno == EINTR);
    FWaited = true;
    FExitCode = done < 0 ? 0 : ExitCodeOf(status);
  }
  return FExitCode;
}

namespace {

// posix_spawn of program with argv (argv[0] included): input from
// /dev/null, output discarded when hidden, signals at their defaults; a
// detached process gets a session of its own and no descriptor but those.
std::unique_ptr<TProcessHandle> Spawn(const QByteArray &program, const QStringList &args, bool hidden, bool detached) {
  std::vector<QByteArray> storage;
  storage.reserve(static_cast<size_t>(args.size()));
  storage.push_back(program);
  for (qsizetype k = 1; k < args.size(); ++k) {
    storage.push_back(detached ? QFile::encodeName(args[k]) : args[k].toLocal8Bit());
  }
  // argv holds bare pointers into storage, so storage must stay unchanged and alive until
  // posix_spawn returns. Element 0 is the resolved path, not the name the caller gave.
  std::vector<char *> argv;
  for (QByteArray &arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray folder = QFile::encodeName(ProgramFolder());
  // Changes the folder in the child alone; the working folder of this process is shared by its
  // threads and stays as it is.
  posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (hidden) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (detached) {
    // Descriptors 0 to 2 stay open; StartDetachedProcess passes hidden as true, so by now all
    // three lead to /dev/null.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // A blocked or ignored signal stays so across exec. Without these two settings the child could
  // start deaf to signals that the calling thread blocks or this process ignores.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (detached) {
    flags |= POSIX_SPAWN_SETSID;
  }
  // The signal sets above and the new session take effect only through these flags.
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, storage[0].constData(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return nullptr;
  }
  return std::make_unique<TProcessHandle>(pid);
}

}  // namespace

std::unique_ptr<TProcessHandle> RunProcess(const QString &CommandLine, int ShowCommand) {
  return RunProgram(SplitCommandLine(CommandLine), ShowCommand);
}

std::unique_ptr<TProcessHandle> RunProgram(const QStringList &args, int ShowCommand) {
  if (args.isEmpty()) {
    return nullptr;
  }
  const QString program = ProgramFile(args[0]);
  if (program.isEmpty()) {
    return nullptr;
  }
  return Spawn(QFile::encodeName(program), args, ShowCommand == 0, false);
}

std::unique_ptr<TProcessHandle> StartDetachedProcess(const QStringList &Arguments) {
  if (Arguments.isEmpty() || !QDir::isAbsolutePath(Arguments[0]) || !IsExecutableFile(Arguments[0])) {
    return nullptr;
  }
  return Spawn(QFile::encodeName(Arguments[0]), Arguments, true, true);
}

int RunAndWait(const QString &CommandLine, int ShowCommand) {
  const std::unique_ptr<TProcessHandle> process = RunProcess(CommandLine, ShowCommand);
  // 0 stands both for a failed start and for a normal success; a caller that must tell them apart
  // uses RunProcess and tests for null.
  return process ? process->WaitFor() : 0;
}
