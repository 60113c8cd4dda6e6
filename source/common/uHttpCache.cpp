// HTTP cache entries: names, lookup, the store form and the older text form.
#include "common/uHttpCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/qdDataFile.h"
#include "common/uencode.h"
#include "common/umd5.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

// A store file starts with the UTF-16LE magic "qd".
bool LooksLikeStore(const QByteArray &head) {
  // The size test comes first, so a file shorter than four bytes is turned down before any byte is
  // indexed.
  return head.size() >= 4 && head[0] == 'q' && head[1] == 0 && head[2] == 'd' && head[3] == 0;
}

// The choice between UTF-8 and the ANSI code page is made for each call, and the old-form parser
// calls this line by line, so one entry may hold lines in both encodings.
QString TextOf(const QByteArray &bytes) {
  return IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : AnsiToText(bytes);
}

// The next line of bytes from pos (LF ends it, a CR before it is dropped);
// false at the end of the bytes.
bool NextLine(const QByteArray &bytes, qsizetype &pos, QByteArray &line) {
  if (pos >= bytes.size()) {
    return false;
  }
  qsizetype end = bytes.indexOf('\n', pos);
  if (end < 0) {
    end = bytes.size();
  }
  line = bytes.mid(pos, end - pos);
  if (line.endsWith('\r')) {
    line.chop(1);
  }
  // After a last line without LF this lands one past the end: for "ab" end is 2 and pos becomes 3.
  // Callers must therefore compare pos with the size before using it as an offset.
  pos = end + 1;
  return true;
}

// Opens the store by path and copies its records into entry. A false result can leave entry partly
// filled, so callers must not use it then.
bool ReadStoreEntry(const QString &path, THttpCacheEntry &entry) {
  try {
    TqdDataFile store(path);
    if (!store.Exists(QStringLiteral("responsetext")) || !store.Exists(QStringLiteral("body"))) {
      return false;
    }
    entry.Url = store.ReadString(QStringLiteral("url"));
    entry.MaxSpeed = StrToInt64Def(store.ReadString(QStringLiteral("maxspeed")), 0);
    entry.RequestHeaders = store.ReadString(QStringLiteral("responseheader"));
    entry.StatusLine = store.ReadString(QStringLiteral("responsetext"));
    entry.RawHeaders = store.ReadString(QStringLiteral("responserawheader"));
    entry.Format = store.ReadString(QStringLiteral("format"));
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    if (store.ReadStream(QStringLiteral("body"), &body) < 0) {
      return false;
    }
    // Zero bytes are not a gzip stream, so an empty record is taken as an empty body without
    // decoding. Damaged gzip data that raises an Exception ends in the handler below.
    entry.Body = body.data().isEmpty() ? QByteArray() : gzdecode(body.data());
    entry.OldForm = false;
    return true;
  } catch (const Exception &) {
    return false;
  }
}

}  // namespace

// Expects, in order: a line "url||maxspeed", request header lines up to a blank line, the status
// line, response header lines up to a blank line, then the body. Until the "||" is found entry is
// untouched; a later failure leaves it partly filled.
bool ParseOldHttpCacheEntry(const QByteArray &bytes, THttpCacheEntry &entry) {
  QByteArray text = bytes;
  // The casts matter because char may be signed: 0x8B would then read as a negative number and
  // never match.
  if (text.size() >= 2 && static_cast<uchar>(text[0]) == 0x1F && static_cast<uchar>(text[1]) == 0x8B) {
    try {
      text = gzdecode(text);
    } catch (const Exception &) {
      return false;
    }
  }
  qsizetype pos = 0;
  QByteArray line;
  if (!NextLine(text, pos, line)) {
    return false;
  }
  const qsizetype bars = line.indexOf("||");
  if (bars < 0) {
    return false;
  }
  entry = THttpCacheEntry();
  entry.OldForm = true;
  entry.Url = TextOf(line.left(bars));
  entry.MaxSpeed = StrToInt64Def(TextOf(line.mid(bars + 2)), 0);
  QStringList requestLines;
  for (;;) {
    if (!NextLine(text, pos, line)) {
      // Running out of bytes before the blank line means the entry was cut short, so it is
      // rejected instead of being returned without its remaining parts.
      return false;
    }
    if (line.isEmpty()) {
      break;
    }
    requestLines << TextOf(line);
  }
  entry.RequestHeaders = Trim(requestLines.join(QStringLiteral("\r\n")));
  if (!NextLine(text, pos, line)) {
    return false;
  }
  entry.StatusLine = Trim(TextOf(line));
  if (entry.StatusLine.isEmpty()) {
    return false;
  }
  for (;;) {
    if (!NextLine(text, pos, line)) {
      return false;
    }
    if (line.isEmpty()) {
      break;
    }
    entry.RawHeaders += TextOf(line) + QStringLiteral("\r\n");
  }
  // The body is copied as raw bytes from pos, with no line or text conversion. The test covers an
  // entry that ends right after the blank line.
  entry.Body = pos < text.size() ? text.mid(pos) : QByteArray();
  return true;
}

