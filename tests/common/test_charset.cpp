// Charset detection on the public samples, code-page decoding against their
// UTF-8 twins, the GBK/Big5 round trip and the code page of HTML pages.
#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/uDetectCharset.h"
#include "common/uPublicFuncEncode.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

namespace {

// Path is relative to charsets/ and is compared with the Path strings of kExpectations letter for
// letter. Encoding keeps the manifest's own spelling: the detector tests compare it with "UTF-8"
// exactly, and TruePage matches it by prefix.
struct TSample {
  QString Path;
  QString Encoding;
};

// The manifest is read again on each call and its rows keep the order of the file. A row with
// fewer than two fields fails the running test, but the rows after it are still loaded. Fields
// past the second are ignored.
std::vector<TSample> Manifest() {
  std::vector<TSample> samples;
  QByteArray tsv = qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("charsets/manifest.tsv")));
  // The split is on '\n' alone, so the manifest needs bare line feeds. A carriage return would
  // stay in the last field, and "UTF-8\r" no longer equals "UTF-8".
  for (const QByteArray &line : tsv.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) {
      continue;
    }
    QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 2) {
      ADD_FAILURE() << "bad manifest line " << line.toStdString();
      continue;
    }
    samples.push_back({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1])});
  }
  return samples;
}

// Takes manifest paths as they come, so a path must not begin with charsets/ itself.
QByteArray Sample(const QString &path) {
  return qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("charsets/") + path));
}
// Serves the literal paths in the tables; they are plain ASCII, so reading them as Latin-1 changes
// nothing.
QByteArray Sample(const char *path) {
  return Sample(QString::fromLatin1(path));
}

// What the detector answers for each class of sample, with and without the
// round-trip test (which only settles exact GBK/Big5 ties).
struct TExpectation {
  // Must repeat the manifest's path exactly, or EverySampleIsCovered reports the sample as
  // unlisted.
  const char *Path;
  // Plain and RoundTrip hold either a Charsets value or kForeign, which is why they are plain
  // ints. They are the answers for a second argument of false and true.
  int Plain;
  int RoundTrip;
  const char *Why;
};

// The value lies outside 0..7, the range LookAheadNeverReadsPastTheEnd accepts for detector
// answers, so it can't be mistaken for a real one.
constexpr int kForeign = -100;  // any of Unknown, GBK, Big5, never UTF-8/UTF-16/binary

