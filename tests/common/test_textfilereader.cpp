// The text file reader on real files: signatures, detection, UTF-16
// conversion, CR LF removal across block boundaries and per-line recoding.
#include <QBuffer>
#include <QFile>

#include "common/uqdTextFileReader.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "support/qdTestSupport.h"

namespace {

using TLines = QList<QByteArray>;

// Sizes 1 to 5 cut through signatures, CR LF pairs and single characters; 100000 is larger than
// any case of the table, which is then read in one piece.
const int kBlockSizes[] = {1, 2, 3, 4, 5, 7, 16, 255, 256, 4096, 100000};

// The counter gives each call another file name within a run, so a path handed out earlier is not
// used again.
QString WriteFile(const QByteArray &bytes) {
  static int counter = 0;
  QString path = qdtest::FreshDir(QStringLiteral("reader")) + QStringLiteral("f%1.txt").arg(++counter);
  qdtest::WriteBytes(path, bytes);
  return path;
}

// Kind and CodePage keep -1 when the file could not be opened, since ReadAll then returns before a
// reader exists.
struct TResult {
  TLines Lines;
  int Kind = -1;
  int CodePage = -1;
};

TResult ReadAll(const QString &path, int blockSize, char delimiter = '\n', bool stripCR = true) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // ASSERT macros need a function that returns nothing, so the failure is added by hand and an
    // empty result returned.
    ADD_FAILURE() << "cannot open " << path.toStdString();
    return {};
  }
  TqdTextFileReader reader(&file, blockSize);
  reader.SetStripCR(stripCR);
  // Called ahead of Kind and CodePage, which are asked for before the first line is read.
  reader.DetectEncoding();
  TResult result;
  result.Kind = reader.Kind();
  result.CodePage = reader.CodePage();
  QByteArray line;
  // The guard ends the loop after a million lines, so a reader that never reaches the end makes
  // the Eof check below fail instead of hanging the test.
  for (int guard = 0; !reader.Eof() && guard < 1000000; ++guard) {
    reader.ReadLine(delimiter, line);
    result.Lines.append(line);
  }
  reader.ReadLine(delimiter, line);  // after the end: always empty
  EXPECT_TRUE(line.isEmpty());
  EXPECT_TRUE(reader.Eof());
  return result;
}

// The literals of the source are UTF-8, while the reader hands out recoded lines in GBK, so
// expected lines are built with this.
QByteArray Gbk(const char *utf8) {
  return EncodeCodePage(QString::fromUtf8(utf8), CodePages::GBK);
}

// Encodes the text alone. The cases put FF FE or FE FF in front themselves, which lets one of them
// leave the mark out.
QByteArray Utf16(const char *utf8, bool bigEndian) {
  return EncodeCodePage(QString::fromUtf8(utf8), bigEndian ? CodePages::UTF16BE : CodePages::UTF16LE);
}

// The same lines whatever the block size.
struct TCase {
  const char *Name;
  QByteArray Bytes;
  TLines Expected;
  int Kind;
};

