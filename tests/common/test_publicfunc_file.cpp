// File functions: the log writer and its rotation, charset file reads and
// writes, gzip files, sorted listings, file times, cache expiry, file-name
// cleaning, first-byte kinds, picker hooks and processes without a shell.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <future>

#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uZipFile.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"

namespace {

QString U(const char *utf8) {
  return QString::fromUtf8(utf8);
}
QByteArray Hex(const char *hex) {
  return QByteArray::fromHex(hex);
}

void Symlink(const QString &target, const QString &link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

void SetModified(const QString &path, qint64 unixSeconds) {
  struct utimbuf times;
  times.actime = static_cast<time_t>(unixSeconds);
  times.modtime = static_cast<time_t>(unixSeconds);
  ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

const QRegularExpression &LogLine() {
  static const QRegularExpression line(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\](.*)$"));
  return line;
}

}  // namespace

// --- Log ---------------------------------------------------------------------

TEST(PublicFuncFile, WriteLogMakesFoldersAndAppendsUtf8Lines) {
  WriteLog(U("boot"), U("data/initlog"));
  WriteLog(U("第二行 😀"), U("data/initlog"));
  const QByteArray bytes = qdtest::ReadBytes(ProgramFolder() + U("logs/data/initlog.log"));
  ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  const QStringList lines = QString::fromUtf8(bytes).split(U("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[2].isEmpty());
  const auto first = LogLine().match(lines[0]);
  ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
  EXPECT_EQ(first.captured(1), U("boot"));
  EXPECT_EQ(LogLine().match(lines[1]).captured(1), U("第二行 😀"));
}

TEST(PublicFuncFile, WriteLogRotatesOnlyAboveTenMebibytes) {
  const QString log = ProgramFolder() + U("logs/rotate.log");
  const QString first = ProgramFolder() + U("data/log_rotate_1.log");
  qdtest::WriteBytes(log, QByteArray(MaxLogSize, 'x'));
  WriteLog(U("stays"), U("rotate"));
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_GT(QFileInfo(log).size(), MaxLogSize);

  qdtest::WriteBytes(log, QByteArray(MaxLogSize + 1, 'x'));
  WriteLog(U("fresh"), U("rotate"));
  EXPECT_EQ(QFileInfo(first).size(), MaxLogSize + 1);
  EXPECT_TRUE(LogLine().match(QString::fromUtf8(qdtest::ReadBytes(log)).trimmed()).hasMatch());

  qdtest::WriteBytes(log, QByteArray(MaxLogSize + 1, 'y'));
  WriteLog(U("again"), U("rotate"));
  EXPECT_EQ(qdtest::ReadBytes(ProgramFolder() + U("data/log_rotate_2.log")).left(1), QByteArray("y"));
}

TEST(PublicFuncFile, WriteLogKeepsAtMostTheCapOfRotatedLogs) {
  const QString data = ProgramFolder() + U("data/");
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (int n = 1; n <= MaxRotatedLogs; ++n) {
    const QString name = data + U("log_capped_%1.log").arg(n);
    qdtest::WriteBytes(name, QByteArray::number(n));
    SetModified(name, now - 1000 + (n == 4 ? -5000 : n));  // number 4 is the oldest
  }
  qdtest::WriteBytes(ProgramFolder() + U("logs/capped.log"), QByteArray(MaxLogSize + 1, 'z'));
  WriteLog(U("line"), U("capped"));
  EXPECT_EQ(QFileInfo(data + U("log_capped_4.log")).size(), MaxLogSize + 1);
  EXPECT_FALSE(QFileInfo::exists(data + U("log_capped_%1.log").arg(MaxRotatedLogs + 1)));
  EXPECT_EQ(qdtest::ReadBytes(data + U("log_capped_5.log")), QByteArray("5"));
}

TEST(PublicFuncFile, WriteLogNeverRaisesAndStaysInTheLogsFolder) {
  qdtest::WriteBytes(ProgramFolder() + U("logs/blocked"), "a file, not a folder");
  EXPECT_NO_THROW(WriteLog(U("lost"), U("blocked/inner")));
  EXPECT_NO_THROW(WriteLog(U("lost"), U("bad|name")));
  EXPECT_NO_THROW(WriteLog(U("lost"), U("../escaped")));
  EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + U("escaped.log")));
}

TEST(PublicFuncFile, WriteLogLinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 6;
  constexpr int kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteLog(U("thread %1 line %2 ").arg(t).arg(i) + QString(40, QChar(0x4E2D)), U("threads"));
      }
    });
  }
  for (std::thread &thread : threads) {
    thread.join();
  }
  const QStringList lines = QString::fromUtf8(qdtest::ReadBytes(ProgramFolder() + U("logs/threads.log")))
                                .split(U("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kThreads * kLines);
  for (const QString &line : lines) {
    ASSERT_TRUE(LogLine().match(line).hasMatch()) << line.toStdString();
    ASSERT_TRUE(line.endsWith(QString(40, QChar(0x4E2D))));
  }
}

TEST(PublicFuncFile, PublicLockIsReentrant) {
  EnterPublicLock();
  EnterPublicLock();
  WriteLog(U("inside the lock"), U("lock"));
  LeavePublicLock();
  LeavePublicLock();
  EXPECT_TRUE(QFileInfo::exists(ProgramFolder() + U("logs/lock.log")));
}

TEST(PublicFuncFile, PublicLockDropsALeaveWithoutAnEnter) {
  LeavePublicLock();  // nothing held here
  std::atomic<bool> entered{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    EnterPublicLock();
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    released = true;
    LeavePublicLock();
  });
  while (!entered) {
    std::this_thread::yield();
  }
  LeavePublicLock();  // not this thread's hold: the holder keeps the lock
  EnterPublicLock();
  const bool waitedForTheHolder = released;
  LeavePublicLock();
  holder.join();
  EXPECT_TRUE(waitedForTheHolder);
}

