// File functions of the public function unit: lock, log, whole-file reads
// and writes, listings, times and cache expiry.
#include "common/uPublicFuncFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/uPublicFuncText.h"
#include "common/uPublicFuncEncode.h"
#include "common/uencode.h"
#include "common/uqdTextFileReader.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "platform/uRtl.h"

namespace {

QRecursiveMutex &PublicLock() {
  // Never destroyed: threads may still log while the process ends.
  static QRecursiveMutex *lock = new QRecursiveMutex;
  return *lock;
}

// How often this thread holds the public lock. A leave without an enter of
// the same thread is dropped: it would free the lock another thread holds.
thread_local int PublicLockDepth = 0;

bool EntryExists(const QString &path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString ParentOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The resolved path with as much of it as exists spelt as on disk, so that
// "Data/x.txt" lands in an existing "data/".
QString Locate(QString resolved) {
  while (resolved.size() > 1 && resolved.endsWith(QLatin1Char('/'))) {
    resolved.chop(1);
  }
  if (resolved.isEmpty() || resolved == QLatin1String("/") || EntryExists(resolved)) {
    return resolved;
  }
  const QString found = Path::FindExisting(resolved);
  if (found != resolved) {
    return found;
  }
  const QString name = resolved.mid(resolved.lastIndexOf(QLatin1Char('/')) + 1);
  const QString folder = Locate(ParentOf(resolved));
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int CodePageOfCharset(int charset) {
  switch (charset) {
    case CHARSET_ANSI: return CodePages::ANSI;
    case CHARSET_UNICODE: return CodePages::UTF16LE;
    default: return CodePages::UTF8;
  }
}

QByteArray Utf16LeBytes(const QString &text) {
  QByteArray bytes;
  bytes.resize(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    bytes[2 * i] = static_cast<char>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return bytes;
}

QString Utf16Text(const QByteArray &bytes, qsizetype from, bool bigEndian) {
  QString text;
  text.reserve((bytes.size() - from) / 2);
  for (qsizetype i = from; i + 1 < bytes.size(); i += 2) {
    const uchar a = static_cast<uchar>(bytes[i]);
    const uchar b = static_cast<uchar>(bytes[i + 1]);
    text += QChar(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return text;
}

// Decodes bytes of the page, skipping the page's own byte-order mark.
QString DecodeSkippingMark(const QByteArray &bytes, int codePage) {
  if (codePage == CodePages::UTF8 && bytes.startsWith("\xEF\xBB\xBF")) {
    return DecodeCodePage(bytes.mid(3), codePage);
  }
  if (codePage == CodePages::UTF16LE && bytes.startsWith("\xFF\xFE")) {
    return DecodeCodePage(bytes.mid(2), codePage);
  }
  if (codePage == CodePages::UTF16BE && bytes.startsWith("\xFE\xFF")) {
    return DecodeCodePage(bytes.mid(2), codePage);
  }
  return DecodeCodePage(bytes, codePage);
}

QString CutAtNul(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(0));
  QString result = nul < 0 ? text : text.left(nul);
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

// readfile with detection: the reader's kind decides, and UTF-8 and UTF-16
// text is decoded directly so that no character is lost on the way.
QString ReadDetected(QFile &file) {
  TqdTextFileReader reader(&file, 256);
  reader.DetectEncoding();
  switch (reader.Kind()) {
    case TextFileKinds::Ansi: {
      QByteArray line;
      reader.ReadLine('\0', line);
      return AnsiToText(line);
    }
    case TextFileKinds::Utf8:
    case TextFileKinds::Utf16BE:
    case TextFileKinds::Utf16LE:
      break;
    default:
      return QString();  // UCS-4 and EBCDIC are not converted
  }
  if (!file.seek(0)) {
    throw EReadError(QStringLiteral("Stream read error"));
  }
  const QByteArray bytes = file.readAll();
  if (reader.Kind() == TextFileKinds::Utf8) {
    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0) {
      body.truncate(nul);
    }
    return CutAtNul(IsValidUtf8(body) ? QString::fromUtf8(body) : AnsiToText(body));
  }
  const bool bigEndian = reader.Kind() == TextFileKinds::Utf16BE;
  const bool marked = bigEndian ? bytes.startsWith("\xFE\xFF") : bytes.startsWith("\xFF\xFE");
  return CutAtNul(Utf16Text(bytes, marked ? 2 : 0, bigEndian));
}

bool WriteWhole(const QString &path, const QByteArray &bytes, QString &error) {
  return Path::WriteWholeFile(path, bytes, &error);
}

bool AppendBytes(const QString &path, const QByteArray &bytes, QString &error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    error = file.errorString();
    return false;
  }
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    error = file.errorString();
    return false;
  }
  return true;
}

// Moves a full log aside into data/: "log_" + LogName + "_" + n + ".log",
// n the first free number. When all MaxRotatedLogs names are taken the
// oldest of them goes first.
void RotateLog(const QString &logFile, const QString &logName) {
  const QString dataDir = ProgramFolder() + QStringLiteral("data/");
  const auto nameOf = [&](int n) {
    return Path::Resolve(QStringLiteral("log_") + logName + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log"),
                         dataDir);
  };
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= MaxRotatedLogs; ++n) {
      const QString target = nameOf(n);
      if (target.isEmpty() || !Path::IsInside(target, dataDir)) {
        return;
      }
      if (!EntryExists(target)) {
        Path::MakeDirs(ParentOf(target));
        QFile::rename(logFile, target);
        return;
      }
    }
    QString oldest;
    QDateTime oldestTime;
    for (int n = 1; n <= MaxRotatedLogs; ++n) {
      const QFileInfo info(nameOf(n));
      if (oldest.isEmpty() || info.lastModified() < oldestTime) {
        oldest = info.filePath();
        oldestTime = info.lastModified();
      }
    }
    QFile::remove(oldest);
  }
}

QString ListNames(const QString &SourcePath, const QString &Mask, Path::TListKind kind) {
  QString source = SourcePath;
  if (!source.isEmpty() && !source.endsWith(QLatin1Char('/')) && !source.endsWith(QLatin1Char('\\'))) {
    const QString expanded = ExpandAppPath(source);
    if (!expanded.isEmpty() && QFileInfo(Locate(expanded)).isDir()) {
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
  return Path::List(Locate(expanded), mask, kind).join(ListSeparator);
}

qint64 EntryTime(const QString &FilePath, int TimeType, int timezone, bool folders) {
  const QString path = FilePathOf(FilePath);
  if (path.isEmpty()) {
    return 0;
  }
  const QFileInfo info(path);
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
    case 1: time = info.lastModified(); break;
    case 2: time = info.lastRead(); break;
    default: return 0;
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
  const qint64 local = DateTimeToUnix(UnixDateDelta + double(localMs) / 86400000.0);
  return local + (timezone == -999 ? bias * 60 : qint64(timezone) * 3600);
}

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

void EnterPublicLock() {
  PublicLock().lock();
  ++PublicLockDepth;
}

void LeavePublicLock() {
  if (PublicLockDepth > 0) {
    --PublicLockDepth;
    PublicLock().unlock();
  }
}

void WriteLog(const QString &Text, const QString &LogName) {
  try {
    TPublicLockGuard guard;
    const QString logs = ProgramFolder() + QStringLiteral("logs/");
    const QString file = Path::Resolve(LogName + QStringLiteral(".log"), logs);
    if (file.isEmpty() || !Path::IsInside(file, logs)) {
      return;
    }
    if (QFileInfo(file).size() > MaxLogSize) {
      RotateLog(file, LogName);
    }
    savefile(file, QLatin1Char('[') + FormatDateTimeFixed(Now()) + QLatin1Char(']') + Text + QStringLiteral("\r\n"), true,
             CHARSET_UTF8);
  } catch (...) {
    // A log that cannot be written is dropped; logging never fails a caller.
  }
}

QString ExpandAppPath(const QString &Path) { return Path::Resolve(Trim(Path)); }

QString FilePathOf(const QString &Name) {
  const QString expanded = ExpandAppPath(Name);
  return expanded.isEmpty() ? QString() : Locate(expanded);
}

bool IsAbsolutePath(const QString &Path) { return Path::IsAbsolute(Path); }

void EnsureDirectory(const QString &Path, bool IsFile) {
  const QString expanded = ExpandAppPath(Path);
  if (expanded.isEmpty()) {
    return;
  }
  const QString folder = Locate(IsFile ? ParentOf(Locate(expanded)) : expanded);
  if (!QFileInfo(folder).isDir()) {
    Path::MakeDirs(folder);
  }
}

qint64 getfilesize(const QString &FilePath) {
  const QString path = FilePathOf(FilePath);
  if (path.isEmpty()) {
    return -1;
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    return -1;
  }
  return info.isDir() ? 0 : info.size();
}

QString readfile(const QString &FilePath, int Charset) {
  const QString path = FilePathOf(FilePath);
  if (Charset != CHARSET_DETECT && (path.isEmpty() || !QFileInfo(path).isFile())) {
    return QString();
  }
  QFile file(path.isEmpty() ? FilePath : path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    const QString reason = path.isEmpty() ? QStringLiteral("The file name is not valid") : file.errorString();
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path.isEmpty() ? FilePath : path, reason));
  }
  if (Charset == CHARSET_DETECT) {
    return ReadDetected(file);
  }
  const QByteArray bytes = file.readAll();
  const int codePage = CodePageOfCharset(Charset);
  return IsSimplifiedChineseSystem() ? StreamToText(bytes, codePage) : DecodeSkippingMark(bytes, codePage);
}

bool savefile(const QString &SaveFile, const QString &Body, bool Append, int Charset) {
  const QString path = FilePathOf(SaveFile);
  if (path.isEmpty()) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". The file name is not valid").arg(SaveFile));
  }
  Path::MakeDirs(ParentOf(path));

  QByteArray bytes;
  if (Charset == CHARSET_ANSI) {
    bytes = TextToAnsi(Body);
    if (!Append && !Body.isEmpty()) {
      bytes += "\r\n";
    }
  } else if (Charset == CHARSET_UNICODE) {
    bytes = Append ? QByteArray() : QByteArray("\xFF\xFE");
    bytes += Utf16LeBytes(Body);
    if (!Append && !Body.isEmpty()) {
      bytes += QByteArray("\r\0\n\0", 4);
    }
  } else {
    bytes = Append ? QByteArray() : QByteArray("\xEF\xBB\xBF");
    bytes += Body.toUtf8();
  }

  QString error;
  bool ok = false;
  const bool existed = EntryExists(path);
  {
    TPublicLockGuard guard;
    ok = Append ? AppendBytes(path, bytes, error) : WriteWhole(path, bytes, error);
  }
  if (!ok) {
    if (Append && existed) {
      throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, error));
    }
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
  }
  return true;
}

