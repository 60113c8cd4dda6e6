// Code-page conversions over glibc iconv, with fast paths of our own for
// UTF-8 and UTF-16 and a per-thread cache of converter handles.
#include "platform/uCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

// Put in place of each undecodable byte by the decoders, and by EncodeUtf8 in place of a lone
// surrogate.
constexpr char16_t kReplacement = 0xFFFD;

struct TPageName {
  int CodePage;
  const char *IconvName;
};

// The pages that go through iconv. A row added here makes its page supported, keeps Resolve from
// replacing it and lets the environment choose it as the ANSI page. UTF-8, UTF-16 and HZ have no
// row because functions below convert them, so a null name alone does not mean an unknown page.
constexpr TPageName kPages[] = {
    {CodePages::ShiftJis, "CP932"},
    {CodePages::GBK, "CP936"},
    {CodePages::Korean, "CP949"},
    {CodePages::Big5, "CP950"},
    {CodePages::Windows1250, "CP1250"},
    {CodePages::Windows1251, "CP1251"},
    {CodePages::Windows1252, "CP1252"},
    {CodePages::KOI8R, "KOI8-R"},
    {CodePages::EUCJP, "EUC-JP"},
    {CodePages::Latin1, "ISO-8859-1"},
    {CodePages::GB18030, "GB18030"},
    {CodePages::UTF7, "UTF-7"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {874, "CP874"},
    {866, "CP866"},
    {437, "CP437"},
    {28592, "ISO-8859-2"},
    {28595, "ISO-8859-5"},
    {50220, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {51932, "EUC-JP"},
    {51949, "EUC-KR"},
    {20936, "GB2312"},
    {10008, "GB2312"},
};

const char *IconvName(int codePage) {
  for (const TPageName &p : kPages) {
    if (p.CodePage == codePage) {
      return p.IconvName;
    }
  }
  return nullptr;
}

// Turns a requested page into one the switches below can handle. Page 0 and unknown numbers become
// the ANSI page, so with the default locale 1234 gives 936. Whatever comes back either has its own
// converter here or a name in kPages, which is why TIconvCache::Get can pass the name on
// unchecked.
int Resolve(int codePage) {
  if (codePage == CodePages::ANSI) {
    return SystemLocale().AnsiCodePage;
  }
  if (codePage != CodePages::UTF8 && codePage != CodePages::UTF16LE && codePage != CodePages::UTF16BE &&
      codePage != CodePages::HZ && IconvName(codePage) == nullptr) {
    return SystemLocale().AnsiCodePage;
  }
  return codePage;
}

// Converter handles are costly to open; each thread keeps its own.
class TIconvCache {
 public:
  ~TIconvCache() {
    for (auto &entry : FHandles) {
      iconv_close(entry.second);
    }
  }
  // The handle stays owned by the cache, so callers must not close it. A failed open gives
  // iconv_t(-1) and is not stored, so the next call tries again.
  iconv_t Get(int codePage, bool toUnicode) {
    // The sign keeps the two directions apart in one map: 936 decodes from GBK and -936 encodes to
    // it. This works because no page with a converter is numbered 0.
    int key = toUnicode ? codePage : -codePage;
    auto it = FHandles.find(key);
    if (it != FHandles.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset shift state
      return it->second;
    }
    const char *name = IconvName(codePage);
    // The byte order is spelled out because plain "UTF-16" would let iconv write or expect a byte
    // order mark.
    iconv_t cd = toUnicode ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      return cd;
    }
    FHandles.emplace(key, cd);
    return cd;
  }

 private:
  std::unordered_map<int, iconv_t> FHandles;
};

TIconvCache &Cache() {
  // An iconv handle carries conversion state and must not be used by two threads at once. With one
  // cache per thread no lock is needed, and the handles are closed when the thread ends.
  thread_local TIconvCache cache;
  return cache;
}

// Reads one well-formed UTF-8 sequence at p (n bytes left): its length, or 0
// for an invalid or incomplete one (overlongs, surrogates and values above
// U+10FFFF included).
int ReadUtf8Sequence(const unsigned char *p, qsizetype n, unsigned &cp) {
  unsigned c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int len;
  unsigned min;
  // C0 and C1 are left out because they could only begin overlong forms, and 80 to BF are
  // continuation bytes that cannot start a sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len > n) {
    return 0;
  }
  for (int k = 1; k < len; ++k) {
    unsigned t = p[k];
    if ((t & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  // The lead byte alone does not rule out every bad value: E0 80 80 gives 0, below the minimum of
  // 0x800; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000, past the last code
  // point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

// The length of the run of bytes below 0x80 at p, eight at a time: most
// texts are mostly ASCII, and a file read whole goes through here.
qsizetype AsciiRun(const unsigned char *p, qsizetype n) {
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    quint64 word;
    // Copied rather than read through a cast pointer, since p + i may not be aligned for a 64-bit
    // read.
    std::memcpy(&word, p + i, sizeof word);
    // The mask picks the top bit of all eight bytes, so byte order does not matter. It only tells
    // that some byte is not ASCII; the loop below finds which one, and also covers a tail shorter
    // than eight.
    if (word & 0x8080808080808080ULL) {
      break;
    }
  }
  while (i < n && p[i] < 0x80) {
    ++i;
  }
  return i;
}

QString DecodeUtf8(const unsigned char *p, qsizetype n) {
  QString out;
  // One unit per byte is always enough: a bad byte gives one unit, and a four-byte sequence gives
  // two. The loop can therefore write through o without checks, and the string is cut to length at
  // the end.
  out.resize(n);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  qsizetype w = 0;
  qsizetype i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      const qsizetype run = AsciiRun(p + i, n - i);
      for (qsizetype k = 0; k < run; ++k) {
        o[w + k] = p[i + k];
      }
      w += run;
      i += run;
      continue;
    }
    unsigned cp;
    int len = ReadUtf8Sequence(p + i, n - i, cp);
    if (len == 0) {
      o[w++] = kReplacement;
      // Only one byte is passed over, so the rest of a broken sequence is examined again. E4 B8 41
      // gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits are 0x3D and its lower ten 0x200,
      // giving the pair D83D DE00.
      cp -= 0x10000;
      o[w++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      o[w++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      o[w++] = static_cast<char16_t>(cp);
    }
    i += len;
  }
  out.resize(w);
  return out;
}

QByteArray EncodeUtf8(const QString &text) {
  QByteArray out;
  // The upper bound: a single unit needs at most three bytes, and a surrogate pair needs four for
  // its two units.
  out.reserve(text.size() * 3);
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    unsigned c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Valid pairs were taken by the branch above, so a surrogate that gets here has no partner.
      c = kReplacement;
    }
    if (c < 0x80) {
      out.append(static_cast<char>(c));
    } else if (c < 0x800) {
      out.append(static_cast<char>(0xC0 | (c >> 6)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // For example, U+4E2D is split into 4, 0x38 and 0x2D and becomes E4 B8 AD.
      out.append(static_cast<char>(0xE0 | (c >> 12)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.append(static_cast<char>(0xF0 | (c >> 18)));
      out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A byte order mark is not removed or used to choose the order; it comes out as an ordinary
// U+FEFF.
QString DecodeUtf16(const unsigned char *p, qsizetype n, bool bigEndian) {
  QString out;
  qsizetype units = n / 2;
  // An odd length gets one extra unit for the leftover byte: five bytes make two units and one
  // U+FFFD.
  out.resize(units + (n % 2));
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  for (qsizetype i = 0; i < units; ++i) {
    o[i] = bigEndian ? static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1])
                     : static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  if (n % 2) {
    o[units] = kReplacement;  // a dangling odd byte
  }
  return out;
}

// EncodeIconv also uses the little-endian form, as the input for its converters.
QByteArray EncodeUtf16(const QString &text, bool bigEndian) {
  QByteArray out(text.size() * 2, Qt::Uninitialized);
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  for (qsizetype i = 0; i < text.size(); ++i) {
    char hi = static_cast<char>(p[i] >> 8);
    char lo = static_cast<char>(p[i] & 0xFF);
    out[2 * i] = bigEndian ? hi : lo;
    out[2 * i + 1] = bigEndian ? lo : hi;
  }
  return out;
}

bool IsAsciiOnly(const char *data, qsizetype size) {
  for (qsizetype i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) {
      return false;
    }
  }
  return true;
}

QString DecodeIconv(const char *data, qsizetype size, int codePage) {
  iconv_t cd = Cache().Get(codePage, true);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return QString::fromLatin1(data, size);
  }
  QString out;
  // A first guess only; the buffer grows when iconv reports E2BIG.
  out.resize(size + 4);
  char *in = const_cast<char *>(data);
  size_t inLeft = static_cast<size_t>(size);
  qsizetype written = 0;
  while (true) {
    char *outPtr = reinterpret_cast<char *>(out.data() + written);
    size_t outLeft = static_cast<size_t>(out.size() - written) * 2;
    size_t r = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
    // iconv counts bytes and the string counts units. With 8 units offered, 12 bytes left over
    // mean that 2 units are filled.
    written = out.size() - static_cast<qsizetype>(outLeft / 2);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        break;
      }
      continue;
    }
    if (errno == E2BIG) {
      // iconv has already moved in and inLeft past what it converted, so the next round carries on
      // from there. The added 16 guarantees growth even from a small size.
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ or EINVAL: one replacement character, go on at the next byte.
    if (written >= out.size()) {
      out.resize(out.size() * 2 + 16);
    }
    out[written++] = QChar(kReplacement);
    ++in;
    --inLeft;
    // Decoding restarts from the initial state at the next byte, which in a page with shift
    // sequences also ends the shift in force.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (inLeft == 0) {
      break;
    }
  }
  out.resize(written);
  return out;
}

QByteArray EncodeIconv(const QString &text, int codePage, bool *lossy) {
  iconv_t cd = Cache().Get(codePage, false);
  QByteArray input = EncodeUtf16(text, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return text.toLatin1();
  }
  QByteArray out;
  out.resize(input.size() + 16);
  char *in = input.data();
  size_t inLeft = static_cast<size_t>(input.size());
  qsizetype written = 0;
  while (true) {
    char *outPtr = out.data() + written;
    size_t outLeft = static_cast<size_t>(out.size() - written);
    size_t r = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
    written = out.size() - static_cast<qsizetype>(outLeft);
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) {
        // Flush the shift state of stateful pages.
        char *flushPtr = out.data() + written;
        size_t flushLeft = static_cast<size_t>(out.size() - written);
        // Returning to the initial state can itself write bytes, such as an escape sequence back
        // to ASCII, so room is made first. A full buffer would otherwise cut the sequence off.
        if (flushLeft < 16) {
          out.resize(out.size() + 16);
          flushPtr = out.data() + written;
          flushLeft = static_cast<size_t>(out.size() - written);
        }
        iconv(cd, nullptr, nullptr, &flushPtr, &flushLeft);
        written = out.size() - static_cast<qsizetype>(flushLeft);
        break;
      }
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // A unit (or pair) the page cannot hold: one "?" per character.
    if (written >= out.size()) {
      out.resize(out.size() * 2 + 16);
    }
    out[written++] = '?';
    if (lossy) {
      *lossy = true;
    }
    // The input is little-endian UTF-16, so the unit iconv stopped at is put together low byte
    // first. It decides whether to step over two bytes or a whole pair of four; U+1F600 thus costs
    // one "?", not two.
    unsigned unit = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
    size_t skip = 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
      unsigned next = static_cast<unsigned char>(in[2]) | (static_cast<unsigned char>(in[3]) << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        skip = 4;
      }
    }
    skip = std::min(skip, inLeft);
    in += skip;
    inLeft -= skip;
    if (inLeft == 0) {
      break;
    }
  }
  out.resize(written);
  return out;
}

// HZ (RFC 1843): 7-bit GB2312 between "~{" and "~}". glibc has no converter
// for it, so it is done here over page 936.
QString DecodeHz(const char *data, qsizetype size) {
  QString out;
  out.reserve(size);
  bool gb = false;
  qsizetype i = 0;
  while (i < size) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '~' && i + 1 < size) {
      char n = data[i + 1];
      if (!gb && n == '~') {
        out += QLatin1Char('~');
        i += 2;
        continue;
      }
      // Accepted in either mode, so a repeated "~{" or a stray "~}" disappears without leaving a
      // character.
      if (n == '{' || n == '}') {
        gb = n == '{';
        i += 2;
        continue;
      }
      if (!gb && n == '\n') {
        i += 2;
        continue;
      }
    }
    if (gb) {
      if (i + 1 < size && c >= 0x21 && c <= 0x7E && static_cast<unsigned char>(data[i + 1]) >= 0x21 &&
          static_cast<unsigned char>(data[i + 1]) <= 0x7E) {
        // HZ carries the two GB2312 bytes with their top bits cleared; setting them again gives
        // the form page 936 expects.
        const char pair[2] = {static_cast<char>(c | 0x80), static_cast<char>(data[i + 1] | 0x80)};
        out += DecodeIconv(pair, 2, CodePages::GBK);
        i += 2;
        continue;
      }
      // Line ends pass through in GB mode without leaving it.
      if (c == '\n' || c == '\r') {
        out += QLatin1Char(static_cast<char>(c));
        ++i;
        continue;
      }
      out += QChar(kReplacement);
      ++i;
      continue;
    }
    out += c < 0x80 ? QChar(c) : QChar(kReplacement);
    ++i;
  }
  return out;
}

