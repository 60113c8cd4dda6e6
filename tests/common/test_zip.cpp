// Zip archives: archives of Info-ZIP zip and of Python's zipfile (streamed,
// with data descriptors) read back; archives we write pass unzip -t; hostile
// archives are refused without a byte written outside the target; CRC
// checks, methods, comments, names, limits and the folder walk.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <optional>

#include "common/uPublicFuncFile.h"
#include "common/uZipFile.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

namespace {

// The exit code is -1 unless the tool ran and ended normally, so comparing it with 0 also catches
// a missing, killed or crashed tool.
struct TRun {
  int exitCode = -1;
  QByteArray output;
};

// Standard error is merged into the output, so a failed check can print all the tool said. The
// working folder matters to zip, which stores names relative to it.
TRun RunTool(const QString &program, const QStringList &args, const QString &workDir = QString(),
             const QByteArray &input = QByteArray()) {
  TRun result;
  const QString exe = QStandardPaths::findExecutable(program);
  if (exe.isEmpty()) {
    // A missing tool counts as a failure and not as a skipped test, so these checks cannot drop
    // out unnoticed.
    ADD_FAILURE() << program.toStdString() << " is not installed";
    return result;
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!workDir.isEmpty()) {
    p.setWorkingDirectory(workDir);
  }
  p.start(exe, args);
  p.write(input);
  // Ends the tool's standard input once the data is written; a program that reads to the end of
  // its input would otherwise wait until the timeout.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    // After the kill the process is waited for again, so it has ended before its exit status is
    // read and the object destroyed.
    p.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " did not finish";
  }
  result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  result.output = p.readAll();
  return result;
}

// The same size and seed give the same bytes each time, so a test can call this again for the
// expected content instead of keeping a copy. Random bytes hardly compress, the opposite of the
// repeated texts used beside them.
QByteArray RandomBytes(int size, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray bytes(size, '\0');
  for (char &c : bytes) {
    c = static_cast<char>(gen.bounded(256));
  }
  return bytes;
}

QByteArray RawDeflate(const QByteArray &data) {
  z_stream s{};
  // The negative window size asks zlib for raw deflate data without its own header and checksum,
  // the form in which zip entries hold it.
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can take
  // all the input; the array is then cut to what was written.
  QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(data.size()))), '\0');
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef *>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(static_cast<qsizetype>(s.total_out));
  deflateEnd(&s);
  return out;
}

quint32 Crc(const QByteArray &data) {
  return static_cast<quint32>(
      crc32(0, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size())));
}

// A hand-built archive, so that names and sizes can say anything.
struct TRawEntry {
  QByteArray name;
  QByteArray data;     // the uncompressed bytes
  quint16 method = 0;  // 0 stored, 8 deflated, anything else as given
  quint16 flags = 0;
  // A forged size goes into both the local header and the directory, while the bytes laid down
  // stay those of data or payload. The headers thus agree with each other but not with the
  // content.
  qint64 compressedSize = -1;                 // forged when not -1
  qint64 uncompressedSize = -1;               // forged when not -1
  quint32 external = 0;                       // external attributes (Unix mode << 16)
  QByteArray payload = QByteArray();          // the stored bytes as given, when not empty
  std::optional<quint32> crc = std::nullopt;  // forged or given when set
};

// Zip numbers have the low byte first. Writing them byte by byte gives that order on any machine:
// 0x0403 becomes 03 04.
void Put16(QByteArray &out, quint16 v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}
void Put32(QByteArray &out, quint32 v) {
  Put16(out, static_cast<quint16>(v & 0xFFFF));
  Put16(out, static_cast<quint16>(v >> 16));
}

// Local headers with their data go into out while the matching directory entries gather in
// central, which is appended at the end, followed by the end record. Nothing is checked here, so
// contradictory sizes and names pass straight into the archive.
QByteArray RawArchive(const std::vector<TRawEntry> &entries, const QByteArray &comment = QByteArray()) {
  QByteArray out;
  QByteArray central;
  for (const TRawEntry &e : entries) {
    // A given payload wins; without one, method 8 compresses the data, and any other method writes
    // it as it is. That is how an entry can claim method 12 without being compressed that way.
    const QByteArray payload = !e.payload.isEmpty() ? e.payload : e.method == 8 ? RawDeflate(e.data) : e.data;
    const quint32 csize = static_cast<quint32>(e.compressedSize >= 0 ? e.compressedSize : payload.size());
    const quint32 usize = static_cast<quint32>(e.uncompressedSize >= 0 ? e.uncompressedSize : e.data.size());
    // The 26 bytes that both kinds of header share. With its signature a local header has 30 bytes
    // before the name, a directory entry 46; the tests below use these numbers to find the bytes
    // they damage.
    QByteArray common;
    Put16(common, 20);
    Put16(common, e.flags);
    Put16(common, e.method);
    Put32(common, 0x58210000);
    Put32(common, e.crc ? *e.crc : Crc(e.data));
    Put32(common, csize);
    Put32(common, usize);
    Put16(common, static_cast<quint16>(e.name.size()));
    Put16(common, 0);
    // Taken before the local header is appended, so it is the header's position from the start of
    // the archive, which the directory entry has to name.
    const quint32 offset = static_cast<quint32>(out.size());
    Put32(out, 0x04034B50);
    out.append(common).append(e.name).append(payload);
    Put32(central, 0x02014B50);
    Put16(central, 20);
    central.append(common);
    // Three fields that only the directory has: the length of the entry comment, the disk number
    // and the internal attributes, all zero here.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.external);
    Put32(central, offset);
    central.append(e.name);
  }
  const quint32 centralOffset = static_cast<quint32>(out.size());
  out.append(central);
  Put32(out, 0x06054B50);
  // Two zero disk numbers, then the entry count twice: for this disk and for the whole archive.
  // Without a comment the end record has 22 bytes, which other tests subtract from the size.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<quint16>(entries.size()));
  Put16(out, static_cast<quint16>(entries.size()));
  Put32(out, static_cast<quint32>(central.size()));
  Put32(out, centralOffset);
  Put16(out, static_cast<quint16>(comment.size()));
  out.append(comment);
  return out;
}

