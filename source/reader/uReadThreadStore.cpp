// The book store: folders and catalogues of books, imported text files,
// book information for pages, character counts and deletion, and the
// catalogue built from a catalogue page.
#include <QFile>
#include <QFileInfo>

#include "common/uAppInfo.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uqdTextFileReader.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "reader/uCatelogText.h"
#include "reader/uChapterSplitter.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

// The id goes into the path as it stands, so each caller either checks it with IsBookId first or
// makes it with BookIdOf. A new caller must do the same.
QString BookFolder(const QString &Id) {
  return TReadThread::BookStoreDir() + Id + QLatin1Char('/');
}
QString TempFolder() {
  return AppDir() + QStringLiteral("data/catelog_tmp/");
}
QString TempCatalogue(const QString &Id) {
  return TempFolder() + Id + QStringLiteral(".json");
}
QString BookCatalogue(const QString &Id) {
  return BookFolder(Id) + QStringLiteral("book.json");
}

// A record time as Unix seconds.
qint64 UnixSeconds(TDateTime time) {
  // Record times are local, while DateTimeToUnix reads its argument as UTC. The bias is in minutes
  // and is added to reach UTC: a bias of -480 takes 28800 seconds off.
  return DateTimeToUnix(time) + qint64(LocalTimeZoneBias()) * 60;
}

// TryStrToInt64 also takes hexadecimal forms such as "$1F" and "0x1F"; the two extra tests leave
// only plain decimal numbers. Blanks around the number pass, so a caller that stores the value
// trims it itself.
bool IsInteger(const QString &text) {
  qint64 value = 0;
  return TryStrToInt64(Trim(text), value) && !text.contains(QLatin1Char('$')) &&
         !text.contains(QLatin1Char('x'), Qt::CaseInsensitive);
}

// The keys the store writes itself: a page never changes them.
bool IsStoreKey(const QString &Key) {
  // The comparison is exact, so the key must arrive in lower case, as SetBookInfo passes it;
  // "Info" would not be recognised here.
  static const char *const names[] = {"version",        "id",          "info",    "count", "htmlsize",
                                      "lastchapterurl", "lastchapter", "readtime"};
  for (const char *name : names) {
    if (Key == QLatin1String(name)) {
      return true;
    }
  }
  // Whatever follows the prefix is refused, not only a number: "chapter_x" is a store key too.
  return Key.startsWith(QLatin1String("chapter_"));
}

// "read_" followed by a chapter number.
bool IsReadMarkKey(const QString &Key) {
  // "read_" has 5 characters, so a total of 6 to 15 leaves room for one to ten digits. A key such
  // as "read_abc" is no read mark, and SetBookInfo then treats it like any ordinary key.
  if (!Key.startsWith(QLatin1String("read_"), Qt::CaseInsensitive) || Key.size() <= 5 || Key.size() > 15) {
    return false;
  }
  return IsAllDigits(Key.mid(5));
}

QByteArray Utf8File(const QString &text, bool mark) {
  return (mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

// A failed write becomes an exception, which is what lets ImportBook undo a half-written book from
// one place.
void SaveBookFile(const QString &path, const QByteArray &bytes, bool sync) {
  Path::TSaveOptions options;
  options.Sync = sync;
  QString error;
  if (!Path::WriteWholeFile(path, bytes, options, &error)) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
  }
}

}  // namespace

QString TReadThread::GetBookDir(const QString &Id, const QString &Kind) {
  if (Kind == QLatin1String("tmp")) {
    return TempFolder();
  }
  return IsBookId(Id) ? BookFolder(Id) : QString();
}

QString TReadThread::BookStoreDir() {
  return AppDir() + QStringLiteral("book/");
}

QString TReadThread::UrlStoreDir() {
  return AppDir() + QStringLiteral("data/url/");
}

