// Whole-file saves and bounded reads of the path layer (see uPath.h).
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/uPath.h"

namespace Path {

namespace {

constexpr qint64 ReadChunk = 64 * 1024;
constexpr qint64 WriteChunk = qint64(1) << 30;

// The system's English text, whatever the process's locale, so that the
// windows can show it in the interface language (the UI text table has the
// common ones as keys).
QString ErrnoText(int code) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c ? QString::fromLocal8Bit(strerror_l(code, c))
           : QString::fromStdString(std::error_code(code, std::generic_category()).message());
}

// The process's umask, read once without changing it (umask() cannot be
// read without setting it, which would race with other threads).
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:")) {
          bool ok = false;
          const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
          if (ok) {
            return static_cast<mode_t>(value & 0777);
          }
        }
      }
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

// While it lives, a broken pipe raises no SIGPIPE in this thread (the write
// fails with EPIPE instead); one raised meanwhile is taken back.
class TNoSigPipe {
 public:
  TNoSigPipe() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FOld);
  }
  ~TNoSigPipe() {
    if (!FWasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        sigtimedwait(&FPipe, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TNoSigPipe(const TNoSigPipe &) = delete;
  TNoSigPipe &operator=(const TNoSigPipe &) = delete;

 private:
  sigset_t FPipe;
  sigset_t FOld;
  bool FWasPending = false;
};

// Writes every byte to fd. A special file (FIFO, device) is written without
// blocking: when it takes nothing for SpecialWriteTimeoutMs the write fails,
// and a reader that goes fails it with EPIPE instead of a signal.
bool WriteAllTo(int fd, QByteArrayView bytes, bool special, QString &reason) {
  std::optional<TNoSigPipe> noSigPipe;
  if (special) {
    noSigPipe.emplace();
  }
  const char *p = bytes.data();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(std::min(left, WriteChunk)));
    if (n > 0) {
      p += n;
      left -= n;
      continue;
    }
    if (n == 0) {
      reason = QStringLiteral("The file took no more bytes");
      return false;
    }
    if (errno == EINTR) {
      continue;
    }
    if (!special || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      reason = ErrnoText(errno);
      return false;
    }
    pollfd wait{fd, POLLOUT, 0};
    const int ready = ::poll(&wait, 1, SpecialWriteTimeoutMs);
    if (ready == 0) {
      reason = QStringLiteral("The reader takes no more bytes");
      return false;
    }
    if (ready < 0 && errno != EINTR) {
      reason = ErrnoText(errno);
      return false;
    }
  }
  return true;
}

// False, with the reason given to *error.
bool Failed(QString *error, const QString &reason) {
  if (error != nullptr) {
    *error = reason;
  }
  return false;
}

// Closes the descriptor when it goes.
struct TFdCloser {
  int Fd;
  ~TFdCloser() {
    if (Fd >= 0) {
      ::close(Fd);
    }
  }
};

// The path resolved against the program folder and opened; -1 with the
// reason when it cannot be.
int OpenResolved(const QString &path, int flags, mode_t mode, QString &reason) {
  const QString resolved = path.isEmpty() ? QString() : Resolve(path);
  if (resolved.isEmpty()) {
    reason = QStringLiteral("The file name is not valid");
    return -1;
  }
  const int fd = ::open(QFile::encodeName(resolved).constData(), flags, mode);
  if (fd < 0) {
    reason = errno == ENXIO ? QStringLiteral("The FIFO has no reader") : ErrnoText(errno);
  }
  return fd;
}