// --- Paths -----------------------------------------------------------------------

TEST(PublicFuncFile, ExpandAppPathRefusesWindowsOnlyForms) {
  EXPECT_EQ(ExpandAppPath(U("data\\a.txt")), ProgramFolder() + U("data/a.txt"));
  EXPECT_EQ(ExpandAppPath(U(" /tmp/x ")), U("/tmp/x"));
  for (const char *bad : {"c:\\x.txt", "\\\\host\\share\\x", "http://x/y", "a|b", "a?b", "a*b", "a<b>"}) {
    EXPECT_TRUE(ExpandAppPath(U(bad)).isEmpty()) << bad;
  }
  EXPECT_TRUE(IsAbsolutePath(U("/x")));
  EXPECT_TRUE(IsAbsolutePath(U("\\x")));
  EXPECT_FALSE(IsAbsolutePath(U("x/y")));
  EXPECT_FALSE(IsAbsolutePath(U("c:\\x")));
}

TEST(PublicFuncFile, EnsureDirectoryUsesAnExistingFolderOfAnotherCase) {
  const QString dir = qdtest::FreshDir(U("ensure"));
  EnsureDirectory(dir + U("One/Two/file.txt"), true);
  EXPECT_TRUE(QFileInfo(dir + U("One/Two")).isDir());
  EXPECT_FALSE(QFileInfo::exists(dir + U("One/Two/file.txt")));
  EnsureDirectory(dir + U("one\\two\\three"), false);
  EXPECT_TRUE(QFileInfo(dir + U("One/Two/three")).isDir());
  EXPECT_FALSE(QFileInfo::exists(dir + U("one")));
}

// --- Reading and writing -----------------------------------------------------------

TEST(PublicFuncFile, SavefileByteLayouts) {
  struct Row {
    int charset;
    const char *body;
    QByteArray bytes;
  };
  const Row rows[] = {
      {CHARSET_ANSI, "abc", Hex("6162630d0a")},
      {CHARSET_UTF8, "abc", Hex("efbbbf616263")},
      {CHARSET_UNICODE, "ab", Hex("fffe610062000d000a00")},
      {CHARSET_ANSI, "", QByteArray()},
      {CHARSET_UTF8, "", Hex("efbbbf")},
      {CHARSET_UNICODE, "", Hex("fffe")},
      {CHARSET_ANSI, "中", Hex("d6d00d0a")},
      {CHARSET_ANSI, "한", Hex("3f0d0a")},                 // outside the code page
      {CHARSET_UTF8, "한😀", Hex("efbbbfed959cf09f9880")},  // UTF-8 written directly
      {7, "a", Hex("efbbbf61")},
  };
  const QString file = qdtest::FreshDir(U("save")) + U("layout.txt");
  for (const Row &r : rows) {
    EXPECT_TRUE(savefile(file, U(r.body), false, r.charset));
    EXPECT_EQ(qdtest::ReadBytes(file), r.bytes) << r.charset << " " << r.body;
  }
}