// UTF-8 samples have no row here, as EveryUtf8SampleIsUtf8 checks them. The two columns differ
// only in the uchardet/zh gb18030 and big5 rows; in the other rows with a definite code, the round
// trip must leave the answer as it was.
const TExpectation kExpectations[] = {
    {"uchardet/en/ascii.txt", Charsets::Unknown, Charsets::Unknown, "ASCII with a single ESC byte"},
    {"cpython-cjkencodings/hz.txt", Charsets::Unknown, Charsets::Unknown, "7-bit HZ shifts"},
    {"uchardet/ja/iso-2022-jp.txt", Charsets::Binary, Charsets::Binary, "7-bit with many ESC control bytes"},
    {"uchardet/ko/iso-2022-kr.txt", Charsets::Binary, Charsets::Binary, "7-bit with many ESC control bytes"},
    {"cpython-cjkencodings/iso2022_jp.txt", Charsets::Binary, Charsets::Binary, "ESC sequences"},
    {"cpython-cjkencodings/iso2022_kr.txt", Charsets::Binary, Charsets::Binary, "ESC sequences"},
    {"uchardet/ko/utf-32.be", Charsets::Binary, Charsets::Binary, "UTF-32: double zeros everywhere"},
    {"uchardet/fr/utf-32.le", Charsets::Binary, Charsets::Binary, "UTF-32: double zeros everywhere"},
    {"uchardet/ja/utf-16le.txt", Charsets::Utf16LE, Charsets::Utf16LE, "zeros at even positions"},
    {"uchardet/ko/utf-16.le", Charsets::Utf16LE, Charsets::Utf16LE, "zeros at even positions"},
    {"uchardet/ja/utf-16be.txt", Charsets::Utf16BE, Charsets::Utf16BE, "zeros at odd positions"},
    {"uchardet/fr/utf-16.be", Charsets::Utf16BE, Charsets::Utf16BE, "zeros at odd positions"},
    {"uchardet/zh/gb18030.txt", Charsets::Unknown, Charsets::GBK, "a GBK/Big5 tie settled by the round trip"},
    {"uchardet/zh/big5.txt", Charsets::Unknown, Charsets::Big5, "a GBK/Big5 tie settled by the round trip"},
    {"cpython-cjkencodings/gb2312.txt", Charsets::GBK, Charsets::GBK, "GB2312 text"},
    {"cpython-cjkencodings/gbk.txt", Charsets::GBK, Charsets::GBK, "GBK text"},
    {"cpython-cjkencodings/gb18030.txt", Charsets::GBK, Charsets::GBK, "GB18030 text"},
    {"cpython-cjkencodings/big5.txt", Charsets::Big5, Charsets::Big5, "Big5 text"},
    {"uchardet/ja/shift_jis.txt", kForeign, kForeign, "a page the detector does not know"},
    {"uchardet/ja/euc-jp.txt", kForeign, kForeign, "a page the detector does not know"},
    {"uchardet/ko/uhc.smi", kForeign, kForeign, "a page the detector does not know"},
    {"uchardet/zh/euc-tw.txt", kForeign, kForeign, "a page the detector does not know"},
    {"uchardet/de/windows-1252.txt", kForeign, kForeign, "single-byte Latin text"},
    {"uchardet/fr/windows-1252.txt", kForeign, kForeign, "single-byte Latin text"},
    {"uchardet/fr/iso-8859-1.txt", kForeign, kForeign, "single-byte Latin text"},
    {"uchardet/ru/windows-1251.txt", kForeign, kForeign, "single-byte Cyrillic text"},
    {"uchardet/ru/koi8-r.txt", kForeign, kForeign, "single-byte Cyrillic text"},
    {"cpython-cjkencodings/big5hkscs.txt", kForeign, kForeign, "HKSCS additions"},
    {"cpython-cjkencodings/shift_jis.txt", kForeign, kForeign, "a page the detector does not know"},
    {"cpython-cjkencodings/euc_jp.txt", kForeign, kForeign, "a page the detector does not know"},
    {"cpython-cjkencodings/euc_kr.txt", kForeign, kForeign, "a page the detector does not know"},
    {"cpython-cjkencodings/cp949.txt", kForeign, kForeign, "a page the detector does not know"},
};

// For kForeign the check only bounds the answer: a wrong guess between GBK and Big5 is accepted,
// but UTF-8, UTF-16 or binary is not. Both branches use EXPECT, so one bad sample doesn't stop the
// caller's loop.
void ExpectCode(int actual, int expected, const QString &what) {
  if (expected == kForeign) {
    EXPECT_TRUE(actual == Charsets::Unknown || actual == Charsets::GBK || actual == Charsets::Big5)
        << what.toStdString() << " gave " << actual;
  } else {
    EXPECT_EQ(actual, expected) << what.toStdString();
  }
}

// The code page of a manifest encoding name; 0 when the code-page layer has
// none (EUC-TW, Big5-HKSCS).
int TruePage(const QString &encoding) {
  // The first matching prefix wins, so the order of rows counts. "Big5-HKSCS" must stand before
  // "Big5": otherwise that name would match the shorter prefix and get the Big5 page instead of 0.
  // The match is case-sensitive.
  static const struct {
    const char *Prefix;
    int CodePage;
  } pages[] = {
      {"UTF-8", CodePages::UTF8},
      {"UTF-16LE", CodePages::UTF16LE},
      {"UTF-16BE", CodePages::UTF16BE},
      {"GB2312", CodePages::GBK},
      {"GBK", CodePages::GBK},
      {"GB18030", CodePages::GB18030},
      {"Big5-HKSCS", 0},
      {"Big5", CodePages::Big5},
      {"HZ", CodePages::HZ},
      {"Shift_JIS", CodePages::ShiftJis},
      {"EUC-JP", CodePages::EUCJP},
      {"ISO-2022-JP", 50220},
      {"EUC-KR", 51949},
      {"CP949", CodePages::Korean},
      {"UHC", CodePages::Korean},
      {"ISO-2022-KR", 50225},
      {"windows-1252", CodePages::Windows1252},
      {"windows-1251", CodePages::Windows1251},
      {"KOI8-R", CodePages::KOI8R},
      {"ISO-8859-1", CodePages::Latin1},
  };
  for (const auto &p : pages) {
    if (encoding.startsWith(QLatin1String(p.Prefix))) {
      return p.CodePage;
    }
  }
  // EUC-TW has no row and ends here. Callers treat 0 differently: SamplesDecodeToTheirUtf8Twins
  // skips the sample, while SingleByteAndUtf16SamplesDecodeCleanly stops with a failure.
  return 0;
}

}  // namespace