// Literals are broken after some hex escapes on purpose: an escape takes in all hex digits that
// follow, so "\xBF" written together with "abc" would be read as one overlong number.
std::vector<TCase> Cases() {
  // In the table below, data holding zero bytes is given with its length, because a QByteArray
  // made from a plain literal ends at the first zero.
  const QByteArray chapter = Gbk("第1章 天下大势");
  const QByteArray preface = Gbk("序");
  // What GBK cannot hold becomes a question mark: a surrogate pair gives a single one, so "a", the
  // pair and "z" become "a?z", while each lone surrogate and an odd last byte give one of their
  // own.
  return {
      {"UTF-8 with a signature",
       "\xEF\xBB\xBF"
       "abc\r\n"
       "\xE7\xAC\xAC"
       "1"
       "\xE7\xAB\xA0"
       " "
       "\xE5\xA4\xA9\xE4\xB8\x8B\xE5\xA4\xA7\xE5\x8A\xBF\r\nend",
       {"abc", chapter, "end"},
       TextFileKinds::Utf8},
      {"UTF-16LE with FF FE",
       "\xFF\xFE" + Utf16("abc\r\n第1章 天下大势\r\n序\r\n", false),
       {"abc", chapter, preface},
       TextFileKinds::Utf16LE},
      {"UTF-16BE with FE FF",
       "\xFE\xFF" + Utf16("abc\r\n第1章 天下大势\n序", true),
       {"abc", chapter, preface},
       TextFileKinds::Utf16BE},
      {"GBK without a signature, byte for byte",
       Gbk("第一章 开端\r\n天下大势，分久必合。\r\n") + "\xFF\xFE tail",
       {Gbk("第一章 开端"), Gbk("天下大势，分久必合。"), "\xFF\xFE tail"},
       TextFileKinds::Ansi},
      {"short UTF-8 without a signature is recoded",
       "\xE7\xAC\xAC"
       "1"
       "\xE7\xAB\xA0\n"
       "\xE5\xBA\x8F\n",
       {Gbk("第1章"), preface},
       TextFileKinds::Utf8},
      {"CR without LF stays", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}, TextFileKinds::Ansi},
      {"a lone LF and empty lines", "\n\na\n\n", {"", "", "a", ""}, TextFileKinds::Ansi},
      {"three bytes", "abc", {"abc"}, TextFileKinds::Ansi},
      {"an empty file", QByteArray(), {}, TextFileKinds::Ansi},
      {"only a UTF-8 signature", "\xEF\xBB\xBF", {}, TextFileKinds::Utf8},
      {"a UTF-8 signature and one letter",
       "\xEF\xBB\xBF"
       "a",
       {"a"},
       TextFileKinds::Utf8},
      {"only a UTF-16LE mark", "\xFF\xFE", {}, TextFileKinds::Utf16LE},
      {"GBK with stray zero bytes is no UTF-16",
       Gbk("天下大势") + QByteArray("\0x\0", 3) + Gbk("分久必合"),
       {Gbk("天下大势") + QByteArray("\0x\0", 3) + Gbk("分久必合")},
       TextFileKinds::Ansi},
      {"a UTF-16BE mark and one letter", QByteArray("\xFE\xFF\0a", 4), {"a"}, TextFileKinds::Utf16BE},
      {"UTF-16LE surrogate pair as one character",
       "\xFF\xFE" + Utf16("a\xF0\x9F\x98\x80z\n", false),
       {"a?z"},
       TextFileKinds::Utf16LE},
      {"UTF-16LE lone surrogates",
       QByteArray("\xFF\xFE"
                  "a\0\x00\xD8"
                  "b\0\x00\xDC\n\0",
                  12),
       {"a?b?"},
       TextFileKinds::Utf16LE},
      {"UTF-16LE odd last byte",
       QByteArray("\xFF\xFE"
                  "a\0b",
                  5),
       {"a?"},
       TextFileKinds::Utf16LE},
      {"UTF-16LE without a mark, from the XML declaration",
       Utf16("<?xml version=\"1.0\"?>\r\n<a>第1章</a>", false),
       {"<?xml version=\"1.0\"?>", "<a>" + Gbk("第1章") + "</a>"},
       TextFileKinds::Utf16LE},
      {"UTF-8 XML declaration: byte for byte",
       "<?xml version=\"1.0\"?>\n<a>\xE5\xBA\x8F</a>",
       {"<?xml version=\"1.0\"?>", "<a>\xE5\xBA\x8F</a>"},
       TextFileKinds::Ansi},
      {"a UTF-8 line in a UTF-8 file is recoded, a stray GBK line is not",
       "\xEF\xBB\xBF\xE5\xBA\x8F\n" + Gbk("天下") + "\nabc",
       {preface, Gbk("天下"), "abc"},
       TextFileKinds::Utf8},
      {"UCS-4 big-endian signature: no text", QByteArray("\0\0\xFE\xFF\0\0\0a", 8), {}, TextFileKinds::Ucs4BE},
      {"UCS-4 little-endian signature: no text",
       QByteArray("\xFF\xFE\0\0"
                  "a\0\0\0",
                  8),
       {},
       TextFileKinds::Ucs4LE},
      {"EBCDIC signature: no text", "\x4C\x6F\xA7\x94\x81\x82", {}, TextFileKinds::Ebcdic},
  };
}

}  // namespace

