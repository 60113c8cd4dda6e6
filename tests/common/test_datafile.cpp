// The keyed data-file store against real files: the byte layout (and a
// hand-made fixture), rewrites and deletes that move later records, damaged
// files, failed writes, and the registry of shared stores across threads.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "common/qdDataFile.h"
#include "support/qdTestSupport.h"

namespace {

constexpr TDateTime FixedTime = 45000.5;  // 2023-03-15 12:00

// Builds the eight-byte file header by hand: two 16-bit units, then a 32-bit version at offset 4,
// little-endian. The version is a parameter so that a test can claim one other than 1.
QByteArray Header(qint32 version = 1) {
  QByteArray bytes(8, '\0');
  qToLittleEndian<quint16>(0x71, bytes.data());
  qToLittleEndian<quint16>(0x64, bytes.data() + 2);
  qToLittleEndian<qint32>(version, bytes.data() + 4);
  return bytes;
}

// One record as the format lays it out, independent of the store's code.
QByteArray Record(const QString &key, const QByteArray &data, TDateTime time, qint32 marker = 293,
                  std::optional<qint32> size = std::nullopt) {
  // The zero fill matters: a short key leaves the rest of its field zero. The field runs from byte
  // 4 to byte 76, which is 36 UTF-16 units, so a key of 36 or more units fills it with no NUL at
  // its end.
  QByteArray bytes(88, '\0');
  qToLittleEndian<qint32>(marker, bytes.data());
  qToLittleEndian<quint16>(key.utf16(), std::min<qsizetype>(key.size(), 36), bytes.data() + 4);
  // A given size replaces only the declared length; the data appended below keeps its real length.
  // That is how the damage tests get records whose header contradicts their content.
  qToLittleEndian<qint32>(size.value_or(qint32(data.size())), bytes.data() + 76);
  // The date is stored as the raw bit pattern of the double, so the comparisons with store output
  // are exact to the last bit.
  qToLittleEndian<quint64>(std::bit_cast<quint64>(time), bytes.data() + 80);
  return bytes + data;
}

// Text as the store keeps it in a record: UTF-16 units with a closing NUL. "v" gives 4 bytes, and
// an empty text still gives 2.
QByteArray Utf16z(const QString &text) {
  QByteArray bytes(text.size() * 2 + 2, '\0');
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
  return bytes;
}

QString NewPath(const QString &name) {
  return qdtest::FreshDir(name) + QStringLiteral("/store.cfg");
}

// Collects the keys in the order ForEach visits them, spelled as the records hold them. Tests use
// it to check both the order of the records and the letter case of their keys.
QStringList Keys(TqdDataFile &store, bool backwards = false) {
  QStringList keys;
  store.ForEach([&](const QString &key, bool &, TDateTime) { keys << key; }, backwards);
  return keys;
}

// Replaces the store's clock, so that the time field of a written record can be predicted byte for
// byte.
void UseFixedClock(TqdDataFile &store) {
  store.SetClock([] { return FixedTime; });
}

}  // namespace

TEST(DataFileFormat, NewFileIsTheEightByteHeader) {
  const QString path = NewPath("df_new");
  {
    // The inner block ends the store's life before the file is read, so the check sees what a
    // closed store leaves on disk. Other tests here use the same pattern.
    TqdDataFile store(path);
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.Version(), 1);
  }
  EXPECT_EQ(qdtest::ReadBytes(path), QByteArray::fromHex("7100640001000000"));
}

TEST(DataFileFormat, StringRecordLayout) {
  const QString path = NewPath("df_layout");
  {
    TqdDataFile store(path);
    UseFixedClock(store);
    EXPECT_EQ(store.WriteString("k", "ab"), "ab");
  }
  const QByteArray bytes = qdtest::ReadBytes(path);
  // One header, one record header and the data: "ab" takes three UTF-16 units with its NUL, so 6
  // bytes and 102 in total.
  ASSERT_EQ(bytes.size(), 8 + 88 + 6);
  EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 8 + 76), 6);
  // Compares the whole record with one built by Record, so the marker, the zero padding after the
  // key and the time are checked too.
  EXPECT_EQ(bytes.mid(8), Record("k", QByteArray::fromHex("610062000000"), FixedTime));
}

TEST(DataFileFormat, ValueEncodings) {
  const QString path = NewPath("df_values");
  TqdDataFile store(path);
  // Numbers and dates are kept as text, which is why ReadString can show what the typed writers
  // stored.
  store.WriteInteger("n", 42);
  EXPECT_EQ(store.ReadString("n"), "42");
  // The milliseconds are zero because the stored text ends at the seconds; a fraction would not
  // come back from it.
  const TDateTime when = EncodeDateTime(2024, 2, 29, 8, 30, 15, 0);
  store.WriteDateTime("d", when);
  EXPECT_EQ(store.ReadString("d"), "2024-02-29 08:30:15");
  EXPECT_DOUBLE_EQ(store.ReadDateTime("d", 0), when);
  // A record that exists but does not parse as a date gives the caller's default, the same result
  // as an absent key two lines on.
  store.WriteString("bad", "not a date");
  EXPECT_DOUBLE_EQ(store.ReadDateTime("bad", 7.5), 7.5);
  EXPECT_DOUBLE_EQ(store.ReadDateTime("absent", 7.5), 7.5);

  // The bytes are picked for the text check at the end: 1f 8b reads as the unit 0x8b1f and the
  // following 00 00 as a NUL, so ReadString returns one character although the record holds eight
  // bytes.
  const QByteArray binary = QByteArray::fromHex("1f8b0000ff000102");
  QBuffer source;
  source.setData(binary);
  source.open(QIODevice::ReadOnly);
  source.seek(3);  // the whole content counts, not just what follows the position
  EXPECT_EQ(store.WriteStream("bin", &source), binary.size());
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  EXPECT_EQ(store.ReadStream("bin", &target), binary.size());
  EXPECT_EQ(target.data(), binary);
  // The text stops at the first NUL code unit.
  EXPECT_EQ(store.ReadString("bin"), QString(QChar(0x8b1f)));
}