// Guards the tables rather than the detector: a sample added to the manifest without an
// expectation fails here instead of going unchecked.
TEST(DetectCharset, EverySampleIsCovered) {
  std::vector<TSample> samples = Manifest();
  // With an empty list the loop below would pass without checking anything, so the size is
  // asserted first. Adding or removing a sample means changing this number too.
  ASSERT_EQ(samples.size(), 48u);
  for (const TSample &s : samples) {
    bool listed = s.Encoding == QLatin1String("UTF-8");  // the UTF-8 samples are checked as a class
    // This looks from the manifest to the table only. A table row whose file gives no bytes is
    // caught by the emptiness check in SamplesByClass.
    for (const TExpectation &e : kExpectations) {
      listed = listed || s.Path == QLatin1String(e.Path);
    }
    EXPECT_TRUE(listed) << s.Path.toStdString();
  }
}

TEST(DetectCharset, SamplesByClass) {
  for (const TExpectation &e : kExpectations) {
    QByteArray bytes = Sample(e.Path);
    // An empty array must not reach the detector: it answers Utf16LE for no bytes, so a missing
    // file would even pass in the UTF-16LE rows.
    ASSERT_FALSE(bytes.isEmpty()) << e.Path;
    // The same bytes go through the detector twice, so a difference between the two answers can
    // only come from the round-trip flag.
    ExpectCode(DetectCharset(bytes, false), e.Plain, QString::fromLatin1(e.Path) + QStringLiteral(": ") + e.Why);
    ExpectCode(DetectCharset(bytes, true), e.RoundTrip, QString::fromLatin1(e.Path) + QStringLiteral(" (round trip)"));
  }
}

TEST(DetectCharset, EveryUtf8SampleIsUtf8) {
  // The loop walks the temporary vector directly; a range-for keeps it alive until the loop ends.
  for (const TSample &s : Manifest()) {
    if (s.Encoding == QLatin1String("UTF-8")) {
      // No emptiness check is needed here, since empty bytes give Utf16LE and fail the comparison
      // anyway.
      EXPECT_EQ(DetectCharset(Sample(s.Path), false), Charsets::Utf8) << s.Path.toStdString();
    }
  }
}

TEST(DetectCharset, SmallInputs) {
  // The same GBK bytes appear in two rows that differ only in RoundTrip: false leaves the tie at
  // Unknown, true turns it into GBK. The rows with cut sequences pin down the answer when the
  // bytes end in the middle of a character.
  struct Case {
    // Rows with zero bytes pass an explicit length, because construction from a bare literal stops
    // at the first zero: "Hello world" has 11 characters, hence 22 bytes in UTF-16. The line with
    // the digit 1 is split into three literals, since "\xAC1" would be read as one hexadecimal
    // escape.
    QByteArray Bytes;
    bool RoundTrip;
    int Expected;
    const char *Why;
  } cases[] = {
      {QByteArray(), false, Charsets::Utf16LE, "empty: the zero-count test is met by a length of 0"},
      {"Hello, world.\r\n\tSecond line.", true, Charsets::Unknown, "pure ASCII"},
      {QByteArray("H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0", 22), false, Charsets::Utf16LE, "UTF-16LE ASCII"},
      {QByteArray("\0H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d", 22), false, Charsets::Utf16BE, "UTF-16BE ASCII"},
      {QByteArray("\x01\x02\x03\x00\x00\x00\x00\x05\x06\x07\x00\x00\x00\x00\x08\x0E\x0F\x10", 18), false,
       Charsets::Binary, "zeros and control bytes"},
      {QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29), false, Charsets::Binary,
       "a PNG header"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE6\x9C\xAC", false, Charsets::Utf8,
       "UTF-8 Chinese (中文测试文本)"},
      {"\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xCE\xC4\xB1\xBE\xA3\xAC\xCE\xD2\xC3\xC7", false, Charsets::Unknown,
       "GBK Chinese (中文测试文本，我们): the scores tie"},
      {"\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xCE\xC4\xB1\xBE\xA3\xAC\xCE\xD2\xC3\xC7", true, Charsets::GBK,
       "GBK Chinese: the round trip settles the tie"},
      {"\xE7\xAC\xAC"
       "1"
       "\xE7\xAB\xA0",
       false, Charsets::GBK, "the short UTF-8 line 第1章 reads as GBK"},
      {"\xE4", false, Charsets::Unknown, "a lead byte at the very end"},
      {"\x80", false, Charsets::Unknown, "0x80 alone"},
      {"a\x80\xE4\xB8", false, Charsets::GBK, "a cut UTF-8 sequence; the 0x80 after 'a' is a GBK hint"},
      {"\xC3", false, Charsets::Unknown, "a two-byte lead at the end"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DetectCharset(c.Bytes, c.RoundTrip), c.Expected) << c.Why;
  }
}