QByteArray EncodeHz(const QString &text, bool *lossy) {
  QByteArray out;
  bool gb = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char16_t u = text.at(i).unicode();
    if (u < 0x80) {
      if (gb) {
        out += "~}";
        gb = false;
      }
      // "~" starts every HZ escape, so a literal one is doubled; DecodeHz turns "~~" back into
      // one.
      out += u == '~' ? QByteArray("~~") : QByteArray(1, static_cast<char>(u));
      continue;
    }
    bool unitLossy = false;
    QByteArray g = EncodeIconv(QString(text.at(i)), CodePages::GBK, &unitLossy);
    // Page 936 holds more than HZ can carry. Both bytes must be at least A1 so that clearing the
    // top bit leaves 21 or more; U+4E02, which is 81 40 there, becomes "?".
    bool inGb2312 = !unitLossy && g.size() == 2 && static_cast<unsigned char>(g[0]) >= 0xA1 &&
                    static_cast<unsigned char>(g[1]) >= 0xA1;
    if (!inGb2312) {
      // GB mode has to be closed first, or the "?" would be read as half of a two-byte character.
      if (gb) {
        out += "~}";
        gb = false;
      }
      out += '?';
      if (lossy) {
        *lossy = true;
      }
      // The low half is skipped too, so a pair gives one "?".
      if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        ++i;
      }
      continue;
    }
    if (!gb) {
      out += "~{";
      gb = true;
    }
    out += static_cast<char>(g[0] & 0x7F);
    out += static_cast<char>(g[1] & 0x7F);
  }
  if (gb) {
    out += "~}";
  }
  return out;
}

}  // namespace