// Loads in the constructor, so an archive can be read and questioned within one expression.
class TLoaded : public TZipFile {
 public:
  explicit TLoaded(const QByteArray &bytes) { LoadFromBytes(bytes); }
};

QStringList Names(const TZipFile &zip) {
  QStringList names;
  for (int i = 0; i < zip.Count(); ++i) {
    names << zip.GetNameText(i);
  }
  return names;
}

// Every file under folder, relative, sorted.
QStringList Tree(const QString &folder) {
  QStringList files;
  QDir root(folder);
  const QFileInfoList infos =
      root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo &info : infos) {
    // A link to a folder is listed like a file and not entered, so a loop cannot trap the
    // recursion and files outside the folder never appear. A real folder adds a name with a final
    // slash, which makes empty folders visible as well.
    if (info.isDir() && !info.isSymLink()) {
      for (const QString &inner : Tree(info.filePath())) {
        files << info.fileName() + QLatin1Char('/') + inner;
      }
      files << info.fileName() + QLatin1Char('/');
    } else {
      files << info.fileName();
    }
  }
  // Sorted again as a whole, because the recursion puts a folder's content before the folder
  // itself.
  files.sort();
  return files;
}

const QString ChineseDir = QStringLiteral("\u4e2d\u6587");
const QString ChineseFile = QStringLiteral("\u540d\u5b57.txt");

}  // namespace

TEST(ZipRead, InfoZipArchives) {
  const QString src = qdtest::FreshDir(QStringLiteral("zip_src"));
  // Random bytes hardly shrink and the repeated text shrinks greatly, so both extremes of
  // compression occur, along with an empty file and a name outside ASCII.
  const QByteArray random = RandomBytes(300000, 7);
  const QByteArray text = QByteArray("line of text\n").repeated(5000);
  qdtest::WriteBytes(src + QStringLiteral("random.bin"), random);
  qdtest::WriteBytes(src + QStringLiteral("sub/deeper/text.txt"), text);
  qdtest::WriteBytes(src + QStringLiteral("empty.txt"), QByteArray());
  qdtest::WriteBytes(src + ChineseDir + QLatin1Char('/') + ChineseFile, "ni hao");
  const QString archive = qdtest::FreshDir(QStringLiteral("zip_out")) + QStringLiteral("infozip.zip");
  ASSERT_EQ(
      RunTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral(".")}, src)
          .exitCode,
      0);
  // The same tree packed with -0, without compression, so the loop below takes stored and deflated
  // entries through the same checks.
  const QString stored = archive + QStringLiteral(".stored.zip");
  ASSERT_EQ(
      RunTool(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-r"), stored, QStringLiteral(".")}, src)
          .exitCode,
      0);

  for (const QString &path : {archive, stored}) {
    TZipFile zip;
    zip.LoadFromFile(path);
    EXPECT_EQ(zip.FilePath(), path);
    // Collected by name, because the order in which zip lists the tree is not something the test
    // can count on.
    QHash<QString, QByteArray> contents;
    for (int i = 0; i < zip.Count(); ++i) {
      contents.insert(zip.GetNameText(i), zip.GetUncompressed(i));
    }
    EXPECT_EQ(contents.value(QStringLiteral("random.bin")), random);
    EXPECT_EQ(contents.value(QStringLiteral("sub/deeper/text.txt")), text);
    // Asked separately, since value() gives an empty array for a missing name too and the next
    // line alone would not notice a lost entry.
    EXPECT_TRUE(contents.contains(QStringLiteral("empty.txt")));
    EXPECT_TRUE(contents.value(QStringLiteral("empty.txt")).isEmpty());
    EXPECT_TRUE(contents.contains(QStringLiteral("sub/")));
    EXPECT_EQ(contents.value(ChineseDir + QLatin1Char('/') + ChineseFile), QByteArray("ni hao"));

    const QString target = qdtest::FreshDir(QStringLiteral("zip_unpacked"));
    EXPECT_TRUE(zip.Unpack(target));
    EXPECT_EQ(Tree(target), Tree(src));
    EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("random.bin")), random);
  }
  EXPECT_TRUE(IsZipFile(archive));
}