TEST(DetectCharset, LookAheadNeverReadsPastTheEnd) {
  // Every prefix of a text full of look-ahead triggers (0x80, 81..BF leads,
  // E0..EF leads): under the sanitizers a read past the end fails the test.
  QByteArray text("\x80\xE4\xB8\xAD\x81\x80\xE4\xB8\xAD\xC3\xA9\xE6\x96\x87\xA1\x40\xF9\xFE\x00\x00\x80\xE4", 22);
  // The bound is inclusive, so the 22 bytes give 23 prefixes, from the empty one to the whole
  // text.
  for (qsizetype n = 0; n <= text.size(); ++n) {
    // A view into text would still have valid bytes behind the cut, and a read past the prefix
    // would go unnoticed.
    QByteArray prefix(text.constData(), n);  // a copy of exactly n bytes
    int code = DetectCharset(prefix, true);
    // Only the range is checked, as the right class changes with the place of the cut.
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 7);
  }
}

TEST(DetectCharset, LargeInputsDoNotOverflowTheScores) {
  // 8 MiB of pairs that score 16 for GBK and 8 for Big5: the difference
  // times 100 is far beyond 32 bits.
  QByteArray bytes;
  // 8 << 20 is 8388608 bytes, or 4194304 pairs. At 16 against 8 per pair the scores differ by
  // 33554432, and times 100 that is 3355443200, above the signed 32-bit limit of 2147483647. A
  // product wrapped to a negative number would turn the verdict away from GBK.
  bytes.reserve(8 << 20);
  while (bytes.size() < (8 << 20)) {
    bytes.append("\xFA\xA1");
  }
  EXPECT_EQ(DetectCharset(bytes, false), Charsets::GBK);
}

TEST(DetectCharset, StreamFormReadsTheNext4096Bytes) {
  QByteArray gbk = Sample("cpython-cjkencodings/gbk.txt");
  // The ten leading bytes show that reading starts at the current position and not at 0. The 8000
  // zeros guarantee that a full 4096 bytes are there to read after position 10.
  QByteArray data = QByteArray(10, 'x') + gbk + QByteArray(8000, '\0');
  QBuffer stream;
  stream.setData(data);
  stream.open(QIODevice::ReadOnly);
  stream.seek(10);
  // The in-memory detector on the same 4096 bytes supplies the expected value, so this line tests
  // only which bytes the stream form picks.
  EXPECT_EQ(DetectStreamCharset(&stream, false), DetectCharset(data.mid(10, 4096), false));
  EXPECT_EQ(stream.pos(), 10 + 4096);  // the caller restores the position
  // The call above left the position at 4106, so the stream must go back to 10 before the same
  // window can be read again.
  stream.seek(10);
  ASSERT_EQ(DetectStreamCharset(&stream, false), Charsets::Binary);  // the zeros win within 4096 bytes
  stream.seek(0);
  QBuffer shortStream;
  shortStream.setData(gbk);
  shortStream.open(QIODevice::ReadOnly);
  // The order of these two calls matters: the first reads up to the end, so the second gets no
  // bytes and answers as for an empty array. A null stream gives that same answer.
  EXPECT_EQ(DetectStreamCharset(&shortStream, false), Charsets::GBK);      // fewer than 4096 remain
  EXPECT_EQ(DetectStreamCharset(&shortStream, false), Charsets::Utf16LE);  // nothing remains
  EXPECT_EQ(DetectStreamCharset(nullptr, false), Charsets::Utf16LE);
}

