// The folder side of zip archives: entry names, adding files and folder
// trees, and unpacking into a folder without ever leaving it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <optional>

#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncPattern.h"
#include "common/uZipFile.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"

namespace ZipNames {

namespace {
// Lead bytes of the double-byte system pages, whose second byte may be "\".
bool IsLeadByte(int codePage, uchar c) {
  switch (codePage) {
    case CodePages::ShiftJis:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case CodePages::GBK:
    case CodePages::Korean:
    case CodePages::Big5:
      return c >= 0x81 && c <= 0xFE;
    default:
      return false;
  }
}
}  // namespace

QByteArray Normalize(const QByteArray &name, bool utf8) {
  const int page = utf8 ? CodePages::UTF8 : SystemLocale().AnsiCodePage;
  QByteArray out;
  out.reserve(name.size());
  for (qsizetype i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (IsLeadByte(page, static_cast<uchar>(c)) && i + 1 < name.size()) {
      out.append(c);
      out.append(name[++i]);
      continue;
    }
    if (c == '\\') {
      c = '/';
    }
    if (c == '/' && out.endsWith('/')) {
      continue;
    }
    out.append(c);
  }
  return out;
}

QString ToText(const QByteArray &name, quint16 flags) {
  return IsUtf8(flags) ? QString::fromUtf8(name) : AnsiToText(name);
}

QByteArray FromText(const QString &name, quint16 &flags) {
  QString text = Path::Normalize(name);
  while (text.startsWith(QLatin1Char('/'))) {
    text.remove(0, 1);
  }
  bool lossy = false;
  QByteArray bytes = TextToAnsi(text, &lossy);
  if (lossy) {
    flags |= FlagUtf8;  // the page cannot hold the name: keep it whole
    return text.toUtf8();
  }
  flags &= static_cast<quint16>(~FlagUtf8);
  return bytes;
}

QString FoldAsciiCase(QString text) {
  for (QChar &c : text) {
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
      c = QChar(static_cast<char16_t>(c.unicode() + 32));
    }
  }
  return text;
}

}  // namespace ZipNames

namespace {

bool IsLink(const QString &path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString WithTrailingSlash(QString path) {
  if (!path.endsWith(QLatin1Char('/'))) {
    path += QLatin1Char('/');
  }
  return path;
}

// "*" and "?" wildcards ignoring case; "*.*" is every name, as on Windows.
bool MaskMatches(const QString &mask, const QString &name) {
  if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*")) {
    return true;
  }
  const QString m = mask.toLower();
  const QString n = name.toLower();
  qsizetype mi = 0, ni = 0, star = -1, mark = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == QLatin1Char('?') || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == QLatin1Char('*')) {
      star = mi++;
      mark = ni;
    } else if (star >= 0) {
      mi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == QLatin1Char('*')) {
    ++mi;
  }
  return mi == m.size();
}

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Reset(-1); }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  void Reset(int fd) {
    if (FFd >= 0) {
      ::close(FFd);
    }
    FFd = fd;
  }

 private:
  int FFd;
};

}  // namespace

bool TZipFile::AddFile(const QString &FilePath, const QString &TargetName, bool Append) {
  const QString path = ExpandAppPath(FilePath);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    return false;
  }
  QByteArray data;
  if (!Path::ReadWholeFile(path, data, std::min(MaxArchiveSize, Limits::MaxFileRead))) {
    return false;
  }
  const int index = AddEntry(TargetName);
  if (index < 0) {
    return false;
  }
  SetUncompressed(index, data);
  return true;
}

namespace {

// Files first, then sub-folders, each in sorted order; links are skipped so
// that nothing outside the tree is packed and no loop is followed.
bool AddTree(TZipFile &zip, const QString &dir, const QString &filter, bool sonDir, const QString &target) {
  bool ok = true;
  for (const QString &name : Path::List(dir, QStringLiteral("*"), Path::lkFiles)) {
    const QString full = dir + name;
    if (IsLink(full) || matchcontent(name, filter).isEmpty()) {
      continue;
    }
    ok = zip.AddFile(full, target + name) && ok;
  }
  if (sonDir) {
    for (const QString &name : Path::List(dir, QStringLiteral("*"), Path::lkDirs)) {
      const QString full = dir + name;
      if (IsLink(full)) {
        continue;
      }
      ok = AddTree(zip, full + QLatin1Char('/'), filter, sonDir, target + name + QLatin1Char('/')) && ok;
    }
  }
  return ok;
}

}  // namespace