TEST(ZipRead, InfoZipCommentAndPreamble) {
  const QString src = qdtest::FreshDir(QStringLiteral("zip_comment"));
  qdtest::WriteBytes(src + QStringLiteral("a.txt"), "alpha");
  const QString archive = src + QStringLiteral("c.zip");
  // With -z the comment comes from standard input and a line with a single dot ends it. The line
  // break before the dot is not part of the comment.
  ASSERT_EQ(
      RunTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-z"), archive, QStringLiteral("a.txt")},
              src, "the comment\n.\n")
          .exitCode,
      0);
  TZipFile zip;
  zip.LoadFromFile(archive);
  EXPECT_EQ(zip.Comment(), QByteArray("the comment"));
  ASSERT_EQ(zip.Count(), 1);

  // A stub in front (as self-extracting archives have) moves every offset.
  const QByteArray withStub = QByteArray("#!/bin/sh\nexit 0\n").repeated(37) + qdtest::ReadBytes(archive);
  TLoaded stubbed(withStub);
  ASSERT_EQ(stubbed.Count(), 1);
  EXPECT_EQ(stubbed.GetUncompressed(0), QByteArray("alpha"));
  EXPECT_EQ(stubbed.Comment(), QByteArray("the comment"));
}

TEST(ZipRead, PythonStreamedArchiveWithDataDescriptors) {
  const QString dir = qdtest::FreshDir(QStringLiteral("zip_python"));
  const QString archive = dir + QStringLiteral("streamed.zip");
  const QString script = QStringLiteral(
      "import sys, zipfile\n"
      "class Unseekable:\n"
      "    def __init__(self, f): self.f = f\n"
      "    def write(self, b): return self.f.write(b)\n"
      "    def flush(self): self.f.flush()\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "    with zipfile.ZipFile(Unseekable(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        z.writestr('hello.txt', b'Hello ' * 1000)\n"
      "        z.writestr('\\u4e2d\\u6587/\\u540d\\u5b57.txt', '\\u4f60\\u597d'.encode('utf-8'))\n"
      "        z.writestr('empty.bin', b'')\n"
      "        z.writestr('stored.bin', bytes(range(256)) * 4, compress_type=zipfile.ZIP_STORED)\n"
      "        z.comment = b'made by python'\n");
  const TRun run = RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  const QByteArray bytes = qdtest::ReadBytes(archive);
  ASSERT_GT(bytes.size(), 30);
  // Checks the premise of the test. Byte 6 is the low byte of the flags, after four bytes of
  // signature and two of version, and its bit 3 says that the sizes follow the data.
  EXPECT_NE(static_cast<uchar>(bytes[6]) & 0x08, 0) << "the local header has no data descriptor flag";

  TLoaded zip(bytes);
  ASSERT_EQ(zip.Count(), 4);
  EXPECT_EQ(zip.GetUncompressed(0), QByteArray("Hello ").repeated(1000));
  EXPECT_EQ(zip.GetNameText(1), ChineseDir + QLatin1Char('/') + ChineseFile);
  EXPECT_EQ(QString::fromUtf8(zip.GetUncompressed(1)), QStringLiteral("\u4f60\u597d"));
  EXPECT_TRUE(zip.GetUncompressed(2).isEmpty());
  QByteArray pattern;
  for (int i = 0; i < 256; ++i) {
    pattern.append(static_cast<char>(i));
  }
  EXPECT_EQ(zip.GetUncompressed(3), pattern.repeated(4));
  EXPECT_EQ(zip.Comment(), QByteArray("made by python"));

  const QString target = qdtest::FreshDir(QStringLiteral("zip_python_out"));
  EXPECT_TRUE(zip.Unpack(target));
  EXPECT_EQ(QString::fromUtf8(qdtest::ReadBytes(target + ChineseDir + QLatin1Char('/') + ChineseFile)),
            QStringLiteral("\u4f60\u597d"));

  // Written back, the entries carry their sizes in the local headers.
  const QString rewritten = dir + QStringLiteral("rewritten.zip");
  zip.SaveToFile(rewritten);
  // An independent program judges the rewritten archive; reading it with our own class would miss
  // a mistake made alike in writing and reading.
  const TRun test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), rewritten});
  EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
}