QString ParentFolder(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

// --- TFileSaver ------------------------------------------------------------------

TFileSaver::TFileSaver(const QString &path, const TSaveOptions &options) : FPath(path), FOptions(options) {}

TFileSaver::TFileSaver(int dirFd, const QString &name, const TSaveOptions &options)
    : FName(name), FGivenDirFd(dirFd), FOptions(options) {
  FOptions.FollowLink = false;  // a link in an open folder is never followed
}

TFileSaver::~TFileSaver() {
  if (!FDone) {
    Discard();
  }
}

bool TFileSaver::Fail(const QString &reason) {
  if (!FFailed) {
    FError = reason;
  }
  FFailed = true;
  Discard();
  return false;
}

bool TFileSaver::FailErrno(const QString &what) {
  const int code = errno;
  return Fail(what.isEmpty() ? ErrnoText(code) : what + QStringLiteral(": ") + ErrnoText(code));
}

void TFileSaver::Discard() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTempName.isEmpty() && FDirFd >= 0) {
    ::unlinkat(FDirFd, FTempName.constData(), 0);
    FTempName.clear();
  }
  if (FOwnDirFd && FDirFd >= 0) {
    ::close(FDirFd);
  }
  FDirFd = -1;
  FOwnDirFd = false;
}

bool TFileSaver::Open() {
  if (FFailed || FFd >= 0 || FDone) {
    return !FFailed && FFd >= 0;
  }
  QString name = FName;
  if (FGivenDirFd >= 0) {
    FDirFd = FGivenDirFd;
  } else {
    QString path = FPath.isEmpty() ? QString() : Resolve(FPath);
    if (path.isEmpty()) {
      return Fail(QStringLiteral("The file name is not valid"));
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
      path.chop(1);
    }
    QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
      if (!FOptions.FollowLink) {
        return Fail(QStringLiteral("A symbolic link is in the way"));
      }
      char *real = ::realpath(native.constData(), nullptr);
      if (real == nullptr) {
        return FailErrno(QStringLiteral("The link leads nowhere"));
      }
      path = QFile::decodeName(real);
      ::free(real);
    }
    name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    FDirFd = ::open(QFile::encodeName(ParentFolder(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FDirFd < 0) {
      return FailErrno(QString());
    }
    FOwnDirFd = true;
  }
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
    return Fail(QStringLiteral("The file name is not valid"));
  }
  FTargetName = QFile::encodeName(name);

  struct stat st;
  if (::fstatat(FDirFd, FTargetName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return Fail(QStringLiteral("A symbolic link is in the way"));
    }
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return FailErrno(QString());
    }
    if (!S_ISREG(st.st_mode)) {
      if (!FOptions.SpecialFiles) {
        return Fail(QStringLiteral("Not a regular file"));
      }
      return OpenSpecial(FTargetName);
    }
    FExisting = true;
    FMode = st.st_mode & 07777;
    FUid = st.st_uid;
    FGid = st.st_gid;
  } else if (errno != ENOENT) {
    return FailErrno(QString());
  }

  // The temporary file: hidden, beside the target, named after it.
  const QByteArray stem = "." + FTargetName.left(200) + ".~";
  for (int attempt = 0; attempt < 16 && FFd < 0; ++attempt) {
    FTempName = stem + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
    FFd = ::openat(FDirFd, FTempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0) {
      const int code = errno;
      FTempName.clear();
      if (code != EEXIST) {
        errno = code;
        return FailErrno(QString());
      }
    }
  }
  if (FFd < 0) {
    return Fail(QStringLiteral("No temporary file could be made"));
  }
  if (FExisting) {
    struct stat made;
    if (::fstat(FFd, &made) == 0 && (made.st_uid != FUid || made.st_gid != FGid)) {
      // Only a privileged process may give the file away; others keep theirs.
      [[maybe_unused]] const int given = ::fchown(FFd, FUid, FGid);
    }
  }
  const mode_t mode =
      FExisting ? static_cast<mode_t>(FMode) : static_cast<mode_t>(FOptions.NewFileMode & 07777 & ~ProcessUmask());
  if (::fchmod(FFd, mode) != 0) {
    return FailErrno(QString());
  }
  return true;
}