QString TReadThread::GetCatelogFile(const QString &Id) {
  if (!IsBookId(Id)) {
    return QString();
  }
  // The folder alone decides: the path of book.json is given even when that file is not there, and
  // a temporary catalogue of the same id is then passed over. Callers therefore test the path
  // again once they hold the lock.
  if (QFileInfo(BookFolder(Id)).isDir()) {
    return BookCatalogue(Id);
  }
  return QFileInfo::exists(TempCatalogue(Id)) ? TempCatalogue(Id) : QString();
}

// ---- import ----

QString TReadThread::ImportBook(const QString &Path, const QString &Title) {
  const QString path = ExpandAppPath(Path);
  QFile file(path);
  // Path:: still names the namespace here although a parameter is called Path, because name lookup
  // before "::" skips variables. The file itself is opened by the expanded path, while the error
  // shows the path the caller gave.
  if (path.isEmpty() || !Path::IsRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, file.errorString()));
  }
  // The id comes from the expanded path alone, not from the title or the text, so importing the
  // same path again replaces the earlier book.
  const QString id = BookIdOf(path);
  const QString folder = BookFolder(id);
  QString title = replacefilenamechars(Title);
  if (title.isEmpty()) {
    // Only the last extension is dropped: "a.b.txt" gives the title "a.b".
    title = QFileInfo(path).completeBaseName();
  }

  // The lock is taken outside the try block, so it is still held while the catch block removes a
  // failed import's folder.
  TBookLock lock(id);
  // A new import replaces the book whole: nothing of an earlier one stays.
  if (QFileInfo::exists(folder) && !DeleteDirTree(folder)) {
    throw EFCreateError(QStringLiteral("Cannot clear folder \"%1\".").arg(folder));
  }
  QFile::remove(TempCatalogue(id));
  if (!Path::MakeDirs(folder)) {
    throw EFCreateError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
  }

  try {
    // The records are gathered in memory and encoded in one go at the end, so no catalogue exists
    // while chapters are still being written.
    std::vector<TqdDataFile::TRecordValue> records;
    const auto add = [&records](const QString &key, const QString &value) {
      records.push_back({key, TqdDataFile::EncodeString(value)});
    };
    add(QStringLiteral("version"), QStringLiteral("1"));
    add(QStringLiteral("title"), title);
    // Runs once for each chapter the splitter completes, with indexes from 0. An imported chapter
    // has no web address, so its address is the id, "_" and the index, while its number counts
    // from 1: the first chapter gets address id_0 and number 1. An exception from the file write
    // passes through the splitter to the catch block below.
    TChapterSplitter splitter([&](int index, const QString &chapterTitle, const QString &text, bool last) {
      add(QStringLiteral("chapter_") + QString::number(index),
          CatelogChapterText(id + QLatin1Char('_') + QString::number(index), chapterTitle, QStringLiteral("0"),
                             index + 1));
      SaveBookFile(folder + ChapterFileName(index, chapterTitle), Utf8File(text, !last), false);
    });
    // Lines are decoded by the file's own encoding, so that a UTF-8 or
    // UTF-16 text keeps every character (none goes through the code page).
    TqdTextFileReader reader(&file, 256);
    reader.SetUtf8Lines(true);
    reader.DetectEncoding();
    // The kind is known only after DetectEncoding. For all three Unicode kinds the lines arrive as
    // UTF-8, UTF-16 files included, which is why one UTF-8 check below serves them all.
    const bool unicode = reader.Kind() == TextFileKinds::Utf8 || reader.Kind() == TextFileKinds::Utf16BE ||
                         reader.Kind() == TextFileKinds::Utf16LE;
    QByteArray line;
    while (!reader.Eof()) {
      reader.ReadLine('\n', line);
      qsizetype end = line.size();
      // Cuts trailing blanks and control bytes, among them the CR of a CR LF line end. Without the
      // cast, bytes from 128 up would be negative where char is signed and would be cut as well,
      // damaging the text.
      while (end > 0 && static_cast<unsigned char>(line[end - 1]) <= ' ') {
        --end;
      }
      line.truncate(end);
      // A stray line that is no UTF-8 in a Unicode file reads as the code page.
      splitter.AddLine(unicode && IsValidUtf8(line) ? QString::fromUtf8(line) : AnsiToText(line));
    }
    splitter.Finish();

    // Count and Heading are read only after Finish, when the last chapter has been handed over
    // too. Indexes start at 0, so with 12 chapters the last address ends in "_11".
    const int count = splitter.Count();
    TCatelogMembers info;
    for (const auto &[name, value] : {std::pair{"id", id}, std::pair{"title", title}, std::pair{"author", QString()},
                                      std::pair{"url", id}, std::pair{"count", QString::number(count)},
                                      std::pair{"lastchapterurl", id + QLatin1Char('_') + QString::number(count - 1)},
                                      std::pair{"lastchapter", splitter.Heading()}}) {
      TCatelogMember member = CatelogString(QLatin1String(name), value);
      member.QuotedName = true;
      info.append(member);
    }
    add(QStringLiteral("id"), id);
    add(QStringLiteral("info"), WriteCatelogMembers(info));
    add(QStringLiteral("count"), QString::number(count));
    add(QStringLiteral("lastchapterurl"), QString());
    add(QStringLiteral("lastchapter"), QString());
    // The catalogue appears whole, after every chapter file is in place.
    SaveBookFile(BookCatalogue(id), TqdDataFile::EncodeFile(records, Now()), true);
  } catch (...) {
    DeleteDirTree(folder);  // no half a book: the import is whole or nothing
    throw;
  }
  return id;
}