TEST(DataFileFormat, ReadStreamDoesNotTruncateTheTarget) {
  TqdDataFile store(NewPath("df_stale"));
  store.WriteString("k", "ab");
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  // Leaves ten bytes in the target and its position at the end. ReadStream must still write from
  // the start: 6 bytes replace the first six, and the last four stay.
  target.write(QByteArray(10, 'x'));
  EXPECT_EQ(store.ReadStream("k", &target), 6);
  EXPECT_EQ(target.data(), QByteArray::fromHex("610062000000") + "xxxx");
}

TEST(DataFileFixture, Reads) {
  const QString path = qdtest::FreshDir("df_fixture_read") + "/sample.cfg";
  // The store works on a copy, so the fixture in the source tree cannot be changed by the test.
  ASSERT_TRUE(QFile::copy(qdtest::SourceDir() + "/tests/common/fixtures/datafile/sample.cfg", path));
  TqdDataFile store(path);
  EXPECT_EQ(Keys(store),
            (QStringList{"version", "title", "abcdefghijklmnopqrstuvwxyz0123456789", "body", "empty", "Mixed_Case"}));
  EXPECT_EQ(store.ReadString("version"), "1");
  // Looked up in capitals although the record says "title", so this also covers lookup without
  // regard to letter case.
  EXPECT_EQ(store.ReadString("TITLE"), QStringLiteral("书名 Test"));
  // This key has exactly 36 characters (26 letters and 10 digits). It fills the key field, so the
  // reader must stop at the end of the field and not look for a NUL.
  EXPECT_EQ(store.ReadString("abcdefghijklmnopqrstuvwxyz0123456789"), "full");
  // An existing record with empty text must win over the default; only an absent key may return
  // "default".
  EXPECT_EQ(store.ReadString("empty", "default"), "");
  EXPECT_EQ(store.ReadString("mixed_case"), "42");
  QBuffer body;
  body.open(QIODevice::ReadWrite);
  EXPECT_EQ(store.ReadStream("body", &body), 7);
  EXPECT_EQ(body.data(), QByteArray::fromHex("1f8b0800ff0001"));
  EXPECT_DOUBLE_EQ(store.GetTime("version"), 45000.5);
  EXPECT_DOUBLE_EQ(store.GetTime("body"), 45003.125);
  EXPECT_DOUBLE_EQ(store.GetTime("Mixed_Case"), 45005.0625);
  // Positions count from zero in file order, so the fifth record has index 4.
  EXPECT_EQ(store.IndexOf("empty"), 4);
}

TEST(DataFileFixture, WritingTheSameRecordsGivesTheSameBytes) {
  const QByteArray expected = qdtest::ReadBytes(qdtest::SourceDir() + "/tests/common/fixtures/datafile/sample.cfg");
  // 8 for the header, 6 * 88 for the record headers and 4 + 16 + 10 + 7 + 2 + 6 = 45 bytes of data
  // give 581. The check also stops the test early if the fixture could not be read.
  ASSERT_EQ(expected.size(), 581);
  const QString path = NewPath("df_fixture_write");
  {
    TqdDataFile store(path);
    TDateTime stamp = 0;
    // The clock captures stamp by reference, so assigning stamp before a write sets the time which
    // that record gets.
    store.SetClock([&] { return stamp; });
    stamp = 45000.5;
    store.WriteInteger("version", 1);
    stamp = 45001.25;
    store.WriteString("title", QStringLiteral("书名 Test"));
    stamp = 45002.75;
    store.WriteString("abcdefghijklmnopqrstuvwxyz0123456789", "full");
    stamp = 45003.125;
    // WriteRecord stores the bytes as given, without a NUL, so this record has 7 data bytes, an
    // odd number that leaves the next record at an odd offset.
    store.WriteRecord("body", QByteArray::fromHex("1f8b0800ff0001"));
    stamp = 45004.0;
    store.WriteString("empty", "");
    stamp = 45005.0625;
    store.WriteString("Mixed_Case", "42");
  }
  EXPECT_EQ(qdtest::ReadBytes(path), expected);
}