TEST(TextFileReader, LinesAreTheSameForEveryBlockSize) {
  for (const TCase &c : Cases()) {
    QString path = WriteFile(c.Bytes);
    // The kind is compared for each size as well as the lines, since detection too has to give one
    // answer however the bytes arrive.
    for (int blockSize : kBlockSizes) {
      TResult r = ReadAll(path, blockSize);
      EXPECT_EQ(r.Lines, c.Expected) << c.Name << ", block " << blockSize;
      EXPECT_EQ(r.Kind, c.Kind) << c.Name << ", block " << blockSize;
    }
  }
}

TEST(TextFileReader, EmptyFileGivesAnEmptyLineAndEof) {
  // Three files without text: no bytes at all, a signature with nothing behind it, and a UCS-4
  // mark, a kind from which the reader gives no lines.
  for (const QByteArray &bytes : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("\0\0\xFE\xFF", 4)}) {
    QFile file(WriteFile(bytes));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TqdTextFileReader reader(&file, 256);
    reader.DetectEncoding();
    EXPECT_TRUE(reader.Eof());
    // Starts filled, so the check below fails if ReadLine returns at the end without clearing the
    // caller's buffer.
    QByteArray line = "x";
    reader.ReadLine('\n', line);
    EXPECT_TRUE(line.isEmpty());
    EXPECT_TRUE(reader.Eof());
  }
}

TEST(TextFileReader, CrLfSplitAcrossBlocks) {
  // Put the CR of CR LF at every offset relative to the block boundary.
  for (int lead = 0; lead < 8; ++lead) {
    // With lead 3 and blocks of 4, the first block ends exactly after the CR and the LF opens the
    // next one. The two CR LF in a row add an empty line, and the "z" has no line end.
    QByteArray bytes = QByteArray(lead, 'x') + "\r\n" + QByteArray(5, 'y') + "\r\n\r\nz";
    QString path = WriteFile(bytes);
    TLines expected = {QByteArray(lead, 'x'), QByteArray(5, 'y'), "", "z"};
    for (int blockSize : {1, 2, 3, 4, 5, 8}) {
      EXPECT_EQ(ReadAll(path, blockSize).Lines, expected) << "lead " << lead << ", block " << blockSize;
    }
  }
  // The same in UTF-16, where CR LF is four bytes.
  for (int lead = 0; lead < 4; ++lead) {
    // The mark and each character take two bytes, so blocks of 1, 3 or 5 also cut a character in
    // half, besides parting the CR from its LF.
    QByteArray bytes = "\xFF\xFE" + Utf16(QByteArray(lead, 'x').constData(), false) + Utf16("\r\nq", false);
    QString path = WriteFile(bytes);
    for (int blockSize : {1, 2, 3, 4, 5, 6}) {
      EXPECT_EQ(ReadAll(path, blockSize).Lines, TLines({QByteArray(lead, 'x'), "q"})) << lead << "/" << blockSize;
    }
  }
}

TEST(TextFileReader, StripCrCanBeSwitchedOff) {
  QString path = WriteFile("a\r\nb\r\n");
  // The LF is still taken off as the delimiter; just the CR in front of it now stays in the line.
  EXPECT_EQ(ReadAll(path, 3, '\n', false).Lines, TLines({"a\r", "b\r"}));
}

TEST(TextFileReader, DelimiterZeroGivesTheWholeFile) {
  QByteArray text = Gbk("第一章\r\n天下大势\r\n") + "end";
  QString path = WriteFile(text);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TqdTextFileReader reader(&file, 256);
  reader.DetectEncoding();
  QByteArray line;
  // With the zero delimiter a line runs to the next zero byte or, as here, to the end. CRs before
  // an LF are still removed, so the text is not byte for byte that of the file.
  reader.ReadLine('\0', line);
  EXPECT_EQ(line, Gbk("第一章\n天下大势\n") + "end");
  EXPECT_TRUE(reader.Eof());

  // Up to the first zero byte.
  QString withZero = WriteFile(QByteArray("abc\0def", 7));
  // The zero byte ends the first piece and belongs to neither, just as an LF does when it is the
  // delimiter.
  EXPECT_EQ(ReadAll(withZero, 4, '\0').Lines, TLines({"abc", "def"}));
}

