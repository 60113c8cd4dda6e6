// Base16/32/64 coders and gzip over zlib.
#include "common/uencode.h"

#include <zlib.h>
#include <QBuffer>
#include <QIODevice>
#include <algorithm>
#include <array>

#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

// Converts bytes to and from Base16, Base32 and Base64 text, and packs and unpacks gzip. The
// coders work on whole byte arrays, using lookup tables built at compile time for Base32 and
// Base64 decoding. Two Base64 decoders exist side by side and treat foreign characters and missing
// padding differently, so they cannot be swapped. For unpacking, Inflate splits the input into
// gzip members or takes one raw deflate stream, InflateStream runs zlib under a size limit, and
// gzdecode turns a bad result into an exception. The GZ stream functions hold the whole input and
// output in memory between reading and writing.
constexpr char kProgramAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Index of each byte in the 65-character alphabet, -1 for bytes outside it.
constexpr std::array<int, 256> MakeProgramTable() {
  std::array<int, 256> table{};
  for (int &v : table) {
    v = -1;
  }
  // The count of 65 takes in "=", which gets the value 64, and leaves out the string's closing
  // NUL. Both Base64 decoders rely on 64 to recognise padding.
  for (int i = 0; i < 65; ++i) {
    table[static_cast<unsigned char>(kProgramAlphabet[i])] = i;
  }
  return table;
}
constexpr std::array<int, 256> kProgramTable = MakeProgramTable();

constexpr std::array<int, 256> MakeBase32Table() {
  std::array<int, 256> table{};
  for (int &v : table) {
    v = -1;
  }
  for (int i = 0; i < 32; ++i) {
    table[static_cast<unsigned char>(kBase32Alphabet[i])] = i;
    // Lower-case letters get the same value as their capitals, so "my" decodes like "MY". The
    // encoder writes capitals.
    if (kBase32Alphabet[i] >= 'A' && kBase32Alphabet[i] <= 'Z') {
      table[static_cast<unsigned char>(kBase32Alphabet[i] - 'A' + 'a')] = i;
    }
  }
  return table;
}
constexpr std::array<int, 256> kBase32Table = MakeBase32Table();

inline bool IsSkippedBlank(char c) {
  return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

// Standard Base64 encoding shared by both coders (their alphabets agree on
// the first 64 characters).
QByteArray EncodeBase64(const QByteArray &source, bool padding) {
  const auto *p = reinterpret_cast<const unsigned char *>(source.constData());
  qsizetype n = source.size();
  QByteArray out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Without
  // padding this is slightly more than needed.
  out.reserve((n + 2) / 3 * 4);
  qsizetype i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out.append(kProgramAlphabet[(v >> 18) & 63]);
    out.append(kProgramAlphabet[(v >> 12) & 63]);
    out.append(kProgramAlphabet[(v >> 6) & 63]);
    out.append(kProgramAlphabet[v & 63]);
  }
  // One byte left over gives two characters, the second filled up with zero bits. "M" is 0x4D, so
  // v is 0x4D0000, the indexes are 19 and 16, and the text is "TQ" or, padded, "TQ==".
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out.append(kProgramAlphabet[(v >> 18) & 63]);
    out.append(kProgramAlphabet[(v >> 12) & 63]);
    if (padding) {
      out.append("==");
    }
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out.append(kProgramAlphabet[(v >> 18) & 63]);
    out.append(kProgramAlphabet[(v >> 12) & 63]);
    out.append(kProgramAlphabet[(v >> 6) & 63]);
    if (padding) {
      out.append('=');
    }
  }
  return out;
}