TEST(PublicFuncFile, SavefileAppendsWithoutMarks) {
  const QString file = qdtest::FreshDir(U("append")) + U("sub/append.txt");
  EXPECT_TRUE(savefile(file, U("a"), true, CHARSET_UNICODE));
  EXPECT_TRUE(savefile(file, U("中"), true, CHARSET_UNICODE));
  EXPECT_EQ(qdtest::ReadBytes(file), Hex("61002d4e"));
  EXPECT_TRUE(savefile(file, U("中"), true, CHARSET_ANSI));
  EXPECT_TRUE(savefile(file, U("中"), true, CHARSET_UTF8));
  EXPECT_EQ(qdtest::ReadBytes(file), Hex("61002d4ed6d0e4b8ad"));
}

TEST(PublicFuncFile, SavefileRaisesOnRefusedOrUnwritablePaths) {
  EXPECT_THROW(savefile(U("http://x/y.txt"), U("a")), EFCreateError);
  const QString dir = qdtest::FreshDir(U("save-fail"));
  qdtest::WriteBytes(dir + U("plain"), "x");
  try {
    savefile(dir + U("plain/inner.txt"), U("a"));
    FAIL() << "no exception";
  } catch (const EFCreateError &e) {
    EXPECT_TRUE(e.Message().startsWith(U("Cannot create file \""))) << e.what();
    EXPECT_EQ(e.ClassName(), U("EFCreateError"));
  }
  // The lock was left: another thread can write.
  std::thread other([&] { EXPECT_TRUE(savefile(dir + U("other.txt"), U("b"))); });
  other.join();
}

// Every whole-file writer of the foundation under a full disk: a file-size
// limit of 4 KiB in a child process (writes past it fail with EFBIG, as they
// fail with ENOSPC), over a file whose old content must survive. Bodies are
// around 9,000 bytes: more than the limit, less than a write buffer.
TEST(PublicFuncFile, WritersUnderAFullDiskKeepTheOldFile) {
  QByteArray noise(9000, Qt::Uninitialized);  // gzip cannot shrink it under the limit
  QRandomGenerator random(11);
  for (char &c : noise) {
    c = static_cast<char>(random.bounded(256));
  }
  const QString text = QString(9000, QLatin1Char('t'));
  struct TCase {
    const char *Name;
    std::function<bool(const QString &file)> Write;  // false or a raise: the failure was reported
  };
  const TCase cases[] = {
      {"savefile UTF-8", [&](const QString &f) { return savefile(f, text, false, CHARSET_UTF8); }},
      {"savefile ANSI", [&](const QString &f) { return savefile(f, text, false, CHARSET_ANSI); }},
      {"savefile UTF-16", [&](const QString &f) { return savefile(f, text, false, CHARSET_UNICODE); }},
      {"savefile appending", [&](const QString &f) { return savefile(f, text, true, CHARSET_UTF8); }},
      {"gzsavefile", [&](const QString &f) { return gzsavefile(f, noise); }},
      {"base64decodeToFile", [&](const QString &f) { return base64decodeToFile(base64encode(noise), f); }},
      {"base64decodefile",
       [&](const QString &f) {
         return base64decodefile(f, QString::fromLatin1(Base64EncodeRfc(noise))) == noise.size();
       }},
      {"zip SaveToFile",
       [&](const QString &f) {
         TZipFile zip;
         zip.SetUncompressed(zip.AddEntry(U("noise.bin")), noise);
         zip.SaveToFile(f);
         return true;
       }},
      {"zip Unpack over the file",
       [&](const QString &f) {
         TZipFile zip;
         zip.SetUncompressed(zip.AddEntry(QFileInfo(f).fileName()), noise);
         return zip.Unpack(QFileInfo(f).absolutePath());
       }},
  };
  const QString dir = qdtest::FreshDir(U("writers-full"));
  const QByteArray good("the good old content\r\n");
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir + U("target.dat");
    qdtest::WriteBytes(file, good);
    const int result = qdtest::RunWithFileSizeLimit(4096, [&] {
      try {
        return c.Write(file) ? 0 : 1;
      } catch (const Exception &) {
        return 1;
      }
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qdtest::ReadBytes(file), good);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{U("target.dat")});
  }
}

