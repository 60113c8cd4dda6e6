// The basic classes below the script level: text encodings of string-list
// loads and saves, the script path gate, comma texts, stream bounds and the
// device view, and the lifetime of objects that scripts make.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <thread>

#include "platform/uCodePage.h"
#include "platform/uHandleTable.h"
#include "script/engine/fs_iclassesrtti.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/engine/fs_xml.h"
#include "test_stdlib_support.h"

namespace {

QByteArray B(const char *bytes, int size = -1) {
  return size < 0 ? QByteArray(bytes) : QByteArray(bytes, size);
}

TEST(StringsEncoding, LoadsDetectTheMarkAndSavesKeepTheEncoding) {
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    TStrings::TEncoding Encoding;
    QStringList Lines;
    QByteArray Saved;
  } cases[] = {
      {"UTF-8 mark",
       B("\xEF\xBB\xBF"
         "a\r\n\xE4\xB8\xAD"),
       TStrings::TEncoding::Utf8,
       {QStringLiteral("a"), QStringLiteral("中")},
       B("\xEF\xBB\xBF"
         "a\r\n\xE4\xB8\xAD\r\n")},
      {"UTF-16 LE mark",
       B("\xFF\xFE"
         "a\0\n\0",
         6),
       TStrings::TEncoding::Utf16LE,
       {QStringLiteral("a")},
       B("\xFF\xFE"
         "a\0\r\0\n\0",
         8)},
      {"UTF-16 BE mark",
       B("\xFE\xFF\0a\0\r", 6),
       TStrings::TEncoding::Utf16BE,
       {QStringLiteral("a")},
       B("\xFE\xFF\0a\0\r\0\n", 8)},
      {"ANSI page",
       B("\xD6\xD0\xCE\xC4\nx"),
       TStrings::TEncoding::Ansi,
       {QStringLiteral("中文"), QStringLiteral("x")},
       B("\xD6\xD0\xCE\xC4\r\nx\r\n")},
      {"empty", QByteArray(), TStrings::TEncoding::Ansi, {}, QByteArray()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList list;
    list.LoadFromBytes(c.Bytes);
    EXPECT_EQ(list.Encoding(), c.Encoding);
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i) {
      lines.append(list.Strings(i));
    }
    EXPECT_EQ(lines, c.Lines);
    EXPECT_EQ(list.SaveToBytes(), c.Saved);
  }
}

// Text splits at CR LF, CR and LF wherever they stand (four characters are
// searched at a time), keeps empty lines, and ends a last line without a
// break; characters that share a lane's low bits with CR or LF (U+010D,
// U+0A0A, surrogates) split nothing.
TEST(StringsText, SplitsAtEveryBreakWherever) {
  struct TCase {
    const char16_t *Text;
    QStringList Lines;
  };
  const TCase cases[] = {
      {u"", {}},
      {u"a", {"a"}},
      {u"\r\n", {""}},
      {u"\n\n", {"", ""}},
      {u"\r\r\n", {"", ""}},
      {u"\n\r", {"", ""}},
      {u"abc\rdef", {"abc", "def"}},
      {u"abcd\nefgh\r\nijkl", {"abcd", "efgh", "ijkl"}},
      {u"abcdefg\n", {"abcdefg"}},
      {u"abcdefgh\r", {"abcdefgh"}},
      {u"abcdefghi\r\n\r\nj", {"abcdefghi", "", "j"}},
      {u"\u010d\u0a0a\u0d0d\U0001F600\u000c\u000e\u0b0b\rx",
       {QString::fromUtf16(u"\u010d\u0a0a\u0d0d\U0001F600\u000c\u000e\u0b0b"), "x"}},
  };
  for (const TCase &c : cases) {
    const QString text = QString::fromUtf16(c.Text);
    SCOPED_TRACE(text.toStdString());
    TStringList list;
    list.SetText(text);
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i) {
      lines.append(list.Strings(i));
    }
    EXPECT_EQ(lines, c.Lines);
  }
  // Every place of a break in texts of one to twelve characters.
  for (int length = 1; length <= 12; ++length) {
    for (int at = 0; at < length; ++at) {
      for (const QChar brk : {QChar(u'\r'), QChar(u'\n')}) {
        QString text(length, QLatin1Char('x'));
        text[at] = brk;
        TStringList list;
        list.SetText(text);
        const QStringList expected =
            at + 1 < length ? QStringList{text.left(at), text.mid(at + 1)} : QStringList{text.left(at)};
        QStringList lines;
        for (int i = 0; i < list.Count(); ++i) {
          lines.append(list.Strings(i));
        }
        EXPECT_EQ(lines, expected) << length << " " << at;
      }
    }
  }
}

