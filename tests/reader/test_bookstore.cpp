// The book store on disk: imported text files (a 10 MB GBK novel among
// them) split into chapter files and a catalogue, a re-import that gives the
// same book, book information read and written as pages do (only the keys
// pages may write), character counts, deletion, catalogues built from the
// test site's catalogue page and handed out as data, and the lock of a book.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <thread>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "common/uHttpGet.h"
#include "common/uPublicFuncFile.h"
#include "fixtures/qdTestSite.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "reader/uCatelogText.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "script/host/extension/uExtension.h"
#include "support/qdTestSupport.h"

namespace {

// Every record of a catalogue: key -> value.
std::map<QString, QString> Records(const QString &path) {
  // The map is a snapshot: a later change to the file shows only after another call. If a key were
  // reported twice, the later value would win.
  std::map<QString, QString> records;
  TqdDataFile file(path);
  file.ForEachValue([&](const QString &key, const QString &value, bool &, TDateTime) { records[key] = value; });
  return records;
}

// A member of an object a page receives.
Variant Member(const Variant &object, const QString &name) {
  // Names are compared exactly, case included, and the first match wins. A name that is not found
  // gives an empty Variant.
  const auto *data = dynamic_cast<const TJSObject *>(object.ToDispatch().get());
  for (const TJSObject::TMember &m : data->Members()) {
    if (m.Name == name) {
      return m.Value;
    }
  }
  return Variant();
}

// The folder is named after the file, so texts with different names get different paths and with
// them different book ids. FreshDir's result is joined directly to the name, so it has to end in a
// separator.
QString WriteText(const QString &name, const QByteArray &bytes) {
  const QString path = qdtest::FreshDir(QStringLiteral("txt-") + name) + name;
  qdtest::WriteBytes(path, bytes);
  return path;
}

// A GBK novel of about Megabytes MB: chapters of 40 lines of 126 bytes
// (under the 10000 bytes of one chapter), every tenth of 120 (cut after 80
// lines: two parts), text before the first heading. Body receives the text
// lines in order.
QByteArray MakeNovel(int megabytes, int &headings, QStringList *body = nullptr) {
  // This line stands before the first heading, so it belongs to no chapter of its own and tests
  // where the import puts such text.
  QByteArray out = TextToAnsi(QStringLiteral("这是一本测试用的小说。\r\n"));
  if (body) {
    *body << QStringLiteral("这是一本测试用的小说。");
  }
  // In GBK this part takes 116 bytes: 12 characters, 40 and 6, at two bytes each. Eight digits and
  // the line break bring a line to 126.
  const QString line =
      QStringLiteral("　　星河无尽，旅人向前。") + QString(40, QChar(u'路')) + QStringLiteral("他没有回头。");
  headings = 0;
  // The size is checked only between chapters, so the last chapter is complete and the text ends
  // somewhat past the requested size. For 10 the limit is 10 << 20 = 10485760 bytes.
  for (int k = 1; out.size() < qint64(megabytes) << 20; ++k) {
    const QString heading = QStringLiteral("第%1章 第%2段旅程").arg(k).arg(k);
    out += TextToAnsi(heading) + "\r\n";
    ++headings;
    // A 40-line chapter has 5040 bytes of text. In chapter 10 the heading takes 19 bytes, 79 lines
    // bring it to 9973 and the 80th to 10099, which is where the cut falls.
    const int lines = k % 10 == 0 ? 120 : 40;
    for (int i = 0; i < lines; ++i) {
      const QString text = line + QStringLiteral("%1").arg(k * 1000 + i, 8, 10, QLatin1Char('0'));
      out += TextToAnsi(text) + "\r\n";
      if (body) {
        *body << text;
      }
    }
  }
  return out;
}

class BookStore : public ::testing::Test {
 protected:
  // Runs after each test and fails it if a book lock is still counted, so a lock leaked by one
  // test is not blamed on a later one.
  void TearDown() override { EXPECT_EQ(TBookLock::LockCount(), 0); }
};

TEST_F(BookStore, ImportSplitsATextIntoChapterFilesAndACatalogue) {
  const QString path =
      WriteText(QStringLiteral("小说.txt"),
                QStringLiteral("序\r\n第一章 启程\r\n正文一\r\n第二章 星图:上\r\n正文二 <b>\r\n").toUtf8());
  const QString id = TReadThread::ImportBook(path);
  // The id depends on the path alone, which lets a test find the book, or make sure it is absent,
  // without the return value of the import.
  EXPECT_EQ(id, BookIdOf(path));
  const QString folder = TReadThread::GetBookDir(id, QStringLiteral("book"));
  EXPECT_EQ(folder, AppDir() + QStringLiteral("book/") + id + QLatin1Char('/'));
  EXPECT_EQ(TReadThread::GetCatelogFile(id), folder + QStringLiteral("book.json"));
  std::map<QString, QString> records = Records(folder + QStringLiteral("book.json"));
  EXPECT_EQ(records["version"], "1");
  EXPECT_EQ(records["title"], QStringLiteral("小说"));
  // Record keys and the url suffix count from 0, while index and the file names count from 1:
  // chapter_0 has the url suffix _0, index 1 and a file starting with "1-".
  EXPECT_EQ(records["chapter_0"],
            QStringLiteral(R"(url:")") + id + QStringLiteral(R"(_0",title:"第一章 启程",vip:"0",index:1)"));
  // The colon of the heading is dropped from the title, and the file name below is built from the
  // same shortened title.
  EXPECT_EQ(records["chapter_1"],
            QStringLiteral(R"(url:")") + id + QStringLiteral(R"(_1",title:"第二章 星图上",vip:"0",index:2)"));
  EXPECT_EQ(records["count"], "2");
  EXPECT_EQ(records["info"], QStringLiteral(R"("id":")") + id +
                                 QStringLiteral(R"(","title":"小说","author":"","url":")") + id +
                                 QStringLiteral(R"(","count":"2","lastchapterurl":")") + id +
                                 QStringLiteral(R"(_1","lastchapter":"第二章 星图上")"));
  EXPECT_EQ(Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles),
            (QStringList{QStringLiteral("1-第一章 启程.txt"), QStringLiteral("2-第二章 星图上.txt")}));
  // Text before the first heading goes into the first chapter's file, which starts with a UTF-8
  // mark and holds its own heading. The line break at the end is not stored.
  EXPECT_EQ(qdtest::ReadBytes(folder + QStringLiteral("1-第一章 启程.txt")),
            "\xEF\xBB\xBF" + QStringLiteral("序\r\n第一章 启程\r\n正文一").toUtf8());
  // The last file has neither mark nor heading. It starts with the line break that ended the
  // heading, and markup such as <b> is stored as it is.
  EXPECT_EQ(qdtest::ReadBytes(folder + QStringLiteral("2-第二章 星图上.txt")),
            QStringLiteral("\r\n正文二 <b>").toUtf8());
  // The page reads the book as data.
  bool deleted = true;
  QString error;
  // deleted starts as true, so the false expected below proves that the call sets it.
  const Variant object = TReadThread::CatalogueObject(id, TReadThread::GetCatelogFile(id), false, &deleted, &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(VarToStr(Member(object, QStringLiteral("title"))), QStringLiteral("小说"));
  // With no reading position stored yet the page gets -1, which cannot be mistaken for a chapter
  // index.
  EXPECT_EQ(Member(object, QStringLiteral("lastreadindex")).ToInt(), -1);
  const TVariantList chapters = Member(object, QStringLiteral("chapters")).ToList();
  ASSERT_EQ(chapters.size(), 2);
  EXPECT_EQ(VarToStr(Member(chapters[1], QStringLiteral("title"))), QStringLiteral("第二章 星图上"));
  EXPECT_EQ(Member(chapters[1], QStringLiteral("index")).ToInt(), 2);
  EXPECT_EQ(Member(chapters[1], QStringLiteral("read")).ToInt(), 0);
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

TEST_F(BookStore, UnicodeTextsKeepEveryCharacterInChaptersAndFileNames) {
  // Characters outside the system code page: an emoji, CJK extension B,
  // Hangul; in headings (file names) and in the text, in UTF-8 with and
  // without a mark and in UTF-16.
  const QString rare = QString::fromUcs4(U"\U0001F600\U00020000") + QStringLiteral("한국어");
  // The rare characters stand before the first heading, in a heading and in both chapter texts, so
  // each path from input to disk is covered: file name, catalogue title and file content.
  const QString text = QStringLiteral("序") + rare + QStringLiteral("\r\n第一章 ") + rare + QStringLiteral("\r\n正文") +
                       rare + QStringLiteral("\r\n第二章 二\r\n尾") + rare + QStringLiteral("\r\n");
  const QString first = QStringLiteral("1-第一章 ") + rare + QStringLiteral(".txt");
  // The same text in three encodings. UTF-16 is passed as raw code units, two bytes each; the
  // emoji and the extension B character take two units apiece, which size() already counts.
  struct TCase {
    const char *Name;
    QByteArray Bytes;
  } cases[] = {
      {"utf8.txt", text.toUtf8()},
      {"utf8-mark.txt", "\xEF\xBB\xBF" + text.toUtf8()},
      {"utf16.txt",
       QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString id = TReadThread::ImportBook(WriteText(QLatin1String(c.Name), c.Bytes));
    const QString folder = TReadThread::GetBookDir(id, QString());
    // All three encodings must lead to the same two file names, so the expected list is fixed
    // outside the loop.
    EXPECT_EQ(Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles),
              (QStringList{first, QStringLiteral("2-第二章 二.txt")}));
    std::map<QString, QString> records = Records(folder + QStringLiteral("book.json"));
    EXPECT_TRUE(records["chapter_0"].contains(QStringLiteral("title:\"第一章 ") + rare + u'"'))
        << records["chapter_0"].toStdString();
    // Read back as a file of unknown encoding is read.
    EXPECT_EQ(readfile(folder + first),
              QStringLiteral("序") + rare + QStringLiteral("\n第一章 ") + rare + QStringLiteral("\n正文") + rare);
    // This file has no mark, so the reader has to recognise UTF-8 from the content. Read this way,
    // line breaks come back as a single \n, while the bytes on disk, checked next, hold \r\n.
    EXPECT_EQ(readfile(folder + QStringLiteral("2-第二章 二.txt")), QStringLiteral("\n尾") + rare);
    EXPECT_EQ(qdtest::ReadBytes(folder + QStringLiteral("2-第二章 二.txt")),
              (QStringLiteral("\r\n尾") + rare).toUtf8());
    EXPECT_TRUE(TReadThread::DeleteBook(id));
  }
}

TEST_F(BookStore, TenMegabytesOfGbkImportAsSpecifiedAndAgainAsTheSameBook) {
  int headings = 0;
  QStringList body;
  const QByteArray novel = MakeNovel(10, headings, &body);
  const QString path = WriteText(QStringLiteral("长篇.txt"), novel);
  // The title passed in replaces the one taken from the file name and loses its colon too.
  const QString id = TReadThread::ImportBook(path, QStringLiteral("长篇:测试"));
  const QString folder = TReadThread::GetBookDir(id, QString());
  std::map<QString, QString> first = Records(folder + QStringLiteral("book.json"));
  EXPECT_EQ(first["title"], QStringLiteral("长篇测试"));
  const int count = first["count"].toInt();
  // Integer division counts the long chapters: 25 headings would give 25 + 2 = 27 files.
  EXPECT_EQ(count, headings + headings / 10);  // every tenth chapter in two parts
  // The chapters hold the text lines in order and nothing else.
  QStringList joined;
  QStringList files = Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles);
  ASSERT_EQ(files.size(), count);
  for (int k = 0; k < count; ++k) {
    // The walk follows the catalogue and rebuilds each file name from index and stored title, so a
    // title that does not match its file on disk fails here as well.
    TCatelogMembers chapter;
    ASSERT_TRUE(ParseCatelogMembers(first[QStringLiteral("chapter_") + QString::number(k)], chapter));
    const QString title = CatelogMemberValue(chapter, QStringLiteral("title"));
    // With the charset given, the text keeps its \r\n breaks, and the split below relies on that.
    const QString text = readfile(folder + ChapterFileName(k, title), CHARSET_UTF8);
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
      // Heading lines start with 第. Body lines start with wide spaces, and the opening line with
      // 这, so this filter drops no text line.
      if (!line.startsWith(QStringLiteral("第"))) {
        joined << line;
      }
    }
    // k counts from 0, so chapters 1 to 9 are records 0 to 8. Chapter 10 fills records 9 and 10
    // with a part number in the title, which moves chapter 11 to record 11.
    if (k == 9) {
      EXPECT_EQ(title, QStringLiteral("第10章 第10段旅程(1)"));
    } else if (k == 10) {
      EXPECT_EQ(title, QStringLiteral("第10章 第10段旅程(2)"));
    } else if (k == 11) {
      EXPECT_EQ(title, QStringLiteral("第11章 第11段旅程"));
    }
  }
  // The lists are equal only if no line was lost, repeated, reordered or cut in the middle, at the
  // two-part chapters too.
  EXPECT_EQ(joined, body);

  // Leftovers of a book are gone after the import runs again.
  qdtest::WriteBytes(folder + QStringLiteral("9999-old.txt"), "old");
  {
    // The block ends the catalogue object before the import opens the same file again.
    TQdCateLogFile catalogue(folder + QStringLiteral("book.json"));
    catalogue.WriteString(QStringLiteral("chapter_99999"), QStringLiteral("url:\"x\""));
  }
  // The same path gives the same id, so the second import works on the existing folder instead of
  // adding a book.
  EXPECT_EQ(TReadThread::ImportBook(path, QStringLiteral("长篇:测试")), id);
  std::map<QString, QString> second = Records(folder + QStringLiteral("book.json"));
  // The whole record map is compared, so the planted chapter_99999 has to be gone. The file list
  // after it does the same for 9999-old.txt.
  EXPECT_EQ(second, first);
  EXPECT_EQ(Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles), files);
  EXPECT_TRUE(TReadThread::DeleteBook(id));
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(BookStore, AnImportThatCannotWriteLeavesNoBook) {
  int headings = 0;
  const QString path = WriteText(QStringLiteral("full.txt"), MakeNovel(1, headings));
  // A source that cannot be opened raises an exception instead of giving an empty id.
  EXPECT_THROW(TReadThread::ImportBook(path + QStringLiteral(".missing")), EFOpenError);
  // Every chapter file fits; the catalogue does not.
  const int result = qdtest::RunWithFileSizeLimit(20 * 1024, [&] {
    try {
      TReadThread::ImportBook(path);
    } catch (const EFCreateError &) {
      return QFileInfo::exists(TReadThread::GetBookDir(BookIdOf(path), QString())) ? 2 : 1;
    }
    return 0;
  });
  EXPECT_EQ(result, 1);
}

TEST_F(BookStore, BookInformationForPagesAndWhatPagesMayWrite) {
  const QString path = WriteText(QStringLiteral("info.txt"), QByteArray("第一章 a\r\nx\r\n"));
  const QString id = TReadThread::ImportBook(path, QStringLiteral("旧"));
  // A single key gives the bare value. A list gives name:"value" pairs in the order asked for, and
  // an unknown key appears with an empty value.
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("title")), QStringLiteral("旧"));
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("title,count,nokey")),
            QStringLiteral(R"(title:"旧",count:"1",nokey:"")"));
  // The key is matched without regard to case. Besides the stored record the answer carries a time
  // and a readtime, the latter 0 for a book not read yet.
  const QString info = TReadThread::GetBookInfo(id, QStringLiteral("INFO"));
  EXPECT_TRUE(info.contains(QStringLiteral(",time:"))) << info.toStdString();
  EXPECT_TRUE(info.endsWith(QStringLiteral(",readtime:0")));
  TCatelogMembers members;
  ASSERT_TRUE(ParseCatelogMembers(info, members));
  // The time is in seconds since the epoch; the 60 seconds leave room for a slow run.
  EXPECT_NEAR(CatelogMemberValue(members, QStringLiteral("time")).toLongLong(), QDateTime::currentSecsSinceEpoch(), 60);

  // The cases run in order on one book, so they also show that a refused value leaves the earlier
  // one alone: isover stays 1 after "yes", and lastreadindex stays 3 after the value with script
  // in it.
  struct TCase {
    const char *Key;
    QString Value;
    bool Written;
  } cases[] = {
      {"title", QStringLiteral("新\"书\\"), true},
      {"author", QStringLiteral("某人"), true},
      {"isover", QStringLiteral("1"), true},
      {"isover", QStringLiteral("yes"), false},
      {"lastreadindex", QStringLiteral("3"), true},
      {"lastreadindex", QStringLiteral("1);alert(1"), false},
      {"read_0", QStringLiteral("1"), true},
      {"read_x", QStringLiteral("1"), true},
      {"read_0", QStringLiteral("0x10"), false},
      {"lastupdate", QStringLiteral("2024-05-01 10:00:00"), true},
      {"lastupdate", QStringLiteral("soon"), false},
      {"info", QStringLiteral("a:1"), false},
      {"chapter_0", QStringLiteral("url:\"x\""), false},
      {"readtime", QStringLiteral("1"), false},
      // A page's own keys are written as they are; the store's stay its own.
      {"note", QStringLiteral("a \"note\", 1);"), true},
      {"Chapter_3", QStringLiteral("x"), false},
      {"VERSION", QStringLiteral("9"), false},
      {"count", QStringLiteral("99"), false},
      {"htmlsize", QStringLiteral("0"), false},
      {"lastchapterurl", QStringLiteral("x"), false},
      {"lastchapter", QStringLiteral("x"), false},
      {"id", QStringLiteral("x"), false},
      {"", QStringLiteral("x"), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(TReadThread::SetBookInfo(id, QLatin1String(c.Key), c.Value), c.Written);
  }
  // Quotes and backslashes are escaped in the list form, so the answer can be parsed again. The
  // single-key form below returns the note without escaping.
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("title,author,isover,lastreadindex,read_0")),
            QStringLiteral(R"(title:"新\"书\\",author:"某人",isover:"1",lastreadindex:"3",read_0:"1")"));
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("note")), QStringLiteral("a \"note\", 1);"));
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("count")), QStringLiteral("1"));
  // Title and isover must also have reached the info record, which holds its own copies. Updating
  // just the single key would leave the two in disagreement.
  ASSERT_TRUE(ParseCatelogMembers(TReadThread::GetBookInfo(id, QStringLiteral("info")), members));
  EXPECT_EQ(CatelogMemberValue(members, QStringLiteral("title")), QStringLiteral("新\"书\\"));
  EXPECT_EQ(CatelogMemberValue(members, QStringLiteral("isover")), QStringLiteral("1"));
  // Both out parameters may be null when the caller does not need them.
  const Variant object = TReadThread::CatalogueObject(id, TReadThread::GetCatelogFile(id), false, nullptr, nullptr);
  EXPECT_EQ(Member(object, QStringLiteral("lastreadindex")).ToInt(), 3);
  // The mark read_0 belongs to the first chapter, since marks count from 0 like the chapter
  // records.
  EXPECT_EQ(Member(Member(object, QStringLiteral("chapters")).ToList().at(0), QStringLiteral("read")).ToInt(), 1);

  // A catalogue without information takes no title.
  {
    // This uses the overload for an already open catalogue. With the info record gone the title is
    // refused before anything is written, so the old one is still there.
    TQdCateLogFile catalogue(TReadThread::GetCatelogFile(id));
    catalogue.Delete(QStringLiteral("info"));
    EXPECT_FALSE(TReadThread::SetBookInfo(catalogue, QStringLiteral("title"), QStringLiteral("x")));
    EXPECT_EQ(catalogue.ReadString(QStringLiteral("title")), QStringLiteral("新\"书\\"));
  }
  // Ids are checked wherever they arrive.
  for (const char *bad : {"../../data", "0123456789ABCDEF", ""}) {
    // A refused id gives an empty string or false rather than an exception, so callers can pass on
    // what a page sent and test the result.
    EXPECT_EQ(TReadThread::GetBookInfo(QLatin1String(bad), QStringLiteral("title")), QString());
    EXPECT_FALSE(TReadThread::SetBookInfo(QLatin1String(bad), QStringLiteral("title"), QStringLiteral("x")));
    EXPECT_FALSE(TReadThread::DeleteBook(QLatin1String(bad)));
    EXPECT_EQ(TReadThread::GetCatelogFile(QLatin1String(bad)), QString());
    EXPECT_EQ(TReadThread::GetBookDir(QLatin1String(bad), QStringLiteral("book")), QString());
  }
  EXPECT_TRUE(TReadThread::DeleteBook(id));
  EXPECT_EQ(TReadThread::GetBookInfo(id, QStringLiteral("title")), QString());
}