// ---- book information ----

QString TReadThread::GetBookInfo(const QString &Id, const QString &Keys) {
  const QString path = GetCatelogFile(Id);
  if (path.isEmpty()) {
    return QString();
  }
  TBookLock lock(Id);
  // The path was found before the lock was held, and another thread may have deleted the book in
  // between.
  if (!QFileInfo::exists(path)) {
    return QString();
  }
  TQdCateLogFile catalogue(path);
  if (!Keys.contains(QLatin1Char(','))) {
    // A single key gives its bare value, without a name or quotes; only "info" gets the two times
    // added.
    if (Keys.compare(QLatin1String("info"), Qt::CaseInsensitive) != 0) {
      return catalogue.ReadString(Keys);
    }
    // What is appended is the time kept with each record, not its value. A missing record is
    // written as "0" explicitly, since a zero TDateTime lies in 1899 and would not convert to 0.
    const QString readtime = catalogue.Exists(QStringLiteral("readtime"))
                                 ? QString::number(UnixSeconds(catalogue.GetTime(QStringLiteral("readtime"))))
                                 : QStringLiteral("0");
    const QString time = catalogue.Exists(QStringLiteral("info"))
                             ? QString::number(UnixSeconds(catalogue.GetTime(QStringLiteral("info"))))
                             : QStringLiteral("0");
    return catalogue.ReadString(QStringLiteral("info")) + QStringLiteral(",time:") + time +
           QStringLiteral(",readtime:") + readtime;
  }
  QStringList pairs;
  // "title,author" gives title:"A",author:"B". Values are escaped so that a quote inside one
  // cannot end it early. Here "info" is a key like the others and gets no times.
  for (const QString &key : Keys.split(QLatin1Char(','))) {
    pairs << key + QStringLiteral(":\"") + EscapeJsString(catalogue.ReadString(key)) + QLatin1Char('"');
  }
  return pairs.join(QLatin1Char(','));
}