TEST(StringsEncoding, TextTheAnsiPageCannotHoldIsSavedAsUtf8) {
  TStringList list;
  list.Add(QStringLiteral("中文"));
  EXPECT_EQ(list.SaveToBytes(), B("\xD6\xD0\xCE\xC4\r\n"));
  list.Add(QStringLiteral("😀 ü"));
  const QByteArray bytes = list.SaveToBytes();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  TStringList back;
  back.LoadFromBytes(bytes);
  EXPECT_EQ(back.Text(), list.Text());
  EXPECT_EQ(list.Encoding(), TStrings::TEncoding::Ansi);  // the next save decides again
}

TEST(StringsEncoding, Utf8WithoutMarkReadsAsTheAnsiPage) {
  TStringList list;
  list.LoadFromBytes(B("\xE4\xB8\xAD"));
  EXPECT_EQ(list.Encoding(), TStrings::TEncoding::Ansi);
  EXPECT_EQ(list.Strings(0), AnsiToText(B("\xE4\xB8\xAD")));
}

TEST(StringsEncoding, FilesKeepTheirEncoding) {
  const QString dir = qdtest::FreshDir(QStringLiteral("encoding"));
  qdtest::WriteBytes(dir + QStringLiteral("le.txt"), B("\xFF\xFE"
                                                       "a\0",
                                                       4));
  TStringList list;
  list.LoadFromFile(dir + QStringLiteral("LE.TXT"));  // found in any letter case
  list.Add(QStringLiteral("b"));
  list.SaveToFile(dir + QStringLiteral("le.txt"));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("le.txt")), B("\xFF\xFE"
                                                                 "a\0\r\0\n\0b\0\r\0\n\0",
                                                                 14));
}

// The classes' saves under a full disk (a file-size limit in a child
// process): the save raises and the old file stays whole, whether the body
// is smaller than a write buffer (the case a buffered save used to report as
// done) or larger.
TEST(StringsEncoding, SavesUnderAFullDiskRaiseAndKeepTheOldFile) {
  struct TCase {
    const char *Name;
    int Lines;
    bool Stream;
  } cases[] = {
      {"a string list under a write buffer", 900, false},
      {"a large string list", 20000, false},
      {"a memory stream under a write buffer", 900, true},
      {"a large memory stream", 20000, true},
  };
  const QString dir = qdtest::FreshDir(QStringLiteral("full"));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir + QStringLiteral("list.txt");
    qdtest::WriteBytes(file, "old content\r\n");
    TStringList list;
    for (int i = 0; i < c.Lines; ++i) {
      list.Add(QStringLiteral("line %1").arg(i));
    }
    const int result = qdtest::RunWithFileSizeLimit(4096, [&] {
      try {
        if (c.Stream) {
          TMemoryStream stream;
          list.SaveToStream(&stream);
          stream.SaveToFile(file);
        } else {
          list.SaveToFile(file);
        }
        return 0;
      } catch (const EFileStreamError &) {
        return 1;
      } catch (const EStreamError &) {
        return 1;
      }
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qdtest::ReadBytes(file), QByteArray("old content\r\n"));
  }
}