// Three records a, b, c; b is rewritten and everything after it must follow.
TEST(DataFileRewrite, LaterRecordsMove) {
  struct Case {
    const char *name;
    QString value;
  };
  const Case cases[] = {
      {"longer", QStringLiteral("a much longer value than before")},
      {"shorter", QStringLiteral("s")},
      {"same size", QStringLiteral("BBBB")},
      {"empty", QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = NewPath(QStringLiteral("df_rewrite_%1").arg(QString::fromUtf8(c.name).replace(' ', '_')));
    {
      TqdDataFile store(path);
      store.WriteString("a", "first");
      store.WriteString("b", "bbbb");
      store.WriteString("c", "third");
      EXPECT_EQ(store.WriteString("b", c.value), c.value);
      EXPECT_EQ(store.ReadString("a"), "first");
      // The default "?" tells an empty record from a lost one: in the "empty" case a missing
      // record would return "?" and fail the check.
      EXPECT_EQ(store.ReadString("b", "?"), c.value);
      EXPECT_EQ(store.ReadString("c"), "third");
      EXPECT_EQ(Keys(store), (QStringList{"a", "b", "c"}));
      store.WriteString("c", "third, longer");  // offsets in the index are still right
      store.WriteString("d", "appended");
    }
    // Data sizes in order: "first" 12, the new b, "third, longer" 28 and "appended" 18 bytes. For
    // the value "s" that makes 8 + 352 + 12 + 4 + 28 + 18 = 422, so no slack may remain where b
    // shrank.
    EXPECT_EQ(QFileInfo(path).size(), 8 + 4 * 88 + 12 + (c.value.size() * 2 + 2) + 28 + 18);
    TqdDataFile reopened(path);
    EXPECT_EQ(reopened.ReadString("a"), "first");
    EXPECT_EQ(reopened.ReadString("b", "?"), c.value);
    EXPECT_EQ(reopened.ReadString("c"), "third, longer");
    EXPECT_EQ(reopened.ReadString("d"), "appended");
  }
}

TEST(DataFileRewrite, UpdateTime) {
  TqdDataFile store(NewPath("df_time"));
  TDateTime stamp = 100.0;
  store.SetClock([&] { return stamp; });
  store.WriteString("k", "1");
  stamp = 200.0;
  // The last argument false asks to keep the record's time: the value changes at 200, yet the time
  // stays 100.
  store.WriteString("k", "22", false);
  EXPECT_DOUBLE_EQ(store.GetTime("k"), 100.0);
  store.WriteString("fresh", "x", false);  // a new record always gets the current time
  EXPECT_DOUBLE_EQ(store.GetTime("fresh"), 200.0);
  stamp = 300.0;
  store.WriteString("k", "333");
  EXPECT_DOUBLE_EQ(store.GetTime("k"), 300.0);
}

TEST(DataFileDelete, FirstOfThree) {
  const QString path = NewPath("df_delete");
  {
    TqdDataFile store(path);
    store.WriteString("one", "1");
    store.WriteString("two", "22");
    store.WriteString("three", "333");
    // Deletes with another spelling than the one written, so the key match in Delete must ignore
    // letter case as well.
    store.Delete("ONE");
    EXPECT_FALSE(store.Exists("one"));
    EXPECT_EQ(store.ReadString("two"), "22");
    EXPECT_EQ(store.ReadString("three"), "333");
    // Positions close up after a delete: "three" had index 2 and moves to 1.
    EXPECT_EQ(store.IndexOf("three"), 1);
    // Deleting an absent key must do nothing; the checks below would show a record lost by it.
    store.Delete("absent");
    store.WriteString("two", "2222");  // offsets after the delete are right
    EXPECT_EQ(store.ReadString("three"), "333");
  }
  // Two records remain, "2222" with 10 and "333" with 8 bytes of data, so 202 bytes: the file
  // really shrinks and the deleted record leaves no gap.
  EXPECT_EQ(QFileInfo(path).size(), 8 + 2 * 88 + 10 + 8);
  TqdDataFile reopened(path);
  EXPECT_EQ(Keys(reopened), (QStringList{"two", "three"}));
  EXPECT_EQ(reopened.ReadString("two"), "2222");
  EXPECT_EQ(reopened.ReadString("three"), "333");
}

TEST(DataFileKeys, LetterCaseIsIgnored) {
  const QString path = NewPath("df_case");
  TqdDataFile store(path);
  store.WriteString("Key", "1");
  store.WriteString("KEY", "2");
  EXPECT_EQ(Keys(store), QStringList{"KEY"});  // the record takes the key as last written
  EXPECT_EQ(store.ReadString("key"), "2");
  // One record with 4 bytes of data: the second write replaced the first and did not append a
  // record with a different spelling.
  EXPECT_EQ(QFileInfo(path).size(), 8 + 88 + 4);
}

TEST(DataFileKeys, LongKeysAreCutTheSameWayNowAndAfterReopening) {
  const QString path = NewPath("df_longkeys");
  const QString prefix = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
  {
    TqdDataFile store(path);
    // The prefix already has 36 characters, so both suffixes are cut off and the two names mean
    // the same record. The second write therefore replaces "1" with "2".
    store.WriteString(prefix + "-one", "1");
    store.WriteString(prefix + "-two", "2");
    EXPECT_EQ(store.ReadString(prefix + "-one"), "2");
    EXPECT_EQ(Keys(store), QStringList{prefix});
  }
  TqdDataFile reopened(path);
  // A lookup key must be cut like a written one; compared uncut, "-anything" would match nothing
  // in the file.
  EXPECT_EQ(reopened.ReadString(prefix + "-anything"), "2");
  EXPECT_EQ(reopened.ReadString(prefix), "2");
}

TEST(DataFileKeys, EmptyKeysAreRejected) {
  const QString path = NewPath("df_emptykey");
  TqdDataFile store(path);
  // A rejected write reports -1 from WriteRecord and an empty string from WriteString, with no
  // exception.
  EXPECT_EQ(store.WriteRecord(QString(), "data"), -1);
  EXPECT_EQ(store.WriteString(QString(), "v"), "");
  EXPECT_EQ(store.WriteString(QString(QChar(0)) + "x", "v"), "");  // empty before its NUL
  // Still the bare header: none of the rejected writes reached the file.
  EXPECT_EQ(QFileInfo(path).size(), 8);
  // A key ends at its first NUL, so this one is stored as "a" and the "b" is dropped.
  store.WriteString(QString("a") + QChar(0) + "b", "v");
  EXPECT_EQ(store.ReadString("a"), "v");
  // Deleting the empty key must leave the record "a" alone.
  store.Delete(QString());
  EXPECT_EQ(Keys(store), QStringList{"a"});
}

TEST(DataFileKeys, AbsentKeys) {
  TqdDataFile store(NewPath("df_absent"));
  store.WriteString("present", "x");
  EXPECT_EQ(store.ReadString("absent", "default"), "default");
  EXPECT_EQ(store.IndexOf("absent"), -1);
  EXPECT_FALSE(store.Exists("absent"));
  QBuffer target;
  target.open(QIODevice::ReadWrite);
  EXPECT_EQ(store.ReadStream("absent", &target), -1);
  // An absent key has no stored time and GetTime answers with the present one. Taking Now() before
  // and after gives bounds that hold however slowly the test runs.
  const TDateTime before = Now();
  const TDateTime time = store.GetTime("absent");
  EXPECT_GE(time, before);
  EXPECT_LE(time, Now());
}

TEST(DataFileForEach, BackwardsAndStop) {
  TqdDataFile store(NewPath("df_foreach"));
  for (const char *key : {"a", "b", "c", "d"}) {
    store.WriteString(key, QString::fromUtf8(key).toUpper());
  }
  // The argument true makes Keys walk from the last record to the first.
  EXPECT_EQ(Keys(store, true), (QStringList{"d", "c", "b", "a"}));
  QStringList seen;
  store.ForEach(
      [&](const QString &key, bool &stop, TDateTime) {
        seen << key;
        // The stop flag takes effect after the callback returns, so "c" itself is still seen,
        // while "b" and "a" are not.
        stop = key == "c";
      },
      true);
  EXPECT_EQ(seen, (QStringList{"d", "c"}));
  QStringList pairs;
  store.ForEachValue([&](const QString &key, const QString &value, bool &, TDateTime) { pairs << key + "=" + value; });
  EXPECT_EQ(pairs, (QStringList{"a=A", "b=B", "c=C", "d=D"}));
}

TEST(DataFileForEach, CallbackMayDeleteRecords) {
  TqdDataFile store(NewPath("df_foreach_delete"));
  for (const char *key : {"a", "b", "c"}) {
    store.WriteString(key, key);
  }
  // Walking backwards, a delete shifts only records already visited, so the ones still to come
  // keep their positions while the callback removes the current one.
  store.ForEach([&](const QString &key, bool &, TDateTime) { store.Delete(key); }, true);
  EXPECT_TRUE(Keys(store).isEmpty());
}

TEST(DataFileOpen, WrongMagicAndShortFiles) {
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  // The first two rows each change one of the two leading units, so both must be compared. The
  // three-byte row is shorter than the header, and the last is long enough but has other content.
  const Case cases[] = {
      {"wrong first unit", QByteArray::fromHex("7200640001000000")},
      {"wrong second unit", QByteArray::fromHex("7100650001000000")},
      {"three bytes", QByteArray::fromHex("710064")},
      {"text file", QByteArray("hello world, not a store")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = NewPath("df_magic");
    qdtest::WriteBytes(path, c.bytes);
    try {
      TqdDataFile store(path);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation &) {
      ADD_FAILURE() << "wrong class";
    } catch (const Exception &e) {
      // A handler for the base class also accepts derived ones, so the class name is compared to
      // make sure that it is the plain Exception.
      EXPECT_EQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), "Error DataFile Format");
    }
    EXPECT_EQ(qdtest::ReadBytes(path), c.bytes);  // left for the caller to decide
  }
}