TEST(TextFileReader, RealUtf16SamplesWithoutMarks) {
  for (const char *name : {"uchardet/ja/utf-16le.txt", "uchardet/ja/utf-16be.txt"}) {
    QByteArray bytes = qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("charsets/") + QLatin1String(name)));
    // The byte order is taken from the file name: "be" occurs in just one of the two paths, so
    // renamed samples would need another test here.
    bool bigEndian = QByteArray(name).contains("be");
    // The expected lines take another road than the reader: the whole file is decoded at once,
    // split at LF, and each line is then put into the system page.
    QString text = DecodeCodePage(bytes, bigEndian ? CodePages::UTF16BE : CodePages::UTF16LE);
    TLines expected;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
      expected.append(TextToAnsi(line));
    }
    if (text.endsWith(QLatin1Char('\n'))) {
      expected.removeLast();  // a final LF ends the last line, no empty line follows
    }
    QString path = WriteFile(bytes);
    // Three bytes cut through the two-byte units again and again; 256 keeps them whole.
    for (int blockSize : {3, 256}) {
      TResult r = ReadAll(path, blockSize);
      EXPECT_EQ(r.Kind, bigEndian ? TextFileKinds::Utf16BE : TextFileKinds::Utf16LE) << name;
      EXPECT_EQ(r.Lines, expected) << name;
    }
  }
}

TEST(TextFileReader, RealUtf8SamplesAreRecognised) {
  for (const char *name : {"uchardet/zh/utf-8.txt", "uchardet/ja/utf-8.txt", "uchardet/fr/utf-8.txt",
                           "cpython-cjkencodings/gbk-utf8.txt"}) {
    QByteArray bytes = qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("charsets/") + QLatin1String(name)));
    QString path = WriteFile(bytes);
    TResult r = ReadAll(path, 256);
    EXPECT_EQ(r.Kind, TextFileKinds::Utf8) << name;
    EXPECT_EQ(r.CodePage, CodePages::UTF8) << name;
    TLines expected;
    // Split at LF alone, so a CR would stay in the expected line while the reader strips it. The
    // comparison therefore needs samples without CR LF.
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
      expected.append(TextToAnsi(line));
    }
    if (bytes.endsWith('\n')) {
      expected.removeLast();  // a final LF ends the last line, no empty line follows
    }
    EXPECT_EQ(r.Lines, expected) << name;
  }
}

TEST(TextFileReader, GbkAndBig5SamplesAreHandedOutAsTheyAre) {
  for (const char *name :
       {"cpython-cjkencodings/gbk.txt", "cpython-cjkencodings/big5.txt", "uchardet/zh/gb18030.txt"}) {
    QByteArray bytes = qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("charsets/") + QLatin1String(name)));
    QString path = WriteFile(bytes);
    // The zero delimiter gives the file as a single line, which can be compared with all its bytes
    // at once. Like the comparison above it needs samples without CR LF, as stripping is on.
    TResult r = ReadAll(path, 256, '\0');
    EXPECT_EQ(r.Kind, TextFileKinds::Ansi) << name;
    EXPECT_EQ(r.Lines, TLines({bytes})) << name;
  }
}

TEST(TextFileReader, LargeFilesKeepEveryLine) {
  // Several hundred kilobytes, so that consumed text is dropped on the way.
  QByteArray bytes = "\xEF\xBB\xBF";
  TLines expected;
  for (int i = 0; i < 20000; ++i) {
    // The number and 0 to 36 letters x vary the length, so line ends fall at ever different places
    // in the blocks. Even the shortest line has 10 bytes with its CR LF, more than the smallest
    // block of 7.
    QByteArray line = "\xE7\xAC\xAC" + QByteArray::number(i) + "\xE7\xAB\xA0 " + QByteArray(i % 37, 'x');
    bytes += line + "\r\n";
    expected.append(TextToAnsi(QString::fromUtf8(line)));
  }
  QString path = WriteFile(bytes);
  for (int blockSize : {7, 256, 65536}) {
    EXPECT_EQ(ReadAll(path, blockSize).Lines, expected) << blockSize;
  }
}

