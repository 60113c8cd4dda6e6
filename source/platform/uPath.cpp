// The path layer: Windows path rules on a Linux file system (see uPath.h).
#include "platform/uPath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/uProgramFolder.h"

namespace Path {

namespace {

bool IsSeparator(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool HasForbiddenCharacter(const QString &path) {
  for (QChar c : path) {
    switch (c.unicode()) {
      case 0:
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return true;
      default:
        break;
    }
  }
  return false;
}

// Resolves "." and ".." of an absolute, normalised path; ".." above the root
// stays at the root. A trailing "/" is kept.
QString CollapseDots(const QString &absolute) {
  const bool trailing = absolute.size() > 1 && absolute.endsWith(QLatin1Char('/'));
  QStringList kept;
  for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) {
      continue;
    }
    if (part == QLatin1String("..")) {
      if (!kept.isEmpty()) {
        kept.removeLast();
      }
      continue;
    }
    kept.append(part);
  }
  QString result = QLatin1Char('/') + kept.join(QLatin1Char('/'));
  if (trailing && !kept.isEmpty()) {
    result += QLatin1Char('/');
  }
  return result;
}

QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
  }
  return path;
}

bool EntryExists(const QString &path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Wildcard match ignoring case: "*" any run, "?" one character.
bool WildcardMatch(const QString &mask, qsizetype mi, const QString &name, qsizetype ni) {
  // Iterative with one backtrack point, linear in practice.
  qsizetype starMask = -1;
  qsizetype starName = 0;
  while (ni < name.size()) {
    if (mi < mask.size() && mask[mi] == QLatin1Char('*')) {
      starMask = mi++;
      starName = ni;
    } else if (mi < mask.size() &&
               (mask[mi] == QLatin1Char('?') || mask[mi].toCaseFolded() == name[ni].toCaseFolded())) {
      ++mi;
      ++ni;
    } else if (starMask >= 0) {
      mi = starMask + 1;
      ni = ++starName;
    } else {
      return false;
    }
  }
  while (mi < mask.size() && mask[mi] == QLatin1Char('*')) {
    ++mi;
  }
  return mi == mask.size();
}

// The system's mask rules: "*.*" and "*" take every name, and "x.*" also
// takes the name "x" without an extension.
bool MaskMatches(const QString &mask, const QString &name) {
  if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*")) {
    return true;
  }
  if (WildcardMatch(mask, 0, name, 0)) {
    return true;
  }
  if (mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.'))) {
    return WildcardMatch(mask.left(mask.size() - 2), 0, name, 0);
  }
  return false;
}

// The order of an NTFS folder: code units compared after upper-casing each
// one (so "_" and "[" sort after the letters, not between the two cases);
// names that are equal that way by their exact code units.
bool NameLess(const QString &a, const QString &b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char32_t x = QChar::toUpper(char32_t(a[i].unicode()));
    const char32_t y = QChar::toUpper(char32_t(b[i].unicode()));
    if (x != y) {
      return x < y;
    }
  }
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return a < b;
}

// Removes every entry of the open folder dfd; never follows a link.
bool RemoveContents(int dfd) {
  DIR *dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return false;
  }
  bool ok = true;
  QList<QByteArray> names;
  while (dirent *entry = ::readdir(dir)) {
    const char *n = entry->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
      continue;
    }
    names.append(QByteArray(n));
  }
  for (const QByteArray &name : names) {
    struct stat st;
    if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(dfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !RemoveContents(child)) {
        ok = false;
      }
      if (::unlinkat(dfd, name.constData(), AT_REMOVEDIR) != 0) {
        ok = false;
      }
    } else if (::unlinkat(dfd, name.constData(), 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);  // closes dfd
  return ok;
}

