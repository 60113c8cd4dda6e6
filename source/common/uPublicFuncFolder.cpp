// Folder functions of the public function unit: trees, listings, times,
// cache expiry, names, kinds and the pickers.
#include "common/uPublicFuncFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>

#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

// Joins source and mask and splits them again at the last slash, so either may carry part of the
// other. With a folder "logs", "logs" and "*.txt" list "*.txt" in it; "logs/app" and "*", where
// "logs/app" is no folder, list "app*" in "logs".
QString ListNames(const QString &SourcePath, const QString &Mask, Path::TListKind kind) {
  QString source = SourcePath;
  if (!source.isEmpty() && !source.endsWith(QLatin1Char('/')) && !source.endsWith(QLatin1Char('\\'))) {
    const QString expanded = ExpandAppPath(source);
    if (!expanded.isEmpty() && QFileInfo(Path::Locate(expanded)).isDir()) {
      source += QLatin1Char('/');
    }
  }
  const QString combined = Path::Normalize(source + Mask);
  const qsizetype slash = combined.lastIndexOf(QLatin1Char('/'));
  const QString mask = combined.mid(slash + 1);
  if (mask.isEmpty()) {
    return QString();
  }
  const QString expanded = ExpandAppPath(combined.left(slash + 1));
  if (expanded.isEmpty()) {
    return QString();
  }
  return Path::List(Path::Locate(expanded), mask, kind).join(ListSeparator);
}

qint64 EntryTime(const QString &FilePath, int TimeType, int timezone, bool folders) {
  const QString path = LocateAppPath(FilePath);
  if (path.isEmpty()) {
    return 0;
  }
  const QFileInfo info(path);
  // The flag only shuts folders out for getfiletime. getdirtime accepts plain files as well and
  // gives their time.
  if (!info.exists() || (!folders && info.isDir())) {
    return 0;
  }
  QDateTime time;
  switch (TimeType) {
    case 0:
      time = info.birthTime();
      if (!time.isValid()) {
        time = info.lastModified();  // the file system keeps no creation time
      }
      break;
    case 1:
      time = info.lastModified();
      break;
    case 2:
      time = info.lastRead();
      break;
    default:
      return 0;
  }
  if (!time.isValid()) {
    return 0;
  }
  // The local time as Unix seconds, to the millisecond and then rounded as
  // DateTimeToUnix rounds. The system converts file times with the current
  // bias, also for a time of the other half of a daylight-saving year, so
  // that adding the same bias back gives the true Unix time.
  const qint64 bias = GetTimeZoneBias();
  const qint64 localMs = time.toMSecsSinceEpoch() - bias * 60 * 1000;
  // The milliseconds become a fraction of a day for DateTimeToUnix: 43200000 ms is UnixDateDelta +
  // 0.5.
  const qint64 local = DateTimeToUnix(UnixDateDelta + double(localMs) / 86400000.0);
  // With a bias of -480 minutes, a true time of 1000 gives local 29800. Timezone -999 adds -28800
  // and returns 1000, timezone 0 returns 29800, and timezone 8 returns 58600.
  return local + (timezone == -999 ? bias * 60 : qint64(timezone) * 3600);
}

// With time 300 and now 1100, "1000_60_page.html" has expired, as 1000 is below 1040.
// "1000_x_page.html" falls back to a lifetime of 300 and stays, as 1000 is not below 800. A stamp
// exactly one lifetime old is still kept.
bool CacheExpired(const QString &fileName, int time, qint64 now) {
  if (time <= 0) {
    return true;
  }
  QString name = fileName;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) {
    name.truncate(dot);
  }
  const qsizetype first = name.indexOf(QLatin1Char('_'));
  const QString stampText = first < 0 ? QString() : name.left(first);
  QString lifeText;
  if (first >= 0) {
    const qsizetype second = name.indexOf(QLatin1Char('_'), first + 1);
    // The lifetime counts only when a second "_" closes it. In "1000_60.html" it stays empty and
    // is not taken as 60.
    lifeText = second < 0 ? QString() : name.mid(first + 1, second - first - 1);
  }
  qint64 stamp = 0;
  if (!TryStrToInt64(stampText, stamp) || stamp == 0) {
    return true;
  }
  qint64 lifetime = 0;
  if (!TryStrToInt64(lifeText, lifetime)) {
    lifetime = time;
  }
  if (lifetime <= 0) {
    return true;
  }
  return stamp < now - lifetime;
}

// Guards both providers below; hold it for every access to them. Being local statics, the lock and
// the providers are built on first use, so installing one during static initialisation works too.
QMutex &ProviderLock() {
  static QMutex lock;
  return lock;
}
TSelectFolderProvider &FolderProvider() {
  static TSelectFolderProvider provider;
  return provider;
}
TSelectFilesProvider &FilesProvider() {
  static TSelectFilesProvider provider;
  return provider;
}

}  // namespace

bool DeleteDirTree(const QString &Folder) {
  const QString path = LocateAppPath(Folder);
  return !path.isEmpty() && Path::RemoveTree(path);
}

QString getfiles(const QString &SourcePath, const QString &Mask) {
  return ListNames(SourcePath, Mask, Path::lkFiles);
}

QString getdirs(const QString &SourcePath, const QString &Mask) {
  return ListNames(SourcePath, Mask, Path::lkDirs);
}