// A FIFO in the place of a file: a save never waits for a reader, and never
// while holding the public lock, so the log lines of other threads go on.
TEST(PublicFuncFile, SavefileToAFifoNeverBlocksTheLog) {
  const QString dir = qdtest::FreshDir(U("save-fifo"));
  EXPECT_FALSE(qdtest::ReturnsWithoutAReader(dir + U("lonely.fifo"), [&] {
    try {
      return savefile(dir + U("lonely.fifo"), U("x"));
    } catch (const EFileStreamError &) {
      return false;
    }
  }));

  // A reader that takes nothing yet: the save waits on the full pipe, and a
  // log line from another thread still gets through.
  const QString slow = dir + U("slow.fifo");
  const QString big(100000, QLatin1Char('s'));
  qdtest::TShortReadingFifo reader(slow, 1 << 20, true);
  auto pending = std::async(std::launch::async, [&] { return savefile(slow, big, false, CHARSET_ANSI); });
  auto log = std::async(std::launch::async, [] { WriteLog(U("while a FIFO is written"), U("fifo")); });
  const bool logged = log.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  reader.Release();
  log.wait();
  EXPECT_TRUE(logged) << "the log waited for the FIFO's reader";
  EXPECT_TRUE(pending.get());
  EXPECT_EQ(reader.Finish(), big.size() + 2);
}

TEST(PublicFuncFile, WholeFileReadsAreBounded) {
  const QString dir = qdtest::FreshDir(U("read-bounded"));
  // A sparse file past the bound: refused at once, nothing read.
  const QString huge = dir + U("huge.txt");
  qdtest::WriteBytes(huge, "x");
  ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), Limits::MaxFileRead + 1), 0);
  for (int charset : {CHARSET_UTF8, CHARSET_ANSI, CHARSET_UNICODE, CHARSET_DETECT}) {
    EXPECT_THROW(readfile(huge, charset), EReadError) << charset;
  }
  EXPECT_TRUE(gzreadfile(huge).isEmpty());
  TZipFile zip;
  EXPECT_THROW(zip.LoadFromFile(huge), EFOpenError);
  // A gzip bomb: many members of compressed zeros past the inflate bound.
  const QByteArray member = gzencode(QByteArray(1 << 20, '\0'));
  qdtest::WriteBytes(dir + U("bomb.gz"), member.repeated(Limits::MaxInflated / (1 << 20) + 1));
  EXPECT_TRUE(gzreadfile(dir + U("bomb.gz")).isEmpty());
}

TEST(PublicFuncFile, SavefileFindsAnExistingFolderIgnoringCase) {
  EXPECT_TRUE(savefile(U("DATA\\CaseTest.txt"), U("x")));
  EXPECT_TRUE(QFileInfo::exists(ProgramFolder() + U("data/CaseTest.txt")));
  EXPECT_FALSE(QFileInfo::exists(ProgramFolder() + U("DATA")));
  EXPECT_EQ(readfile(U("data/casetest.TXT"), CHARSET_ANSI), U("x\r\n"));
}

TEST(PublicFuncFile, ReadfileWithACharset) {
  const QString dir = qdtest::FreshDir(U("read"));
  struct Row {
    QByteArray bytes;
    int charset;
    const char *text;
  };
  const Row rows[] = {
      {Hex("efbbbfe4b8ad"), CHARSET_UTF8, "中"},
      {Hex("e4b8ad"), CHARSET_UTF8, "中"},
      {Hex("d6d0cec4"), CHARSET_ANSI, "中文"},
      {Hex("fffe2d4e"), CHARSET_UNICODE, "中"},
      {Hex("2d4e"), CHARSET_UNICODE, "中"},
      // On a simplified-Chinese system the mark decides.
      {Hex("efbbbfe4b8ad"), CHARSET_ANSI, "中"},
      {Hex("fffe2d4e"), CHARSET_UTF8, "中"},
      {Hex("feff4e2d"), CHARSET_ANSI, "中"},
      {QByteArray("a\r\nb"), CHARSET_ANSI, "a\r\nb"},
      {QByteArray(), CHARSET_UTF8, ""},
  };
  int n = 0;
  for (const Row &r : rows) {
    const QString file = dir + U("f%1.txt").arg(n++);
    qdtest::WriteBytes(file, r.bytes);
    EXPECT_EQ(readfile(file, r.charset), U(r.text)) << r.bytes.toHex().constData();
  }
  EXPECT_EQ(readfile(dir + U("missing.txt"), CHARSET_UTF8), QString());
  EXPECT_EQ(readfile(U("c:\\missing.txt"), CHARSET_ANSI), QString());
  EXPECT_EQ(readfile(dir, CHARSET_UTF8), QString());
}

