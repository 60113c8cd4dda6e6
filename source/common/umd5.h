// MD5 digests (RFC 1321) of bytes, texts and files, and the short digit forms
// that scripts and book ids use.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Incremental MD5: Update any number of times, then Final once.
class TMD5Context {
 public:
  TMD5Context();
  void Update(const void *data, size_t size);
  void Update(const QByteArray &bytes) { Update(bytes.constData(), static_cast<size_t>(bytes.size())); }
  // The 16 digest bytes; the context must not be used afterwards.
  QByteArray Final();

 private:
  void Transform(const unsigned char *block);

  uint32_t FState[4];
  uint64_t FLength = 0;  // bytes hashed so far
  unsigned char FBuffer[64];
};

// The 16 digest bytes of the bytes.
QByteArray MD5Digest(const QByteArray &bytes);
// MD5 of the bytes as 32 lower-case hexadecimal digits.
QString MD5HexOfBytes(const QByteArray &bytes);
// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
QString MD5Hex(const QString &text);
// The first len digits of MD5Hex(source); all 32 when len is larger, empty
// when len is below 1.
QString md5(const QString &source, int len = 32);
// The same for bytes taken as they are.
QString md5OfBytes(const QByteArray &source, int len = 32);

// MD5 of the file's bytes in lower-case hexadecimal; empty when the file is
// missing or cannot be read. The name resolves as every file function's
// does (LocateAppPath: the program folder, "\" as "/", any letter case).
QString FileMD5Hex(const QString &filePath);
// len digits of FileMD5Hex starting at the fifth digit, so len 32 gives the
// 28 digits from the fifth to the last. Stored values and scripts compare
// against this form, so it must stay as it is. Empty for a missing file.
QString md5file(const QString &filePath, int len = 32);