bool TFileSaver::OpenSpecial(const QByteArray &name) {
  FSpecial = true;
  FFd = ::openat(FDirFd, name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (FFd < 0) {
    if (errno == ENXIO) {
      return Fail(QStringLiteral("The FIFO has no reader"));
    }
    return FailErrno(QString());
  }
  return true;
}

bool TFileSaver::WriteSpecial(QByteArrayView bytes) {
  QString reason;
  return WriteAllTo(FFd, bytes, true, reason) || Fail(reason);
}

bool TFileSaver::Write(QByteArrayView bytes) {
  if (FFailed) {
    return false;
  }
  if (FFd < 0) {
    return Fail(QStringLiteral("The file is not open"));
  }
  if (FSpecial) {
    return WriteSpecial(bytes);
  }
  QString reason;
  if (!WriteAllTo(FFd, bytes, false, reason)) {
    return Fail(reason);
  }
  FWritten += bytes.size();
  return true;
}

bool TFileSaver::WriteAt(qint64 offset, QByteArrayView bytes) {
  if (FFailed) {
    return false;
  }
  if (FFd < 0 || FSpecial) {
    return Fail(FFd < 0 ? QStringLiteral("The file is not open") : QStringLiteral("Not a regular file"));
  }
  if (offset < 0 || offset > FWritten - bytes.size()) {
    return Fail(QStringLiteral("Past the end of what was written"));
  }
  const char *p = bytes.data();
  qint64 left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(FFd, p, static_cast<size_t>(std::min(left, WriteChunk)), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0 ? Fail(QStringLiteral("The file took no more bytes")) : FailErrno(QString());
    }
    p += n;
    left -= n;
    offset += n;
  }
  return true;
}

bool TFileSaver::Commit() {
  if (FFailed) {
    return false;
  }
  if (FFd < 0) {
    return Fail(QStringLiteral("The file is not open"));
  }
  if (FSpecial) {
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      return FailErrno(QString());
    }
    FDone = true;
    Discard();
    return true;
  }
  if (FOptions.Sync && ::fsync(FFd) != 0) {
    return FailErrno(QString());
  }
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    return FailErrno(QString());
  }
  if (::renameat(FDirFd, FTempName.constData(), FDirFd, FTargetName.constData()) != 0) {
    return FailErrno(QString());
  }
  FTempName.clear();
  if (FOptions.Sync) {
    ::fsync(FDirFd);  // the new name on the disk too; a folder that cannot is no failure
  }
  FDone = true;
  Discard();
  return true;
}

// --- one-call forms ------------------------------------------------------------

namespace {

bool SaveWith(TFileSaver &saver, QByteArrayView bytes, QString *error) {
  return (saver.Open() && saver.Write(bytes) && saver.Commit()) || Failed(error, saver.Error());
}

}  // namespace

bool WriteWholeFile(const QString &path, QByteArrayView bytes, QString *error) {
  return WriteWholeFile(path, bytes, TSaveOptions(), error);
}

bool WriteWholeFile(const QString &path, QByteArrayView bytes, const TSaveOptions &options, QString *error) {
  TFileSaver saver(path, options);
  return SaveWith(saver, bytes, error);
}

bool WriteWholeFileAt(int dirFd, const QString &name, QByteArrayView bytes, const TSaveOptions &options,
                      QString *error) {
  TFileSaver saver(dirFd, name, options);
  return SaveWith(saver, bytes, error);
}