TEST(PublicFuncFile, ReadfileDetectsWithoutLosingCharacters) {
  const QString dir = qdtest::FreshDir(U("detect"));
  // Hangul and emoji are outside the ANSI page: a trip through it would lose them.
  const QString text = U("한국어 텍스트 😀 中文\nline two\n");
  struct Row {
    QByteArray bytes;
    QString expected;
  };
  QByteArray utf16le("\xFF\xFE");
  QByteArray utf16be("\xFE\xFF");
  const QString crlf = QString(text).replace(U("\n"), U("\r\n"));
  for (QChar c : crlf) {
    utf16le += char(c.unicode() & 0xFF);
    utf16le += char(c.unicode() >> 8);
    utf16be += char(c.unicode() >> 8);
    utf16be += char(c.unicode() & 0xFF);
  }
  const Row rows[] = {
      {QByteArray("\xEF\xBB\xBF") + crlf.toUtf8(), text},
      {utf16le, text},
      {utf16be, text},
      {Hex("d6d0cec40d0a"), U("中文\n")},
      {QByteArray("before", 6) + QByteArray(1, '\0') + QByteArray("after"), U("before")},
      {QByteArray("ab"), U("ab")},
      {QByteArray(), QString()},
  };
  int n = 0;
  for (const Row &r : rows) {
    const QString file = dir + U("d%1.txt").arg(n++);
    qdtest::WriteBytes(file, r.bytes);
    EXPECT_EQ(readfile(file), r.expected) << r.bytes.left(16).toHex().constData();
  }
  EXPECT_THROW(readfile(dir + U("missing.txt")), EFOpenError);
  EXPECT_THROW(readfile(U("a|b.txt")), EFOpenError);
  EXPECT_THROW(readfile(dir), EFOpenError);
}

TEST(PublicFuncFile, ReadfileDetectsSharedSamples) {
  struct Row {
    const char *path;
    int codePage;
  };
  const Row rows[] = {
      {"charsets/uchardet/ko/utf-8.txt", CodePages::UTF8},
      {"charsets/uchardet/ja/utf-8.txt", CodePages::UTF8},
      {"charsets/uchardet/ko/utf-16.le", CodePages::UTF16LE},
  };
  for (const Row &r : rows) {
    const QString path = qdtest::SharedTestData(QLatin1String(r.path));
    QString expected = StreamToText(qdtest::ReadBytes(path), r.codePage);
    expected.replace(U("\r\n"), U("\n"));
    EXPECT_EQ(readfile(path), expected) << r.path;
  }
}

TEST(PublicFuncFile, StreamToText) {
  QByteArray bytes = Hex("efbbbfe4b8ad");
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  buffer.seek(3);
  EXPECT_EQ(StreamToText(&buffer, CodePages::GBK), U("中"));  // from position 0, the mark wins
  EXPECT_EQ(StreamToText(Hex("e4b8ad")), U("中"));
  EXPECT_EQ(StreamToText(Hex("d6d0")), U("中"));  // not UTF-8: the system page
  EXPECT_EQ(StreamToText(Hex("d6d0"), CodePages::GBK), U("中"));
  EXPECT_EQ(StreamToText(QByteArray()), QString());
}

TEST(PublicFuncFile, GzipFiles) {
  const QString dir = qdtest::FreshDir(U("gz"));
  const QByteArray body = QByteArray("gzip body ") + QByteArray(1000, 'z');
  EXPECT_TRUE(gzsavefile(dir + U("a.gz"), body));
  const QByteArray stored = qdtest::ReadBytes(dir + U("a.gz"));
  EXPECT_TRUE(stored.startsWith("\x1F\x8B"));
  EXPECT_LT(stored.size(), body.size());
  EXPECT_EQ(gzdecode(stored), body);
  EXPECT_EQ(gzreadfile(dir + U("a.gz")), body);
  qdtest::WriteBytes(dir + U("plain.txt"), "not gzip");
  EXPECT_EQ(gzreadfile(dir + U("plain.txt")), QByteArray("not gzip"));
  qdtest::WriteBytes(dir + U("cut.gz"), stored.left(stored.size() / 2));
  EXPECT_EQ(gzreadfile(dir + U("cut.gz")), stored.left(stored.size() / 2));
  EXPECT_TRUE(gzreadfile(dir + U("missing.gz")).isEmpty());
  EXPECT_FALSE(gzsavefile(U("a|b.gz"), body));
  EXPECT_TRUE(gzsavefile(dir + U("new/empty.gz"), QByteArray()));
  EXPECT_TRUE(gzreadfile(dir + U("new/empty.gz")).isEmpty());
}

// --- Folders ---------------------------------------------------------------------