bool ReadHttpCacheEntry(const QString &path, THttpCacheEntry &entry) {
  entry = THttpCacheEntry();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  // Four bytes decide the form. The file is closed again because both readers below open it
  // themselves by path.
  const QByteArray head = file.peek(4);
  file.close();
  if (LooksLikeStore(head)) {
    return ReadStoreEntry(path, entry);
  }
  QByteArray bytes;
  return Path::ReadWholeFile(path, bytes, Limits::MaxFileRead) && ParseOldHttpCacheEntry(bytes, entry);
}

bool ReadHttpCacheBody(const QString &path, QByteArray &body) {
  body.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QByteArray head = file.peek(4);
  file.close();
  // The older form has no separate body record, so the whole entry must parse before its body can
  // be handed out.
  if (!LooksLikeStore(head)) {
    THttpCacheEntry entry;
    QByteArray bytes;
    if (!Path::ReadWholeFile(path, bytes, Limits::MaxFileRead) || !ParseOldHttpCacheEntry(bytes, entry)) {
      return false;
    }
    body = entry.Body;
    return true;
  }
  try {
    TqdDataFile store(path);
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    // Unlike ReadStoreEntry, this does not ask for "responsetext", so a store holding only a body
    // is still served.
    if (!store.Exists(QStringLiteral("body")) || store.ReadStream(QStringLiteral("body"), &stored) < 0) {
      return false;
    }
    body = stored.data().isEmpty() ? QByteArray() : gzdecode(stored.data());
    return true;
  } catch (const Exception &) {
    body.clear();
    return false;
  }
}

bool WriteHttpCacheEntry(const QString &path, const THttpCacheEntry &entry, const QByteArray &gzipBody) {
  // The keys must match those ReadStoreEntry looks up. gzipBody is stored as given, so it must
  // already be gzip data or be empty, because both readers decode it.
  const std::vector<TqdDataFile::TRecordValue> records = {
      {QStringLiteral("url"), TqdDataFile::EncodeString(entry.Url)},
      {QStringLiteral("maxspeed"), TqdDataFile::EncodeString(IntToStr(entry.MaxSpeed))},
      {QStringLiteral("responseheader"), TqdDataFile::EncodeString(entry.RequestHeaders)},
      {QStringLiteral("responsetext"), TqdDataFile::EncodeString(entry.StatusLine)},
      {QStringLiteral("responserawheader"), TqdDataFile::EncodeString(entry.RawHeaders)},
      {QStringLiteral("format"), TqdDataFile::EncodeString(entry.Format)},
      {QStringLiteral("body"), gzipBody},
  };
  // Private (an entry may hold cookies), and renamed into place whole.
  Path::TSaveOptions options;
  options.NewFileMode = 0600;
  return Path::WriteWholeFile(path, TqdDataFile::EncodeFile(records, Now()), options, nullptr);
}

// The three texts are joined in this order; changing the order or the digest length would leave
// entries already on disk unreachable.
QString HttpCacheKey(const QString &url, const QString &charset, const QString &postData) {
  return md5(url + charset + postData, 16);
}

QString HttpCacheFileName(qint64 stamp, qint64 lifetime, const QString &key, const QString &ext) {
  // Key and ext are filled in by one arg call, so a "%1" inside either is not taken for a
  // placeholder.
  return QStringLiteral("%1_%2_%3.%4").arg(stamp).arg(lifetime).arg(key, ext);
}

bool ParseHttpCacheFileName(const QString &fileName, qint64 &stamp, qint64 &lifetime) {
  // Folder names are dropped first, since an "_" in them would shift the fields. For
  // "/c_d/1700000000_60_ab.htm" the fields are "1700000000", "60" and "ab.htm".
  const QString name = QFileInfo(fileName).fileName();
  const QStringList fields = name.split(QLatin1Char('_'));
  if (fields.size() < 3) {
    return false;
  }
  return TryStrToInt64(fields[0], stamp) && TryStrToInt64(fields[1], lifetime);
}