// The RFC 4648 decoders: width bits per character, the bits that do not fill
// a byte at the end dropped. A character whose table value is below 0 or
// does not fit in width bits (the padding "=") ends the data; with
// skipBlanks CR, LF, TAB and blanks are passed over.
QByteArray DecodeBits(const QByteArray &source, const std::array<int, 256> &table, int width, bool skipBlanks) {
  QByteArray out;
  out.reserve(source.size() * width / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : source) {
    if (skipBlanks && IsSkippedBlank(c)) {
      continue;
    }
    int v = table[static_cast<unsigned char>(c)];
    // The width test matters for Base64, where "=" has the table value 64 and 1 << 6 is 64. In
    // Base32 "=" is outside the table and is caught as -1.
    if (v < 0 || v >= (1 << width)) {
      break;
    }
    // Old bits are never cleared: they move up and fall off the 32-bit value, and the mask below
    // picks out the wanted byte. For "TQ" the buffer becomes 19 * 64 + 16 = 1232 with 12 bits;
    // 1232 >> 4 is 77, "M", and the 4 bits left over are dropped.
    buffer = (buffer << width) | static_cast<uint32_t>(v);
    bits += width;
    if (bits >= 8) {
      bits -= 8;
      out.append(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void RaiseZlib(bool decompressing, const z_stream &zs, int code) {
  // zlib sets msg for some errors and leaves it null for others; zError then supplies the general
  // text for the code.
  QString message = zs.msg ? QString::fromLatin1(zs.msg) : QString::fromLatin1(zError(code));
  if (decompressing) {
    throw EZDecompressionError(message);
  }
  throw EZCompressionError(message);
}

// Reads a seekable device from its start, wherever its position was, and a sequential one from
// where it stands. A null or unreadable source, or a failed read, raises EReadError.
QByteArray ReadAll(QIODevice *source) {
  if (source == nullptr || !source->isReadable()) {
    throw EReadError(QStringLiteral("Stream read error"));
  }
  if (!source->isSequential()) {
    source->seek(0);
  }
  QByteArray data;
  if (!Path::ReadDevice(*source, data, Limits::MaxFileRead)) {
    throw EReadError(QStringLiteral("Stream read error"));
  }
  return data;
}

// A null target is replaced by a new QBuffer without a parent, which the caller then owns and must
// delete, even when the write throws. The position is left behind the written data, so a caller
// must seek back before reading it. An existing target is written at its current position.
void WriteAll(QIODevice *&target, const QByteArray &data) {
  if (target == nullptr) {
    auto *buffer = new QBuffer();
    buffer->open(QIODevice::ReadWrite);
    target = buffer;
  }
  if (target->write(data) != data.size()) {
    throw EWriteError(QStringLiteral("Stream write error"));
  }
}

}  // namespace

QByteArray base64encode(const QByteArray &source) {
  return EncodeBase64(source, true);
}

QByteArray base64decode(const QByteArray &source) {
  // Collect the significant characters first so that line breaks and blanks
  // never split a group.
  QByteArray chars;
  chars.reserve(source.size());
  for (char c : source) {
    if (!IsSkippedBlank(c)) {
      chars.append(c);
    }
  }
  QByteArray out;
  out.reserve(chars.size() / 4 * 3);
  const auto *p = reinterpret_cast<const unsigned char *>(chars.constData());
  // Works on complete groups of four, so one to three characters left at the end are dropped:
  // "TQ==" gives "M" while "TQ" gives nothing. Base64DecodeRfc accepts both forms.
  for (qsizetype i = 0; i + 4 <= chars.size(); i += 4) {
    int32_t c1 = kProgramTable[p[i]];
    int32_t c2 = kProgramTable[p[i + 1]];
    int32_t c3 = kProgramTable[p[i + 2]];
    int32_t c4 = kProgramTable[p[i + 3]];
    if (c1 == 64 || c2 == 64) {
      break;  // padding where no whole byte is left
    }
    // Shifts as 32-bit signed values: a -1 from a foreign character spreads
    // its ones exactly as stored data was written with.
    out.append(static_cast<char>(((uint32_t(c1) << 2) & 0xFF) | ((c2 >> 4) & 0x0F)));
    // Here "=" means that the group held one byte, and in the fourth place that it held two.
    // Either way decoding ends, so text after the first padding is not read. A foreign character
    // is -1, which masks to 255 and does not stop the loop.
    if ((c3 & 0xFF) == 64) {
      break;
    }
    out.append(static_cast<char>(((uint32_t(c2) << 4) & 0xFF) | ((c3 >> 2) & 0x3F)));
    if ((c4 & 0xFF) == 64) {
      break;
    }
    out.append(static_cast<char>(((uint32_t(c3) << 6) | uint32_t(c4)) & 0xFF));
  }
  return out;
}

QByteArray base16encode(const QByteArray &source) {
  // The bytes start uninitialized; the loop sets both digits for each source byte, so none stays
  // unset.
  QByteArray out(source.size() * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < source.size(); ++i) {
    auto b = static_cast<unsigned char>(source[i]);
    out[2 * i] = kHexDigits[b >> 4];
    out[2 * i + 1] = kHexDigits[b & 15];
  }
  return out;
}

QByteArray base16decode(const QByteArray &source) {
  QByteArray out;
  out.reserve(source.size() / 2);
  // A pair with a character that is not a hex digit ends the data, keeping the bytes before it. A
  // single digit left at the end is ignored: "4D6" gives the one byte 0x4D.
  for (qsizetype i = 0; i + 2 <= source.size(); i += 2) {
    int hi = HexDigitValue(source[i]);
    int lo = HexDigitValue(source[i + 1]);
    if (hi < 0 || lo < 0) {
      break;
    }
    out.append(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

QByteArray base32encode(const QByteArray &source) {
  QByteArray out;
  out.reserve((source.size() * 8 + 4) / 5);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : source) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.append(kBase32Alphabet[(buffer >> bits) & 31]);
    }
  }
  // Fills the last character with zero bits and adds no "=". The byte 0x66 is 01100 110: the first
  // five bits give 12, "M", and 110 becomes 11000, 24, "Y".
  if (bits > 0) {
    out.append(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
  }
  return out;
}

QByteArray base32decode(const QByteArray &source) {
  // "=" or a foreign character ends the data.
  return DecodeBits(source, kBase32Table, 5, false);
}

QByteArray Base64EncodeRfc(const QByteArray &source, bool padding) {
  return EncodeBase64(source, padding);
}

QByteArray Base64DecodeRfc(const QByteArray &source) {
  return DecodeBits(source, kProgramTable, 6, true);
}

// Encodes from the source's current position and writes no padding. The result counts characters
// written; 0 stands for unusable devices, a failed write or an empty source. After a failed write
// the target may already hold earlier chunks.
qint64 Base64EncodeStream(QIODevice *source, QIODevice *target) {
  if (source == nullptr || target == nullptr || !source->isReadable() || !target->isWritable()) {
    return 0;
  }
  // Read in multiples of three bytes so that only the last chunk has a tail.
  constexpr qint64 kStep = 3 * 16 * 1024;
  QByteArray pending;
  qint64 written = 0;
  while (true) {
    QByteArray chunk = source->read(kStep);
    if (chunk.isEmpty()) {
      break;
    }
    pending.append(chunk);
    // A device may return fewer bytes than asked for, so the one or two bytes beyond a multiple of
    // three wait in pending for the next read. With 7 bytes, 6 are encoded and 1 is kept; encoding
    // it now would end a group in the middle of the text.
    qsizetype whole = pending.size() / 3 * 3;
    if (whole == 0) {
      continue;
    }
    QByteArray text = EncodeBase64(pending.left(whole), false);
    pending.remove(0, whole);
    if (target->write(text) != text.size()) {
      return 0;
    }
    written += text.size();
  }
  if (!pending.isEmpty()) {
    QByteArray text = EncodeBase64(pending, false);
    if (target->write(text) != text.size()) {
      return 0;
    }
    written += text.size();
  }
  return written;
}

QByteArray gzencode(const QByteArray &source) {
  z_stream zs{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own.
  int code = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) {
    RaiseZlib(false, zs, code);
  }
  QByteArray out;
  out.resize(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(source.size()))) + 32);
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source.constData()));
  qsizetype inLeft = source.size();
  qsizetype produced = 0;
  do {
    // zlib counts input in a 32-bit uInt, so larger sources are handed over in pieces of at most 1
    // GiB. An empty source still passes through once and gives a valid empty gzip member.
    uInt take = static_cast<uInt>(std::min<qsizetype>(inLeft, 1 << 30));
    zs.avail_in = take;
    inLeft -= take;
    int flush = inLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (produced == out.size()) {
        out.resize(out.size() * 2);
      }
      // Set again on each pass, because the resize above may have moved the buffer.
      zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
      zs.avail_out = static_cast<uInt>(std::min<qsizetype>(out.size() - produced, 1 << 30));
      uInt before = zs.avail_out;
      code = deflate(&zs, flush);
      produced += before - zs.avail_out;
      if (code == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        RaiseZlib(false, zs, code);
      }
    } while (zs.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
  } while (inLeft > 0);
  deflateEnd(&zs);
  out.resize(produced);
  return out;
}