bool TReadThread::SetBookInfo(TQdCateLogFile &Catalogue, const QString &Key, const QString &Value) {
  const QString key = Key.toLower();
  if (key == QLatin1String("title") || key == QLatin1String("author") || key == QLatin1String("isover")) {
    if (key == QLatin1String("isover") && !IsInteger(Value)) {
      return false;
    }
    const QString infoText = Catalogue.ReadString(QStringLiteral("info"));
    TCatelogMembers info;
    // The information text is parsed before anything is written, so a refusal leaves both copies
    // of the value untouched.
    if (infoText.isEmpty() || !ParseCatelogMembers(infoText, info)) {
      return false;
    }
    SetCatelogMember(info, key, Value);
    Catalogue.WriteString(QStringLiteral("info"), WriteCatelogMembers(info));
    // UpdateCatalogue reads the title and author back from these records and prefers them to the
    // page's, so a change made here survives the next update.
    Catalogue.WriteString(key, Value);
    return true;
  }
  if (key == QLatin1String("lastreadindex") || IsReadMarkKey(key)) {
    if (!IsInteger(Value)) {
      return false;
    }
    Catalogue.WriteString(key, Trim(Value));
    return true;
  }
  if (key == QLatin1String("lastupdate")) {
    TDateTime time = 0;
    if (!TryStrToDateTime(Trim(Value), time)) {
      return false;
    }
    Catalogue.WriteString(key, Trim(Value));
    return true;
  }
  if (key.isEmpty() || IsStoreKey(key)) {
    return false;
  }
  // Written under the caller's own spelling; the lowercased copy serves only the checks and the
  // known keys.
  Catalogue.WriteString(Key, Value);
  return true;
}

bool TReadThread::SetBookInfo(const QString &Id, const QString &Key, const QString &Value) {
  const QString path = GetCatelogFile(Id);
  if (path.isEmpty()) {
    return false;
  }
  TBookLock lock(Id);
  if (!QFileInfo::exists(path)) {
    return false;
  }
  // Declared after the lock, so it is destroyed first, while the lock is still held.
  TQdCateLogFile catalogue(path);
  return SetBookInfo(catalogue, Key, Value);
}

// ---- counting and deleting ----

qint64 TReadThread::CountWords(const QByteArray &Bytes, int &Pending) {
  // The first byte of a sequence sets how many bytes must follow, and the character counts when
  // the last of them arrives. For "A 中" (41 20 E4 B8 AD): 41 counts at once, 20 is below 33 and
  // does not, E4 sets Pending to 2, B8 lowers it to 1 and AD to 0, giving 2. The following bytes
  // are not checked for being continuation bytes.
  qint64 count = 0;
  for (const char c : Bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (Pending > 0) {
      if (--Pending == 0) {
        ++count;
      }
    } else if (b >= 240) {
      Pending = 3;
    } else if (b >= 224) {
      Pending = 2;
    } else if (b >= 193) {
      Pending = 1;
    } else if (b >= 33) {
      ++count;  // ASCII, or a byte from 128 to 192 that starts nothing
    }
  }
  return count;
}

qint64 TReadThread::GetWordNum(const QString &Id) {
  if (!IsBookId(Id)) {
    return 0;
  }
  const QString folder = BookFolder(Id);
  qint64 count = 0;
  for (const QString &name : Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles)) {
    QFile file(folder + name);
    if (!Path::IsRegularFile(folder + name) || !file.open(QIODevice::ReadOnly)) {
      // A file that cannot be opened is left out of the sum; the count does not fail because of
      // it.
      continue;
    }
    // Kept across blocks, because a block of 10240 bytes may end inside a character, but started
    // afresh for each file, so that a sequence cut off at the end of one file does not swallow the
    // start of the next.
    int pending = 0;
    for (;;) {
      const QByteArray block = file.read(10240);
      if (block.isEmpty()) {
        break;
      }
      count += CountWords(block, pending);
    }
  }
  return count;
}

bool TReadThread::DeleteBook(const QString &Id) {
  if (!IsBookId(Id)) {
    return false;
  }
  TBookLock lock(Id);
  // Here book.json decides, not the folder as in GetCatelogFile: a folder without it is left alone
  // and the temporary catalogue is tried instead.
  if (QFileInfo::exists(BookCatalogue(Id))) {
    return DeleteDirTree(BookFolder(Id));
  }
  return QFile::remove(TempCatalogue(Id));
}

// ---- catalogues from pages ----