TEST(ZipWrite, OurArchivesPassUnzipTest) {
  const QString src = qdtest::FreshDir(QStringLiteral("zip_write_src"));
  qdtest::WriteBytes(src + QStringLiteral("b.txt"), QByteArray("bravo\n").repeated(1000));
  qdtest::WriteBytes(src + QStringLiteral("a.bin"), RandomBytes(70000, 3));
  qdtest::WriteBytes(src + QStringLiteral("empty"), QByteArray());
  qdtest::WriteBytes(src + QStringLiteral("Sub/c.txt"), "charlie");
  qdtest::WriteBytes(src + ChineseDir + QLatin1Char('/') + ChineseFile, "gbk name");
  qdtest::WriteBytes(src + QStringLiteral("\u3042\U0001F600.txt"), "utf-8 name");  // not all of it fits page 936

  TZipFile zip;
  ASSERT_TRUE(zip.AddDir(src));
  zip.SetComment("archive comment");
  const QString archive = qdtest::FreshDir(QStringLiteral("zip_write")) + QStringLiteral("ours.zip");
  zip.SaveToFile(archive);
  EXPECT_EQ(zip.FilePath(), archive);

  const TRun test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
  EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
  const TRun comment = RunTool(QStringLiteral("unzip"), {QStringLiteral("-z"), archive});
  EXPECT_TRUE(comment.output.contains("archive comment")) << comment.output.toStdString();

  // Entries in sorted order, files before sub-folders; names in the system
  // page unless it cannot hold them.
  TZipFile back;
  back.LoadFromFile(archive);
  // The positions checked here are used below: index 1 is b.txt, 3 the name that needs UTF-8, and
  // 5 the Chinese one.
  EXPECT_EQ(Names(back), (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.txt"), QStringLiteral("empty"),
                                      QStringLiteral("\u3042\U0001F600.txt"), QStringLiteral("Sub/c.txt"),
                                      ChineseDir + QLatin1Char('/') + ChineseFile}));
  EXPECT_EQ(back.GetName(5), TextToAnsi(ChineseDir + QLatin1Char('/') + ChineseFile));
  // No flag for the name in the system page; the entry at index 3 has the UTF-8 flag, which tells
  // readers how to take the bytes of its name.
  EXPECT_EQ(back.Files()[5].Header.Flags, 0);
  EXPECT_EQ(back.Files()[3].Header.Flags, ZipNames::FlagUtf8);
  EXPECT_EQ(back.Comment(), QByteArray("archive comment"));

  // unzip reads back what we packed.
  const TRun piped = RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("a.bin")});
  EXPECT_EQ(piped.exitCode, 0);
  // With -p unzip writes just the content. Its error output is merged in, so equality also means
  // that it had no complaint.
  EXPECT_EQ(piped.output, RandomBytes(70000, 3));

  // Headers as the format asks: version 20, deflate, both headers agree.
  const TLocalFile &entry = back.Files()[1];
  EXPECT_EQ(entry.Header.VersionNeeded, 20);
  EXPECT_EQ(entry.Header.CompressionMethod, 8);
  EXPECT_EQ(entry.Header.Crc32, Crc(QByteArray("bravo\n").repeated(1000)));
  EXPECT_EQ(back.CentralDirectory()[1].Header.CompressedSize, entry.Header.CompressedSize);
  // Four files at the top and one in each of two sub-folders. The folders themselves get no
  // entries, otherwise the count would be 8.
  EXPECT_EQ(back.EndOfCentralDir().TotalEntries, 6);
}

TEST(ZipWrite, EmptyFileDuplicatesAndList) {
  const QString src = qdtest::FreshDir(QStringLiteral("zip_small"));
  qdtest::WriteBytes(src + QStringLiteral("zero"), QByteArray());
  qdtest::WriteBytes(src + QStringLiteral("one"), "1");
  TZipFile zip;
  EXPECT_EQ(zip.FileList(QStringLiteral(",")), QString());
  EXPECT_TRUE(zip.AddFile(src + QStringLiteral("zero"), QStringLiteral("a")));
  // The stored name is "b/c": the leading separator goes, backslashes become slashes and doubled
  // ones become one, as the list below shows.
  EXPECT_TRUE(zip.AddFile(src + QStringLiteral("one"), QStringLiteral("\\b//c")));
  EXPECT_FALSE(zip.AddFile(src + QStringLiteral("one"), QStringLiteral("A")));  // same name but for case
  EXPECT_FALSE(zip.AddFile(src + QStringLiteral("missing"), QStringLiteral("m")));
  EXPECT_FALSE(zip.AddFile(src, QStringLiteral("folder")));
  // The names are compared after this tidying and without regard to case, so "B/C" meets the
  // existing "b/c". Here a refusal is the index -1, where AddFile answers false.
  EXPECT_EQ(zip.AddEntry(QStringLiteral("B/C")), -1);
  EXPECT_EQ(zip.FileList(QStringLiteral(",")), QStringLiteral("a,b/c"));
  const QString archive = src + QStringLiteral("small.zip");
  zip.SaveToFile(archive);
  TZipFile back;
  back.LoadFromFile(archive);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.GetUncompressed(0).isEmpty());
  EXPECT_EQ(back.GetUncompressed(1), QByteArray("1"));
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  // Leaves the stream positioned behind longer, older contents. The "1" expected at the very start
  // shows that ExtractToStream writes from the beginning and not from where the stream stood.
  stream.write("old contents that are longer");
  back.ExtractToStream(&stream, 1);
  EXPECT_EQ(stream.data().left(1), QByteArray("1"));
  EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}).exitCode, 0);
  try {
    // The archive has two entries, so 2 is the first index past the end; the negative side is
    // tried below.
    back.GetUncompressed(2);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Index out of range."));
  }
  EXPECT_THROW(back.SetUncompressed(-1, "x"), Exception);
}

TEST(ZipRead, NamesStoredEntriesAndTextFiles) {
  // The second name holds three backslashes in a row and a double slash; each run becomes one
  // slash.
  TLoaded zip(RawArchive({{"a\\b.txt", "stored bytes"}, {"x\\\\\\y//z", "2"}}));
  EXPECT_EQ(Names(zip), (QStringList{QStringLiteral("a/b.txt"), QStringLiteral("x/y/z")}));
  EXPECT_EQ(zip.GetUncompressed(0), QByteArray("stored bytes"));

  // A "\" that is the second byte of a double-byte character stays.
  const QByteArray gbk = TextToAnsi(QStringLiteral("\u4e57\\\u8868.txt"));  // U+4E57 is 81 5C in GBK
  // Checks the premise: the character must really end in the byte 5C in the system page. Were that
  // page not GBK, the test below would pass without testing anything.
  ASSERT_EQ(gbk.mid(0, 2), QByteArray("\x81\x5c"));
  TLoaded dbcs(RawArchive({{gbk, "x"}}));
  EXPECT_EQ(dbcs.GetNameText(0), QStringLiteral("\u4e57/\u8868.txt"));

  const QString dir = qdtest::FreshDir(QStringLiteral("zip_text"));
  qdtest::WriteBytes(dir + QStringLiteral("text.txt"), "just text, no archive");
  // A file that is no archive and a missing one both answer false without an exception. Loading a
  // missing file raises, as the last check shows.
  EXPECT_FALSE(IsZipFile(dir + QStringLiteral("text.txt")));
  EXPECT_FALSE(IsZipFile(dir + QStringLiteral("missing.zip")));
  TZipFile none;
  EXPECT_THROW(none.LoadFromFile(dir + QStringLiteral("missing.zip")), EFOpenError);
}