TEST_F(BookStore, CharactersAreCountedAsUtf8) {
  // pending carries the number of bytes still missing from a character between calls. After a and
  // b, E4 announces two more bytes and B8 supplies one, so 1 is left and the character is not
  // counted yet.
  int pending = 0;
  // "a" counts, blanks do not, 中 is three bytes (split across two calls), a
  // stray continuation byte counts by itself.
  EXPECT_EQ(TReadThread::CountWords(QByteArray("a b\n\xE4\xB8"), pending), 2);
  EXPECT_EQ(pending, 1);
  // AD completes the character, 80 stands alone and z is plain text, which makes 3. A caller
  // reading a file in blocks must therefore pass the same variable each time.
  EXPECT_EQ(TReadThread::CountWords(QByteArray("\xAD\x80z"), pending), 3);
  const QString path = WriteText(QStringLiteral("count.txt"), QStringLiteral("第一章 一\r\n星河 旅人\r\n").toUtf8());
  const QString id = TReadThread::ImportBook(path);
  // "星河旅人"; the last chapter's file has no mark.
  EXPECT_EQ(TReadThread::GetWordNum(id), 4);
  // An id that is refused counts as 0 characters.
  EXPECT_EQ(TReadThread::GetWordNum(QStringLiteral("../..")), 0);
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

TEST_F(BookStore, TemporaryCataloguesAndTheirDeletion) {
  const QString id = BookIdOf(QStringLiteral("http://x/book/7/"));
  const QString temporary = TReadThread::GetBookDir(id, QStringLiteral("tmp")) + id + QStringLiteral(".json");
  EnsureDirectory(temporary, true);
  {
    TQdCateLogFile catalogue(temporary);
    // The catalogue gets an info record and no chapters, the state in which a temporary one is
    // thrown away.
    catalogue.WriteString(QStringLiteral("info"), QStringLiteral("id:\"") + id + QLatin1Char('"'));
  }
  // This id has no stored book, so the lookup gives the temporary file, not a book.json.
  EXPECT_EQ(TReadThread::GetCatelogFile(id), temporary);
  // Without chapters a temporary catalogue goes when it is read...
  bool deleted = false;
  // The object is still built although the file goes: the page receives an empty chapter list and
  // not Null.
  const Variant object = TReadThread::CatalogueObject(id, temporary, false, &deleted, nullptr);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(QFileInfo::exists(temporary));
  EXPECT_EQ(Member(object, QStringLiteral("chapters")).ToList().size(), 0);
  // ...a stored book's stays, with its marks.
  const QString path = WriteText(QStringLiteral("keep.txt"), QByteArray("x\r\n"));
  const QString stored = TReadThread::ImportBook(path);
  {
    // Taking out the single chapter makes the stored book look like the temporary one above, so
    // the different outcome comes from where the catalogue lives.
    TQdCateLogFile catalogue(TReadThread::GetCatelogFile(stored));
    catalogue.Delete(QStringLiteral("chapter_0"));
    catalogue.WriteString(QStringLiteral("read_0"), QStringLiteral("1"));
  }
  // deleted is still true from the call above, so the false below is this call's own answer.
  TReadThread::CatalogueObject(stored, TReadThread::GetCatelogFile(stored), false, &deleted, nullptr);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(QFileInfo::exists(TReadThread::GetCatelogFile(stored)));
  // A payload that is no data reaches the page as Null, with the reason.
  {
    TQdCateLogFile catalogue(TReadThread::GetCatelogFile(stored));
    // The value closes the object early and goes on as script. Because the payload is parsed as
    // data, it makes the whole object invalid and nothing in it is run.
    catalogue.WriteString(QStringLiteral("info"), QStringLiteral("id:\"x\"});alert(1);({"));
  }
  QString error;
  EXPECT_TRUE(
      TReadThread::CatalogueObject(stored, TReadThread::GetCatelogFile(stored), false, nullptr, &error).IsNull());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(TReadThread::DeleteBook(stored));
  // The second deletion finds no book and says so with false.
  EXPECT_FALSE(TReadThread::DeleteBook(stored));
}

TEST_F(BookStore, CataloguePagesBecomeCatalogues) {
  const QString folder = qdtest::CopyFixtureExtension(
      QStringLiteral("testsite"), qdtest::FreshDir(QStringLiteral("store-rules")) + QStringLiteral("testsite"));
  TqdExtension site(QStringLiteral("testsite"), folder);
  site.ReadXML(QString());
  const QString url = qdtest::OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/list.html"));
  TReadThread::TCatalogueUpdate update;
  // The id is taken from the address in lower case, so spellings that differ only in case would
  // share one catalogue.
  update.Id = BookIdOf(url.toLower());
  update.Html = qdtest::FixturePage(QStringLiteral("a"), QStringLiteral("/book/1/list.html"));
  update.Url = url;
  TInfo bookInfo(true);
  bookInfo.SetItems(QStringLiteral("author"), QStringLiteral("林一"));
  bookInfo.SetItems(QStringLiteral("desc"), QStringLiteral("一艘飞船。"));
  // The book information supplies author and desc, and no title is passed in. Address, chapters
  // and counts are checked against the page below.
  const QString path = TReadThread::UpdateCatalogue(site.Info, bookInfo, update);
  EXPECT_EQ(path, AppDir() + QStringLiteral("data/catelog_tmp/") + update.Id + QStringLiteral(".json"));
  std::map<QString, QString> records = Records(path);
  EXPECT_EQ(records["count"], "12");
  EXPECT_EQ(records["title"], QStringLiteral("星河旅人"));
  EXPECT_EQ(records["author"], QStringLiteral("林一"));
  // The size of the page is stored with the catalogue; a later update compares it to tell whether
  // the page has changed.
  EXPECT_EQ(records["htmlsize"], QString::number(update.Html.size()));
  EXPECT_EQ(records["lastchapterurl"], qdtest::OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/1/1012.html")));
  // Twelve chapters make chapter_11 the last record, with index 12, and its url must equal
  // lastchapterurl.
  EXPECT_EQ(records["chapter_11"], QStringLiteral(R"(url:")") + records["lastchapterurl"] +
                                       QStringLiteral(R"(",title:"第十二章 归来",vip:"0",index:12)"));
  TCatelogMembers info;
  ASSERT_TRUE(ParseCatelogMembers(records["info"], info));
  EXPECT_EQ(CatelogMemberValue(info, QStringLiteral("desc")), QStringLiteral("一艘飞船。"));
  EXPECT_EQ(CatelogMemberValue(info, QStringLiteral("count")), "12");
  EXPECT_EQ(CatelogMemberValue(info, QStringLiteral("lastchapter")), QStringLiteral("第十二章 归来"));

  // Within the hour nothing changes; later a stored title wins, the page size
  // decides whether anything is read, and present chapters stay as they are.
  {
    // Each edit is a probe: the title and chapter_0 show whether stored values survive an update,
    // and the missing chapter_11 comes back only if the page is really read again.
    TQdCateLogFile catalogue(path);
    catalogue.WriteString(QStringLiteral("title"), QStringLiteral("我的书名"));
    catalogue.WriteString(QStringLiteral("chapter_0"),
                          QStringLiteral(R"(url:"http://kept/",title:"留",vip:"0",index:1)"));
    catalogue.Delete(QStringLiteral("chapter_11"));
  }
  // Sets the file's time back by 7200 seconds, two hours, to get past the one-hour limit without
  // waiting. Qt needs the file open to set its time. A failed ASSERT leaves only this lambda, not
  // the test.
  const auto age = [&] {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
  };
  // The edits have just been written, so the file is minutes old at most and the update leaves it
  // alone.
  TReadThread::UpdateCatalogue(site.Info, TInfo(true), update);
  EXPECT_FALSE(Records(path).count(QStringLiteral("chapter_11")));
  age();
  TReadThread::UpdateCatalogue(site.Info, TInfo(true), update);  // the same page size: unchanged
  EXPECT_FALSE(Records(path).count(QStringLiteral("chapter_11")));
  // One blank changes the size without touching any chapter link, so the size alone triggers the
  // new reading.
  update.Html += QStringLiteral(" ");
  // The age is set again so that this step does not depend on whether the previous update touched
  // the file.
  age();
  TReadThread::UpdateCatalogue(site.Info, TInfo(true), update);
  records = Records(path);
  EXPECT_EQ(records["title"], QStringLiteral("我的书名"));
  // The page has another link for this chapter, but an existing record is not overwritten; just
  // the missing one is filled in.
  EXPECT_TRUE(records["chapter_0"].contains(QStringLiteral("http://kept/")));
  EXPECT_TRUE(records.count(QStringLiteral("chapter_11")));
  EXPECT_TRUE(TReadThread::DeleteBook(update.Id));

  // Links of other schemes never become chapters.
  const QString hostile = qdtest::OfflineUrl(QStringLiteral("a"), QStringLiteral("/book/4/list.html"));
  // The update is reused with all three of its fields replaced, so nothing of the first book is
  // carried over.
  update.Id = BookIdOf(hostile);
  update.Html = qdtest::FixturePage(QStringLiteral("a"), QStringLiteral("/book/4/list.html"));
  update.Url = hostile;
  // The map returned by Records lives until the loop ends, so its keys and values can be held by
  // reference.
  for (const auto &[key, value] : Records(TReadThread::UpdateCatalogue(site.Info, TInfo(true), update))) {
    if (key.startsWith(QStringLiteral("chapter_"))) {
      TCatelogMembers chapter;
      ASSERT_TRUE(ParseCatelogMembers(value, chapter));
      EXPECT_TRUE(THttpGet::IsAllowedScheme(CatelogMemberValue(chapter, QStringLiteral("url")))) << value.toStdString();
    }
  }
  EXPECT_TRUE(TReadThread::DeleteBook(update.Id));
}

TEST_F(BookStore, OneLockPerBookKeepsWritersApart) {
  const QString path = WriteText(QStringLiteral("lock.txt"), QByteArray("第一章 a\r\nx\r\n"));
  const QString id = TReadThread::ImportBook(path);
  // The flag marks a thread inside the locked part. Violations are counted in an atomic and
  // checked after the join, not asserted in the threads.
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  // The start values 0 and 1000 keep the keys apart: one thread writes read_0 to read_199, the
  // other read_1000 to read_1199. A missing key therefore means a lost write, not an overwritten
  // one.
  const auto writer = [&](int from) {
    for (int i = 0; i < 200; ++i) {
      TBookLock lock(id);
      // The same thread takes the lock twice; without re-entrancy it would block itself here.
      TBookLock again(id);  // re-entrant
      // exchange returns the old value, so true means the other thread was still inside.
      if (inside.exchange(true)) {
        ++overlaps;
      }
      // Declared after the locks, the catalogue is destroyed before them, so the file is finished
      // with while the book is still locked.
      TQdCateLogFile catalogue(TReadThread::GetCatelogFile(id));
      TReadThread::SetBookInfo(catalogue, QStringLiteral("read_") + QString::number(from + i), QStringLiteral("1"));
      // The flag must be cleared before the locks go at the end of the block. Cleared later, it
      // could report an overlap that did not happen.
      inside = false;
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1000);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  const std::map<QString, QString> records = Records(TReadThread::GetCatelogFile(id));
  // These are the last keys of the two threads, 0 + 199 and 1000 + 199. Both must be present, so
  // neither writer's final change was overwritten by an older copy of the catalogue.
  EXPECT_EQ(records.count(QStringLiteral("read_199")) + records.count(QStringLiteral("read_1199")), 2u);
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

}  // namespace
