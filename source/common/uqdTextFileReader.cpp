// The text file reader: signature and statistics detection, block-wise
// conversion to UTF-8 and the line splitter with per-line recoding.
#include "common/uqdTextFileReader.h"

#include <QIODevice>
#include <cstring>

#include "common/uDetectCharset.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"

namespace {

struct TSignature {
  unsigned char Bytes[4];
  int Count;  // how many of Bytes count
  int Kind;
  bool Removed;
};

// Tested in this order; the first row whose counted bytes all match wins.
constexpr TSignature kSignatures[] = {
    {{0x3C, 0x3F, 0x78, 0x6D}, 4, TextFileKinds::Ansi, false},  // "<?xm"
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, TextFileKinds::Utf8, true},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, TextFileKinds::Ucs4BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, TextFileKinds::Ucs4LE, true},
    {{0x00, 0x00, 0xFF, 0xFE}, 4, TextFileKinds::Ucs4_2143, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 4, TextFileKinds::Ucs4_3412, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, TextFileKinds::Utf16BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, TextFileKinds::Utf16LE, true},
    {{0x00, 0x00, 0x00, 0x3C}, 4, TextFileKinds::Ucs4BE, false},
    {{0x3C, 0x00, 0x00, 0x00}, 4, TextFileKinds::Ucs4LE, false},
    {{0x00, 0x00, 0x3C, 0x00}, 4, TextFileKinds::Ucs4_2143, false},
    {{0x00, 0x3C, 0x00, 0x00}, 4, TextFileKinds::Ucs4_3412, false},
    {{0x00, 0x3C, 0x00, 0x3F}, 4, TextFileKinds::Utf16BE, false},
    {{0x3C, 0x00, 0x3F, 0x00}, 4, TextFileKinds::Utf16LE, false},
    {{0x4C, 0x6F, 0xA7, 0x94}, 4, TextFileKinds::Ebcdic, false},
};

constexpr qsizetype kSignatureBytes = 4;
constexpr qsizetype kSampleBytes = 4096;
constexpr qsizetype kCompactAfter = 64 * 1024;

const TSignature *MatchSignature(const QByteArray &raw) {
  for (const TSignature &row : kSignatures) {
    if (row.Count <= raw.size() && std::memcmp(raw.constData(), row.Bytes, static_cast<size_t>(row.Count)) == 0) {
      return &row;
    }
  }
  return nullptr;
}

// Strict UTF-8 with at least one multi-byte sequence. When the sample was cut
// from a longer file, a sequence broken at its end is forgiven.
bool LooksLikeUtf8(const QByteArray &sample, bool cut) {
  qsizetype size = sample.size();
  if (cut) {
    // Drop the last, possibly incomplete, sequence: back up over trail bytes
    // to the lead byte.
    qsizetype i = size;
    int trails = 0;
    while (i > 0 && trails < 3 && (static_cast<unsigned char>(sample[i - 1]) & 0xC0) == 0x80) {
      --i;
      ++trails;
    }
    if (i > 0 && static_cast<unsigned char>(sample[i - 1]) >= 0xC0) {
      size = i - 1;
    }
  }
  bool multiByte = false;
  for (qsizetype i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(sample[i]) >= 0x80) {
      multiByte = true;
      break;
    }
  }
  return multiByte && IsValidUtf8(sample.constData(), size);
}

// The statistics call anything with a few zero bytes at one parity UTF-16;
// text files with a stray NUL, or binary files, must not be decoded that
// way. Real UTF-16 has whole units, no U+0000, no control characters other
// than TAB, LF, FF and CR, and no unpaired surrogates.
bool LooksLikeUtf16(const QByteArray &sample, bool bigEndian, bool cut) {
  if (sample.size() % 2 != 0 && !cut) {
    return false;
  }
  const auto *p = reinterpret_cast<const unsigned char *>(sample.constData());
  qsizetype units = sample.size() / 2;
  bool pendingHigh = false;
  for (qsizetype i = 0; i < units; ++i) {
    unsigned u = bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8);
    bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (pendingHigh != low) {
      return false;
    }
    pendingHigh = u >= 0xD800 && u <= 0xDBFF;
    if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0C && u != 0x0D) {
      return false;
    }
  }
  return !pendingHigh || cut;
}