namespace {

// One zlib stream (a gzip member or a raw deflate stream) from data into
// out, appending; produced counts what this stream gave. used is the input
// it consumed.
TInflateResult InflateStream(const Bytef *data, qint64 size, int windowBits, qint64 limit, QByteArray &out,
                             qint64 &used) {
  z_stream zs{};
  if (inflateInit2(&zs, windowBits) != Z_OK) {
    throw EOutOfMemory(QStringLiteral("Out of memory"));
  }
  // Declared after inflateInit2 has succeeded, so zlib's state is released on each way out,
  // including an exception from growing out.
  struct TEnd {
    z_stream &Zs;
    ~TEnd() { inflateEnd(&Zs); }
  } end{zs};
  zs.next_in = const_cast<Bytef *>(data);
  qint64 inLeft = size;
  QByteArray chunk(kChunk, Qt::Uninitialized);
  for (;;) {
    // next_in is not touched here: zlib has advanced it to the end of the last piece, which is
    // where the next one begins.
    if (zs.avail_in == 0 && inLeft > 0) {
      const uInt take = static_cast<uInt>(std::min<qint64>(inLeft, 1 << 30));
      zs.avail_in = take;
      inLeft -= take;
    }
    zs.next_out = reinterpret_cast<Bytef *>(chunk.data());
    zs.avail_out = kChunk;
    const int code = inflate(&zs, Z_NO_FLUSH);
    const qint64 produced = static_cast<qint64>(kChunk - zs.avail_out);
    if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_STREAM_ERROR) {
      return TInflateResult::Broken;
    }
    if (code == Z_MEM_ERROR) {
      throw EOutOfMemory(QStringLiteral("Out of memory"));
    }
    // out also holds what earlier gzip members gave, so the limit covers their total. Exactly
    // limit bytes are accepted. The test comes before the append, so out never grows past the
    // limit.
    if (out.size() + produced > limit) {
      out.clear();
      return TInflateResult::TooLarge;
    }
    out.append(chunk.constData(), static_cast<qsizetype>(produced));
    if (code == Z_STREAM_END) {
      // What was handed over less what zlib left unread. With 100 bytes given and 20 unread, used
      // is 80, and Inflate looks for the next member there.
      used = size - inLeft - zs.avail_in;
      return TInflateResult::Done;
    }
    // Each round offers an empty chunk, so no progress with all input used up means that the
    // stream stops before its end mark.
    if (code == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0) {
      used = size;
      return TInflateResult::Cut;
    }
  }
}

}  // namespace