TEST(ZipRead, WithoutEndRecordTheLocalHeadersAreWalked) {
  TZipFile zip;
  zip.AddEntry(QStringLiteral("one.txt"));
  zip.SetUncompressed(0, QByteArray("first ").repeated(100));
  zip.AddEntry(QStringLiteral("two.txt"));
  zip.SetUncompressed(1, "second");
  const QByteArray whole = zip.SaveToBytes();
  // Read after SaveToBytes has laid out the archive. Everything before this offset is local
  // headers and data, so cutting here removes the directory and the end record together.
  const qint64 centralStart = zip.EndOfCentralDir().CentralDirOffset;

  TLoaded headersOnly(whole.left(centralStart));
  ASSERT_EQ(headersOnly.Count(), 2);
  EXPECT_EQ(headersOnly.GetUncompressed(1), QByteArray("second"));
  // A cut inside the second entry keeps the first.
  TLoaded cut(whole.left(centralStart - 3));
  ASSERT_EQ(cut.Count(), 1);
  EXPECT_EQ(cut.GetUncompressed(0), QByteArray("first ").repeated(100));
  // Garbage only: nothing.
  EXPECT_EQ(TLoaded(QByteArray("PK\x05\x05 nothing here")).Count(), 0);
}

TEST(ZipExtract, CrcMismatchNamesTheEntry) {
  QByteArray stored = RawArchive({{"stored.txt", "some stored bytes"}});
  // The local header takes 30 bytes and the name 10, so this is the fourth byte of the data, the
  // "e" of "some". The checksum in the headers stays that of the unchanged text.
  stored[30 + 10 + 3] = 'X';  // inside the data
  TLoaded zip(stored);
  try {
    zip.GetUncompressed(0);
    ADD_FAILURE() << "no error";
  } catch (const EZipFileCRCError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("CRC Error in \"stored.txt\"."));
    EXPECT_EQ(e.ClassName(), QStringLiteral("EZipFileCRCError"));
  }

  const QByteArray data = QByteArray("compressible text ").repeated(400);
  for (int offset : {0, 5, 20}) {
    QByteArray deflated = RawArchive({{"d.txt", data, 8}});
    // The exclusive or with a nonzero number is sure to change the byte. Whether the deflate data
    // then breaks off or gives wrong bytes, the caller sees the same EZipFileCRCError.
    deflated[30 + 5 + offset] = static_cast<char>(deflated[30 + 5 + offset] ^ 0x55);
    EXPECT_THROW(TLoaded(deflated).GetUncompressed(0), EZipFileCRCError) << offset;
  }
  const QString target = qdtest::FreshDir(QStringLiteral("zip_crc"));
  // Unpack turns the error of a single entry into the answer false, and the damaged entry leaves
  // no file behind, not even an empty one.
  EXPECT_FALSE(zip.Unpack(target));
  EXPECT_TRUE(Tree(target).isEmpty());
}

TEST(ZipExtract, MethodsAndFlagsOutsideStoredAndDeflateRaise) {
  // The archive loads and its entry counts; only asking for the content raises. One entry with an
  // unknown method thus does not make the others unreadable.
  TLoaded bzip(RawArchive({{"b.bz2", "BZh9", 12}}));
  try {
    bzip.GetUncompressed(0);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("The compression method 12 of \"b.bz2\" is not supported."));
  }
  // Bit 0 of the flags marks an encrypted entry. The message names the encryption, so the flag is
  // looked at before the bytes are taken for deflate data.
  TLoaded encrypted(RawArchive({{"secret.txt", "xxxxxxxxxxxxxxxx", 8, 1}}));
  try {
    encrypted.GetUncompressed(0);
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("The entry \"secret.txt\" is encrypted, which is not supported."));
  }
}

