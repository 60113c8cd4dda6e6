// Encoding helpers of the public function library: Base64 and gzip
// combinations and their file forms, the keyed XOR text obfuscation, code-page
// helpers and the code page of HTML pages. Byte strings are QByteArray (8-bit
// strings of the system code page); texts are QString. Thread-safe.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// --- Base64 and gzip combinations --------------------------------------------
// The file forms resolve their paths as the file functions do (LocateAppPath)
// and replace files through Path::WriteWholeFile.

// base64encode(gzencode(source)).
QByteArray gzbase64encode(const QByteArray &source);
// gzdecode(base64decode(source)); raises EZDecompressionError like gzdecode.
QByteArray gzbase64decode(const QByteArray &source);

// The file forms name files as every file function does (LocateAppPath),
// write them with the path layer's save (the old file stays whole unless the
// new one landed) and read at most Limits::MaxFileRead bytes.
//
// Decodes source (the program's Base64) and writes the bytes to saveFile,
// which is created or replaced; its folder must exist. False on any failure.
bool base64decodeToFile(const QByteArray &source, const QString &saveFile);
// base64decode, gunzip and write to saveFile; false on any failure.
bool gzbase64decodeToFile(const QByteArray &source, const QString &saveFile);

// RFC 4648 Base64 (with padding) of the file's bytes; empty when the file is
// missing or cannot be read.
QString base64encodefile(const QString &filePath);
// The two-argument form: writes the Base64 text of sourceFile into
// targetFile; false when either file fails.
bool base64encodefile(const QString &sourceFile, const QString &targetFile);
// Decodes the RFC 4648 Base64 text enstr into the file filePath (created or
// replaced) and gives the file's size; 0 when the file cannot be written.
qint64 base64decodefile(const QString &filePath, const QString &enstr);

// --- The keyed XOR text obfuscation ------------------------------------------
// Not encryption: the key is short and travels with the data.

// The built-in default key; the script library's setting starts with it.
inline constexpr char kDefaultEncryptKeyText[] = "846";
// Where the default key comes from: the settings install a reader of their
// setting at start-up. Without one, or when it gives an empty text, the
// default key is kDefaultEncryptKeyText. Install it before other threads run.
using TEncryptKeyProvider = QString (*)();
void SetEncryptKeyProvider(TEncryptKeyProvider provider);
QString EncryptDefaultKey();

// XORs every UTF-16 code unit of source with the key's units taken in turn,
// converts the result to the system code page and encodes those bytes with
// the program's Base64 coder. An empty key means EncryptDefaultKey().
// *lossy (when given) tells whether a unit could not be held by the code
// page and became "?", in which case Decrypt cannot give source back.
QString Encrypt(const QString &source, const QString &key, bool *lossy = nullptr);
// The inverse: Base64-decode the text's bytes (system code page), decode them
// with the system code page and XOR with the key's units.
QString Decrypt(const QString &source, const QString &key);
// The lossless form of the script functions Encrypt and Decrypt: the XORed
// units as UTF-16LE bytes, then the program's Base64; every text, lone
// surrogates too, comes back. An odd last byte of the decoded data is
// dropped.
QString EncryptText(const QString &source, const QString &key);
QString DecryptText(const QString &source, const QString &key);

// --- Code pages ----------------------------------------------------------------

// The locale's primary language is Chinese and its sub-language simplified
// (2) or Singapore (4).
bool IsSimplifiedChineseSystem();
// Conversions with an explicit code page (uCodePage rules).
QString AnsiToWideCP(const QByteArray &text, int codePage);
QByteArray WideToAnsiCP(const QString &text, int codePage);
// The number of bytes in double-byte pairs (a byte of 0x81 or above starts a
// pair; a lead byte at the very end is no pair).
int CountDbcsBytes(const QByteArray &bytes);

// --- The code page of HTML pages -------------------------------------------------

// 936 when text contains "charset=gb", else 65001 for "charset=utf-8", 950
// for "charset=big5", 932 for "charset=shift_jis", else -1. Letter case counts.
int CodePageFromMeta(const QString &text);
// The same test on a bare charset name: "gb", "utf-8", "big5", "shift_jis".
int CodePageFromCharsetName(const QString &name);
// The code page of a page from its meta tags, else from the response's
// charset (iso-8859-1 counts as gbk), else from DetectCharset of the page's
// own bytes: 65001, 950, -1 for UTF-16LE, otherwise 936.
int DetectHtmlCodePage(const QByteArray &html, const QString &headerCharset);
// All bytes of the stream decoded with the page's code page (a byte-order
// mark wins on a simplified-Chinese system); with the system code page when
// that code page cannot be used.
QString DecodeHtmlStream(QIODevice *stream, const QString &headerCharset);