TEST(DataFileOpen, EmptyFileIsInitialised) {
  const QString path = NewPath("df_zero");
  qdtest::WriteBytes(path, QByteArray());
  TqdDataFile store(path);
  store.WriteString("k", "v");
  // An existing file of zero bytes gets the header like a new one, in contrast to the three-byte
  // file above, which is refused.
  EXPECT_EQ(qdtest::ReadBytes(path).left(8), Header());
}

TEST(DataFileOpen, VersionIsReadNotTested) {
  const QString path = NewPath("df_version");
  qdtest::WriteBytes(path, Header(7) + Record("k", Utf16z("v"), 1.0));
  TqdDataFile store(path);
  EXPECT_EQ(store.Version(), 7);
  EXPECT_EQ(store.ReadString("k"), "v");
}

TEST(DataFileOpen, FilesThatCannotBeOpenedOrCreated) {
  const QString folder = qdtest::FreshDir("df_open_errors");
  try {
    // The parent folder does not exist, so creating the file must fail. Only the start of the
    // message is compared, as the rest can depend on the system.
    TqdDataFile store(folder + "/missing/store.cfg");
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError &e) {
    EXPECT_TRUE(e.Message().startsWith("Cannot create file \"" + folder + "/missing/store.cfg\". "))
        << e.Message().toStdString();
  }
  try {
    TqdDataFile store(folder);  // a folder exists but is no file
    ADD_FAILURE() << "no exception";
  } catch (const EFOpenError &e) {
    EXPECT_TRUE(e.Message().startsWith("Cannot open file \"")) << e.Message().toStdString();
  }
}

TEST(DataFileOpen, StoreWithoutFile) {
  // Made without a path, the store must answer reads with the default and refuse writes without an
  // exception until Open is called.
  TqdDataFile store;
  EXPECT_FALSE(store.IsOpen());
  EXPECT_EQ(store.ReadString("k", "d"), "d");
  EXPECT_EQ(store.WriteRecord("k", "x"), -1);
  EXPECT_EQ(store.WriteString("k", "x"), "");
  store.Delete("k");
  const QString path = NewPath("df_later");
  store.Open(path);
  store.WriteString("k", "x");
  store.Close();
  // Close must drop the index as well: the record is still in the file but can no longer be found
  // until the file is opened again.
  EXPECT_FALSE(store.Exists("k"));
  store.Open(path);
  EXPECT_EQ(store.ReadString("k"), "x");
}

TEST(DataFileDamage, BadMarker) {
  const QString path = NewPath("df_marker");
  // The header is good and only the record marker is off by one, 294 for 293, so the error must
  // come from reading the records.
  qdtest::WriteBytes(path, Header() + Record("k", Utf16z("v"), 1.0, 294));
  TqdDataFile store(path);                         // opening reads only the header
  for (int attempt = 0; attempt < 2; ++attempt) {  // the index stays unloaded
    try {
      store.ReadString("k");
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation &e) {
      EXPECT_EQ(e.Message(), "Invalid file format.");
    }
  }
}

TEST(DataFileDamage, NegativeSizeIsAFormatErrorNotAHang) {
  // A size of -88 would cancel the 88-byte record header, so a scan stepping by header plus size
  // would stay on the spot for ever. The smallest 32-bit value covers the far end of the range.
  for (qint32 size : {-1, -88, std::numeric_limits<qint32>::min()}) {
    SCOPED_TRACE(size);
    const QString path = NewPath("df_negative");
    qdtest::WriteBytes(path, Header() + Record("a", Utf16z("1"), 1.0) + Record("k", Utf16z("v"), 1.0, 293, size));
    TqdDataFile store(path);
    // Record "a" is intact and stands before the bad one, yet asking for it throws: the index is
    // loaded as a whole or not at all.
    EXPECT_THROW(store.Exists("a"), EInvalidOperation);
  }
}