// Sorted names of an already resolved folder.
QStringList ListResolved(const QString &dirPath, const QString &mask, TListKind kind) {
  QStringList result;
  DIR *dir = ::opendir(QFile::encodeName(dirPath).constData());
  if (dir == nullptr) {
    return result;
  }
  const int dfd = ::dirfd(dir);
  while (dirent *entry = ::readdir(dir)) {
    const char *n = entry->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
      continue;
    }
    const QString name = QFile::decodeName(n);
    if (!MaskMatches(mask, name)) {
      continue;
    }
    if (kind != lkAll) {
      // A link counts as what it points to, as a junction does; a broken
      // link is a file.
      struct stat st;
      bool isDir = false;
      if (::fstatat(dfd, n, &st, 0) == 0) {
        isDir = S_ISDIR(st.st_mode);
      }
      if (isDir != (kind == lkDirs)) {
        continue;
      }
    }
    result.append(name);
  }
  ::closedir(dir);
  std::sort(result.begin(), result.end(), NameLess);
  return result;
}

bool CopyContents(const QString &source, const QString &target) {
  QDir().mkpath(target);
  if (!QFileInfo(target).isDir()) {
    return false;
  }
  bool ok = true;
  const QStringList names = ListResolved(source, QStringLiteral("*"), lkAll);
  for (const QString &name : names) {
    const QString from = source + QLatin1Char('/') + name;
    const QString to = target + QLatin1Char('/') + name;
    struct stat st;
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0) {
      ok = false;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      continue;  // links are not copied
    }
    if (S_ISDIR(st.st_mode)) {
      ok = CopyContents(from, to) && ok;
    } else if (S_ISREG(st.st_mode)) {
      if (EntryExists(to) && !QFile::remove(to)) {
        ok = false;
        continue;
      }
      ok = QFile::copy(from, to) && ok;
    }
  }
  return ok;
}

// LinkTree below one folder; both paths exist as folders.
bool LinkContents(const QString &source, const QString &target) {
  bool ok = true;
  for (const QString &name : ListResolved(source, QStringLiteral("*"), lkAll)) {
    const QByteArray from = QFile::encodeName(source + QLatin1Char('/') + name);
    const QByteArray to = QFile::encodeName(target + QLatin1Char('/') + name);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) {
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      ok = ::mkdir(to.constData(), st.st_mode & 07777) == 0 &&
           LinkContents(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name) && ok;
      ::chmod(to.constData(), st.st_mode & 07777);  // the umask took bits away
    } else if (S_ISLNK(st.st_mode)) {
      QByteArray text(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
      const ssize_t n = ::readlink(from.constData(), text.data(), static_cast<size_t>(text.size()));
      ok = n >= 0 && n < text.size() && ::symlink(text.left(n).constData(), to.constData()) == 0 && ok;
    } else if (S_ISREG(st.st_mode)) {
      if (::link(from.constData(), to.constData()) != 0) {
        ok = QFile::copy(QFile::decodeName(from), QFile::decodeName(to)) &&
             ::chmod(to.constData(), st.st_mode & 07777) == 0 && ok;
      }
    }
  }
  return ok;
}

}  // namespace

QString Normalize(const QString &path) {
  QString result;
  result.reserve(path.size());
  for (QChar c : path) {
    if (IsSeparator(c)) {
      if (!result.endsWith(QLatin1Char('/'))) {
        result += QLatin1Char('/');
      }
    } else {
      result += c;
    }
  }
  return result;
}

bool IsAbsolute(const QString &path) {
  return !path.isEmpty() && IsSeparator(path[0]);
}

bool IsAcceptable(const QString &path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return false;  // a UNC form
  }
  // Drive letters ("c:") are caught by the forbidden ":".
  return !HasForbiddenCharacter(path);
}

QString Resolve(const QString &path, const QString &base) {
  if (!IsAcceptable(path)) {
    return QString();
  }
  const QString normal = Normalize(path);
  if (IsAbsolute(normal)) {
    return CollapseDots(normal);
  }
  QString root = base.isEmpty() ? ProgramFolder() : Resolve(base);
  if (root.isEmpty()) {
    return QString();
  }
  if (normal.isEmpty()) {
    return root;
  }
  if (!root.endsWith(QLatin1Char('/'))) {
    root += QLatin1Char('/');
  }
  return CollapseDots(root + normal);
}

bool IsInside(const QString &path, const QString &folder) {
  const QString p = WithoutTrailingSlash(Resolve(path));
  const QString f = WithoutTrailingSlash(Resolve(folder));
  if (p.isEmpty() || f.isEmpty()) {
    return false;
  }
  if (p == f || f == QLatin1String("/")) {
    return true;
  }
  return p.startsWith(f + QLatin1Char('/'));
}