TEST(ZipUnpack, HostileNamesAndLinksWriteNothingOutside) {
  const QString base = qdtest::FreshDir(QStringLiteral("zip_hostile"));
  const QString target = base + QStringLiteral("target/");
  const QString outside = base + QStringLiteral("outside/");
  QDir().mkpath(target);
  QDir().mkpath(outside);
  qdtest::WriteBytes(outside + QStringLiteral("victim.txt"), "original");
  // The links lie in the target before unpacking: one leads to the outside folder, the other
  // straight to the victim file. A check of entry names alone would not notice either.
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(target + QStringLiteral("link")).constData()),
      0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("victim.txt")).constData(),
                      QFile::encodeName(target + QStringLiteral("file.txt")).constData()),
            0);

  // These names climb with "..", start at the root or a drive, hide a zero byte or pass through a
  // link. The later ones are harmless and must still arrive, so that refusing everything would
  // fail the test too.
  const std::vector<TRawEntry> entries = {
      {"../outside/victim.txt", "pwned"},
      {"../../escaped.txt", "pwned"},
      {"sub/../../outside/victim.txt", "pwned"},
      {"..\\outside\\victim.txt", "pwned"},
      {"/tmp/absolute.txt", "pwned"},
      {"\\rooted.txt", "pwned"},
      {"c:/drive.txt", "pwned"},
      {QByteArray("nul\0/../../x.txt", 16), "pwned"},
      {"link/through-link.txt", "pwned"},
      {"link/", ""},
      {"file.txt", "pwned"},
      {"good/inside.txt", "fine"},
      {"./dot/./kept.txt", "kept"},
      {"good/link-entry", "/etc/passwd", 0, 0, -1, -1, 0120777u << 16},  // a symbolic link by its mode
  };
  TLoaded zip(RawArchive(entries));
  // All entries are listed, including the hostile names; they are turned away when unpacking, not
  // when reading.
  ASSERT_EQ(zip.Count(), static_cast<int>(entries.size()));
  EXPECT_FALSE(zip.Unpack(target));

  EXPECT_EQ(qdtest::ReadBytes(outside + QStringLiteral("victim.txt")), QByteArray("original"));
  EXPECT_EQ(Tree(outside), QStringList{QStringLiteral("victim.txt")});
  // Compares the whole base folder, so a file written beside the target would show. Tree does not
  // enter "target/link", which is why the victim is checked on its own above.
  EXPECT_EQ(Tree(base), (QStringList{QStringLiteral("outside/"), QStringLiteral("outside/victim.txt"),
                                     QStringLiteral("target/"), QStringLiteral("target/dot/"),
                                     QStringLiteral("target/dot/kept.txt"), QStringLiteral("target/file.txt"),
                                     QStringLiteral("target/good/"), QStringLiteral("target/good/inside.txt"),
                                     QStringLiteral("target/good/link-entry"), QStringLiteral("target/link")}));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/absolute.txt")));
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("good/inside.txt")), QByteArray("fine"));
  // No link is ever made: a link entry is a plain file holding its text.
  EXPECT_FALSE(QFileInfo(target + QStringLiteral("good/link-entry")).isSymLink());
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("good/link-entry")), QByteArray("/etc/passwd"));
}

TEST(ZipUnpack, ForgedSizesAreRefused) {
  const QByteArray data = QByteArray("payload ").repeated(64);
  // A compressed size past the end of the archive: the entry is not read.
  TLoaded pastEnd(RawArchive({{"ok.txt", "ok"}, {"big.txt", data, 8, 0, 0x7FFFFFF0}}));
  EXPECT_EQ(Names(pastEnd), QStringList{QStringLiteral("ok.txt")});

  // An uncompressed size far beyond the data: no huge buffer, a failed check.
  TLoaded bomb(RawArchive({{"bomb.txt", data, 8, 0, -1, 0x3FFFFFF0}, {"fine.txt", "fine"}}));
  // Unlike a compressed size past the end, a false uncompressed size does not keep an entry out of
  // the list; it is noticed when the content is asked for.
  ASSERT_EQ(bomb.Count(), 2);
  EXPECT_THROW(bomb.GetUncompressed(0), EZipFileCRCError);
  // This size lies above the signed 32-bit range. Any Exception is accepted here, as such a size
  // may be refused before there is content to check.
  TLoaded huge(RawArchive({{"huge.txt", data, 8, 0, -1, 0xFFFFFFF0}}));
  EXPECT_THROW(huge.GetUncompressed(0), Exception);
  // A size smaller than the data: cut short, refused.
  TLoaded small(RawArchive({{"small.txt", data, 8, 0, -1, 10}}));
  EXPECT_THROW(small.GetUncompressed(0), EZipFileCRCError);

  const QString target = qdtest::FreshDir(QStringLiteral("zip_forged"));
  EXPECT_FALSE(bomb.Unpack(target));
  // The entry after the refused one is still extracted, and nothing of bomb.txt is left.
  EXPECT_EQ(Tree(target), QStringList{QStringLiteral("fine.txt")});
}

TEST(ZipUnpack, DirectoryEntriesSharingOneDataAreNotCopiedAgain) {
  // One stored entry of 1 MiB, and a directory of 50 entries that all point
  // at it: reading them would hold 50 copies of the data (a few thousand
  // such entries exhaust the memory).
  const QByteArray archive = RawArchive({{"shared.bin", QByteArray(1 << 20, 'x')}});
  const qint64 end = archive.size() - 22;
  // What remains without the end record of 22 bytes and the local entry of 30, the 10-byte name
  // and the data is the directory: a single entry of 46 + 10 = 56 bytes.
  const qint64 centralSize = archive.size() - 22 - (30 + 10 + (1 << 20));
  const QByteArray entry = archive.mid(end - centralSize, centralSize);
  QByteArray forged = archive.left(end - centralSize);
  const int copies = 50;
  for (int i = 0; i < copies; ++i) {
    forged += entry;
  }
  QByteArray record = archive.mid(end);
  // Both counts are raised to 50, as a reader may compare them with each other or with the number
  // of entries it finds.
  for (int at : {8, 10}) {  // the entry counts
    record[at] = static_cast<char>(copies);
    record[at + 1] = 0;
  }
  // 50 entries of 56 bytes make 2800, written low byte first at position 12. The directory's
  // offset behind it stays right, since the directory still starts in the same place.
  const quint32 size = static_cast<quint32>(centralSize * copies);
  for (int k = 0; k < 4; ++k) {
    record[12 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  }
  TLoaded zip(forged + record);
  // Further directory entries pointing at a local header already read are dropped, so the megabyte
  // is held once.
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.GetUncompressed(0), QByteArray(1 << 20, 'x'));
}