// A cut-off header, or data that would run past the end of the file, ends
// the records; a new record then goes over that damaged tail.
TEST(DataFileDamage, CutOffTail) {
  const QByteArray good = Header() + Record("a", Utf16z("1"), 1.0) + Record("b", Utf16z("22"), 2.0);
  struct Case {
    const char *name;
    QByteArray tail;
  };
  // The full record for "c" has 88 + 8 = 96 bytes. Cut to 40 it lacks part of its header, cut to
  // 90 it has 2 of 8 data bytes, and the last row is complete but declares 2147483647 bytes, which
  // would overflow a 32-bit sum with the header size.
  const Case cases[] = {
      {"half a header", Record("c", Utf16z("333"), 3.0).left(40)},
      {"header without all its data", Record("c", Utf16z("333"), 3.0).left(90)},
      {"size past the end", Record("c", Utf16z("333"), 3.0, 293, std::numeric_limits<qint32>::max())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = NewPath("df_tail");
    qdtest::WriteBytes(path, good + c.tail);
    {
      TqdDataFile store(path);
      EXPECT_EQ(Keys(store), (QStringList{"a", "b"}));
      EXPECT_EQ(store.ReadString("b"), "22");
      EXPECT_FALSE(store.Exists("c"));
      store.WriteString("n", "new");
      store.WriteString("b", "2");  // a move of everything after b
    }
    TqdDataFile reopened(path);
    EXPECT_EQ(Keys(reopened), (QStringList{"a", "b", "n"}));
    EXPECT_EQ(reopened.ReadString("n"), "new");
    // Three records with 4, 4 and 8 bytes of data give 288 bytes, so nothing of the damaged tail
    // is left behind the new record.
    EXPECT_EQ(QFileInfo(path).size(), 8 + 3 * 88 + 4 + 4 + 8);
  }
}

TEST(DataFileDamage, EmptyKeyRecordsAreSkipped) {
  const QString path = NewPath("df_emptyrecord");
  qdtest::WriteBytes(path, Header() + Record("a", Utf16z("1"), 1.0) + Record(QString(), Utf16z("hidden"), 1.0) +
                               Record("b", Utf16z("2"), 1.0));
  TqdDataFile store(path);
  // The record without a key is not listed, but its bytes still count: "b" can be read only if the
  // scan steps over them correctly.
  EXPECT_EQ(Keys(store), (QStringList{"a", "b"}));
  EXPECT_EQ(store.ReadString("b"), "2");
  // Moves the hidden record and "b" forward together; "b" must still be found at its new offset.
  store.Delete("a");
  EXPECT_EQ(store.ReadString("b"), "2");
}

TEST(DataFileDamage, DuplicateKeysAreDeletedEverywhere) {
  const QString path = NewPath("df_duplicates");
  qdtest::WriteBytes(path, Header() + Record("dup", Utf16z("first"), 1.0) + Record("x", Utf16z("x"), 1.0) +
                               Record("DUP", Utf16z("second"), 2.0));
  {
    TqdDataFile store(path);
    EXPECT_EQ(store.ReadString("dup"), "second");  // the last record wins
    // Listing goes by records and not by distinct keys, so both spellings appear.
    EXPECT_EQ(Keys(store), (QStringList{"dup", "x", "DUP"}));
    QStringList values;
    store.ForEachValue([&](const QString &, const QString &value, bool &, TDateTime) { values << value; });
    // Each value comes from its own record. Looking the value up by key would have given "second"
    // twice.
    EXPECT_EQ(values, (QStringList{"first", "x", "second"}));
    store.Delete("dup");
    EXPECT_FALSE(store.Exists("dup"));
    EXPECT_EQ(store.ReadString("x"), "x");
  }
  TqdDataFile reopened(path);
  EXPECT_FALSE(reopened.Exists("dup"));  // no older copy comes back
  EXPECT_EQ(Keys(reopened), QStringList{"x"});
}

// Writes past a file-size limit fail part-way, as on a full disk.
class DataFileShortWrite : public ::testing::Test {
 protected:
  // Exceeding the file-size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets write() fail with an error that the store can report.
  void SetUp() override {
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &FOldLimit), 0);
  }
  // Runs after a failed assertion too, so a lowered limit does not carry over into later tests.
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &FOldLimit);
    std::signal(SIGXFSZ, FOldHandler);
  }
  void LimitFileSize(rlim_t bytes) {
    rlimit limit = FOldLimit;
    // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise
    // the soft one again.
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // The limit holds for every file this process writes, so tests lift it as soon as the failing
  // call is over.
  void Unlimit() { setrlimit(RLIMIT_FSIZE, &FOldLimit); }

  rlimit FOldLimit{};
  void (*FOldHandler)(int) = nullptr;
};

TEST_F(DataFileShortWrite, NewRecordFailsAndLeavesTheFileAsItWas) {
  const QString path = NewPath("df_short_new");
  TqdDataFile store(path);
  store.WriteString("a", "1");
  const QByteArray before = qdtest::ReadBytes(path);
  for (rlim_t room : {rlim_t(0), rlim_t(40), rlim_t(88 + 10)}) {  // header short, data short
    SCOPED_TRACE(room);
    // The new record needs 88 + 102 = 190 bytes. Room for 0, 40 or 98 lets nothing, part of the
    // header, or the header and 10 data bytes reach the file.
    LimitFileSize(before.size() + room);
    EXPECT_THROW(store.WriteString("b", QString(50, 'x')), EWriteError);
    Unlimit();
    // What did land must be cut off again, otherwise the file would end in a partial record.
    EXPECT_EQ(qdtest::ReadBytes(path), before);
    EXPECT_FALSE(store.Exists("b"));
  }
  EXPECT_EQ(store.WriteString("b", "2"), "2");
  TqdDataFile reopened(path);
  EXPECT_EQ(reopened.ReadString("a"), "1");
  EXPECT_EQ(reopened.ReadString("b"), "2");
}