bool TZipFile::AddDir(const QString &DirPath, const QString &Filter, bool SonDir, const QString &TargetDir,
                      bool Append) {
  QString filter = Filter;
  filter.replace(QLatin1String("*"), QLatin1String("(*)")).replace(QLatin1String(";"), QLatin1String("||"));
  QString dir = ExpandAppPath(QString(DirPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    return false;
  }
  dir = WithTrailingSlash(dir);
  QString target = QString(TargetDir).replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (target.isEmpty() || target == QLatin1String("/")) {
    target.clear();  // the archive's top level
  } else {
    target = WithTrailingSlash(target);
  }
  return AddTree(*this, dir, filter, SonDir, target);
}

// The names of the folders an unpack walks through, each listed once: a
// name missing in its exact case is looked up in the listing, not by reading
// the folder again for every entry. Folders this unpack made hold only the
// names it put there.
struct TZipFile::TUnpackState {
  struct TFolder {
    bool Listed = false;
    QHash<QString, QString> Names;  // case-folded -> as on disk
  };
  QHash<QString, TFolder> Folders;  // relative path ("" the top, "a/b/")
  QStringList Failures;
  int Written = 0;
  qint64 Bytes = 0;      // written so far
  qint64 MaxBytes = -1;  // the budget; negative: none
  bool OverBudget = false;

  TFolder &Folder(const QString &relative, int dirFd) {
    TFolder &folder = Folders[relative];
    if (!folder.Listed) {
      folder.Listed = true;
      const int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR *dir = copy < 0 ? nullptr : ::fdopendir(copy);
      if (dir == nullptr) {
        if (copy >= 0) {
          ::close(copy);
        }
        return folder;
      }
      while (dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const QString key = name.toCaseFolded();
        if (name != QLatin1String(".") && name != QLatin1String("..") && !folder.Names.contains(key)) {
          folder.Names.insert(key, name);  // the first one of a case stays
        }
      }
      ::closedir(dir);
    }
    return folder;
  }
  // A folder this unpack made: nothing to list.
  void Made(const QString &relative) { Folders[relative].Listed = true; }
  // The name as it exists in the folder (the exact one first), else name.
  QString Existing(const QString &relative, int dirFd, const QString &name) {
    struct stat st;
    if (::fstatat(dirFd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      return name;
    }
    TFolder &folder = Folder(relative, dirFd);
    return folder.Names.value(name.toCaseFolded(), name);
  }
  void Added(const QString &relative, const QString &name) {
    TFolder &folder = Folders[relative];
    const QString key = name.toCaseFolded();
    if (!folder.Names.contains(key)) {
      folder.Names.insert(key, name);
    }
  }
};

qint64 TZipFile::DeclaredSize() const {
  qint64 total = 0;
  for (const TLocalFile &f : FFiles) {
    total += f.Header.UncompressedSize;
  }
  return total;
}

bool TZipFile::Unpack(const QString &Dir, const QString &Mask, qint64 MaxBytes) {
  const QString dir = ExpandAppPath(Dir);
  if (dir.isEmpty() || !Path::MakeDirs(dir)) {
    return false;
  }
  TFd root(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) {
    return false;
  }
  TUnpackState state;
  state.MaxBytes = MaxBytes;
  bool all = true;
  for (int i = 0; i < Count() && !state.OverBudget; ++i) {
    QString name;
    try {
      name = GetNameText(i);
      if (!MaskMatches(Mask, name)) {
        continue;
      }
      if (!UnpackEntry(root.Get(), dir, i, state)) {
        all = false;
      }
    } catch (const Exception &e) {
      all = false;  // a failing entry is skipped
      state.Failures << QStringLiteral("\"%1\": %2").arg(name, e.Message());
    } catch (const std::bad_alloc &) {
      all = false;
      state.Failures << QStringLiteral("\"%1\": out of memory").arg(name);
    }
  }
  // The entries were saved without a flush each; one flush covers them all.
  if (state.Written > 0) {
    ::syncfs(root.Get());
  }
  if (!FDamage.isEmpty()) {
    all = false;
    state.Failures << FDamage;
  }
  for (const QString &failure : state.Failures) {
    WriteLog(QStringLiteral("unpack %1 into %2: %3")
                 .arg(FFileName.isEmpty() ? QStringLiteral("<archive>") : FFileName, dir, failure),
             QStringLiteral("error"));
  }
  return all;
}

bool TZipFile::UnpackEntry(int rootFd, const QString &dir, int Index, TUnpackState &state) const {
  const QString name = GetNameText(Index);
  const auto refuse = [&](const char *why) {
    state.Failures << QStringLiteral("\"%1\": %2").arg(name, QLatin1String(why));
    return false;
  };
  // The name must stay inside the folder: no NUL, no rooted or drive form,
  // no "..". A "\" was read as "/", so "..\x" is caught as "../x".
  if (FFiles[static_cast<size_t>(Index)].FileName.contains('\0')) {
    return refuse("a NUL in the name");
  }
  if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || !Path::IsAcceptable(name)) {
    return refuse("a rooted, drive or refused name");
  }
  QStringList parts;
  for (const QString &part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..")) {
      return refuse("a name that leaves the folder");
    }
    if (part != QLatin1String(".")) {
      parts.append(part);
    }
  }
  if (!Path::IsInside(dir + QLatin1Char('/') + parts.join(QLatin1Char('/')), dir)) {
    return refuse("a name that leaves the folder");
  }
  const bool isFolder = name.endsWith(QLatin1Char('/'));
  if (parts.isEmpty()) {
    return isFolder || refuse("an empty name");
  }
  QByteArray data;
  if (!isFolder) {
    // The declared size is checked against the budget before the inflate,
    // the real one after it.
    const qint64 declared = FFiles[static_cast<size_t>(Index)].Header.UncompressedSize;
    if (state.MaxBytes >= 0 && declared > state.MaxBytes - state.Bytes) {
      state.OverBudget = true;
      return refuse("the archive holds more than it may write");
    }
    data = GetUncompressed(Index);  // before anything is made on disk
    if (state.MaxBytes >= 0 && data.size() > state.MaxBytes - state.Bytes) {
      state.OverBudget = true;
      return refuse("the archive holds more than it may write");
    }
  }

  // Walk down from the folder one component at a time, never through a
  // link.
  TFd fd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (fd.Get() < 0) {
    return refuse("the folder cannot be opened");
  }
  QString relative;
  const qsizetype folders = isFolder ? parts.size() : parts.size() - 1;
  for (qsizetype k = 0; k < folders; ++k) {
    const QString part = state.Existing(relative, fd.Get(), parts[k]);
    const QByteArray encoded = QFile::encodeName(part);
    const bool created = ::mkdirat(fd.Get(), encoded.constData(), 0777) == 0;
    if (!created && errno != EEXIST) {
      return refuse("a folder cannot be made");
    }
    const int next = ::openat(fd.Get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      return refuse("a link or a file is in the way");
    }
    fd.Reset(next);
    state.Added(relative, part);
    relative += part + QLatin1Char('/');
    if (created) {
      state.Made(relative);
    }
  }
  if (isFolder) {
    return true;
  }
  const QString fileName = state.Existing(relative, fd.Get(), parts.last());
  // Saved beside and renamed into place: the old file stays whole when the
  // entry cannot be written; links and special files in the way are refused.
  Path::TSaveOptions options;
  options.SpecialFiles = false;
  options.FollowLink = false;
  options.Sync = false;  // Unpack flushes once at the end
  QString error;
  if (!Path::WriteWholeFileAt(fd.Get(), fileName, data, options, &error)) {
    state.Failures << QStringLiteral("\"%1\": %2").arg(name, error);
    return false;
  }
  state.Added(relative, fileName);
  ++state.Written;
  state.Bytes += data.size();
  return true;
}
