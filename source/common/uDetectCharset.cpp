// Charset detection by byte statistics, with the GBK/Big5 round-trip test.
#include "common/uDetectCharset.h"

#include <QIODevice>
#include <algorithm>

#include "common/uPublicFuncChinese.h"
#include "platform/uCodePage.h"

namespace {

inline bool In(unsigned v, unsigned lo, unsigned hi) {
  return v >= lo && v <= hi;
}

// 64-bit: the scores of a page of a few megabytes times 100 overflow 32 bits.
struct TCounts {
  qint64 Controls = 0;
  qint64 OddZeros = 0;
  qint64 EvenZeros = 0;
  qint64 DoubleZeros = 0;
  qint64 Gbk = 0;
  qint64 Big5 = 0;
  qint64 Utf8 = 0;
  qint64 Utf8Sequences = 0;
  qint64 MultiByteLeads = 0;
  qint64 Big5Hints = 0;
  qint64 GbkHints = 0;
};

// Every look-ahead goes through here: bytes past the end read as -1.
class TBytes {
 public:
  TBytes(const unsigned char *data, qsizetype size) : FData(data), FSize(size) {}
  // The byte at 1-based position p, or -1 past either end.
  int At(qsizetype p) const { return p >= 1 && p <= FSize ? FData[p - 1] : -1; }
  // A byte E0..EF followed by two bytes 80..BF starts at p.
  bool ThreeByteUtf8At(qsizetype p) const {
    int a = At(p), b = At(p + 1), c = At(p + 2);
    return a >= 0 && In(a, 0xE0, 0xEF) && b >= 0 && In(b, 0x80, 0xBF) && c >= 0 && In(c, 0x80, 0xBF);
  }

 private:
  const unsigned char *FData;
  qsizetype FSize;
};

TCounts Count(const TBytes &bytes, qsizetype size) {
  TCounts n;
  qsizetype p = 1;
  while (p <= size) {
    unsigned c = static_cast<unsigned>(bytes.At(p));
    int next = bytes.At(p + 1);
    bool hasNext = next >= 0;
    unsigned d = hasNext ? static_cast<unsigned>(next) : 0;
    bool dTrail = hasNext && In(d, 0x80, 0xBF);
    if (hasNext) {
      if ((In(c, 0xA1, 0xA7) && In(d, 0x40, 0xA0)) || ((In(c, 0xAA, 0xAF) || In(c, 0xF8, 0xFE)) && In(d, 0xA1, 0xFE))) {
        ++n.Big5Hints;
      }
      if (In(d, 0x7F, 0xA0) || (In(c, 0xC7, 0xC8) && In(d, 0x40, 0xFE)) || (c == 0xC6 && In(d, 0xA1, 0xFE))) {
        ++n.GbkHints;
      }
    }
    if (c == 0x00) {
      if (hasNext && d == 0x00) {
        ++n.DoubleZeros;
      }
      if (p % 2 == 1) {
        ++n.OddZeros;
      } else {
        ++n.EvenZeros;
      }
      ++n.Controls;
      p += 1;
    } else if (In(c, 0x01, 0x08) || c == 0x0B || c == 0x0C || In(c, 0x0E, 0x1F)) {
      ++n.Controls;
      p += 1;
    } else if (c == 0x80) {
      if (bytes.ThreeByteUtf8At(dTrail ? p + 2 : p + 1)) {
        n.Utf8 += 32;
        ++n.Utf8Sequences;
      }
      p += 1;
    } else if (In(c, 0x81, 0xBF)) {
      n.Gbk += 8;
      if (c >= 0xA1) {
        n.Big5 += 8;
      }
      ++n.MultiByteLeads;
      if (bytes.ThreeByteUtf8At(dTrail ? p + 2 : p + 1)) {
        n.Utf8 += 32;
        ++n.Utf8Sequences;
      }
      p += 2;
    } else if (In(c, 0xC0, 0xDF)) {
      ++n.MultiByteLeads;
      if (dTrail) {
        n.Utf8 += 1;
        ++n.Utf8Sequences;
        if (!In(d, 0xA1, 0xBF)) {
          n.Gbk += 4;
        } else {
          n.Gbk += 1;
          n.Big5 += 1;
        }
      } else {
        n.Gbk += 1;
        n.Big5 += 1;
      }
      p += 2;
    } else if (In(c, 0xE0, 0xEF)) {
      int e = bytes.At(p + 2);
      if (dTrail && e >= 0 && In(static_cast<unsigned>(e), 0x80, 0xBF)) {
        n.Utf8 += 32;
        ++n.Utf8Sequences;
      }
      n.Gbk += 1;
      n.Big5 += 1;
      ++n.MultiByteLeads;
      p += 2;
    } else if (In(c, 0xF0, 0xFE)) {
      n.Gbk += c >= 0xFA ? 16 : 8;
      n.Big5 += 8;
      ++n.MultiByteLeads;
      p += 2;
    } else {
      p += 1;  // TAB, LF, CR, printable ASCII, 7F, FF
    }
  }
  return n;
}

}  // namespace