// Decodes each legacy sample with its true page and compares it line by line with the UTF-8 file
// of the same text. Working by line gives a line number on failure and lets single lines be left
// out.
TEST(CodePages, SamplesDecodeToTheirUtf8Twins) {
  int twins = 0;
  for (const TSample &s : Manifest()) {
    // The manifest lists the twins as well; without the second test they would be taken for
    // samples and a twin of the twin would be looked up.
    if (!s.Path.startsWith(QLatin1String("cpython-cjkencodings/")) || s.Path.endsWith(QLatin1String("-utf8.txt"))) {
      continue;
    }
    int page = TruePage(s.Encoding);
    if (page == 0 || page == CodePages::HZ) {
      continue;  // Big5-HKSCS: no such page here; HZ: shifts span lines, decoded whole in the code-page tests
    }
    // Cutting four characters removes ".txt": cpython-cjkencodings/gbk.txt becomes
    // cpython-cjkencodings/gbk-utf8.txt.
    QString twinPath = s.Path.left(s.Path.size() - 4) + QStringLiteral("-utf8.txt");
    QList<QByteArray> lines = Sample(s.Path).split('\n');
    QList<QByteArray> twinLines = Sample(twinPath).split('\n');
    // The loop indexes both lists with the same i, so unequal lengths must end the test before it
    // starts.
    ASSERT_EQ(lines.size(), twinLines.size()) << s.Path.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // EUC-KR's eight-byte jamo sequences (the filler A4 D4 and three jamo)
      // are not composed into syllables by glibc.
      if (page == 51949 && lines[i].contains("\xA4\xD4")) {
        continue;
      }
      EXPECT_EQ(AnsiToWideCP(lines[i], page), QString::fromUtf8(twinLines[i])) << s.Path.toStdString() << ":" << i + 1;
    }
    ++twins;
  }
  // Shows that the skips above did not swallow the test. Of the twelve legacy cpython-cjkencodings
  // samples in kExpectations, hz and big5hkscs are passed over, which leaves ten.
  EXPECT_EQ(twins, 10);
}

TEST(CodePages, SingleByteAndUtf16SamplesDecodeCleanly) {
  // No twin: decoding with the true page gives no replacement character and
  // encoding the text again gives the same bytes.
  for (const char *path : {"uchardet/de/windows-1252.txt", "uchardet/fr/windows-1252.txt", "uchardet/fr/iso-8859-1.txt",
                           "uchardet/ru/windows-1251.txt", "uchardet/ru/koi8-r.txt", "uchardet/ja/utf-16le.txt",
                           "uchardet/ja/utf-16be.txt", "uchardet/zh/big5.txt", "uchardet/zh/gb18030.txt",
                           "uchardet/ja/shift_jis.txt", "uchardet/ja/euc-jp.txt", "uchardet/ko/uhc.smi"}) {
    QString encoding;
    // A path that is not in the manifest leaves encoding empty; no prefix in TruePage matches
    // that, and the resulting 0 stops the test below.
    for (const TSample &s : Manifest()) {
      if (s.Path == QLatin1String(path)) {
        encoding = s.Encoding;
      }
    }
    int page = TruePage(encoding);
    ASSERT_NE(page, 0) << path;
    QByteArray bytes = Sample(path);
    QString text = AnsiToWideCP(bytes, page);
    EXPECT_FALSE(text.contains(QChar(0xFFFD))) << path;
    // Goes further than the check for U+FFFD: a byte that was dropped or mapped to a wrong but
    // valid character leaves no replacement mark, yet it shows up when the text is encoded again.
    EXPECT_EQ(WideToAnsiCP(text, page), bytes) << path;
  }
}