TEST_F(DataFileShortWrite, GrowingRewriteFailsAndRestoresTheTail) {
  const QString path = NewPath("df_short_rewrite");
  TqdDataFile store(path);
  store.WriteString("a", "1");
  store.WriteString("b", "22");
  store.WriteString("c", "333");
  const QByteArray before = qdtest::ReadBytes(path);
  // The file has 282 bytes, so the limit is 286. Growing "a" from 4 to 42 data bytes needs 320, so
  // the rewrite cannot finish.
  LimitFileSize(before.size() + 4);
  try {
    store.WriteString("a", QString(20, 'y'));
    ADD_FAILURE() << "no exception";
  } catch (const EWriteError &e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  Unlimit();
  EXPECT_EQ(qdtest::ReadBytes(path), before);
  EXPECT_EQ(store.ReadString("a"), "1");
  EXPECT_EQ(store.ReadString("c"), "333");
  // Writing "c" after the failure shows that the offsets in memory still match the file; a shifted
  // one would damage "b" or "c".
  store.WriteString("c", "3");
  TqdDataFile reopened(path);
  EXPECT_EQ(reopened.ReadString("b"), "22");
  EXPECT_EQ(reopened.ReadString("c"), "3");
}

namespace {

// A disk that is full for a moment, injected under the store: once armed,
// the next write() to a file of one folder lands at most Land bytes (a short
// write) and the one after it fails with ENOSPC; every other write goes
// through. The test executable's own write() stands in for the system's.
struct TFailingWrite {
  // The state goes from Armed to FailNext with the short write, and from there to Off with the
  // failure. When Land is 0 the short write is left out and Armed goes straight to Off.
  enum TState { Off, Armed, FailNext };
  std::atomic<int> State{Off};
  std::atomic<qint64> Land{0};
  // Counts up and is not reset, so a test compares it with the value taken before its own change.
  std::atomic<int> Failures{0};
  char Folder[PATH_MAX] = {};
};
TFailingWrite gFailingWrite;

bool InFailingFolder(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  // readlink does not add a NUL, so one byte is kept free for the terminator set below. A
  // descriptor that cannot be resolved counts as outside the folder, and its write goes through.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) {
    return false;
  }
  target[n] = '\0';
  const size_t length = std::strlen(gFailingWrite.Folder);
  // The slash after the prefix keeps a folder "/tmp/ab" from matching a file in "/tmp/abc". An
  // empty Folder, as before the first arming, matches nothing.
  return length > 0 && std::strncmp(target, gFailingWrite.Folder, length) == 0 && target[length] == '/';
}

ssize_t SystemWrite(int fd, const void *buffer, size_t count) {
  // Goes to the kernel directly; calling write() here would enter the replacement below again
  // without end.
  return ::syscall(SYS_write, fd, buffer, count);
}

}  // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count) {
  const int state = gFailingWrite.State.load();
  if (state == TFailingWrite::Off || !InFailingFolder(fd)) {
    return SystemWrite(fd, buffer, count);
  }
  const qint64 land = gFailingWrite.Land.load();
  // The exchange lets just one caller take the short write, even if two threads saw Armed at once;
  // the other falls through to the failure. With Land 40 a write of 290 bytes returns 40, and the
  // next one gets ENOSPC.
  if (state == TFailingWrite::Armed && land > 0 &&
      gFailingWrite.State.exchange(TFailingWrite::FailNext) == TFailingWrite::Armed) {
    return SystemWrite(fd, buffer, std::min<size_t>(count, static_cast<size_t>(land)));
  }
  // Switched off before returning, so the writes with which the store puts things right after the
  // error go through.
  gFailingWrite.State.store(TFailingWrite::Off);
  gFailingWrite.Failures.fetch_add(1);
  errno = ENOSPC;
  return -1;
}

namespace {

// Arms one failure for the files of folder; the failures so far are counted.
void FailNextWrite(const QString &folder, qint64 land) {
  // The links under /proc/self/fd show resolved paths, so the folder must be resolved too; with a
  // symbolic link in it the prefix would not match.
  const QByteArray name = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
  std::snprintf(gFailingWrite.Folder, sizeof gFailingWrite.Folder, "%s", name.constData());
  gFailingWrite.Land.store(land);
  // The state is set last: a write that sees Armed then also sees the folder and the byte count
  // stored before it.
  gFailingWrite.State.store(TFailingWrite::Armed);
}

void NoFailingWrite() {
  // Disarms a failure that was not used up, so it cannot hit a later, unrelated write.
  gFailingWrite.State.store(TFailingWrite::Off);
}

// A change of a store, one row of the failure tables.
struct TChange {
  const char *Name;
  // Takes the store by reference and makes one change, which the tests expect to end in
  // EWriteError.
  std::function<void(TqdDataFile &)> Change;
};

}  // namespace