TEST(ZipUnpack, MaskExistingFoldersAndReplacedFiles) {
  TLoaded zip(RawArchive({{"README", "no dot"}, {"SUB/a.txt", "new a"}, {"b.js", "b"}, {"dir/", ""}}));
  const QString target = qdtest::FreshDir(QStringLiteral("zip_mask"));
  // Already there in another letter case than the entry "SUB/a.txt". Unpack must find this file
  // and replace its content, keeping the names on disk, instead of making a second folder beside
  // it.
  qdtest::WriteBytes(target + QStringLiteral("sub/A.TXT"), "old a");
  EXPECT_TRUE(zip.Unpack(target));  // "*.*" is every entry
  EXPECT_EQ(Tree(target), (QStringList{QStringLiteral("README"), QStringLiteral("b.js"), QStringLiteral("dir/"),
                                       QStringLiteral("sub/"), QStringLiteral("sub/A.TXT")}));
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("sub/A.TXT")), QByteArray("new a"));

  const QString some = qdtest::FreshDir(QStringLiteral("zip_mask_js"));
  // The mask ignores letter case. Entries it leaves out do not count as failures, so the answer is
  // true, and the empty "dir/" is not made either.
  EXPECT_TRUE(zip.Unpack(some, QStringLiteral("*.JS")));
  EXPECT_EQ(Tree(some), QStringList{QStringLiteral("b.js")});
}

TEST(ZipWrite, AddDirSkipsLinksAndFilters) {
  const QString base = qdtest::FreshDir(QStringLiteral("zip_adddir"));
  const QString dir = base + QStringLiteral("ext/");
  qdtest::WriteBytes(dir + QStringLiteral("z.js"), "z");
  qdtest::WriteBytes(dir + QStringLiteral("m.txt"), "m");
  qdtest::WriteBytes(dir + QStringLiteral("A.js"), "a");
  qdtest::WriteBytes(dir + QStringLiteral("lib/x.js"), "x");
  qdtest::WriteBytes(base + QStringLiteral("secret/key.js"), "secret");
  // Points from the folder to its own parent, so a walk that followed links would come back to it
  // again and again. The two links below lead to a folder and a file outside.
  ASSERT_EQ(::symlink("..", QFile::encodeName(dir + QStringLiteral("loop")).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(base + QStringLiteral("secret")).constData(),
                      QFile::encodeName(dir + QStringLiteral("outside")).constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(base + QStringLiteral("secret/key.js")).constData(),
                      QFile::encodeName(dir + QStringLiteral("key.js")).constData()),
            0);

  TZipFile all;
  EXPECT_TRUE(all.AddDir(dir));
  EXPECT_EQ(Names(all), (QStringList{QStringLiteral("A.js"), QStringLiteral("m.txt"), QStringLiteral("z.js"),
                                     QStringLiteral("lib/x.js")}));

  TZipFile scripts;
  // Masks are separated by semicolons, and one that matches nothing does no harm. The last
  // argument is put in front of each name, tidied from "\pack" to "pack/".
  EXPECT_TRUE(scripts.AddDir(dir, QStringLiteral("*.js;*.none"), true, QStringLiteral("\\pack")));
  EXPECT_EQ(Names(scripts),
            (QStringList{QStringLiteral("pack/A.js"), QStringLiteral("pack/z.js"), QStringLiteral("pack/lib/x.js")}));
  TZipFile flat;
  // With false as the third argument sub-folders are left out, so lib/x.js is missing from the
  // result.
  EXPECT_TRUE(flat.AddDir(dir, QStringLiteral("*.js"), false));
  EXPECT_EQ(Names(flat), (QStringList{QStringLiteral("A.js"), QStringLiteral("z.js")}));
  EXPECT_FALSE(flat.AddDir(base + QStringLiteral("missing")));
}

TEST(ZipWrite, EntryCountIsLimited) {
  TZipFile zip;
  // The loop runs one past the limit on purpose. AddEntry takes the extra entry and returns its
  // index as usual; the limit applies when saving.
  for (int i = 0; i <= TZipFile::MaxEntries; ++i) {
    ASSERT_EQ(zip.AddEntry(QString::number(i)), i);
  }
  const QString path = qdtest::FreshDir(QStringLiteral("zip_limit")) + QStringLiteral("many.zip");
  EXPECT_THROW(zip.SaveToFile(path), Exception);
  // The exception must come before the file is made, so no empty or partial archive is left under
  // the wanted name.
  EXPECT_FALSE(QFileInfo::exists(path));
}