TEST(PathPolicy, ResolvesAgainstTheProgramFolder) {
  const QString dir = qdtest::FreshDir(QStringLiteral("Policy"));
  qdtest::WriteBytes(dir + QStringLiteral("Exists.TXT"), "x");
  struct TCase {
    const char *Path;
    TfsPathAccess Access;
    QString Expected;  // empty: refused
  } cases[] = {
      {"tmp\\Policy\\Exists.TXT", TfsPathAccess::Read, dir + QStringLiteral("Exists.TXT")},
      {"tmp/policy/exists.txt", TfsPathAccess::Read, dir + QStringLiteral("Exists.TXT")},
      {"TMP/POLICY/new.txt", TfsPathAccess::Write, dir + QStringLiteral("new.txt")},
      {"tmp/policy/./sub/../exists.txt", TfsPathAccess::Read, dir + QStringLiteral("Exists.TXT")},
      {"", TfsPathAccess::Read, QString()},
      {"   ", TfsPathAccess::Write, QString()},
      {"c:\\windows\\x.txt", TfsPathAccess::Read, QString()},
      {"\\\\host\\share\\x.txt", TfsPathAccess::Read, QString()},
      {"tmp/a|b", TfsPathAccess::Write, QString()},
      {"tmp/a?b", TfsPathAccess::Write, QString()},
      {"tmp/\"q\"", TfsPathAccess::Write, QString()},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Path);
    QString resolved;
    const bool ok = fsTryScriptPath(QString::fromUtf8(c.Path), c.Access, resolved);
    EXPECT_EQ(ok, !c.Expected.isEmpty());
    if (ok) {
      EXPECT_EQ(resolved, c.Expected);
    }
  }
  QString resolved;
  EXPECT_FALSE(fsTryScriptPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), TfsPathAccess::Read, resolved));
  try {
    fsScriptPath(QStringLiteral("x<y"), TfsPathAccess::Read);
    ADD_FAILURE() << "no error";
  } catch (const EFOpenError &e) {
    EXPECT_EQ(
        e.Message(),
        QStringLiteral("Cannot open file \"x<y\". The filename, directory name, or volume label syntax is incorrect"));
  }
  EXPECT_THROW(fsScriptPath(QStringLiteral("x>y"), TfsPathAccess::Write), EFCreateError);
}

TEST(StringsCommaText, RoundTrips) {
  struct TCase {
    QStringList Lines;
    const char *Text;
  } cases[] = {
      {{QStringLiteral("a"), QStringLiteral("b")}, "a,b"},
      {{QStringLiteral("a b"), QStringLiteral("c,d"), QStringLiteral("e\"f")}, "\"a b\",\"c,d\",\"e\"\"f\""},
      {{QString()}, "\"\""},
      {{QStringLiteral("a"), QString(), QStringLiteral("b")}, "a,,b"},
      {{QStringLiteral("tab\there")}, "\"tab\there\""},
      {{QStringLiteral("中文"), QStringLiteral("x")}, "中文,x"},
      {{}, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    TStringList list;
    for (const QString &line : c.Lines) {
      list.Add(line);
    }
    EXPECT_EQ(list.CommaText(), QString::fromUtf8(c.Text));
    TStringList back;
    back.SetCommaText(QString::fromUtf8(c.Text));
    EXPECT_EQ(back.Text(), list.Text());
  }
  // Blanks outside quotes separate like commas; an unclosed quote ends the text.
  TStringList list;
  list.SetCommaText(QStringLiteral("  a  b ,\"c"));
  EXPECT_EQ(list.Text(), QStringLiteral("a\r\nb\r\nc\r\n"));
  // A NUL separates like a blank (and is kept inside quotes).
  list.SetCommaText(QStringLiteral("a") + QChar(0) + QStringLiteral("b,\"c") + QChar(0) + QStringLiteral("d\"") +
                    QChar(0));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(1), QStringLiteral("b"));
  EXPECT_EQ(list.Strings(2), QStringLiteral("c") + QChar(0) + QStringLiteral("d"));
}

