// Encoding helpers of the public function library.
#include "common/uPublicFuncEncode.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/uDetectCharset.h"
#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

std::atomic<TEncryptKeyProvider> gKeyProvider{nullptr};

// The Base64 file forms name files as every file function does: through the
// one resolver, saved by the one save and read by the one bounded read.
bool WriteFileBytes(const QString &name, const QByteArray &bytes) {
  const QString path = LocateAppPath(name);
  if (path.isEmpty()) {
    return false;
  }
  return Path::WriteWholeFile(path, bytes);
}

bool ReadFileBytes(const QString &name, QByteArray &bytes) {
  const QString path = LocateAppPath(name);
  return !path.isEmpty() && Path::ReadWholeFile(path, bytes, Limits::MaxFileRead);
}

// Each code unit XORed with the key's units taken in turn.
QString XorWithKey(const QString &text, const QString &key) {
  QString out(text.size(), Qt::Uninitialized);
  const QChar *k = key.constData();
  qsizetype kn = key.size();
  for (qsizetype i = 0; i < text.size(); ++i) {
    out[i] = QChar(static_cast<char16_t>(text[i].unicode() ^ k[i % kn].unicode()));
  }
  return out;
}

QString EffectiveKey(const QString &key) {
  return key.isEmpty() ? EncryptDefaultKey() : key;
}

// Removes every stretch from open to the next close; an unclosed open stays.
void RemoveElements(QByteArray &text, const QByteArray &open, const QByteArray &close) {
  qsizetype from = 0;
  while (true) {
    qsizetype start = text.indexOf(open, from);
    if (start < 0) {
      return;
    }
    qsizetype end = text.indexOf(close, start + open.size());
    if (end < 0) {
      return;
    }
    text.remove(start, end + close.size() - start);
    from = start;
  }
}

// The byte length of the first count characters of a page read in the system
// code page: on a double-byte system a byte of 0x81 or above and the byte
// after it are one character.
qsizetype CharactersToBytes(const QByteArray &bytes, qsizetype count) {
  int page = SystemLocale().AnsiCodePage;
  bool doubleByte =
      page == CodePages::GBK || page == CodePages::Big5 || page == CodePages::ShiftJis || page == CodePages::Korean;
  qsizetype i = 0;
  for (qsizetype n = 0; n < count && i < bytes.size(); ++n) {
    i += doubleByte && static_cast<unsigned char>(bytes[i]) >= 0x81 && i + 1 < bytes.size() ? 2 : 1;
  }
  return i;
}

void RemoveBytes(QByteArray &text, const char *chars) {
  qsizetype w = 0;
  for (qsizetype r = 0; r < text.size(); ++r) {
    if (std::strchr(chars, text[r]) == nullptr || text[r] == '\0') {
      text[w++] = text[r];
    }
  }
  text.truncate(w);
}

}  // namespace

// --- Base64 and gzip combinations --------------------------------------------

QByteArray gzbase64encode(const QByteArray &source) {
  return base64encode(gzencode(source));
}

QByteArray gzbase64decode(const QByteArray &source) {
  return gzdecode(base64decode(source));
}

bool base64decodeToFile(const QByteArray &source, const QString &saveFile) {
  return WriteFileBytes(saveFile, base64decode(source));
}

bool gzbase64decodeToFile(const QByteArray &source, const QString &saveFile) {
  QByteArray bytes;
  try {
    bytes = gzbase64decode(source);
  } catch (const Exception &) {
    return false;
  }
  return WriteFileBytes(saveFile, bytes);
}

QString base64encodefile(const QString &filePath) {
  QByteArray bytes;
  if (!ReadFileBytes(filePath, bytes)) {
    return QString();
  }
  return QString::fromLatin1(Base64EncodeRfc(bytes, true));
}

bool base64encodefile(const QString &sourceFile, const QString &targetFile) {
  QByteArray bytes;
  if (!ReadFileBytes(sourceFile, bytes)) {
    return false;
  }
  return WriteFileBytes(targetFile, Base64EncodeRfc(bytes, true));
}

qint64 base64decodefile(const QString &filePath, const QString &enstr) {
  QByteArray bytes = Base64DecodeRfc(enstr.toLatin1());
  if (!WriteFileBytes(filePath, bytes)) {
    return 0;
  }
  return bytes.size();
}

// --- The keyed XOR text obfuscation ------------------------------------------

void SetEncryptKeyProvider(TEncryptKeyProvider provider) {
  gKeyProvider.store(provider);
}

QString EncryptDefaultKey() {
  TEncryptKeyProvider provider = gKeyProvider.load();
  QString key = provider ? provider() : QString();
  return key.isEmpty() ? QString::fromLatin1(kDefaultEncryptKeyText) : key;
}