// Every kind of write that fails once, part-way or before its first byte,
// leaves every record as it was, the store readable at once and after
// reopening, and the next write lands.
TEST(DataFileFailingWrite, AWriteThatFailsOnceLeavesEveryRecord) {
  // Record b holds 202 bytes of data. The growing rewrite makes that 602, so c and d have to move
  // by 400, and the delete moves them back by 290; the same-size rewrites and the new record move
  // nothing.
  const TChange changes[] = {
      {"a same-size rewrite", [](TqdDataFile &store) { store.WriteString("b", QString(100, 'y')); }},
      {"a same-size rewrite of the first record", [](TqdDataFile &store) { store.WriteString("a", "9"); }},
      {"a new record", [](TqdDataFile &store) { store.WriteString("e", QString(30, 'e')); }},
      {"a growing rewrite", [](TqdDataFile &store) { store.WriteString("b", QString(300, 'g')); }},
      {"a delete", [](TqdDataFile &store) { store.Delete("b"); }},
  };
  for (const TChange &c : changes) {
    for (const qint64 land : {qint64(0), qint64(40), qint64(88 + 2)}) {  // nothing, in the header, in the data
      SCOPED_TRACE(std::string(c.Name) + ", landed " + std::to_string(land));
      const QString folder = qdtest::FreshDir("df_once");
      const QString path = folder + QStringLiteral("store.cfg");
      TqdDataFile store(path);
      store.WriteString("a", "1");
      store.WriteString("b", QString(100, 'b'));
      store.WriteString("c", QString(500, 'c'));
      store.WriteString("d", "4");
      const QByteArray before = qdtest::ReadBytes(path);
      const int failures = gFailingWrite.Failures.load();
      FailNextWrite(folder, land);
      EXPECT_THROW(c.Change(store), EWriteError);
      NoFailingWrite();
      EXPECT_EQ(gFailingWrite.Failures.load(), failures + 1);  // the failure did come
      EXPECT_EQ(qdtest::ReadBytes(path), before);
      EXPECT_EQ(Keys(store), (QStringList{"a", "b", "c", "d"}));
      EXPECT_EQ(store.ReadString("b"), QString(100, 'b'));
      EXPECT_EQ(store.ReadString("d"), "4");
      // Rewrites the last record, whose offset would be the first to show if the failed change had
      // left the index shifted.
      EXPECT_EQ(store.WriteString("d", "5"), "5");
      TqdDataFile reopened(path);
      EXPECT_EQ(Keys(reopened), (QStringList{"a", "b", "c", "d"}));
      EXPECT_EQ(reopened.ReadString("a"), "1");
      EXPECT_EQ(reopened.ReadString("c"), QString(500, 'c'));
      EXPECT_EQ(reopened.ReadString("d"), "5");
    }
  }
}