// Text is every line followed by CR LF, empty lines and the last one too,
// with its end marked; a list grown to many lines (its block reallocated
// again and again) and then inserted into, moved, sorted and emptied keeps
// each line whole.
TEST(StringsText, JoinsEveryLineWithItsBreak) {
  struct TCase {
    QStringList Lines;
    const char16_t *Text;
  };
  const TCase cases[] = {
      {{}, u""},
      {{""}, u"\r\n"},
      {{"a", "", "b"}, u"a\r\n\r\nb\r\n"},
      {{QString::fromUtf16(u"\u4e2d\U0001F600"), "x\ry"}, u"\u4e2d\U0001F600\r\nx\ry\r\n"},
  };
  for (const TCase &c : cases) {
    TStringList list;
    for (const QString &line : c.Lines) {
      list.Add(line);
    }
    const QString text = list.Text();
    EXPECT_EQ(text, QString::fromUtf16(c.Text)) << c.Lines.join(u'|').toStdString();
    EXPECT_EQ(text.utf16()[text.size()], 0);
  }
  TStringList list;
  QStringList expected;
  for (int i = 0; i < 20000; ++i) {
    const QString line = QString::number(i * 7919 % 20000) + QString(i % 90, QLatin1Char('x'));
    list.Add(line);
    expected.append(line);
  }
  list.Insert(0, QStringLiteral("first"));
  expected.prepend(QStringLiteral("first"));
  list.Move(1, 19000);
  expected.move(1, 19000);
  EXPECT_EQ(list.Text(), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  list.SetSorted(true);
  std::sort(expected.begin(), expected.end(),
            [](const QString &a, const QString &b) { return TStrings::CompareStrings(a, b) < 0; });
  for (int i = 0; i < list.Count(); i += 997) {
    EXPECT_EQ(list.Strings(i), expected.at(i)) << i;
  }
  list.Clear();
  EXPECT_EQ(list.Text(), QString());
}

// A refused move leaves every line where it was.
TEST(StringsMove, RefusedMovesLoseNoLine) {
  TStringList list;
  list.SetCommaText(QStringLiteral("a,b,c"));
  list.Move(2, 0);
  EXPECT_EQ(list.CommaText(), QStringLiteral("c,a,b"));
  list.Move(0, 2);
  EXPECT_EQ(list.CommaText(), QStringLiteral("a,b,c"));
  for (const auto &[from, to] : {std::pair{0, 3}, std::pair{0, -1}, std::pair{3, 0}, std::pair{-1, 1}}) {
    EXPECT_THROW(list.Move(from, to), EStringListError) << from << " " << to;
    EXPECT_EQ(list.CommaText(), QStringLiteral("a,b,c"));
  }
  list.SetSorted(true);
  EXPECT_THROW(list.Move(0, 2), EStringListError);
  EXPECT_EQ(list.CommaText(), QStringLiteral("a,b,c"));
  list.Move(1, 1);  // no move at all is no error
}

TEST(Streams, MemoryStreamBounds) {
  TMemoryStream m;
  EXPECT_EQ(m.Seek(TMemoryStream::MaxSize, soFromBeginning), TMemoryStream::MaxSize);
  EXPECT_THROW(m.Write("x", 1), EStreamError);  // refused before anything is allocated
  EXPECT_EQ(m.Size(), 0);
  m.SetPosition(1);
  EXPECT_EQ(m.Seek(std::numeric_limits<qint64>::max(), soFromCurrent), -1);
  EXPECT_EQ(m.Seek(5, 7), 1);  // an unknown origin leaves the position
  m.Write("abcd", 4);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadRest(3), EOutOfMemory);
  EXPECT_EQ(m.ReadRest(5), B("\0abcd", 5));
}

// Devices that report no size and never end are read up to the bound, not
// until memory runs out.
TEST(Streams, DeviceReadsAreBounded) {
  QFile zero(QStringLiteral("/dev/zero"));
  ASSERT_TRUE(zero.open(QIODevice::ReadOnly));
  EXPECT_EQ(zero.size(), 0);
  EXPECT_THROW(fsReadDevice(zero, 200 * 1024), EOutOfMemory);
  const QString path = qdtest::FreshDir(QStringLiteral("devread")) + QStringLiteral("f.bin");
  qdtest::WriteBytes(path, QByteArray(100 * 1024, 'x') + "end");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  file.seek(100 * 1024);
  EXPECT_EQ(fsReadDevice(file, 3), QByteArray("end"));
  file.seek(0);
  EXPECT_THROW(fsReadDevice(file, 100 * 1024), EOutOfMemory);
  // A device is no file to load; a file past the bound is refused before a
  // byte of it is read.
  TStringList list;
  EXPECT_THROW(list.LoadFromFile(QStringLiteral("/dev/zero")), EFOpenError);
  const QString huge = qdtest::FreshDir(QStringLiteral("devread")) + QStringLiteral("huge.txt");
  {
    QFile sparse(huge);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(1) << 32));  // no disk is used
  }
  EXPECT_THROW(list.LoadFromFile(huge), EOutOfMemory);
  QFile::remove(huge);
}

