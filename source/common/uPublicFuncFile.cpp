// File functions of the public function unit: names, whole-file reads and
// writes in the scripts' charset codes, and gzip files.
#include "common/uPublicFuncFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncText.h"
#include "common/uencode.h"
#include "common/uqdTextFileReader.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

// Gives the text before the last slash, or "/" when that slash comes first or is absent:
// "/a/b.txt" gives "/a" and "/b.txt" gives "/". Callers pass a located path, as a bare name would
// give "/" too.
QString ParentOf(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A charset code outside the known ones counts as UTF-8. CHARSET_DETECT would land there as well,
// so readfile takes that case out before it asks.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case CHARSET_ANSI:
      return CodePages::ANSI;
    case CHARSET_UNICODE:
      return CodePages::UTF16LE;
    default:
      return CodePages::UTF8;
  }
}

// Writes the low byte first whatever the byte order of the machine: U+4E2D becomes 2D 4E. No mark
// is added; savefile puts it in front when it replaces a file.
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
  // The test on i + 1 drops an odd last byte instead of reading past the end: 5 bytes from
  // position 2 give one character and byte 4 is ignored.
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

// Besides cutting at the first NUL it turns CR LF into LF, so "a\r\nb\0c" gives "a\nb". A CR
// without LF stays.
QString CutAtNul(const QString &text) {
  const qsizetype nul = text.indexOf(QChar(0));
  QString result = nul < 0 ? text : text.left(nul);
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

// The whole file through the path layer's bounded read; a file past the
// bound raises, as a stream that cannot be read does.
QByteArray ReadBounded(const QString &path) {
  QByteArray bytes;
  QString error;
  if (!Path::ReadWholeFile(path, bytes, Limits::MaxFileRead, &error)) {
    throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, error));
  }
  return bytes;
}

// The text of a file's whole bytes by the kind the reader detected: UTF-8
// and UTF-16 text is decoded directly so that no character is lost on the way.
QString DecodeDetected(int kind, const QByteArray &bytes) {
  switch (kind) {
    case TextFileKinds::Ansi: {
      QByteArray line = bytes;
      const qsizetype nul = line.indexOf('\0');
      if (nul >= 0) {
        line.truncate(nul);
      }
      return CutAtNul(AnsiToText(line));
    }
    case TextFileKinds::Utf8: {
      QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
      // The cut comes before the UTF-8 check, so that binary bytes behind a NUL cannot make valid
      // text in front of it fall back to the system code page.
      const qsizetype nul = body.indexOf('\0');
      if (nul >= 0) {
        body.truncate(nul);
      }
      return CutAtNul(IsValidUtf8(body) ? QString::fromUtf8(body) : AnsiToText(body));
    }
    case TextFileKinds::Utf16BE:
    case TextFileKinds::Utf16LE: {
      const bool bigEndian = kind == TextFileKinds::Utf16BE;
      const bool marked = bigEndian ? bytes.startsWith("\xFE\xFF") : bytes.startsWith("\xFF\xFE");
      // The bytes are not cut at a zero byte here, because a plain Latin letter in UTF-16 contains
      // one. CutAtNul looks for the NUL among the decoded characters instead.
      return CutAtNul(Utf16Text(bytes, marked ? 2 : 0, bigEndian));
    }
    default:
      return QString();  // UCS-4 and EBCDIC are not converted
  }
}

// Detection reads from the device and moves its position. Callers must not read on from there:
// ReadDetected seeks back to 0 and DetectedText decodes its own bytes.
int DetectedKind(QIODevice &device) {
  TqdTextFileReader reader(&device, 256);
  reader.DetectEncoding();
  return reader.Kind();
}

// readfile with detection: the reader's kind decides, and the bytes are read
// from the same open file.
QString ReadDetected(const QString &path, QFile &file) {
  const int kind = DetectedKind(file);
  switch (kind) {
    case TextFileKinds::Ansi:
    case TextFileKinds::Utf8:
    case TextFileKinds::Utf16BE:
    case TextFileKinds::Utf16LE: {
      QByteArray bytes;
      QString error;
      if (!file.seek(0) || !Path::ReadDevice(file, bytes, Limits::MaxFileRead, &error)) {
        // The error text stays empty when the seek fails, since ReadDevice is then not called; the
        // message falls back to the file's own error.
        throw EReadError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(path, error.isEmpty() ? file.errorString() : error));
      }
      return DecodeDetected(kind, bytes);
    }
    default:
      return QString();
  }
}

}  // namespace

QString ExpandAppPath(const QString &Path) {
  // The parameter does not hide the Path in front of "::", because that lookup considers only
  // namespaces and types.
  return Path::Resolve(Trim(Path));
}

QString LocateAppPath(const QString &Path) {
  return Path::Locate(Trim(Path));
}

bool IsAbsolutePath(const QString &Path) {
  return Path::IsAbsolute(Path);
}

void EnsureDirectory(const QString &Path, bool IsFile) {
  const QString expanded = ExpandAppPath(Path);
  if (expanded.isEmpty()) {
    return;
  }
  // With IsFile, "/data/x/a.txt" asks for "/data/x"; without it the whole path is the folder. The
  // parent is located again so that its spelling on disk is used.
  const QString folder = Path::Locate(IsFile ? ParentOf(Path::Locate(expanded)) : expanded);
  if (!QFileInfo(folder).isDir()) {
    Path::MakeDirs(folder);
  }
}

qint64 getfilesize(const QString &FilePath) {
  const QString path = LocateAppPath(FilePath);
  if (path.isEmpty()) {
    return -1;
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    return -1;
  }
  // A folder gives 0, the same as an empty file; only a refused or missing path gives -1.
  return info.isDir() ? 0 : info.size();
}