QByteArray gzreadfile(const QString &FilePath) {
  const QString path = FilePathOf(FilePath);
  if (path.isEmpty()) {
    return QByteArray();
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QByteArray();
  }
  const QByteArray bytes = file.readAll();
  try {
    return gzdecode(bytes);
  } catch (const Exception &) {
    return bytes;  // not gzip: the bytes as they are
  }
}

bool gzsavefile(const QString &FilePath, const QByteArray &Body) {
  const QString path = FilePathOf(FilePath);
  if (path.isEmpty()) {
    return false;
  }
  bool compressed = true;
  QByteArray bytes;
  try {
    bytes = gzencode(Body);
  } catch (const Exception &) {
    bytes = Body;
    compressed = false;
  }
  Path::MakeDirs(ParentOf(path));
  QString error;
  return WriteWhole(path, bytes, error) && compressed;
}

QString StreamToText(QIODevice *Stream, int Encoding) {
  if (Stream == nullptr || !Stream->seek(0)) {
    return QString();
  }
  return StreamToText(Stream->readAll(), Encoding);
}

QString StreamToText(const QByteArray &bytes, int Encoding) {
  if (IsSimplifiedChineseSystem() && Encoding != -1) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
      return DecodeCodePage(bytes.mid(3), CodePages::UTF8);
    }
    if (bytes.startsWith("\xFF\xFE")) {
      return DecodeCodePage(bytes.mid(2), CodePages::UTF16LE);
    }
    if (bytes.startsWith("\xFE\xFF")) {
      return DecodeCodePage(bytes.mid(2), CodePages::UTF16BE);
    }
    return DecodeCodePage(bytes, Encoding);
  }
  const int codePage = Encoding == -1 ? CodePages::UTF8 : Encoding;
  if (codePage == CodePages::UTF8) {
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (!IsValidUtf8(body)) {
      return AnsiToText(bytes);  // not UTF-8 after all
    }
    return QString::fromUtf8(body);
  }
  return DecodeSkippingMark(bytes, codePage);
}