TEST(CharsetRoundTrip, ComparingConvertedBytes) {
  QByteArray hundred(100, 'a');
  QByteArray sixOff = hundred;
  QByteArray sevenOff = hundred;
  // sixOff is changed at positions 5, 15, and so on up to 55, and sevenOff also at 65. The changes
  // stand apart, so each is a single wrong byte between matching ones. The pair fixes the limit: 6
  // in 100 still match, 7 do not.
  for (int i = 0; i < 7; ++i) {
    if (i < 6) {
      sixOff[10 * i + 5] = '?';
    }
    sevenOff[10 * i + 5] = '?';
  }
  // The rows with one byte too many need the comparison to fall back into step. In "abcXdefgh"
  // against "abcdefgh", comparing by position would set X against d, d against e, and so on, and
  // everything after "abc" would differ.
  struct Case {
    QByteArray Given;
    QByteArray Converted;
    bool Matches;
    const char *Why;
  } cases[] = {
      {"abcdefgh", "abcdefgh", true, "identical"},
      {"abcXdefgh", "abcdefgh", true, "one byte too many in the given bytes"},
      {"abcdefgh", "abcXdefgh", true, "one byte too many in the converted bytes"},
      {hundred, sixOff, true, "6 differences in 100 bytes"},
      {hundred, sevenOff, false, "7 differences in 100 bytes"},
      {"abcdefghij", "abcdefghiX", false, "a difference at the end (10%)"},
      {"abcdefghij", "abcde", false, "the rest of the longer side differs"},
      {QByteArray(), QByteArray(), true, "nothing given"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RoundTripMatches(c.Given, c.Converted), c.Matches) << c.Why;
  }
}

// Calls the round trip directly, without the detector's scores. The first two samples are the ties
// from kExpectations. The answers depend on the system code page: on the 1252 system of
// CharsetOtherSystem.NotChinese the first sample gives Unknown.
TEST(CharsetRoundTrip, OnThisSimplifiedSystem) {
  EXPECT_EQ(CharsetRoundTrip(Sample("uchardet/zh/gb18030.txt")), Charsets::GBK);
  EXPECT_EQ(CharsetRoundTrip(Sample("uchardet/zh/big5.txt")), Charsets::Big5);
  EXPECT_EQ(CharsetRoundTrip(Sample("cpython-cjkencodings/gb2312.txt")), Charsets::GBK);
}

// Run in a child process whose system locale is another one (the locale is
// fixed for a process); skipped in the ordinary run.
TEST(CharsetOtherSystem, Traditional) {
  // The page comes from QUENDA_ANSI_CODEPAGE, which OnOtherSystems sets to 950 for this child.
  if (SystemLocale().AnsiCodePage != CodePages::Big5) {
    GTEST_SKIP() << "runs in the child process of CharsetRoundTrip.OnOtherSystems";
  }
  EXPECT_FALSE(IsSimplifiedChineseSystem());
  EXPECT_EQ(CharsetRoundTrip(Sample("uchardet/zh/big5.txt")), Charsets::Big5);
  EXPECT_EQ(CharsetRoundTrip(Sample("cpython-cjkencodings/big5.txt")), Charsets::Big5);
  // A Big5 system must still recognise GBK text, not only text in its own page.
  EXPECT_EQ(CharsetRoundTrip(Sample("cpython-cjkencodings/gbk.txt")), Charsets::GBK);
}

TEST(CharsetOtherSystem, NotChinese) {
  if (SystemLocale().AnsiCodePage != CodePages::Windows1252) {
    GTEST_SKIP() << "runs in the child process of CharsetRoundTrip.OnOtherSystems";
  }
  EXPECT_FALSE(IsSimplifiedChineseSystem());
  EXPECT_EQ(CharsetRoundTrip(Sample("uchardet/zh/gb18030.txt")), Charsets::Unknown);
  // With the round trip undecided, the detector falls back to Unknown, the same answer the Plain
  // column expects for this sample.
  EXPECT_EQ(DetectCharset(Sample("uchardet/zh/gb18030.txt"), true), Charsets::Unknown);
}