TEST(PublicFuncFile, DeleteDirTreeNeverFollowsLinks) {
  const QString dir = qdtest::FreshDir(U("deltree"));
  QDir().mkpath(dir + U("outside"));
  qdtest::WriteBytes(dir + U("outside/keep.txt"), "keep");
  QDir().mkpath(dir + U("tree/sub"));
  qdtest::WriteBytes(dir + U("tree/sub/x.txt"), "x");
  Symlink(dir + U("outside"), dir + U("tree/sub/link"));
  EXPECT_TRUE(DeleteDirTree(dir + U("TREE")));  // found ignoring case
  EXPECT_FALSE(QFileInfo::exists(dir + U("tree")));
  EXPECT_EQ(qdtest::ReadBytes(dir + U("outside/keep.txt")), QByteArray("keep"));
  EXPECT_FALSE(DeleteDirTree(dir + U("tree")));
  EXPECT_FALSE(DeleteDirTree(U("c:\\windows")));
}

TEST(PublicFuncFile, GetfilesAndGetdirsAreSorted) {
  const QString dir = qdtest::FreshDir(U("listing"));
  for (const char *name : {"b.txt", "A.txt", "c.dat", "a2.txt"}) {
    qdtest::WriteBytes(dir + QLatin1String(name), "x");
  }
  QDir().mkpath(dir + U("Zeta"));
  QDir().mkpath(dir + U("alpha"));
  EXPECT_EQ(getfiles(dir), U("A.txt||a2.txt||b.txt||c.dat"));
  EXPECT_EQ(getfiles(dir, U("*.TXT")), U("A.txt||a2.txt||b.txt"));
  EXPECT_EQ(getfiles(dir.chopped(1), U("*.dat")), U("c.dat"));  // the folder without its "/"
  EXPECT_EQ(getfiles(dir + U("a")), U("A.txt||a2.txt"));        // no such folder: "a" + "*" is the mask
  EXPECT_EQ(getdirs(dir), U("alpha||Zeta"));
  EXPECT_EQ(getdirs(dir.chopped(8) + U("LISTING/")), U("alpha||Zeta"));  // the folder found ignoring case
  EXPECT_EQ(getfiles(dir + U("missing/")), QString());
  EXPECT_EQ(getfiles(dir + U("*.txt"), QString()), U("A.txt||a2.txt||b.txt"));
}

TEST(PublicFuncFile, GetfilesizeAndTimes) {
  const QString dir = qdtest::FreshDir(U("times"));
  qdtest::WriteBytes(dir + U("five.bin"), "12345");
  EXPECT_EQ(getfilesize(dir + U("five.bin")), 5);
  EXPECT_EQ(getfilesize(dir + U("FIVE.BIN")), 5);
  EXPECT_EQ(getfilesize(dir + U("missing.bin")), -1);
  EXPECT_EQ(getfilesize(U("a|b")), -1);

  const qint64 unix = 1386725400;  // 2013-12-11 01:30:00 UTC, 09:30:00 in Shanghai
  SetModified(dir + U("five.bin"), unix);
  EXPECT_EQ(getfiletime(dir + U("five.bin")), unix);
  EXPECT_EQ(getfiletime(dir + U("five.bin"), 1, 0), unix + 8 * 3600);
  EXPECT_EQ(getfiletime(dir + U("five.bin"), 1, 2), unix + 10 * 3600);
  EXPECT_EQ(getfiletime(dir + U("five.bin"), 2), unix);
  EXPECT_GT(getfiletime(dir + U("five.bin"), 0), 0);
  EXPECT_EQ(getfiletime(dir + U("five.bin"), 9), 0);
  EXPECT_EQ(getfiletime(dir + U("missing.bin")), 0);
  SetModified(dir, unix + 60);
  EXPECT_EQ(getdirtime(dir), unix + 60);
  EXPECT_EQ(getfiletime(dir), 0);
  EXPECT_EQ(getdirtime(dir + U("missing")), 0);
}

TEST(PublicFuncFile, FileTimesAcrossDaylightSavingAreTrueUnixTimes) {
  // Winter and summer files in a zone with daylight saving: the default
  // answer is the file's Unix time whichever half of the year it is now.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  ::tzset();
  const QString dir = qdtest::FreshDir(U("dsttimes"));
  const qint64 stamps[] = {1579089600, 1594814400};  // 2020-01-15 and 2020-07-15, 12:00 UTC
  for (const qint64 stamp : stamps) {
    const QString file = dir + QString::number(stamp);
    qdtest::WriteBytes(file, "x");
    SetModified(file, stamp);
    EXPECT_EQ(getfiletime(file), stamp);
    EXPECT_EQ(getfiletime(file, 1, 0), stamp - qint64(GetTimeZoneBias()) * 60);
  }
  qputenv("TZ", zone);
  ::tzset();
}