bool HasHighBytes(const QByteArray &line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

TqdTextFileReader::TqdTextFileReader(QIODevice *stream, int blockSize)
    : FStream(stream), FBlockSize(blockSize < 1 ? 256 : blockSize) {
  GatherRaw(FBlockSize);
}

TqdTextFileReader::~TqdTextFileReader() = default;

QString TqdTextFileReader::ClassName() const {
  return QStringLiteral("TqdTextFileReader");
}

qint64 TqdTextFileReader::ReadInto(QByteArray &buffer, qint64 size) {
  if (FStream == nullptr) {
    FStreamEnd = true;  // no stream reads as an empty file
  }
  if (FStreamEnd || size <= 0) {
    return 0;
  }
  qsizetype old = buffer.size();
  buffer.resize(old + size);
  qint64 n = FStream->read(buffer.data() + old, size);
  if (n < 0) {
    buffer.resize(old);
    throw EReadError(QStringLiteral("Stream read error"));
  }
  buffer.resize(old + n);
  if (n == 0) {
    FStreamEnd = true;
  }
  return n;
}

// Reads until Raw holds size bytes or the file ends.
void TqdTextFileReader::GatherRaw(qsizetype size) {
  while (FRaw.size() < size && ReadInto(FRaw, size - FRaw.size()) > 0) {
  }
}

void TqdTextFileReader::DetectEncoding() {
  if (FDetected) {
    return;
  }
  FDetected = true;
  GatherRaw(kSignatureBytes);
  const TSignature *signature = MatchSignature(FRaw);
  if (signature != nullptr) {
    FKind = signature->Kind;
    if (FKind > TextFileKinds::Utf16LE) {
      FRaw.clear();
      FStreamEnd = true;  // nothing of such a file is converted
      return;
    }
    if (signature->Removed) {
      FRaw.remove(0, signature->Count);
    }
  } else {
    GatherRaw(kSampleBytes);
    switch (DetectCharset(FRaw, false)) {
      case Charsets::Utf8:
        FKind = TextFileKinds::Utf8;
        break;
      case Charsets::Utf16LE:
        FKind =
            LooksLikeUtf16(FRaw, false, !FStreamEnd) && !FRaw.isEmpty() ? TextFileKinds::Utf16LE : TextFileKinds::Ansi;
        break;
      case Charsets::Utf16BE:
        FKind = LooksLikeUtf16(FRaw, true, !FStreamEnd) ? TextFileKinds::Utf16BE : TextFileKinds::Ansi;
        break;
      default:
        // Short UTF-8 texts (a chapter heading, a few words) defeat the
        // statistics; strictly valid UTF-8 is UTF-8.
        FKind = LooksLikeUtf8(FRaw, !FStreamEnd) ? TextFileKinds::Utf8 : TextFileKinds::Ansi;
        break;
    }
    if (FKind == TextFileKinds::Utf8) {
      FCodePage = CodePages::UTF8;
    }
  }
  QByteArray first;
  first.swap(FRaw);
  Convert(first.constData(), first.size());
  if (FStreamEnd) {
    FlushPending();
  }
}

bool TqdTextFileReader::ReadBlock() {
  FBlock.clear();
  if (ReadInto(FBlock, FBlockSize) == 0) {
    FlushPending();
    return false;
  }
  Convert(FBlock.constData(), FBlock.size());
  return true;
}

void TqdTextFileReader::Convert(const char *data, qsizetype size) {
  qsizetype start = FText.size();
  if (FKind == TextFileKinds::Utf16BE || FKind == TextFileKinds::Utf16LE) {
    ConvertUtf16(data, size);
  } else {
    FText.append(data, size);
  }
  StripCarriageReturns(start);
}

void TqdTextFileReader::ConvertUtf16(const char *data, qsizetype size) {
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  bool bigEndian = FKind == TextFileKinds::Utf16BE;
  qsizetype i = 0;
  if (FPendingByte >= 0 && size > 0) {
    unsigned first = static_cast<unsigned>(FPendingByte);
    FPendingByte = -1;
    AppendUnit(static_cast<char16_t>(bigEndian ? (first << 8) | p[0] : first | (p[0] << 8)));
    i = 1;
  }
  for (; i + 2 <= size; i += 2) {
    AppendUnit(static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8)));
  }
  if (i < size) {
    FPendingByte = p[i];
  }
}