TEST(CharsetRoundTrip, OnOtherSystems) {
  // The filter given to each child already leaves this test out. The check matters when someone
  // starts the whole suite with the variable set: no further processes are spawned then.
  if (!qEnvironmentVariableIsEmpty("QUENDA_ANSI_CODEPAGE")) {
    GTEST_SKIP() << "already a child process";
  }
  const struct {
    const char *Page;
    const char *Test;
  } children[] = {{"950", "CharsetOtherSystem.Traditional"}, {"1252", "CharsetOtherSystem.NotChinese"}};
  for (const auto &[page, test] : children) {
    QProcess child;
    // The child gets a copy of the full environment plus one variable, so settings such as library
    // paths still reach it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENDA_ANSI_CODEPAGE"), QString::fromLatin1(page));
    child.setProcessEnvironment(env);
    // Starts this same test program, filtered down to one test. The names in children must
    // therefore match the TEST declarations above, or the child would run nothing.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    // Also false when the child could not be started, in which case the checks below would have no
    // result to look at.
    ASSERT_TRUE(child.waitForFinished(60000)) << page;
    QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // The exit code means something only after a normal exit, so the status is checked as well.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << page;
    EXPECT_EQ(child.exitCode(), 0) << page << "\n" << output.toStdString();
    // A skipped test still exits with 0. Without this line, a child that did not take over the
    // code page would count as a pass.
    EXPECT_FALSE(output.contains("SKIPPED")) << page << "\n" << output.toStdString();
  }
}

TEST(DetectHtmlCodePage, MetaTagsHeadersAndBytes) {
  // Most rows with a declared charset pair it with a body in another encoding, so the answer can't
  // have come from the bytes. The first row has gb2312 in the meta tag, utf-8 in the header and a
  // UTF-8 body, and must still give 936.
  const QByteArray gbkBody = Sample("cpython-cjkencodings/gbk.txt");
  const QByteArray big5Body = Sample("cpython-cjkencodings/big5.txt");
  const QByteArray utf8Body = Sample("cpython-cjkencodings/gbk-utf8.txt");
  auto page = [](const QByteArray &head, const QByteArray &body) {
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
  };
  struct Case {
    QByteArray Html;
    // A bare charset name as taken from the HTTP header; an empty one stands for no header.
    const char *Header;
    int Expected;
    const char *Why;
  } cases[] = {
      {page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", utf8Body), "utf-8", 936,
       "the meta charset wins over the header"},
      {page("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">", gbkBody), "", 65001,
       "letter case is ignored"},
      {page("<meta charset=\"utf-8\">", gbkBody), "", 65001, "HTML5 form: blanks and the quote are dropped"},
      {page("<meta charset='big5'>", gbkBody), "", 950, "single quote"},
      {page("<meta charset = \"shift_jis\" >", gbkBody), "", 932, "blanks around ="},
      {page("<meta content=\"text/html; charset=\r\n\tgbk\">", utf8Body), "", 936, "line breaks inside the tag"},
      {page("<title>x</title>", gbkBody), "big5", 950, "no meta: the header charset"},
      {page("<title>x</title>", utf8Body), "ISO-8859-1", 936, "iso-8859-1 counts as gbk"},
      {page("<title>x</title>", utf8Body), "GB2312", 936, "header names ignore case"},
      {page("<title>x</title>", utf8Body), "", 65001, "no meta, no header: the bytes are UTF-8"},
      {page("<title>x</title>", big5Body), "", 950, "no meta, no header: Big5 bytes"},
      {page("<title>x</title>", gbkBody), "", 936, "no meta, no header: GBK bytes"},
      {page("<title>x</title>", "plain ascii"), "windows-1252", 936, "an unknown charset and ASCII bytes"},
      {page("<script>var s = 'charset=utf-8';</script>", gbkBody), "", 936, "scripts in the head are removed"},
      {page("<style>/* charset=utf-8 */</style>", gbkBody), "", 936, "styles in the head are removed"},
      {"<html><head></head><body><meta charset=\"utf-8\">" + gbkBody + "</body></html>", "", 936,
       "a meta tag after </head> does not count"},
      {"<html><body>" + QByteArray(600, 'x') + "<meta charset=\"utf-8\">" + gbkBody, "", 936,
       "without </head> only the first 500 characters count"},
      {"<html><body><meta charset=\"utf-8\">" + gbkBody, "", 65001, "without </head>, within 500 characters"},
      {"<html><body>" + EncodeCodePage(QString(300, QChar(0x4E2D)), CodePages::GBK) + "<meta charset=\"utf-8\">", "",
       65001, "500 characters, not bytes: a GBK character counts once"},
      {QByteArray("<\0h\0t\0m\0l\0>\0<\0/\0h\0t\0m\0l\0>\0", 26), "", -1, "UTF-16LE bytes give -1"},
  };
  // Together the rows fix the order of sources: a meta charset in the head, then the header, then
  // the bytes, with 936 when none of them decides. In the row with 300 Chinese characters the meta
  // tag starts after 312 characters but 612 bytes, so a limit of 500 counted in bytes would miss
  // it.
  for (const Case &c : cases) {
    EXPECT_EQ(DetectHtmlCodePage(c.Html, QString::fromLatin1(c.Header)), c.Expected) << c.Why;
  }
}

TEST(DetectHtmlCodePage, CharsetNames) {
  // Meta is the answer of CodePageFromMeta, which needs "charset=" directly before the name, so
  // "gbk" alone gives -1. Name is that of CodePageFromCharsetName, which finds a name anywhere in
  // the text, so "big5-hkscs" gives 950. Neither folds case, as "CHARSET=GBK" gives -1 from both;
  // a caller has to lower the text first.
  struct Case {
    const char *Text;
    int Meta;
    int Name;
  } cases[] = {
      {"charset=gb2312", 936, 936},
      {"charset=gbk", 936, 936},
      {"charset=gb18030", 936, 936},
      {"charset=utf-8", 65001, 65001},
      {"charset=big5", 950, 950},
      {"charset=shift_jis", 932, 932},
      {"charset=euc-kr", -1, -1},
      {"gbk", -1, 936},
      {"utf-8", -1, 65001},
      {"big5-hkscs", -1, 950},
      {"", -1, -1},
      {"CHARSET=GBK", -1, -1},
      // The names are tried in the order gb, utf-8, big5, shift_jis.
      {"charset=shift_jis;charset=big5;charset=utf-8;charset=gb2312", 936, 936},
      {"charset=shift_jis charset=big5", 950, 950},
      {"shift_jis utf-8", -1, 65001},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CodePageFromMeta(QString::fromLatin1(c.Text)), c.Meta) << c.Text;
    EXPECT_EQ(CodePageFromCharsetName(QString::fromLatin1(c.Text)), c.Name) << c.Text;
  }
}