QString FindExisting(const QString &path) {
  const QString resolved = Resolve(path);
  if (resolved.isEmpty()) {
    return path;
  }
  if (EntryExists(resolved)) {
    return resolved;
  }
  const bool trailing = resolved.size() > 1 && resolved.endsWith(QLatin1Char('/'));
  QString current = QStringLiteral("/");
  for (const QString &part : resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    QString next = current + part;
    if (!EntryExists(next)) {
      // The listing is sorted, so "the first entry" is stable.
      const QStringList names = ListResolved(current, QStringLiteral("*"), lkAll);
      auto found = std::find_if(names.begin(), names.end(),
                                [&](const QString &name) { return name.compare(part, Qt::CaseInsensitive) == 0; });
      if (found == names.end()) {
        return path;
      }
      next = current + *found;
    }
    current = next + QLatin1Char('/');
  }
  if (!trailing) {
    current.chop(1);
  }
  return current;
}

QStringList List(const QString &folder, const QString &mask, TListKind kind) {
  const QString dirPath = Resolve(folder);
  if (dirPath.isEmpty()) {
    return QStringList();
  }
  return ListResolved(dirPath, mask, kind);
}

bool RemoveTree(const QString &folder) {
  const QString path = WithoutTrailingSlash(Resolve(folder));
  if (path.isEmpty() || path == QLatin1String("/")) {
    return false;
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0) {
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // A linked folder: the link goes, what it points to stays.
    struct stat target;
    if (::stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      return false;
    }
    return ::unlink(native.constData()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    return false;
  }
  const int dfd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd >= 0) {
    RemoveContents(dfd);
  }
  ::rmdir(native.constData());
  return !EntryExists(path);
}

namespace {

// The user's trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) with
// its files/ and info/ folders made; empty when it cannot be.
QString HomeTrash() {
  QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
  if (!QDir::isAbsolutePath(data)) {
    data = QDir::homePath() + QStringLiteral("/.local/share");
  }
  const QString trash = WithoutTrailingSlash(data) + QStringLiteral("/Trash");
  for (const QString &folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
    QDir().mkpath(folder);
    if (!QFileInfo(folder).isDir()) {
      return QString();
    }
  }
  QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return trash;
}

// The entry's trash record: "name.trashinfo" made exclusively, so two
// deletes never take one name. The name given to the entry, empty on failure.
QString ReserveTrashName(const QString &trash, const QString &path) {
  const QString base = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") +
                            "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
  for (int n = 1; n < 10000; ++n) {
    const QString name = n == 1 ? base : base + QStringLiteral(".%1").arg(n);
    if (EntryExists(trash + QStringLiteral("/files/") + name)) {
      continue;
    }
    const QByteArray info = QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return QString();
    }
    const bool written = ::write(fd, record.constData(), static_cast<size_t>(record.size())) == record.size();
    ::close(fd);
    if (!written) {
      ::unlink(info.constData());
      return QString();
    }
    return name;
  }
  return QString();
}

}  // namespace