int DetectCharset(const char *data, qsizetype size, bool roundTrip) {
  if (size < 0) {
    size = 0;
  }
  TBytes bytes(reinterpret_cast<const unsigned char *>(data), size);
  TCounts n = Count(bytes, size);

  // Zero bytes and control bytes: binary data or UTF-16.
  if (n.Controls > 1 || n.OddZeros > 1 || n.EvenZeros > 1 || n.Controls * 8 >= size || n.OddZeros * 8 >= size ||
      n.EvenZeros * 8 >= size) {
    if ((n.OddZeros * 2 < n.Controls && n.EvenZeros * 2 < n.Controls) || n.DoubleZeros > 10 ||
        std::max(n.OddZeros, n.EvenZeros) < 8 * n.DoubleZeros) {
      return Charsets::Binary;
    }
    return n.OddZeros > n.EvenZeros ? Charsets::Utf16BE : Charsets::Utf16LE;
  }

  if (n.Gbk < n.Utf8 && n.Big5 < n.Utf8 && n.MultiByteLeads < 2 * n.Utf8Sequences) {
    return n.Utf8 > 0 ? Charsets::Utf8 : Charsets::Unknown;
  }

  qint64 difference = (n.Gbk - n.Big5) * 100 / std::max({n.Gbk, n.Big5, qint64(1)});
  if (difference > 5) {
    return Charsets::GBK;
  }
  if (difference < -5) {
    return Charsets::Big5;
  }
  if (n.Big5Hints > n.GbkHints) {
    return Charsets::Big5;
  }
  if (n.GbkHints > n.Big5Hints) {
    return Charsets::GBK;
  }
  if (roundTrip && (n.Gbk > 0 || n.Big5 > 0)) {
    return CharsetRoundTrip(QByteArray(data, size));
  }
  return Charsets::Unknown;
}

int DetectStreamCharset(QIODevice *stream, bool roundTrip) {
  QByteArray sample;
  if (stream != nullptr && stream->isReadable()) {
    sample = stream->read(4096);
  }
  return DetectCharset(sample, roundTrip);
}

bool RoundTripMatches(const QByteArray &given, const QByteArray &converted) {
  qsizetype gn = given.size();
  qsizetype cn = converted.size();
  if (gn == 0) {
    return cn == 0;
  }
  qint64 differences = 0;
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < gn && j < cn) {
    if (given[i] == converted[j]) {
      ++i;
      ++j;
      continue;
    }
    if (i + 2 < gn && j + 2 < cn) {
      if (given[i + 1] == converted[j] && given[i + 2] == converted[j + 1]) {
        ++i;  // one byte too many in the given bytes
        continue;
      }
      if (given[i] == converted[j + 1] && given[i + 1] == converted[j + 2]) {
        ++j;  // one byte too many in the converted bytes
        continue;
      }
    }
    ++differences;
    ++i;
    ++j;
  }
  // Whatever one side has beyond the other differs as well.
  differences += std::max(gn - i, cn - j);
  return differences * 100 / gn < 7;
}

int CharsetRoundTrip(const QByteArray &bytes) {
  unsigned language = SystemLocale().LanguageId;
  if ((language & 0x3FF) != 0x04) {
    return Charsets::Unknown;
  }
  switch (language >> 10) {
    case 1:  // traditional
    case 3:  // Hong Kong
      return RoundTripMatches(bytes, GbToBig5(Big5ToGb(bytes))) ? Charsets::Big5 : Charsets::GBK;
    case 2:  // simplified
    case 4:  // Singapore
      return RoundTripMatches(bytes, Big5ToGb(GbToBig5(bytes))) ? Charsets::GBK : Charsets::Big5;
    default:
      return Charsets::Unknown;
  }
}