bool IsCodePageSupported(int codePage) {
  return codePage == CodePages::ANSI || codePage == CodePages::UTF8 || codePage == CodePages::UTF16LE ||
         codePage == CodePages::UTF16BE || codePage == CodePages::HZ || IconvName(codePage) != nullptr;
}

QString DecodeCodePage(const char *data, qsizetype size, int codePage) {
  // Returns before data is touched, so a null pointer with size 0 is fine.
  if (size <= 0) {
    return QString();
  }
  int cp = Resolve(codePage);
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  switch (cp) {
    case CodePages::UTF8:
      return DecodeUtf8(p, size);
    case CodePages::UTF16LE:
      return DecodeUtf16(p, size, false);
    case CodePages::UTF16BE:
      return DecodeUtf16(p, size, true);
    case CodePages::HZ:
      return DecodeHz(data, size);
    default:
      // Text that is all ASCII skips iconv, except in pages that write other characters with bytes
      // below 0x80. In UTF-7, "+ZeU-" is pure ASCII but means U+65E5. HZ is such a page too, but
      // has its own case above.
      if (cp != CodePages::UTF7 && cp != 50220 && cp != 50225 && IsAsciiOnly(data, size)) {
        return QString::fromLatin1(data, size);
      }
      return DecodeIconv(data, size, cp);
  }
}