bool MoveToTrash(const QString &path) {
  const QString resolved = WithoutTrailingSlash(Resolve(path));
  struct stat entry;
  if (resolved.isEmpty() || resolved == QLatin1String("/") ||
      ::lstat(QFile::encodeName(resolved).constData(), &entry) != 0) {
    return false;
  }
  const QString trash = HomeTrash();
  struct stat place;
  // Only a rename within one file system: the home trash takes nothing else.
  if (trash.isEmpty() || ::stat(QFile::encodeName(trash).constData(), &place) != 0 || place.st_dev != entry.st_dev ||
      IsInside(trash, resolved)) {
    return false;
  }
  const QString name = ReserveTrashName(trash, resolved);
  if (name.isEmpty()) {
    return false;
  }
  const QByteArray target = QFile::encodeName(trash + QStringLiteral("/files/") + name);
  if (::rename(QFile::encodeName(resolved).constData(), target.constData()) != 0) {
    ::unlink(QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")).constData());
    return false;
  }
  return true;
}

bool CopyTree(const QString &source, const QString &target) {
  const QString from = WithoutTrailingSlash(Resolve(source));
  const QString to = WithoutTrailingSlash(Resolve(target));
  if (from.isEmpty() || to.isEmpty()) {
    return false;
  }
  // A target inside the source would copy itself without end.
  if (IsInside(to, from)) {
    return false;
  }
  struct stat st;
  if (::lstat(QFile::encodeName(from).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  return CopyContents(from, to);
}

bool LinkTree(const QString &source, const QString &target) {
  const QString from = WithoutTrailingSlash(Resolve(source));
  const QString to = WithoutTrailingSlash(Resolve(target));
  if (from.isEmpty() || to.isEmpty() || IsInside(to, from)) {
    return false;
  }
  struct stat st;
  if (::lstat(QFile::encodeName(from).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  const QByteArray native = QFile::encodeName(to);
  if (::mkdir(native.constData(), st.st_mode & 07777) != 0) {
    return false;
  }
  ::chmod(native.constData(), st.st_mode & 07777);
  return LinkContents(from, to);
}

bool SetModifiedTime(const QString &path, qint64 unixSeconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
  return !path.isEmpty() && ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool MakeDirs(const QString &folder) {
  const QString path = Resolve(folder);
  if (path.isEmpty()) {
    return false;
  }
  QDir().mkpath(path);
  return QFileInfo(path).isDir();
}

QString CutToBytes(const QString &text, qsizetype maxBytes) {
  QString cut = text;
  qsizetype bytes = cut.toUtf8().size();
  while (!cut.isEmpty() && bytes > maxBytes) {
    const bool pair = cut.size() >= 2 && cut.back().isLowSurrogate() && cut[cut.size() - 2].isHighSurrogate();
    const qsizetype chars = pair ? 2 : 1;
    bytes -= cut.right(chars).toUtf8().size();
    cut.chop(chars);
  }
  return cut;
}

QString NameExtension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
}

QString FitName(const QString &name, qsizetype maxBytes) {
  if (name.toUtf8().size() <= maxBytes) {
    return name;
  }
  QString ext = NameExtension(name);
  if (ext.toUtf8().size() >= maxBytes) {
    ext.clear();
  }
  return CutToBytes(name.left(name.size() - ext.size()), maxBytes - ext.toUtf8().size()) + ext;
}

bool IsRegularFile(const QString &path) {
  struct stat st;
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Reads up to maxBytes of a regular file; *whole tells whether the file ended
// within them.
bool ReadRegular(const QString &path, qint64 maxBytes, QByteArray *bytes, bool *whole) {
  bytes->clear();
  if (path.isEmpty() || maxBytes < 0) {
    return false;
  }
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    const qint64 want = std::min<qint64>(maxBytes, st.st_size) + 1;  // one more tells a longer file
    QByteArray buffer(static_cast<qsizetype>(want), Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
      const ssize_t n = ::read(fd, buffer.data() + got, static_cast<size_t>(want - got));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) {
        break;
      }
      got += n;
    }
    *whole = got <= maxBytes;
    buffer.truncate(static_cast<qsizetype>(std::min(got, maxBytes)));
    if (ok) {
      *bytes = std::move(buffer);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes) {
  bool whole = false;
  if (!ReadRegular(path, maxBytes, bytes, &whole) || !whole) {
    bytes->clear();
    return false;
  }
  return true;
}

bool ReadRegularFilePrefix(const QString &path, qint64 maxBytes, QByteArray *bytes) {
  bool whole = false;
  return ReadRegular(path, maxBytes, bytes, &whole);
}

namespace {

QString ParentOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString LocateResolved(QString resolved) {
  while (resolved.size() > 1 && resolved.endsWith(QLatin1Char('/'))) {
    resolved.chop(1);
  }
  if (resolved.isEmpty() || resolved == QLatin1String("/") || EntryExists(resolved)) {
    return resolved;
  }
  const QString found = FindExisting(resolved);
  if (found != resolved) {
    return found;
  }
  const QString name = resolved.mid(resolved.lastIndexOf(QLatin1Char('/')) + 1);
  const QString folder = LocateResolved(ParentOf(resolved));
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

QString Locate(const QString &path, const QString &base) {
  const QString resolved = Resolve(path, base);
  return resolved.isEmpty() ? QString() : LocateResolved(resolved);
}

}  // namespace Path