TEST(DecodeHtmlStream, DecodesWithThePagesCodePage) {
  // Two wordings are needed because the Big5 row must survive encoding, so it uses the traditional
  // characters that Big5 contains.
  const QString chinese = QString::fromUtf8("第一章 天下大势，分久必合，合久必分。");
  const QString traditional = QString::fromUtf8("第一章 天下大勢，分久必合，合久必分。");
  // In the row with a byte-order mark the body is UTF-8 while the meta tag says gbk; the expected
  // text has no mark character in front. In the UTF-16 row each of the four bytes, zeros included,
  // becomes a character of its own.
  struct Case {
    QByteArray Bytes;
    const char *Header;
    QString Expected;
    const char *Why;
  } cases[] = {
      {"<head><meta charset=gbk></head>" + EncodeCodePage(chinese, CodePages::GBK), "",
       QStringLiteral("<head><meta charset=gbk></head>") + chinese, "GBK by its meta tag"},
      {"<head></head>" + chinese.toUtf8(), "", QStringLiteral("<head></head>") + chinese, "UTF-8 by its bytes"},
      {"<head></head>" + EncodeCodePage(traditional, CodePages::Big5), "big5",
       QStringLiteral("<head></head>") + traditional, "Big5 by the header"},
      {"\xEF\xBB\xBF<head><meta charset=gbk></head>" + chinese.toUtf8(), "",
       QStringLiteral("<head><meta charset=gbk></head>") + chinese, "a byte-order mark wins on this system"},
      {QByteArray("a\0b\0", 4), "", QString::fromLatin1(QByteArray("a\0b\0", 4)),
       "UTF-16 without a mark: no usable page, the system page"},
      {QByteArray(), "", QString(), "empty"},
  };
  for (const Case &c : cases) {
    QBuffer stream;
    stream.setData(c.Bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(c.Bytes.size() / 2);  // all bytes count, whatever the position
    EXPECT_EQ(DecodeHtmlStream(&stream, QString::fromLatin1(c.Header)), c.Expected) << c.Why;
  }
  // A null stream gives an empty text, just as a stream without bytes does.
  EXPECT_EQ(DecodeHtmlStream(nullptr, QString()), QString());
}