TEST(PublicFuncFile, DeletecacheByStamps) {
  const QString dir = qdtest::FreshDir(U("cache"));
  const qint64 now = TIMESTAMP();
  struct Row {
    QString name;
    bool kept;
  };
  const Row rows[] = {
      {U("%1_3600_fresh.dat").arg(now - 60), true},
      {U("%1_3600_old.dat").arg(now - 7200), false},
      {U("abc.dat"), false},
      {U("%1_x_default.dat").arg(now - 30), true},  // lifetime = the time argument (60)
      {U("%1_x_olddefault.dat").arg(now - 90), false},
      {U("0_3600_zero.dat"), false},
      {U("%1_0_nolife.dat").arg(now), false},
      {U("%1_-5_negative.dat").arg(now), false},
      {U("%1_3600_other.txt").arg(now - 7200), true},  // outside the mask
  };
  for (const Row &r : rows) {
    qdtest::WriteBytes(dir + r.name, "x");
  }
  QDir().mkpath(dir + U("folder.dat"));
  QDir().mkpath(dir + U("outside"));
  qdtest::WriteBytes(dir + U("outside/target.dat"), "t");
  Symlink(dir + U("outside/target.dat"), dir + U("link.dat"));

  deletecache(dir, 60, U("*.dat"));
  for (const Row &r : rows) {
    EXPECT_EQ(QFileInfo::exists(dir + r.name), r.kept) << r.name.toStdString();
  }
  EXPECT_TRUE(QFileInfo(dir + U("folder.dat")).isDir());
  EXPECT_FALSE(QFileInfo(dir + U("link.dat")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(dir + U("outside/target.dat")));

  deletecache(dir, 0);
  EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QFileInfo(dir + U("folder.dat")).isDir());
  EXPECT_NO_THROW(deletecache(dir + U("missing"), 0));
}

// --- Names and kinds -------------------------------------------------------------------