void TqdTextFileReader::AppendUnit(char16_t unit) {
  auto put = [this](unsigned c) { FText.append(static_cast<char>(c)); };
  if (FPendingHigh != 0) {
    char16_t high = FPendingHigh;
    FPendingHigh = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unsigned cp = 0x10000 + ((unsigned(high) - 0xD800) << 10) + (unsigned(unit) - 0xDC00);
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
      return;
    }
    FText.append("\xEF\xBF\xBD");  // a high surrogate without its low half
  }
  unsigned c = unit;
  if (c >= 0xD800 && c <= 0xDBFF) {
    FPendingHigh = unit;
    return;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) {
    FText.append("\xEF\xBF\xBD");  // a lone low surrogate
  } else if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// At the end of the file: a dangling odd byte or high surrogate becomes
// U+FFFD, so that every line stays valid UTF-8.
void TqdTextFileReader::FlushPending() {
  qsizetype start = FText.size();
  if (FPendingHigh != 0) {
    FPendingHigh = 0;
    FText.append("\xEF\xBF\xBD");
  }
  if (FPendingByte >= 0) {
    FPendingByte = -1;
    FText.append("\xEF\xBF\xBD");
  }
  if (FText.size() != start) {
    StripCarriageReturns(start);
  }
}

// Removes every CR directly followed by LF from the new part; the pair may
// straddle the part before it, as long as that CR was not handed out yet.
void TqdTextFileReader::StripCarriageReturns(qsizetype from) {
  if (!FStripCR) {
    return;
  }
  from = std::max(from - 1, FPosition);
  char *p = FText.data();
  qsizetype size = FText.size();
  const void *hit = from < size ? std::memchr(p + from, '\r', static_cast<size_t>(size - from)) : nullptr;
  if (hit == nullptr) {
    return;
  }
  qsizetype r = static_cast<const char *>(hit) - p;
  qsizetype w = r;
  for (; r < size; ++r) {
    if (p[r] == '\r' && r + 1 < size && p[r + 1] == '\n') {
      continue;
    }
    p[w++] = p[r];
  }
  FText.truncate(w);
  FScanned = std::min(FScanned, static_cast<qsizetype>(static_cast<const char *>(hit) - p));
}

void TqdTextFileReader::Compact() {
  if (FPosition > kCompactAfter && FPosition * 2 > FText.size()) {
    FText.remove(0, FPosition);
    FScanned = std::max<qsizetype>(FScanned - FPosition, 0);
    FPosition = 0;
  }
}

void TqdTextFileReader::ReadLine(char delimiter, QByteArray &line) {
  DetectEncoding();
  line.clear();
  if (FKind > TextFileKinds::Utf16LE) {
    return;
  }
  // Every loop that waits for data stops on a read that gives nothing, not
  // on a flag some other path must remember to set.
  while (FPosition >= FText.size() && ReadBlock()) {
  }
  qsizetype found = -1;
  while (true) {
    qsizetype from = std::max(FPosition, FScanned);
    if (from < FText.size()) {
      const char *p = FText.constData();
      const void *hit = std::memchr(p + from, delimiter, static_cast<size_t>(FText.size() - from));
      if (hit != nullptr) {
        found = static_cast<const char *>(hit) - p;
        break;
      }
    }
    FScanned = FText.size();
    if (FStreamEnd || !ReadBlock()) {
      break;
    }
  }
  if (found >= 0) {
    line = FText.mid(FPosition, found - FPosition);
    FPosition = found + 1;
  } else {
    line = FText.mid(FPosition);
    FPosition = FText.size();
  }
  FScanned = FPosition;
  Compact();
  while (FPosition >= FText.size() && ReadBlock()) {
    // look ahead, so that Eof() is exact
  }
  // Lines of a UTF-8 or UTF-16 file that are valid UTF-8 go to the system
  // code page; anything else (a stray line of another page) stays as it is.
  if (!FUtf8Lines && FKind != TextFileKinds::Ansi && HasHighBytes(line) && IsValidUtf8(line)) {
    line = TextToAnsi(DecodeCodePage(line, CodePages::UTF8));
  }
}