// A memory stream saved into itself appends a copy of what it held.
TEST(Streams, MemoryStreamSavedIntoItself) {
  TMemoryStream m;
  m.Write("0123456789abcdef", 16);
  for (int i = 0; i < 10; ++i) {
    m.SaveToStream(&m);  // grows the memory it is written from
  }
  ASSERT_EQ(m.Size(), 16 * 1024);
  EXPECT_EQ(m.Memory(), QByteArray("0123456789abcdef").repeated(1024));
}

TEST(Streams, DeviceViewStartsAtTheStreamPosition) {
  TMemoryStream m;
  m.Write("junk", 4);
  TfsXMLDocument doc;
  doc.Root()->SetName(QStringLiteral("root"));
  doc.Root()->Add()->SetName(QStringLiteral("child"));
  {
    TfsStreamDevice device(&m);
    doc.SaveToStream(&device);
  }
  const qint64 end = m.Position();
  EXPECT_EQ(end, m.Size());
  m.Write("tail", 4);
  m.SetPosition(4);
  TfsXMLDocument back;
  {
    TfsStreamDevice device(&m);
    back.LoadFromStream(&device);
  }
  EXPECT_EQ(back.Root()->Name(), QStringLiteral("root"));
  ASSERT_EQ(back.Root()->Count(), 1);
  EXPECT_EQ(back.Root()->Items(0)->Name(), QStringLiteral("child"));
}