TEST(PublicFuncFile, Replacefilenamechars) {
  struct Row {
    const char *in;
    const char *out;
  };
  const Row rows[] = {
      {"a:b?..", "ab"},
      {"name. ", "name"},
      {"  a\\b/c*d\"e|f<g>h  ", "abcdefgh"},
      {"a\tb\r\nc", "abc"},
      {"\u3000第一章\u3000", "第一章"},
      {"a. .", "a. "},
      {"...", ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(replacefilenamechars(U(r.in)), U(r.out)) << r.in;
  }
}

TEST(PublicFuncFile, KindsByFirstBytes) {
  struct Row {
    QByteArray magic;
    const char *image;
    const char *archive;
  };
  const Row rows[] = {
      {Hex("0a05"), "PCX", ""}, {Hex("3842"), "PSD", ""}, {Hex("4749"), "GIF", ""},     {Hex("4949"), "TIFF", ""},
      {Hex("424d"), "BMP", ""}, {Hex("8950"), "PNG", ""}, {Hex("59a6"), "RAS", ""},     {Hex("ffd8ff"), "JPG", ""},
      {Hex("01da"), "SGI", ""}, {Hex("4357"), "", "SWF"}, {Hex("504b0304"), "", "ZIP"}, {Hex("0000"), "", ""},
      {Hex("ff"), "", ""},      {QByteArray(), "", ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(ImageTypeFromMagic(r.magic), U(r.image)) << r.magic.toHex().constData();
    EXPECT_EQ(ArchiveTypeFromMagic(r.magic), U(r.archive)) << r.magic.toHex().constData();
  }
  EXPECT_TRUE(GetTempDirectory().endsWith(U("/")));
}

TEST(PublicFuncFile, PickersAnswerCancelledWithoutAProvider) {
  EXPECT_EQ(SelectFolderDialog(U("/"), U("Select Directory"), U("Select")), QString());
  EXPECT_EQ(SelectFilesDialog(U("/"), QString(), true), TArrStr{QString()});
  SetSelectFolderProvider(
      [](const QString &start, const QString &caption, const QString &ok) { return start + caption + ok; });
  SetSelectFilesProvider([](const QString &, const QString &, bool multi) {
    return multi ? TArrStr{U("a"), U("b")} : TArrStr{};
  });
  EXPECT_EQ(SelectFolderDialog(U("/x/"), U("c"), U("o")), U("/x/co"));
  EXPECT_EQ(SelectFilesDialog(U("/"), QString(), true), (TArrStr{U("a"), U("b")}));
  EXPECT_EQ(SelectFilesDialog(U("/"), QString(), false), TArrStr{QString()});
  SetSelectFolderProvider(nullptr);
  SetSelectFilesProvider(nullptr);
  EXPECT_EQ(SelectFolderDialog(U("/"), QString(), QString()), QString());
}

// --- Processes ---------------------------------------------------------------------

TEST(PublicFuncFile, SplitCommandLineFollowsTheWindowsRules) {
  struct Row {
    const char *line;
    QStringList args;
  };
  const Row rows[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},
      {"p a\\\"b", {"p", "a\"b"}},
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},
      {"p \"\"", {"p", ""}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p a;rm -rf $(x) `y` | z", {"p", "a;rm", "-rf", "$(x)", "`y`", "|", "z"}},
      {"", {}},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(SplitCommandLine(U(r.line)), r.args) << r.line;
  }
}

TEST(PublicFuncFile, RunAndWaitStartsProgramsWithoutAShell) {
  EXPECT_EQ(RunAndWait(U("/bin/true"), 0), 0);
  EXPECT_EQ(RunAndWait(U("/bin/false"), 0), 1);
  EXPECT_EQ(RunAndWait(U("false"), 0), 1);  // found on PATH
  EXPECT_EQ(RunAndWait(U("/no/such/program"), 0), 0);
  EXPECT_EQ(RunProcess(U("/no/such/program"), 0), nullptr);
  EXPECT_EQ(RunProcess(QString(), 0), nullptr);

  // Shell syntax reaches the program as plain arguments.
  const QString dir = qdtest::FreshDir(U("run"));
  EXPECT_EQ(RunAndWait(U("/usr/bin/touch \"%1a b\" %1$(echo) %1x;y").arg(dir), 0), 0);
  EXPECT_TRUE(QFileInfo::exists(dir + U("a b")));
  EXPECT_TRUE(QFileInfo::exists(dir + U("$(echo)")));
  EXPECT_TRUE(QFileInfo::exists(dir + U("x;y")));
}

// A detached process has a session of its own, no descriptor of the
// program's, and takes its arguments as they are.
TEST(PublicFuncFile, StartDetachedProcess) {
  const QString dir = qdtest::FreshDir(U("detached"));
  const int null = ::open("/dev/null", O_RDONLY);
  const int kept = ::fcntl(null, F_DUPFD, 50);  // not close-on-exec
  ::close(null);
  ASSERT_GE(kept, 50);
  std::unique_ptr<TProcessHandle> process = StartDetachedProcess(
      {U("/bin/sh"), U("-c"),
       U("read -r p c s pp g sid rest < /proc/$$/stat; echo $sid > \"$1\"; ls /proc/$$/fd > \"$2\""), U("sh"),
       dir + U("sid 'x'"), dir + U("fds")});
  ::close(kept);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->WaitFor(), 0);
  EXPECT_EQ(QString::fromUtf8(qdtest::ReadBytes(dir + U("sid 'x'"))).trimmed().toLongLong(), process->ProcessId());
  QStringList fds = QString::fromUtf8(qdtest::ReadBytes(dir + U("fds"))).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(fds.contains(U("2")));
  EXPECT_FALSE(fds.contains(QString::number(kept))) << fds.join(u' ').toStdString();
  EXPECT_EQ(StartDetachedProcess({U("sh"), U("-c"), U("true")}), nullptr);  // not an absolute path
  EXPECT_EQ(StartDetachedProcess({U("/no/such/program")}), nullptr);
  EXPECT_EQ(StartDetachedProcess({}), nullptr);
}

TEST(PublicFuncFile, RunAndWaitResolvesAgainstTheProgramFolder) {
  const QString script = ProgramFolder() + U("tools/exit7.sh");
  qdtest::WriteBytes(script, "#!/bin/sh\npwd > \"$1\"\nexit 7\n");
  ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
  EXPECT_EQ(RunAndWait(U("tools\\exit7.sh out.txt"), 1), 7);
  const QString where = QString::fromUtf8(qdtest::ReadBytes(ProgramFolder() + U("out.txt"))).trimmed();
  EXPECT_EQ(QFileInfo(where).canonicalFilePath(), QFileInfo(ProgramFolder()).canonicalFilePath());

  std::unique_ptr<TProcessHandle> process = RunProcess(U("/bin/sh -c \"kill -9 $$\""), 0);
  ASSERT_NE(process, nullptr);
  EXPECT_GT(process->ProcessId(), 0);
  EXPECT_EQ(process->WaitFor(), 128 + 9);
  EXPECT_EQ(process->WaitFor(), 128 + 9);
  // A handle let go without waiting neither kills nor leaks the process.
  process = RunProcess(U("/bin/true"), 0);
  ASSERT_NE(process, nullptr);
  process.reset();
}