QString DecodeCodePage(const QByteArray &bytes, int codePage) {
  return DecodeCodePage(bytes.constData(), bytes.size(), codePage);
}

QByteArray EncodeCodePage(const QString &text, int codePage, bool *lossy) {
  // Cleared before any return, so the caller never reads a stale value. The UTF-8 and UTF-16
  // branches leave it false, as they write no "?".
  if (lossy) {
    *lossy = false;
  }
  if (text.isEmpty()) {
    return QByteArray();
  }
  int cp = Resolve(codePage);
  switch (cp) {
    case CodePages::UTF8:
      return EncodeUtf8(text);
    case CodePages::UTF16LE:
      return EncodeUtf16(text, false);
    case CodePages::UTF16BE:
      return EncodeUtf16(text, true);
    case CodePages::HZ:
      return EncodeHz(text, lossy);
    default:
      break;
  }
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  // The excluded pages can change even ASCII text: UTF-7 has to write "+" as "+-".
  if (ascii && cp != CodePages::UTF7 && cp != 50220 && cp != 50225) {
    return text.toLatin1();
  }
  return EncodeIconv(text, cp, lossy);
}

QString AnsiToText(const QByteArray &bytes) {
  return DecodeCodePage(bytes, CodePages::ANSI);
}

QByteArray TextToAnsi(const QString &text, bool *lossy) {
  return EncodeCodePage(text, CodePages::ANSI, lossy);
}