// A script asking for more bytes than it may hold gets an error, not an
// allocation of that size.
TEST(Streams, ScriptReadsAreBounded) {
  const QString dir = qdtest::FreshDir(QStringLiteral("sparse"));
  QFile file(dir + QStringLiteral("big.bin"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(qint64(300) * 1024 * 1024));  // sparse
  file.close();
  const QString out = stdlibtest::RunInProcess(QStringLiteral(
      "var f = new TFileStream('tmp/sparse/big.bin', fmOpenRead); var buf = '';\n"
      "try { f.Read(buf, 2147483647); } except { print(ExceptionClassName + ': ' + ExceptionMessage); }\n"
      "print(f.Position); f.Seek(-3, soFromEnd); print(f.Read(buf, 2147483647)); print(Length(buf)); f.Free();"));
  EXPECT_EQ(out, QStringLiteral("EOutOfMemory: Out of memory\n0\n3\n2"));
}

// What a script leaves is freed when its thread ends; the run's objects
// never outlive it.
TEST(ScriptObjects, FreedWhenTheThreadEnds) {
  stdlibtest::Global();
  const int before = HandleTable::LiveCount();
  const QString out = stdlibtest::RunInProcess(
      QStringLiteral("var l = new TStringList; var m = new TMemoryStream; m.Write('abc', 6);\n"
                     "var c = TComponent.Create(nil); var d = TComponent.Create(c); var e = TComponent.Create(d);\n"
                     "var x = new TfsXMLDocument; x.Root.Add().Add(); var i = new TfsXMLItem; x.Root.AddItem(i);\n"
                     "var lost = new TfsXMLItem; lost.Add(); d.Free(); print(l.Count);"));
  EXPECT_EQ(out, QStringLiteral("0"));
  EXPECT_EQ(HandleTable::LiveCount(), before);
}

TEST(ScriptObjects, FreedEarlierOnRequestAndOnceOnly) {
  const int before = HandleTable::LiveCount();
  TObject *elsewhere = nullptr;
  std::thread maker([&] {
    auto *kept = new TStringList;
    fsAdoptScriptObject(kept);
    const int keptHandle = kept->Handle();
    elsewhere = new TMemoryStream;
    fsAdoptScriptObject(elsewhere);
    EXPECT_EQ(fsScriptObjectCount(), 2);
    fsFreeScriptObjects();
    EXPECT_FALSE(HandleTable::Lookup(keptHandle));
    EXPECT_EQ(fsScriptObjectCount(), 0);
    elsewhere = new TMemoryStream;
    fsAdoptScriptObject(elsewhere);
  });
  maker.join();
  EXPECT_EQ(HandleTable::LiveCount(), before);  // the thread's end freed the last one

  // An object freed by another thread is not freed again at the end.
  std::thread second([&] {
    elsewhere = new TStringList;
    fsAdoptScriptObject(elsewhere);
    std::thread other([&] { delete elsewhere; });
    other.join();
  });
  second.join();
  EXPECT_EQ(HandleTable::LiveCount(), before);
}

// Scripts on several threads at once, each making, using and leaving
// objects of every kind, never see each other's objects, and every thread
// frees what its script left.
TEST(ScriptObjects, ScriptsOnManyThreads) {
  stdlibtest::Global();
  const int before = HandleTable::LiveCount();
  EXPECT_EQ(
      stdlibtest::RunOnThreads(
          4,
          [](int t) {
            return QStringLiteral(
                       "var ok = true;\n"
                       "for (var i = 0; i < 60; i++) {\n"
                       "  var l = new TStringList; l.Sorted = true; l.Add('b%1'); l.Add('a'); l.Values['n'] = IntToStr(i);\n"
                       "  if (l[0] != 'a') ok = false; if (l.Values['N'] != IntToStr(i)) ok = false;\n"
                       "  var m = new TMemoryStream; l.SaveToStream(m); m.Position = 0;\n"
                       "  var c = new TStringList; c.LoadFromStream(m); if (c.CommaText != 'a,b%1,n=' + IntToStr(i)) ok = false;\n"
                       "  var d = new TfsXMLDocument; d.Root.Name = 'r%1'; d.Root.FindItem('x').Prop['v'] = IntToStr(i);\n"
                       "  m.Clear(); d.SaveToStream(m); m.Position = 0; d.Root.Clear(); d.LoadFromStream(m);\n"
                       "  if (d.Root[0].Prop['v'] != IntToStr(i)) ok = false; if (d.Root[0].Root.Name != 'r%1') ok = false;\n"
                       "  var o = TComponent.Create(nil); var k = TComponent.Create(o); k.Tag = i;\n"
                       "  if (Format('%s%d', [c[1], k.Tag]) != 'b%1' + IntToStr(i)) ok = false;\n"
                       "  l.Free; c.Free; if (i % 2 == 0) { m.Free; d.Free; o.Free; }\n"
                       "}\nprint(ok);")
                .arg(t);
          }),
      0);
  EXPECT_EQ(HandleTable::LiveCount(), before);
}

TEST(Components, OwnersFreeWhatTheyOwn) {
  auto *owner = new TComponent;
  auto *child = new TComponent;
  auto *grandchild = new TComponent;
  child->SetOwner(owner);
  grandchild->SetOwner(child);
  const int handle = grandchild->Handle();
  EXPECT_THROW(owner->SetOwner(grandchild), EComponentError);
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;
  EXPECT_FALSE(HandleTable::Lookup(handle));
}

TEST(Collections, AssignMakesItemsOfTheItemClass) {
  class TNamedItem : public TCollectionItem {
   public:
    QString ClassName() const override { return QStringLiteral("TNamedItem"); }
  };
  TCollection source([] { return new TNamedItem; });
  source.Add();
  source.Add();
  TCollection target([] { return new TNamedItem; });
  target.Assign(&source);
  EXPECT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(1)->ClassName(), QStringLiteral("TNamedItem"));
  EXPECT_EQ(target.Items(1)->Index(), 1);
  delete target.Items(0);  // an item freed on its own leaves the collection
  EXPECT_EQ(target.Count(), 1);
  TCollection plain;
  EXPECT_THROW(plain.Assign(&source), EConvertError);  // plain items cannot take named ones
  EXPECT_THROW(target.Items(5), EListError);
}

}  // namespace