QString TReadThread::UpdateCatalogue(const TStringHash &SiteCfg, const TStringHash &BookInfo,
                                     const TCatalogueUpdate &Update) {
  if (!IsBookId(Update.Id)) {
    throw EInvalidOperation(QStringLiteral("Invalid book id"));
  }
  // A stored book is updated in place; any other id gets or keeps a temporary catalogue.
  const QString path =
      QFileInfo::exists(BookCatalogue(Update.Id)) ? BookCatalogue(Update.Id) : TempCatalogue(Update.Id);

  // The work on the page needs no lock.
  TInfo info;
  MatchBookInfo(info, &SiteCfg, Update.Html, Update.Url, TBookPagePatterns::Title, TBookPagePatterns::Author,
                TBookPagePatterns::Desc, TBookPagePatterns::Cover);
  for (const QString &key : BookInfo.Keys()) {
    // An empty value from the information page must not wipe out what the catalogue page gave; a
    // value that is not empty wins over it.
    if (!BookInfo.Items(key).isEmpty()) {
      info.SetItems(key, BookInfo.Items(key));  // the information page knows the book best
    }
  }
  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  // The three arrays run in parallel: index k is the same chapter in each. n may be 0, hence the
  // guards before each use of n - 1.
  const int n =
      MatchChapters(urls, titles, vips, Update.Html, Update.Url, SiteCfg.Items(QStringLiteral("url_chapter")));

  TBookLock lock(Update.Id);
  const QFileInfo file(path);
  // Existence and age are read before the catalogue is opened, so that opening or writing it
  // cannot change the answers. A file 3599 seconds old is still fresh, one of 3600 is not.
  const bool existed = file.exists();
  const bool fresh = (existed && file.lastModified().secsTo(QDateTime::currentDateTime()) < CatalogueFreshSeconds) ||
                     Update.NotModified;
  EnsureDirectory(path, true);
  TQdCateLogFile catalogue(path);
  if (fresh && !Update.IgnoreCache) {
    return path;
  }
  const qint64 pageSize = Update.IgnoreCache ? 0 : Update.Html.size();
  // Pages are compared by length only, in UTF-16 units, not by content. A missing or unreadable
  // "htmlsize" counts as -1, which no page length equals, so the catalogue is then written.
  if (existed &&
      StrToInt64Def(catalogue.ReadString(QStringLiteral("htmlsize"), QStringLiteral("-1")), -1) == pageSize) {
    return path;  // the same page as last time
  }
  info.SetItems(QStringLiteral("count"), QString::number(n));
  info.SetItems(QStringLiteral("id"), Update.Id);
  info.SetItems(QStringLiteral("lastchapter"), n > 0 ? titles[static_cast<size_t>(n - 1)] : QString());
  info.SetItems(QStringLiteral("lastchapterurl"), n > 0 ? urls[static_cast<size_t>(n - 1)] : QString());
  // Title and author already in the catalogue win over the page, so names changed through
  // SetBookInfo are kept. They go into info before the writes below, so the records and the
  // information text agree.
  for (const char *key : {"title", "author"}) {
    const QString stored = catalogue.ReadString(QLatin1String(key));
    if (!stored.isEmpty()) {
      info.SetItems(QLatin1String(key), stored);
    }
  }
  catalogue.WriteString(QStringLiteral("id"), Update.Id);
  catalogue.WriteString(QStringLiteral("title"), info.Items(QStringLiteral("title")));
  catalogue.WriteString(QStringLiteral("author"), info.Items(QStringLiteral("author")));
  catalogue.WriteString(QStringLiteral("info"), InfoMembersText(info), !Update.UpdateMode);
  catalogue.WriteString(QStringLiteral("count"), QString::number(n));
  catalogue.WriteString(QStringLiteral("htmlsize"), QString::number(pageSize));
  if (n > 0) {
    catalogue.WriteString(QStringLiteral("lastchapterurl"), urls[static_cast<size_t>(n - 1)]);
  }
  for (int k = 0; k < n; ++k) {
    const QString key = QStringLiteral("chapter_") + QString::number(k);
    // Chapters already recorded are never rewritten, only missing numbers are added: with 100
    // chapters stored and 103 on the page, chapter_100 to chapter_102 are written. Records beyond
    // n are not removed.
    if (!catalogue.Exists(key)) {
      catalogue.WriteString(key, CatelogChapterText(urls[static_cast<size_t>(k)], titles[static_cast<size_t>(k)],
                                                    vips[static_cast<size_t>(k)], k + 1));
    }
  }
  return path;
}