QString readfile(const QString &FilePath, int Charset) {
  const QString path = LocateAppPath(FilePath);
  // With a given charset, a folder or a special file counts as missing and gives an empty text.
  // With detection the same path goes on to the open below, whose failure raises.
  if (Charset != CHARSET_DETECT && (path.isEmpty() || !QFileInfo(path).isFile())) {
    return QString();
  }
  if (Charset != CHARSET_DETECT) {
    const QByteArray bytes = ReadBounded(path);
    const int codePage = CodePageOfCharset(Charset);
    return IsSimplifiedChineseSystem() ? StreamToText(bytes, codePage) : DecodeSkippingMark(bytes, codePage);
  }
  // Regular files only, opened without blocking: a FIFO never stalls the
  // caller (who may hold the public lock).
  QString reason = QStringLiteral("The file name is not valid");
  const int fd = path.isEmpty() ? -1 : Path::OpenRegularFile(path, O_RDONLY, 0, &reason);
  QFile file;
  // AutoCloseHandle hands the descriptor to the QFile, which closes it on leaving, also when
  // ReadDetected throws. If this open fails, the descriptor still belongs to this function and is
  // closed here.
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) {
      ::close(fd);
      reason = file.errorString();
    }
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path.isEmpty() ? FilePath : path, reason));
  }
  return ReadDetected(path, file);
}

// The same detection and decoding as readfile, for bytes already in memory. A kind that is not
// converted gives an empty text.
QString DetectedText(const QByteArray &Bytes) {
  QByteArray copy = Bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return DecodeDetected(DetectedKind(buffer), Bytes);
}

namespace {

// A FIFO, device or socket: written without the public lock, so that one
// that blocks cannot hold every log line of the process behind it.
bool IsSpecialFile(const QString &path) {
  struct stat st;
  // stat follows links, so a link to a FIFO counts as special. A name that does not exist gives
  // false, and the new file is written under the lock.
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool savefile(const QString &SaveFile, const QString &Body, bool Append, int Charset) {
  const QString path = LocateAppPath(SaveFile);
  if (path.isEmpty()) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". The file name is not valid").arg(SaveFile));
  }
  Path::MakeDirs(ParentOf(path));

  // The bytes are built before the lock is taken, so other threads wait only for the write and not
  // for the encoding.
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
      // The length is given because the literal contains NULs; without it the array would end
      // after "\r".
      bytes += QByteArray("\r\0\n\0", 4);
    }
  } else {
    // Unlike the two branches above, this one adds no line break when it replaces a file.
    bytes = Append ? QByteArray() : QByteArray("\xEF\xBB\xBF");
    bytes += Body.toUtf8();
  }

  QString error;
  bool ok = false;
  // Taken before the write, which may create the file itself. It picks the exception below: a
  // failed append to an existing file raises EFOpenError, any other failed write EFCreateError.
  const bool existed = QFileInfo::exists(path);
  const auto write = [&] {
    return Append ? Path::AppendToFile(path, bytes, Path::TSaveOptions(), &error)
                  : Path::WriteWholeFile(path, bytes, &error);
  };
  if (IsSpecialFile(path)) {
    ok = write();
  } else {
    TPublicLockGuard guard;
    ok = write();
  }
  if (!ok) {
    if (Append && existed) {
      throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, error));
    }
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
  }
  return true;
}

// An empty result can mean a refused path, a file that is missing, unreadable or empty, or data
// that inflates beyond MaxInflated. Callers cannot tell these apart.
QByteArray gzreadfile(const QString &FilePath) {
  const QString path = LocateAppPath(FilePath);
  QByteArray bytes;
  if (path.isEmpty() || !Path::ReadWholeFile(path, bytes, Limits::MaxFileRead)) {
    return QByteArray();
  }
  if (bytes.size() < 2 || static_cast<uchar>(bytes[0]) != 0x1F || static_cast<uchar>(bytes[1]) != 0x8B) {
    return bytes;  // not gzip: the bytes as they are
  }
  QByteArray plain;
  switch (Inflate(bytes, TInflateFormat::Gzip, Limits::MaxInflated, plain)) {
    case TInflateResult::Done:
      return plain;
    case TInflateResult::TooLarge:
      return QByteArray();  // a bomb is a failure, not data
    default:
      return bytes;  // damaged gzip: the bytes as they are
  }
}

bool gzsavefile(const QString &FilePath, const QByteArray &Body) {
  const QString path = LocateAppPath(FilePath);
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
  // The write must stand first: with compressed in front, the raw bytes of the fallback would not
  // be written. A false result therefore does not prove that there is no file.
  return Path::WriteWholeFile(path, bytes) && compressed;
}

QString StreamToText(QIODevice *Stream, int Encoding) {
  QByteArray bytes;
  // A device that cannot seek, such as a pipe or socket, fails here and gives an empty text. The
  // position is not put back after the read.
  if (Stream == nullptr || !Stream->seek(0) || !Path::ReadDevice(*Stream, bytes, Limits::MaxFileRead)) {
    return QString();
  }
  return StreamToText(bytes, Encoding);
}

QString StreamToText(const QByteArray &bytes, int Encoding) {
  // Encoding -1 skips this block even on such a system, and then only a UTF-8 mark is recognised.
  // With an Encoding given, FF FE 2D 4E reads as U+4E2D whatever page was asked for.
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
      // The fallback decodes all bytes, including a UTF-8 mark that was skipped for the check.
      return AnsiToText(bytes);  // not UTF-8 after all
    }
    return QString::fromUtf8(body);
  }
  return DecodeSkippingMark(bytes, codePage);
}