TEST(TextFileReader, StopsEarlyWithoutReadingTheWholeFile) {
  // The first line takes 7 bytes, and the 1 MiB behind it has no LF. A reader that looked for the
  // next line ahead of time would run to the end of the file, which the position checked below
  // would show.
  QByteArray bytes = Gbk("第一行\n") + QByteArray(1 << 20, 'x');
  QString path = WriteFile(bytes);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TqdTextFileReader reader(&file, 256);
  reader.DetectEncoding();
  QByteArray line;
  reader.ReadLine('\n', line);
  EXPECT_EQ(line, Gbk("第一行"));
  EXPECT_FALSE(reader.Eof());
  EXPECT_LE(file.pos(), 4096 + 256);  // detection looks at 4096 bytes, then one block ahead
}

TEST(TextFileReader, ReadLineDetectsWhenTheCallerDidNot) {
  // The three signature bytes are the test: had ReadLine not run the detection itself, they would
  // stand in the line and the text would not be recoded.
  QString path = WriteFile("\xEF\xBB\xBF\xE5\xBA\x8F");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  TqdTextFileReader reader(&file, 256);
  QByteArray line;
  reader.ReadLine('\n', line);
  EXPECT_EQ(line, Gbk("序"));
  EXPECT_EQ(reader.ClassName(), QStringLiteral("TqdTextFileReader"));
}

// Gives Good bytes of "a\n" lines, then fails every read.
class TFailingDevice : public QIODevice {
 public:
  explicit TFailingDevice(qint64 good) : FGood(good) { open(QIODevice::ReadOnly); }
  // A sequential device has no size and cannot seek, so the reader has to learn of the end, or of
  // the failure, from the reads alone.
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    // QIODevice takes -1 for an error, whereas 0 would mean that nothing is there at the moment.
    if (FGood <= 0) return -1;
    qint64 n = qMin(maxSize, FGood);
    // FGiven goes on counting over all calls, so the change between letter and LF stays right when
    // a read stops after an odd number of bytes.
    for (qint64 i = 0; i < n; ++i) data[i] = (FGiven++ % 2) ? '\n' : 'a';
    FGood -= n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  qint64 FGood;
  qint64 FGiven = 0;
};

TEST(TextFileReader, ReadErrorsRaise) {
  QBuffer closed;  // reading a device that is not open fails
  // The constructor already raises, so a device that cannot be read is noticed before any line is
  // asked for.
  EXPECT_THROW(TqdTextFileReader(&closed, 256), EReadError);
  TqdTextFileReader none(nullptr, 256);  // no stream reads as an empty file
  QByteArray line = "x";
  none.ReadLine('\n', line);
  EXPECT_TRUE(line.isEmpty());
  EXPECT_TRUE(none.Eof());
  // A file that fails part-way: every later read raises again, none hangs.
  for (int good : {5000, 4097, 300}) {
    SCOPED_TRACE(good);
    // 5000 and 4097 bytes reach past the 4096 that detection looks at; 300 bytes fail within it,
    // though after the first block of 256.
    TFailingDevice device(good);
    TqdTextFileReader reader(&device, 256);
    int lines = 0;
    try {
      // The exception is the expected way out. Reaching 100000 lines means that the failure was
      // taken for more data or for an endless end, and the next line reports it.
      for (; lines < 100000; ++lines) reader.ReadLine('\n', line);
      ADD_FAILURE() << "no read error";
    } catch (const EReadError &) {
    }
    // A line takes two bytes, so 4097 good bytes can give at most 2048 lines; more would have been
    // made up after the failure.
    EXPECT_LE(lines, good / 2);
    EXPECT_THROW(reader.ReadLine('\n', line), EReadError);
    // Eof must stay false after an error. Otherwise a caller looping until Eof would take the
    // broken file for a complete one.
    EXPECT_FALSE(reader.Eof());
  }
}