bool DeleteDirTree(const QString &Folder) {
  const QString path = FilePathOf(Folder);
  return !path.isEmpty() && Path::RemoveTree(path);
}

QString getfiles(const QString &SourcePath, const QString &Mask) { return ListNames(SourcePath, Mask, Path::lkFiles); }

QString getdirs(const QString &SourcePath, const QString &Mask) { return ListNames(SourcePath, Mask, Path::lkDirs); }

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
  QString folder = Locate(expanded);
  if (!QFileInfo(folder).isDir()) {
    return;
  }
  // The mask may carry a sub-folder of its own ("sub\*.dat").
  const QString combined = Path::Normalize(folder + QLatin1Char('/') + ext);
  const qsizetype slash = combined.lastIndexOf(QLatin1Char('/'));
  folder = Locate(combined.left(slash));
  const QString mask = combined.mid(slash + 1);
  const qint64 now = TIMESTAMP();
  for (const QString &name : Path::List(folder, mask, Path::lkAll)) {
    const QString entry = folder + QLatin1Char('/') + name;
    struct stat st;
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
  if (magic.startsWith("PK")) {
    return QStringLiteral("ZIP");
  }
  return QString();
}

QString GetTempDirectory() {
  QString temp = QDir::tempPath();
  if (!temp.endsWith(QLatin1Char('/'))) {
    temp += QLatin1Char('/');
  }
  return temp;
}