bool AppendToFile(const QString &path, QByteArrayView bytes, const TSaveOptions &options, QString *error) {
  struct stat st;
  if (!options.FollowLink) {
    const QString resolved = Resolve(path);
    if (!resolved.isEmpty() && ::lstat(QFile::encodeName(resolved).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return Failed(error, QStringLiteral("A symbolic link is in the way"));
    }
  }
  QString reason;
  const TFdCloser file{OpenResolved(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                    static_cast<mode_t>(options.NewFileMode & 07777), reason)};
  if (file.Fd < 0) {
    return Failed(error, reason);
  }
  if (::fstat(file.Fd, &st) != 0) {
    return Failed(error, ErrnoText(errno));
  }
  const bool special = !S_ISREG(st.st_mode);
  if (special && !options.SpecialFiles) {
    return Failed(error, QStringLiteral("Not a regular file"));
  }
  if (!WriteAllTo(file.Fd, bytes, special, reason)) {
    if (!special) {
      // Half an append (half a log line) is taken back.
      [[maybe_unused]] const int cut = ::ftruncate(file.Fd, st.st_size);
    }
    return Failed(error, reason);
  }
  return true;
}

// --- bounded reads ---------------------------------------------------------------

QString TooLargeReason(qint64 limit) {
  return QStringLiteral("The data is larger than %1 bytes").arg(limit);
}

namespace {

// Reads chunk after chunk with read (bytes read, 0 at the end, -1 with the
// reason set) into bytes, at most limit of them; sizeHint (-1: unknown) is
// what is expected, refused at once when past the limit.
template <typename TRead>
bool ReadBounded(TRead read, qint64 sizeHint, qint64 limit, QByteArray &bytes, QString *error) {
  bytes.clear();
  QString reason;
  try {
    if (sizeHint > limit) {
      reason = TooLargeReason(limit);
    } else {
      if (sizeHint > 0) {
        bytes.reserve(static_cast<qsizetype>(sizeHint));
      }
      QByteArray chunk(static_cast<qsizetype>(ReadChunk), Qt::Uninitialized);
      for (;;) {
        const qint64 n = read(chunk.data(), chunk.size(), reason);
        if (n == 0) {
          return true;
        }
        if (n < 0) {
          break;
        }
        if (bytes.size() + n > limit) {
          reason = TooLargeReason(limit);
          break;
        }
        bytes.append(chunk.constData(), static_cast<qsizetype>(n));
      }
    }
  } catch (const std::bad_alloc &) {
    reason = QStringLiteral("Out of memory");
  }
  bytes.clear();
  return Failed(error, reason);
}

}  // namespace

bool ReadWholeFile(const QString &path, QByteArray &bytes, qint64 limit, QString *error) {
  bytes.clear();
  // Opened without blocking so that a FIFO without a writer cannot hang the
  // open; the reads themselves wait as reads do.
  QString reason;
  const TFdCloser file{OpenResolved(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, reason)};
  if (file.Fd < 0) {
    return Failed(error, reason);
  }
  struct stat st;
  if (::fstat(file.Fd, &st) != 0) {
    return Failed(error, ErrnoText(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    return Failed(error, ErrnoText(EISDIR));
  }
  const int flags = ::fcntl(file.Fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(file.Fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  const auto read = [fd = file.Fd](char *data, qint64 size, QString &why) -> qint64 {
    for (;;) {
      const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
      if (n >= 0 || errno != EINTR) {
        if (n < 0) {
          why = ErrnoText(errno);
        }
        return n;
      }
    }
  };
  return ReadBounded(read, S_ISREG(st.st_mode) ? qint64(st.st_size) : -1, limit, bytes, error);
}

int OpenRegularFile(const QString &path, int flags, mode_t mode, QString *error) {
  QString reason;
  const int fd = OpenResolved(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode, reason);
  if (fd < 0) {
    Failed(error, reason);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    Failed(error, folder ? ErrnoText(EISDIR) : QStringLiteral("Not a regular file"));
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) {
    ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

bool ReadDevice(QIODevice &device, QByteArray &bytes, qint64 limit, QString *error) {
  const auto read = [&device](char *data, qint64 size, QString &reason) -> qint64 {
    const qint64 n = device.read(data, size);
    if (n < 0) {
      reason = device.errorString().isEmpty() ? QStringLiteral("Read error") : device.errorString();
    }
    return n;
  };
  return ReadBounded(read, device.isSequential() ? -1 : device.size() - device.pos(), limit, bytes, error);
}

}  // namespace Path