QString Encrypt(const QString &source, const QString &key, bool *lossy) {
  QByteArray bytes = TextToAnsi(XorWithKey(source, EffectiveKey(key)), lossy);
  return QString::fromLatin1(base64encode(bytes));
}

QString Decrypt(const QString &source, const QString &key) {
  QString text = AnsiToText(base64decode(TextToAnsi(source)));
  return XorWithKey(text, EffectiveKey(key));
}

QString EncryptText(const QString &source, const QString &key) {
  const QString xored = XorWithKey(source, EffectiveKey(key));
  QByteArray bytes(xored.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < xored.size(); ++i) {
    const char16_t unit = xored[i].unicode();
    bytes[2 * i] = static_cast<char>(unit & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(unit >> 8);
  }
  return QString::fromLatin1(base64encode(bytes));
}

QString DecryptText(const QString &source, const QString &key) {
  const QByteArray bytes = base64decode(source.toLatin1());
  QString units(bytes.size() / 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < units.size(); ++i) {
    units[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
  }
  return XorWithKey(units, EffectiveKey(key));
}

// --- Code pages ----------------------------------------------------------------

bool IsSimplifiedChineseSystem() {
  unsigned language = SystemLocale().LanguageId;
  unsigned sub = language >> 10;
  return (language & 0x3FF) == 0x04 && (sub == 2 || sub == 4);
}

QString AnsiToWideCP(const QByteArray &text, int codePage) {
  return DecodeCodePage(text, codePage);
}

QByteArray WideToAnsiCP(const QString &text, int codePage) {
  return EncodeCodePage(text, codePage);
}

int CountDbcsBytes(const QByteArray &bytes) {
  int count = 0;
  qsizetype i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x81 && i + 1 < bytes.size()) {
      count += 2;
      i += 2;
    } else {
      ++i;
    }
  }
  return count;
}

// --- The code page of HTML pages -------------------------------------------------

namespace {

// The code page of the first charset name that text holds after prefix.
int CodePageFromNames(const QString &text, QLatin1String prefix) {
  static const struct {
    const char *Name;
    int CodePage;
  } names[] = {{"gb", CodePages::GBK},
               {"utf-8", CodePages::UTF8},
               {"big5", CodePages::Big5},
               {"shift_jis", CodePages::ShiftJis}};
  for (const auto &name : names) {
    if (text.contains(prefix + QLatin1String(name.Name))) {
      return name.CodePage;
    }
  }
  return -1;
}

}  // namespace

int CodePageFromMeta(const QString &text) {
  return CodePageFromNames(text, QLatin1String("charset="));
}

int CodePageFromCharsetName(const QString &name) {
  return CodePageFromNames(name, QLatin1String(""));
}

int DetectHtmlCodePage(const QByteArray &html, const QString &headerCharset) {
  QString header = headerCharset.toLower();
  if (header.contains(QLatin1String("iso-8859-1"))) {
    header = QStringLiteral("gbk");
  }

  // The head, lower-cased: the markup that names a charset is ASCII, so the
  // page's bytes are searched as they are.
  QByteArray lower = html.toLower();
  qsizetype headEnd = lower.indexOf("</head>");
  QByteArray head = headEnd >= 0 ? lower.left(headEnd) : lower.left(CharactersToBytes(lower, 500));
  RemoveBytes(head, " ");
  RemoveElements(head, "<script", "</script>");
  RemoveElements(head, "<style", "</style>");
  RemoveBytes(head, "\r\n\t");
  QString headText = QString::fromLatin1(head);

  int codePage = CodePageFromMeta(headText);
  if (codePage == -1 &&
      (headText.contains(QLatin1String("charset=\"")) || headText.contains(QLatin1String("charset='")))) {
    headText.replace(QLatin1String("charset=\""), QLatin1String("charset="));
    headText.replace(QLatin1String("charset='"), QLatin1String("charset="));
    codePage = CodePageFromMeta(headText);
  }
  if (codePage == -1) {
    codePage = CodePageFromCharsetName(header);
  }
  if (codePage == -1) {
    switch (DetectCharset(html, true)) {
      case Charsets::Utf8:
        return CodePages::UTF8;
      case Charsets::Big5:
        return CodePages::Big5;
      case Charsets::Utf16LE:
        return -1;
      default:
        return CodePages::GBK;
    }
  }
  return codePage;
}

QString DecodeHtmlStream(QIODevice *stream, const QString &headerCharset) {
  if (stream == nullptr || !stream->isReadable()) {
    return QString();
  }
  if (!stream->isSequential()) {
    stream->seek(0);
  }
  QByteArray bytes;
  if (!Path::ReadDevice(*stream, bytes, Limits::MaxFileRead)) {
    return QString();
  }
  int codePage = DetectHtmlCodePage(bytes, headerCharset);
  if (codePage <= 0 || !IsCodePageSupported(codePage)) {
    return AnsiToText(bytes);
  }
  return StreamToText(bytes, codePage);
}
