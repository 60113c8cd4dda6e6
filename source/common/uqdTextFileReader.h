// The block-buffered line reader for text files whose encoding is not
// declared: it recognises encoding signatures, converts UTF-16 to UTF-8,
// drops the CR of CR LF pairs and hands lines out as bytes of the system code
// page.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/uHandleTable.h"

class QIODevice;

// The encoding kinds of the signature table. Kinds 4 to 8 are recognised but
// never converted: such files yield no text.
namespace TextFileKinds {
constexpr int Ansi = 0;  // bytes handed out as they are
constexpr int Utf8 = 1;
constexpr int Utf16BE = 2;
constexpr int Utf16LE = 3;
constexpr int Ucs4BE = 4;     // 00 00 FE FF, 00 00 00 3C
constexpr int Ucs4LE = 5;     // FF FE 00 00, 3C 00 00 00
constexpr int Ucs4_2143 = 6;  // 00 00 FF FE, 00 00 3C 00
constexpr int Ucs4_3412 = 7;  // FE FF 00 00, 00 3C 00 00
constexpr int Ebcdic = 8;
}  // namespace TextFileKinds

// Reads Stream block by block. The stream is the caller's: it is opened for
// reading before the reader is made and freed after the reader. One reader
// belongs to one thread. Read errors of the stream raise EReadError.
//
// Use: make it, call DetectEncoding() once, then ReadLine() while !Eof().
// The reader looks one block ahead after each line, so Eof() turns true as
// soon as the last line was handed out.
class TqdTextFileReader : public TObject {
 public:
  // Reads the first block. blockSize below 1 counts as 256.
  TqdTextFileReader(QIODevice *stream, int blockSize = 256);
  ~TqdTextFileReader() override;

  QString ClassName() const override;

  // Chooses the encoding from the start of the file (a signature first, then
  // the byte statistics of the first 4096 bytes) and converts the first
  // block. ReadLine calls it when the caller did not.
  void DetectEncoding();

  // Line: the bytes up to the next delimiter (consumed, not part of Line), or
  // to the end of the data; empty once everything was handed out. Lines of
  // UTF-8 and UTF-16 files that are valid UTF-8 come back in the system code
  // page (in UTF-8 with Utf8Lines); other lines unchanged.
  void ReadLine(char delimiter, QByteArray &line);

  // True once the end of the file was met and every line was handed out.
  bool Eof() const { return FStreamEnd && FPosition >= FText.size(); }
  // The kind chosen by DetectEncoding (TextFileKinds).
  int Kind() const { return FKind; }
  // 65001 when the file was recognised as UTF-8 without a signature, else 0.
  int CodePage() const { return FCodePage; }
  // Remove the CR of every CR LF pair (on by default). Set it before reading.
  bool StripCR() const { return FStripCR; }
  void SetStripCR(bool value) { FStripCR = value; }
  // Hand out the valid UTF-8 lines of UTF-8 and UTF-16 files as UTF-8, not
  // in the system code page (off by default), so that a reader that decodes
  // them keeps every character.
  bool Utf8Lines() const { return FUtf8Lines; }
  void SetUtf8Lines(bool value) { FUtf8Lines = value; }

 private:
  qint64 ReadInto(QByteArray &buffer, qint64 size);
  void GatherRaw(qsizetype size);
  bool ReadBlock();
  void Convert(const char *data, qsizetype size);
  void ConvertUtf16(const char *data, qsizetype size);
  void AppendUnit(char16_t unit);
  void FlushPending();
  void StripCarriageReturns(qsizetype from);
  void Compact();

  QIODevice *FStream;
  int FBlockSize;
  QByteArray FRaw;    // bytes read before the encoding was chosen
  QByteArray FBlock;  // the read buffer of one block
  QByteArray FText;   // converted bytes; everything before FPosition was handed out
  qsizetype FPosition = 0;
  qsizetype FScanned = 0;     // FText before this offset holds no delimiter of the current search
  int FPendingByte = -1;      // the first byte of a UTF-16 unit split across blocks
  char16_t FPendingHigh = 0;  // a high surrogate waiting for its low half
  int FKind = TextFileKinds::Ansi;
  int FCodePage = 0;
  bool FStripCR = true;
  bool FUtf8Lines = false;
  bool FStreamEnd = false;  // a read found no more data
  bool FDetected = false;
};