qint64 getfiletime(const QString &FilePath, int TimeType, int timezone) {
  return EntryTime(FilePath, TimeType, timezone, false);
}

qint64 getdirtime(const QString &FilePath, int TimeType, int timezone) {
  return EntryTime(FilePath, TimeType, timezone, true);
}

void deletecache(const QString &dir, int time, const QString &ext) {
  const QString expanded = ExpandAppPath(dir);
  if (expanded.isEmpty()) {
    return;
  }
  QString folder = Path::Locate(expanded);
  if (!QFileInfo(folder).isDir()) {
    return;
  }
  // The mask may carry a sub-folder of its own ("sub\*.dat").
  const QString combined = Path::Normalize(folder + QLatin1Char('/') + ext);
  const qsizetype slash = combined.lastIndexOf(QLatin1Char('/'));
  // Located again because ext may have added a sub-folder in another letter case. "/app/cache"
  // with "sub\*.dat" gives the folder "/app/cache/sub" and the mask "*.dat".
  folder = Path::Locate(combined.left(slash));
  const QString mask = combined.mid(slash + 1);
  // Read once, so that all files of a run are judged against the same moment.
  const qint64 now = TIMESTAMP();
  for (const QString &name : Path::List(folder, mask, Path::lkAll)) {
    const QString entry = folder + QLatin1Char('/') + name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is not taken for a folder and can expire
    // by its own name. An entry that vanished since the listing is passed over.
    if (::lstat(QFile::encodeName(entry).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
      continue;  // folders stay; a link is removed as a link
    }
    if (CacheExpired(name, time, now)) {
      QFile::remove(entry);
    }
  }
}

QString replacefilenamechars(const QString &FileName) {
  static const char16_t removed[] = {0x3000, '\r', '\n', '\t', '\\', '/', ':', '*', '?', '"', '|', '<', '>'};
  QString result = Trim(FileName);
  for (char16_t c : removed) {
    result.remove(QChar(c));
  }
  // Dots go last because the removal above can expose them: "a.*" becomes "a." and then "a". A
  // name made only of such characters ends up empty, which callers must expect.
  while (result.endsWith(QLatin1Char('.'))) {
    result.chop(1);
  }
  return result;
}

QString ImageTypeFromMagic(const QByteArray &magic) {
  if (magic.size() < 2) {
    return QString();
  }
  static const struct {
    uchar a, b;
    const char *kind;
  } kinds[] = {{0x0A, 0x05, "PCX"}, {0x38, 0x42, "PSD"}, {0x47, 0x49, "GIF"}, {0x49, 0x49, "TIFF"}, {0x42, 0x4D, "BMP"},
               {0x89, 0x50, "PNG"}, {0x59, 0xA6, "RAS"}, {0xFF, 0xD8, "JPG"}, {0x01, 0xDA, "SGI"}};
  const uchar a = static_cast<uchar>(magic[0]);
  const uchar b = static_cast<uchar>(magic[1]);
  // Only two bytes are compared, so a match suggests the kind but does not prove that the rest of
  // the data is a valid image.
  for (const auto &k : kinds) {
    if (k.a == a && k.b == b) {
      return QLatin1String(k.kind);
    }
  }
  return QString();
}

QString ArchiveTypeFromMagic(const QByteArray &magic) {
  if (magic.size() < 2) {
    return QString();
  }
  if (magic.startsWith("CW")) {
    return QStringLiteral("SWF");
  }
  // Formats built on ZIP, such as docx, start with the same bytes and give "ZIP" too.
  if (magic.startsWith("PK")) {
    return QStringLiteral("ZIP");
  }
  return QString();
}

QString GetTempDirectory() {
  QString temp = QDir::tempPath();
  // The check avoids a double slash when the temporary folder is the root.
  if (!temp.endsWith(QLatin1Char('/'))) {
    temp += QLatin1Char('/');
  }
  return temp;
}

// Passing an empty function takes the provider away, and the picker answers as cancelled again.
void SetSelectFolderProvider(TSelectFolderProvider provider) {
  QMutexLocker locker(&ProviderLock());
  FolderProvider() = std::move(provider);
}

void SetSelectFilesProvider(TSelectFilesProvider provider) {
  QMutexLocker locker(&ProviderLock());
  FilesProvider() = std::move(provider);
}

QString SelectFolderDialog(const QString &StartDir, const QString &Caption, const QString &OkLabel) {
  // The provider is copied under the lock and called after it is released. A dialog may stay open
  // for long, and a provider that calls a setter while the lock was held would deadlock, as QMutex
  // is not re-entrant.
  TSelectFolderProvider provider;
  {
    QMutexLocker locker(&ProviderLock());
    provider = FolderProvider();
  }
  return provider ? provider(StartDir, Caption, OkLabel) : QString();
}

TArrStr SelectFilesDialog(const QString &StartDir, const QString &Filter, bool MultiSelect) {
  TSelectFilesProvider provider;
  {
    QMutexLocker locker(&ProviderLock());
    provider = FilesProvider();
  }
  if (!provider) {
    return TArrStr{QString()};
  }
  TArrStr chosen = provider(StartDir, Filter, MultiSelect);
  // An empty choice becomes one empty name, the same answer as without a provider, so callers can
  // read the first element.
  return chosen.isEmpty() ? TArrStr{QString()} : chosen;
}