namespace {

// The names of one cache folder by "key.ext" (lower case), read once and
// read again whenever the folder's modification time moves. A listing made
// within TrustAfterNs of that time is used once but not kept, because a
// change in the same clock tick would leave the time as it was.
struct TFolderIndex {
  timespec MTime{};
  bool Trusted = false;
  QHash<QByteArray, QList<QByteArray>> Names;
};
constexpr qint64 TrustAfterNs = 100 * 1000 * 1000;
constexpr int MaxIndexedFolders = 64;

// Guards Indexes(). MatchingNames holds it through the folder scan too, so threads missing on the
// same folder do not scan it in parallel, but lookups in other folders wait as well.
QMutex &IndexLock() {
  static QMutex lock;
  return lock;
}
QHash<QByteArray, TFolderIndex> &Indexes() {
  static QHash<QByteArray, TFolderIndex> indexes;
  return indexes;
}

qint64 Nanoseconds(const timespec &t) {
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The extra stat is made only when the file system does not report a type, which keeps scans of
// large folders cheap.
bool IsRegularEntry(const QByteArray &path, const dirent *item) {
  if (item->d_type == DT_REG) {
    return true;
  }
  struct stat st;
  return item->d_type == DT_UNKNOWN && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every regular file of the folder whose name ends with ending (ASCII case
// ignored), or, when ending is empty, every one by the text after its last "_".
bool ScanFolder(const QByteArray &base, const QByteArray &ending, QList<QByteArray> &matches,
                QHash<QByteArray, QList<QByteArray>> *index) {
  DIR *dir = ::opendir(base.constData());
  if (dir == nullptr) {
    return false;
  }
  while (const dirent *item = ::readdir(dir)) {
    const size_t length = std::strlen(item->d_name);
    // A non-null index selects the indexing mode, and ending and matches are then ignored.
    // "17_60_AB.htm" is filed under "ab.htm" with its original spelling kept, since that is needed
    // to open the file.
    if (index != nullptr) {
      const char *bar = std::strrchr(item->d_name, '_');
      if (bar != nullptr && IsRegularEntry(base + item->d_name, item)) {
        (*index)[QByteArray(bar + 1).toLower()].append(QByteArray(item->d_name, static_cast<qsizetype>(length)));
      }
      continue;
    }
    // The length test must come first: with a name shorter than ending, the pointer below would
    // fall before the name's start.
    if (length >= static_cast<size_t>(ending.size()) &&
        ::strncasecmp(item->d_name + length - ending.size(), ending.constData(), ending.size()) == 0 &&
        IsRegularEntry(base + item->d_name, item)) {
      matches.append(QByteArray(item->d_name, static_cast<qsizetype>(length)));
    }
  }
  ::closedir(dir);
  return true;
}

QList<QByteArray> MatchingNames(const QByteArray &base, const QString &key, const QString &ext) {
  QList<QByteArray> names;
  // The index files names by the text after the last "_", so "1_2_k.a_b" would be filed under "b"
  // and never be found as "k.a_b". Such extensions are matched by a direct scan each time.
  if (ext.contains(QLatin1Char('_'))) {
    ScanFolder(base, QFile::encodeName(QLatin1Char('_') + key + QLatin1Char('.') + ext), names, nullptr);
    return names;
  }
  // The time is read before the scan. If the folder changes during the scan, its time moves past
  // the one kept here and the next lookup scans again; reading it afterwards could hide that
  // change.
  struct stat st;
  if (::stat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return names;
  }
  const QByteArray wanted = QFile::encodeName(key + QLatin1Char('.') + ext).toLower();
  QMutexLocker lock(&IndexLock());
  auto found = Indexes().find(base);
  if (found != Indexes().end() && found->Trusted && found->MTime.tv_sec == st.st_mtim.tv_sec &&
      found->MTime.tv_nsec == st.st_mtim.tv_nsec) {
    return found->Names.value(wanted);
  }
  TFolderIndex fresh;
  if (!ScanFolder(base, QByteArray(), names, &fresh.Names)) {
    return names;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  fresh.MTime = st.st_mtim;
  // With a folder time of 10.00 s and a clock of 10.05 s the gap is 50 ms, so the listing is
  // stored untrusted and the next lookup rescans. A folder time ahead of the clock gives a
  // negative gap, also untrusted.
  fresh.Trusted = Nanoseconds(now) - Nanoseconds(st.st_mtim) > TrustAfterNs;
  names = fresh.Names.value(wanted);
  // The whole index is dropped when a 65th folder arrives; the others are simply scanned again
  // when next asked for. Replacing a known folder's listing does not grow the table, so it clears
  // nothing.
  if (Indexes().size() >= MaxIndexedFolders && found == Indexes().end()) {
    Indexes().clear();
  }
  Indexes().insert(base, std::move(fresh));
  return names;
}

}  // namespace

QStringList FindHttpCacheEntries(const QString &folder, const QString &key, const QString &ext) {
  // A cache folder holds thousands of entries and is searched on every
  // request, so its names are indexed (see TFolderIndex).
  const QByteArray base = QFile::encodeName(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
  struct TFound {
    qint64 Stamp;
    QString Path;
  };
  std::vector<TFound> found;
  for (const QByteArray &name : MatchingNames(base, key, ext)) {
    qint64 stamp = 0;
    qint64 lifetime = 0;
    if (!ParseHttpCacheFileName(QFile::decodeName(name), stamp, lifetime)) {
      // A name that matches the key but has no numeric leading fields is still returned, sorted
      // behind the entries with a stamp of zero or more.
      stamp = -1;
    }
    found.push_back({stamp, QFile::decodeName(base + name)});
  }
  // Equal stamps are ordered by path, so the result does not depend on the order in which the
  // folder was read.
  std::stable_sort(found.begin(), found.end(), [](const TFound &a, const TFound &b) {
    return a.Stamp != b.Stamp ? a.Stamp > b.Stamp : a.Path < b.Path;
  });
  QStringList paths;
  for (const TFound &f : found) {
    paths << f.Path;
  }
  return paths;
}