// Broken and Cut may leave part of the data in out, so a caller must check the result before using
// it; TooLarge leaves it empty.
TInflateResult Inflate(QByteArrayView data, TInflateFormat format, qint64 limit, QByteArray &out, qint64 expected) {
  out.clear();
  const auto *bytes = reinterpret_cast<const Bytef *>(data.data());
  const qint64 size = data.size();
  try {
    // The reservation is a guess that saves regrowth. Without an expected size it is four times
    // the input, at most 64 MiB or the limit: 1 MiB reserves 4 MiB, 100 MiB reserves 64 MiB.
    out.reserve(static_cast<qsizetype>(expected >= 0
                                           ? std::min(expected, limit)
                                           : std::clamp<qint64>(size * 4, 0, std::min<qint64>(limit, 64 << 20))));
    if (format == TInflateFormat::RawDeflate) {
      qint64 used = 0;
      // Negative window bits tell zlib to expect no header or trailer. Bytes after the end of the
      // stream are ignored, as used is not looked at.
      return InflateStream(bytes, size, -MAX_WBITS, limit, out, used);
    }
    // One stream per gzip member; a later member must start with the magic
    // bytes, anything else after the last member is ignored.
    qint64 offset = 0;
    bool first = true;
    while (offset < size) {
      if (size - offset < 2 || bytes[offset] != 0x1F || bytes[offset + 1] != 0x8B) {
        if (first) {
          return TInflateResult::Broken;
        }
        break;
      }
      qint64 used = 0;
      const TInflateResult result = InflateStream(bytes + offset, size - offset, 15 + 16, limit, out, used);
      if (result != TInflateResult::Done) {
        return result;
      }
      offset += used;
      first = false;
    }
    // first is still true here when the input was empty, which counts as broken and not as empty
    // data.
    return first ? TInflateResult::Broken : TInflateResult::Done;
  } catch (const std::bad_alloc &) {
    out.clear();
    throw EOutOfMemory(QStringLiteral("Out of memory"));
  }
}

QString InflateFailure(TInflateResult result, qint64 limit) {
  switch (result) {
    case TInflateResult::Done:
      return QString();
    case TInflateResult::Broken:
      return QStringLiteral("invalid compressed data");
    case TInflateResult::Cut:
      return QStringLiteral("the compressed data is cut off");
    case TInflateResult::TooLarge:
      return QStringLiteral("the data inflates past %1 bytes").arg(limit);
  }
  return QString();
}

QByteArray gzdecode(const QByteArray &source, qint64 limit) {
  QByteArray out;
  const TInflateResult result = Inflate(source, TInflateFormat::Gzip, limit, out);
  if (result != TInflateResult::Done) {
    throw EZDecompressionError(InflateFailure(result, limit));
  }
  return out;
}

void GZCompressToStream(QIODevice *source, QIODevice *&target) {
  // Reading and packing finish before WriteAll starts, so if either throws, target is neither
  // created nor written to.
  WriteAll(target, gzencode(ReadAll(source)));
}

void GZDecompressToStream(QIODevice *source, QIODevice *&target) {
  WriteAll(target, gzdecode(ReadAll(source)));
}