// A full disk that stays full: a file-size limit below the store's own size
// (in a child process), so that no write may reach past it, not even one
// that would put the old bytes back. A rewrite that moves records, a delete,
// and a rewrite of the same size in place (of a record that spans the limit
// or lies past it, as a reading place of a long shelf does) must leave every
// record as it was.
TEST(DataFileFullDisk, FailedRewritesAndDeletesNeverLoseRecords) {
  const TChange cases[] = {
      {"a growing rewrite", [](TqdDataFile &store) { store.WriteString("a", QString(40, 'g')); }},
      {"a shrinking rewrite", [](TqdDataFile &store) { store.WriteString("b", QString()); }},
      {"a delete", [](TqdDataFile &store) { store.Delete("a"); }},
      {"a same-size rewrite across the limit", [](TqdDataFile &store) { store.WriteString("c", QString(3000, 'z')); }},
      {"a same-size rewrite past the limit", [](TqdDataFile &store) { store.WriteString("d", "5"); }},
  };
  for (const TChange &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = NewPath("df_full");
    {
      TqdDataFile store(path);
      store.WriteString("a", "1");
      store.WriteString("b", QString(100, 'b'));
      store.WriteString("c", QString(3000, 'c'));
      store.WriteString("d", "4");
    }
    const QByteArray before = qdtest::ReadBytes(path);
    // The records start at 8 (a), 100 (b), 390 (c) and 6480 (d), and the file ends at 6572. The
    // limit of 1000 therefore falls inside the data of c and before d, as two of the cases need.
    ASSERT_GT(before.size(), 6000);
    // The child reports through its result, since a failed expectation there would not reach this
    // process: 0 means the change went through, 1 the expected error with every record readable, 2
    // another exception, 3 a wrong value afterwards.
    const int result = qdtest::RunWithFileSizeLimit(1000, [&] {
      TqdDataFile store(path);
      try {
        c.Change(store);
        return 0;
      } catch (const EWriteError &) {
      } catch (...) {
        return 2;
      }
      // The store goes on after the failure, every record as it was.
      const bool reads = store.ReadString("a") == "1" && store.ReadString("b") == QString(100, 'b') &&
                         store.ReadString("c") == QString(3000, 'c') && store.ReadString("d") == "4";
      return reads ? 1 : 3;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(qdtest::ReadBytes(path), before);
    TqdDataFile reopened(path);
    EXPECT_EQ(reopened.ReadString("a"), "1");
    EXPECT_EQ(reopened.ReadString("b"), QString(100, 'b'));
    EXPECT_EQ(reopened.ReadString("c"), QString(3000, 'c'));
    EXPECT_EQ(reopened.ReadString("d"), "4");
    // Only the store itself may remain in the folder. Hidden files are listed too, so a leftover
    // working file with a leading dot would be noticed.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.cfg"});
  }
}

TEST(DataFileRewrite, TheStoreGoesOnWithTheNewFile) {
  const QString path = NewPath("df_rewrite_on");
  TqdDataFile store(path);
  store.WriteString("a", "1");
  store.WriteString("b", "2");
  ::chmod(QFile::encodeName(path).constData(), 0600);
  store.WriteString("a", "longer value");  // moves b
  store.Delete("b");
  store.WriteString("c", "3");  // appended to the new file
  store.WriteString("a", "x");
  EXPECT_EQ(Keys(store), (QStringList{"a", "c"}));
  // The word struct is needed because stat also names the function called on the next line.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the mode survives the rename
  // Opening by path shows that the later changes went to the file now carrying the name, and not
  // to the one it replaced.
  TqdDataFile reopened(path);
  EXPECT_EQ(reopened.ReadString("a"), "x");
  EXPECT_EQ(reopened.ReadString("c"), "3");
  EXPECT_FALSE(reopened.Exists("b"));
}

TEST(DataFileRegistry, OneStorePerFile) {
  const QString folder = qdtest::FreshDir("df_registry");
  // The registry is shared by the whole process, so counts are compared with this starting value
  // and not with zero.
  const int before = SharedDataFileCount();
  {
    TqdDataFileRef first = SharedDataFile(folder + "/shared.cfg");
    // The folder must exist for the path through "sub/.." to be resolved on disk.
    QDir().mkpath(folder + "/sub");
    TqdDataFileRef second = SharedDataFile(folder + "/./sub/../shared.cfg");
    EXPECT_EQ(first, second);
    EXPECT_EQ(&first->File(), &second->File());
    EXPECT_EQ(SharedDataFileCount(), before + 1);
    // The temporary locker lives until the end of the statement, so the lock covers just this one
    // call.
    TqdDataFileLocker(first)->WriteString("k", "v");
    EXPECT_EQ(TqdDataFileLocker(second)->ReadString("k"), "v");
  }
  EXPECT_EQ(SharedDataFileCount(), before);  // closed with its last user
  // The earlier store is gone from the registry, so "v" must now come from the file.
  TqdDataFileRef again = SharedDataFile(folder + "/shared.cfg");
  EXPECT_EQ(TqdDataFileLocker(again)->ReadString("k"), "v");
}

TEST(DataFileRegistry, BrokenFileMadeAnewUnderTheLock) {
  const QString path = NewPath("df_registry_anew");
  qdtest::WriteBytes(path, Header() + Record("k", Utf16z("v"), 1.0, 294));
  // Registering the broken file succeeds, because the bad marker is met only when the records are
  // read.
  TqdDataFileRef first = SharedDataFile(path);
  TqdDataFileRef second = SharedDataFile(path);
  {
    // One locker spans closing, removing and opening again, so another user of the shared store
    // cannot get in while there is no file.
    TqdDataFileLocker store(first);
    EXPECT_THROW(store->Exists("k"), EInvalidOperation);
    store->Close();
    ASSERT_TRUE(QFile::remove(path));
    store->Open(path);
    store->WriteString("k", "fresh");
  }
  // The second reference was taken before the repair. It sees the new record because the same
  // store object was reopened and not replaced.
  EXPECT_EQ(TqdDataFileLocker(second)->ReadString("k"), "fresh");
}

TEST(DataFileRegistry, FailedOpenRegistersNothing) {
  const QString path = NewPath("df_registry_bad");
  // Eight bytes, as long as a real header, so it is the content that is refused and not the
  // length.
  qdtest::WriteBytes(path, QByteArray("garbage!"));
  const int before = SharedDataFileCount();
  EXPECT_THROW(SharedDataFile(path), Exception);
  EXPECT_EQ(SharedDataFileCount(), before);
}

TEST(DataFileRegistry, FactoryMakesTheStore) {
  class TStampedFile : public TqdDataFile {
   public:
    void Open(const QString &fileName) override {
      // The base call comes first, as Exists and WriteInteger need an open file. The test before
      // writing keeps a version that is already there.
      TqdDataFile::Open(fileName);
      if (!Exists("version")) {
        WriteInteger("version", 1);
      }
    }
  };
  const QString path = NewPath("df_registry_factory");
  // The factory makes a store without a file. The "version" record found below shows that the
  // registry then opens it through the overridden Open.
  TqdDataFileRef shared = SharedDataFile(path, [] { return std::make_unique<TStampedFile>(); });
  EXPECT_NE(dynamic_cast<TStampedFile *>(&shared->File()), nullptr);
  EXPECT_EQ(TqdDataFileLocker(shared)->ReadString("version"), "1");
}

TEST(DataFileRegistry, TwoThreadsShareOneIndex) {
  const QString path = NewPath("df_threads");
  constexpr int PerThread = 300;
  // Keeps both references for the comparison at the end. Each thread writes only its own element,
  // so the vector needs no lock.
  std::vector<TqdDataFileRef> seen(2);
  auto work = [&](int thread) {
    TqdDataFileRef shared = SharedDataFile(path);
    seen[thread] = shared;
    for (int i = 0; i < PerThread; ++i) {
      // Locked afresh in each round, so the threads can alternate between rounds while the writes
      // and the delete of one round stay together.
      TqdDataFileLocker store(shared);
      const QString key = QStringLiteral("t%1_%2").arg(thread).arg(i);
      // The value grows by 0 to 6 characters with i, so records differ in length and a wrong
      // offset would show in the text read back.
      store->WriteString(key, key + QString(i % 7, 'x'));
      if (i % 10 == 0) {
        store->WriteString(QStringLiteral("shared"), key);  // a rewrite both threads move around
      }
      if (i % 25 == 0) {
        // Deletes the record written in round i / 2: 0 at i = 0, 12 at 25, 25 at 50, up to 137 at
        // 275. These numbers differ and were written before, so each delete removes exactly one
        // record.
        store->Delete(QStringLiteral("t%1_%2").arg(thread).arg(i / 2));
      }
    }
  };
  std::thread one(work, 0);
  std::thread two(work, 1);
  one.join();
  two.join();
  EXPECT_EQ(seen[0], seen[1]);
  // The threads have ended, so these are the last references; dropping them closes the shared
  // store before the file is opened on its own.
  seen.clear();
  TqdDataFile reopened(path);
  int count = 0;
  reopened.ForEach([&](const QString &, bool &, TDateTime) { ++count; });
  int deleted = 0;
  for (int i = 0; i < PerThread; i += 25) {
    deleted += 1;
  }
  // Twelve rounds delete a record, so 2 * (300 - 12) + 1 = 577 records remain, the last one being
  // "shared", which both threads rewrite.
  EXPECT_EQ(count, 2 * (PerThread - deleted) + 1);
  for (int thread = 0; thread < 2; ++thread) {
    // The last ten keys, 290 to 299, lie above the highest deleted number, 137, so all of them
    // must still be there.
    for (int i = PerThread - 10; i < PerThread; ++i) {
      const QString key = QStringLiteral("t%1_%2").arg(thread).arg(i);
      EXPECT_EQ(reopened.ReadString(key), key + QString(i % 7, 'x'));
    }
  }
}