// A tampered or cut package must never install half and report success: the
// reading stops at the damage, Unpack extracts what was read, answers false
// and logs why.
TEST(ZipUnpack, DamageStopsTheReadingAndIsReported) {
  const std::vector<TRawEntry> entries = {
      {"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}, {"d.txt", "fourth"}};
  const QByteArray sound = RawArchive(entries);
  // Behind the data come four directory entries of 46 bytes plus a 5-letter name, 204 in all, and
  // the end record of 22. The directory thus starts 226 bytes before the end.
  const qint64 centralStart = sound.size() - 22 - 4 * (46 + 5);
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    int Kept;
  };
  QByteArray badSignature = sound;
  // Two entries of 51 bytes lie before this one, so byte 102 of the directory is the first of the
  // third signature. The reading stops there and keeps two entries.
  badSignature[centralStart + 2 * (46 + 5)] = 'X';  // the third directory entry
  QByteArray badOffset = sound;
  // Byte 42 of a directory entry is the lowest of the local header's offset. The second header
  // lies at 30 + 5 + 5 = 40; the change makes it 127, where no header starts.
  badOffset[centralStart + 46 + 5 + 42] = static_cast<char>(0x7F);  // the second entry's local header
  // A cut in the directory loses the end record, so the local headers are walked and all four
  // entries are found, yet damage is still reported. The last cut leaves the first 40 bytes whole
  // and ends three bytes into "second".
  const TCase cases[] = {
      {"a directory entry damaged", badSignature, 2},
      {"a local header offset damaged", badOffset, 1},
      {"cut inside the directory", sound.left(centralStart + 46 + 5 + 10), 4},
      {"cut inside the data", sound.left(30 + 5 + 5 + 30 + 5 + 3), 1},
  };
  TLoaded whole(sound);
  EXPECT_TRUE(whole.Damage().isEmpty());
  EXPECT_TRUE(whole.Unpack(qdtest::FreshDir(QStringLiteral("zip_sound"))));
  const QString log = qdtest::ProgramDir() + QStringLiteral("logs/error.log");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Removed for each case, so the message found below was written by this Unpack and not by the
    // one before.
    QFile::remove(log);
    TLoaded zip(c.Bytes);
    EXPECT_EQ(zip.Count(), c.Kept);
    EXPECT_FALSE(zip.Damage().isEmpty());
    const QString target = qdtest::FreshDir(QStringLiteral("zip_damaged"));
    EXPECT_FALSE(zip.Unpack(target));
    // The entries have no folders in their names, so the number of paths equals the number of
    // files written.
    EXPECT_EQ(Tree(target).size(), c.Kept);
    const QByteArray logged = QFileInfo::exists(log) ? qdtest::ReadBytes(log) : QByteArray();
    EXPECT_TRUE(logged.contains(zip.Damage().toUtf8())) << logged.constData();
  }
}

// An entry that cannot be held in memory (here: an address-space limit in a
// child process) is a failed entry, never an error that escapes Unpack.
TEST(ZipUnpack, AnAllocationFailureIsAFailedEntry) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QUENDA_ASAN) || defined(QUENDA_TSAN)
  GTEST_SKIP() << "sanitizers reserve the address space themselves";
#else
  // 256 MiB of zeros as raw deflate, built from independent 1 MiB blocks.
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const QByteArray zeros(1 << 20, '\0');
  QByteArray block(1 << 16, '\0');
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
  s.avail_in = static_cast<uInt>(zeros.size());
  s.next_out = reinterpret_cast<Bytef *>(block.data());
  s.avail_out = static_cast<uInt>(block.size());
  // A full flush ends on a byte boundary and forgets what came before. That makes the compressed
  // block independent, so the same bytes can be repeated and each copy gives another 1 MiB of
  // zeros.
  ASSERT_EQ(deflate(&s, Z_FULL_FLUSH), Z_OK);
  block.resize(static_cast<qsizetype>(block.size() - s.avail_out));
  deflateEnd(&s);
  // None of the repeated blocks is marked as the last one, so an empty final block of two bytes
  // ends the stream.
  const QByteArray data = block.repeated(256) + QByteArray("\x03\x00", 2);
  uLong crc = crc32(0, nullptr, 0);
  for (int i = 0; i < 256; ++i) {
    // The checksum is carried on over the same 1 MiB 256 times, which gives that of the full
    // content without ever holding 256 MiB.
    crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), static_cast<uInt>(zeros.size()));
  }
  const QByteArray archive =
      RawArchive({{"small.txt", "small"},
                  {"big.bin", QByteArray(), 8, 0, -1, qint64(256) << 20, 0, data, static_cast<quint32>(crc)}});
  {
    // Shows that the archive itself has no fault, so the failure in the child can only come from
    // the limit. The object is gone again before the fork.
    TLoaded loaded(archive);  // sound: without a limit it would extract
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_TRUE(loaded.Damage().isEmpty());
  }
  const QString target = qdtest::FreshDir(QStringLiteral("zip_nomemory"));
  const int result = [&] {
    // The limit holds for a whole process and would hamper the tests that follow, so only the
    // child gets it.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // What the archive object needs, and a quarter of the entry at most.
      TLoaded loaded(archive);
      rlimit limit{};
      ::getrlimit(RLIMIT_AS, &limit);
      QFile status(QStringLiteral("/proc/self/statm"));
      status.open(QIODevice::ReadOnly);
      // The first number in statm is the size of the address space in pages.
      const qint64 pages = status.readAll().split(' ').value(0).toLongLong();
      // 64 MiB on top of what is in use now: enough for small.txt and the work around it, but far
      // from the 256 MiB of big.bin.
      limit.rlim_cur = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (qint64(64) << 20));
      ::setrlimit(RLIMIT_AS, &limit);
      // Must return false instead of raising. The child then leaves through _exit, which skips the
      // exit handlers and the test code it shares with its parent.
      const bool all = loaded.Unpack(target);
      ::_exit(loaded.Count() == 2 && !all ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which cannot be mistaken for either of its own exit
    // codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }();
  EXPECT_EQ(result, 0);
  // Written by the child but read here by the parent: the entry that fits was extracted although
  // its neighbour failed.
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("small.txt")), QByteArray("small"));
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("big.bin")));
#endif
}