Variant TReadThread::CatalogueObject(const QString &Id, const QString &Path, bool UpdateMode, bool *Deleted,
                                     QString *Error) {
  if (Deleted) {
    *Deleted = false;
  }
  const auto fail = [Error](const QString &reason) {
    if (Error) {
      *Error = reason;
    }
    return Variant::NullValue();
  };
  if (!IsBookId(Id)) {
    return fail(QStringLiteral("invalid book id"));
  }
  TBookLock lock(Id);
  if (!QFileInfo::exists(Path)) {
    return fail(QStringLiteral("no catalogue"));
  }
  TQdCateLogFile catalogue(Path);
  TCatelogMembers info;
  QString reason;
  // The default is a readable member list, so a catalogue without an "info" record still gives an
  // object instead of an error.
  if (!ParseCatelogMembers(catalogue.ReadString(QStringLiteral("info"), QStringLiteral("id:\"\"")), info, &reason)) {
    return fail(QStringLiteral("info: ") + reason);
  }
  QList<QPair<QString, Variant>> extra{
      {QStringLiteral("lastreadindex"),
       Variant(StrToIntDef(Trim(catalogue.ReadString(QStringLiteral("lastreadindex"), QStringLiteral("-1"))), -1))}};
  // An update gets the information and lastreadindex only. It returns before the check for
  // chapters, so it never deletes a catalogue.
  if (UpdateMode) {
    return CatelogMembersToVariant(info, extra);
  }
  TVariantList chapters;
  // Chapters are numbered from 0, so a missing chapter_0 means there are none.
  if (!catalogue.Exists(QStringLiteral("chapter_0"))) {
    // Only a catalogue made for reading goes; a stored book keeps its marks.
    if (Path.startsWith(TempFolder())) {
      // Closed first, since Windows does not delete a file that is open in the usual way. The
      // information has been read by now, so the page still gets an object, with an empty chapter
      // list.
      catalogue.Close();
      QFile::remove(Path);
      if (Deleted) {
        *Deleted = true;
      }
    }
  } else {
    bool broken = false;
    catalogue.ForEachValue([&](const QString &key, const QString &value, bool &stop, TDateTime) {
      // "chapter_" has 8 characters; the rest must be a number, so other records of the catalogue
      // are skipped.
      if (!key.startsWith(QLatin1String("chapter_"), Qt::CaseInsensitive) || !IsAllDigits(key.mid(8)) ||
          key.size() == 8) {
        return;
      }
      TCatelogMembers chapter;
      // One unreadable chapter ends the walk and fails the whole answer; the reason names its key,
      // as in "chapter_12: ...".
      if (!ParseCatelogMembers(value, chapter, &reason)) {
        reason = key + QStringLiteral(": ") + reason;
        broken = stop = true;
        return;
      }
      // The mark for chapter_12 is read_12; a missing or non-numeric mark counts as 0. Chapters
      // are listed in the order ForEachValue gives them and are not sorted here.
      const int read =
          StrToIntDef(Trim(catalogue.ReadString(QStringLiteral("read_") + key.mid(8), QStringLiteral("0"))), 0);
      chapters.append(CatelogMembersToVariant(chapter, {{QStringLiteral("read"), Variant(read)}}));
    });
    // The callback can only stop the walk, not return from this function, so the failure is
    // reported here.
    if (broken) {
      return fail(reason);
    }
  }
  extra.append({QStringLiteral("chapters"), Variant::FromList(chapters)});
  return CatelogMembersToVariant(info, extra);
}