void SetSelectFolderProvider(TSelectFolderProvider provider) {
  QMutexLocker locker(&ProviderLock());
  FolderProvider() = std::move(provider);
}

void SetSelectFilesProvider(TSelectFilesProvider provider) {
  QMutexLocker locker(&ProviderLock());
  FilesProvider() = std::move(provider);
}

QString SelectFolderDialog(const QString &StartDir, const QString &Caption, const QString &OkLabel) {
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
  return chosen.isEmpty() ? TArrStr{QString()} : chosen;
}

// --- Processes ---------------------------------------------------------------

QStringList SplitCommandLine(const QString &CommandLine) {
  QStringList args;
  const qsizetype n = CommandLine.size();
  qsizetype i = 0;
  const auto isSpace = [&](qsizetype at) { return CommandLine[at] == QLatin1Char(' ') || CommandLine[at] == QLatin1Char('\t'); };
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
    while (i < n && (quoted || !isSpace(i))) {
      const QChar c = CommandLine[i];
      if (c == QLatin1Char('\\')) {
        qsizetype slashes = 0;
        while (i < n && CommandLine[i] == QLatin1Char('\\')) {
          ++slashes;
          ++i;
        }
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
    const QString path = FilePathOf(program);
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
    return 128 + WTERMSIG(status);
  }
  return 0;
}

}  // namespace

TProcessHandle::~TProcessHandle() {
  if (!FWaited && FPid > 0) {
    const pid_t pid = static_cast<pid_t>(FPid);
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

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
  std::vector<QByteArray> storage;
  storage.reserve(args.size());
  storage.push_back(QFile::encodeName(program));
  for (qsizetype k = 1; k < args.size(); ++k) {
    storage.push_back(args[k].toLocal8Bit());
  }
  std::vector<char *> argv;
  for (QByteArray &arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray folder = QFile::encodeName(ProgramFolder());
  posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (ShowCommand == 0) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, storage[0].constData(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return nullptr;
  }
  return std::make_unique<TProcessHandle>(pid);
}

int RunAndWait(const QString &CommandLine, int ShowCommand) {
  const std::unique_ptr<TProcessHandle> process = RunProcess(CommandLine, ShowCommand);
  return process ? process->WaitFor() : 0;
}