// Uses the same sequence reader as DecodeUtf8, so bytes that pass here decode without any U+FFFD
// being put in. An empty string is valid.
bool IsValidUtf8(const char *data, qsizetype size) {
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  qsizetype i = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      i += AsciiRun(p + i, size - i);
      continue;
    }
    unsigned cp;
    int len = ReadUtf8Sequence(p + i, size - i, cp);
    if (len == 0) {
      return false;
    }
    i += len;
  }
  return true;
}

const TSystemLocale &SystemLocale() {
  // Built once, on the first call, even when threads race for it; later changes to the environment
  // have no effect.
  static const TSystemLocale locale = [] {
    TSystemLocale l{CodePages::GBK, 0x0804, true};
    QByteArray env = qgetenv("QUENDA_ANSI_CODEPAGE");
    if (!env.isEmpty()) {
      bool ok = false;
      int cp = env.toInt(&ok);
      // Asks IconvName directly because Resolve may call SystemLocale, which would enter this
      // initialisation again. Text that is not a number, or a page without a converter name such
      // as 1200, leaves the default in place.
      if (ok && cp != CodePages::UTF8 && IconvName(cp) != nullptr) {
        l.AnsiCodePage = cp;
        switch (cp) {
          case CodePages::GBK:
            l.LanguageId = 0x0804;
            break;
          case CodePages::Big5:
            l.LanguageId = 0x0404;
            break;
          case CodePages::ShiftJis:
            l.LanguageId = 0x0411;
            break;
          case CodePages::Korean:
            l.LanguageId = 0x0412;
            break;
          case CodePages::Windows1251:
            l.LanguageId = 0x0419;
            break;
          default:
            // Pages without a case of their own, such as 1252 or 1253, share this language.
            l.LanguageId = 0x0409;
            break;
        }
        l.SimplifiedChinese = cp == CodePages::GBK;
      }
    }
    return l;
  }();
  return locale;
}
