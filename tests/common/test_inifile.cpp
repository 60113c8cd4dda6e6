// Ini files in the system's profile format: reading and writing on texts,
// the files' encodings, refused paths and files that must not be rewritten.
#include <QFile>
#include <QFileInfo>

#include "common/uIniFile.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

namespace {

// The sample repeats a key and a section in different case, puts a key before the first section
// and mixes line ends. The rows of the next test rely on these details, so change both together.
const QString kText = QStringLiteral(
    "top=before any section\r\n"
    "[Main]\r\n"
    "  Key = value  \r\n"
    "quoted=\"  kept  \"\r\n"
    "single='x'\r\n"
    "; comment=no\r\n"
    "#hash=no\r\n"
    "novalue\r\n"
    "key=second\r\n"
    "empty=\r\n"
    "\r\n"
    "[ other ]\r\n"
    "k=v\n"
    "[main]\r\n"
    "late=not read\r\n");

TEST(IniFile, ReadsValuesOfTheFirstSectionAndKey) {
  struct Row {
    const char *section, *key;
    QString expected;
    bool found;
  };
  // Spaces around a plain value go, those inside quotes stay, and the quotes themselves go.
  // "empty=" is a key with an empty value, so the default is not used; "novalue" has no "=" and
  // counts as missing. The second [main] is not searched, which is why "late" is not found.
  const Row rows[] = {
      {"main", "KEY", QStringLiteral("value"), true},
      {"Main", "quoted", QStringLiteral("  kept  "), true},
      {"Main", "single", QStringLiteral("x"), true},
      {"Main", "; comment", QStringLiteral("d"), false},
      {"Main", "#hash", QStringLiteral("d"), false},
      {"Main", "novalue", QStringLiteral("d"), false},
      {"Main", "empty", QString(), true},
      {"Other", "k", QStringLiteral("v"), true},
      {"Main", "late", QStringLiteral("d"), false},
      {"", "top", QStringLiteral("d"), false},
      {"Missing", "k", QStringLiteral("d"), false},
  };
  for (const Row &r : rows) {
    // Starting from the opposite of the expected answer makes the test fail if IniValue leaves the
    // flag unwritten.
    bool found = !r.found;
    EXPECT_EQ(IniValue(kText, QLatin1String(r.section), QLatin1String(r.key), QStringLiteral("d"), &found), r.expected)
        << r.section << "/" << r.key;
    EXPECT_EQ(found, r.found) << r.section << "/" << r.key;
  }
}

TEST(IniFile, WritesInPlaceOrAppends) {
  struct Row {
    const char *text, *section, *key, *value, *expected;
  };
  // A replaced key keeps the file's spelling, "k" and not "K". A new key goes after the section's
  // last line with content, before the blank line that separates [T]. Line breaks in a value are
  // dropped, so "[evil]" cannot start a section, and bare LF endings become CRLF. An empty key
  // changes nothing.
  const Row rows[] = {
      {"", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"[S]\r\nk=old\r\nz=1\r\n", "s", "K", "new", "[S]\r\nk=new\r\nz=1\r\n"},
      {"[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n", "S", "c", "3", "[S]\r\na=1\r\nc=3\r\n\r\n[T]\r\nb=2\r\n"},
      {"[S]\na=1\n", "T", "b", "2", "[S]\r\na=1\r\n[T]\r\nb=2\r\n"},
      {"[S]\r\n", "S", "k", "line\r\n[evil]\r\nx=1", "[S]\r\nk=line[evil]x=1\r\n"},  // a value is one line
      {"[S]\r\n", "S", "", "v", "[S]\r\n"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(
        WithIniValue(QLatin1String(r.text), QLatin1String(r.section), QLatin1String(r.key), QLatin1String(r.value)),
        QLatin1String(r.expected))
        << r.text << " + " << r.key;
  }
}

TEST(IniFile, FilesKeepTheirEncoding) {
  const QString dir = qdtest::FreshDir(QStringLiteral("ini"));
  const QString text = QString::fromUtf8("中文");
  struct Row {
    const char *name;
    QByteArray bytes;
    QByteArray expectedStart;
  };
  // The last two files hold the same character without a mark, D6 D0 in the code page and E4 B8 AD
  // in UTF-8, so the encoding has to be told from the bytes. The length 4 for the UTF-16 start is
  // needed because of its zero byte.
  const Row rows[] = {
      {"utf16.ini", QByteArray("\xFF\xFE") + EncodeCodePage(QStringLiteral("[S]\r\nk=1\r\n"), CodePages::UTF16LE),
       QByteArray("\xFF\xFE[\0", 4)},
      {"bom.ini", QByteArray("\xEF\xBB\xBF[S]\r\nk=1\r\n"), QByteArray("\xEF\xBB\xBF[S]")},
      {"ansi.ini", QByteArray("[S]\r\nk=\xD6\xD0\r\n"), QByteArray("[S]\r\nk=\xD6\xD0")},
      {"utf8.ini", QByteArray("[S]\r\nk=\xE4\xB8\xAD\r\n"), QByteArray("[S]\r\nk=\xE4\xB8\xAD")},
  };
  for (const Row &r : rows) {
    const QString path = dir + QLatin1String(r.name);
    qdtest::WriteBytes(path, r.bytes);
    EXPECT_TRUE(WriteIniString(path, QStringLiteral("S"), QStringLiteral("new"), text)) << r.name;
    // Only the start is compared, as the new key is added behind it. The old bytes at the start
    // show that the file was written back in the encoding it had.
    EXPECT_TRUE(qdtest::ReadBytes(path).startsWith(r.expectedStart)) << r.name;
    EXPECT_EQ(ReadIniString(path, QStringLiteral("S"), QStringLiteral("new"), QString()), text) << r.name;
  }
  EXPECT_EQ(ReadIniString(dir + QStringLiteral("ansi.ini"), QStringLiteral("S"), QStringLiteral("k"), QString()),
            QString::fromUtf8("中"));
  // A code-page file turns UTF-8 when the page cannot hold the new text.
  EXPECT_TRUE(WriteIniString(dir + QStringLiteral("ansi.ini"), QStringLiteral("S"), QStringLiteral("emoji"),
                             QString::fromUtf8("😀")));
  EXPECT_EQ(ReadIniString(dir + QStringLiteral("ansi.ini"), QStringLiteral("S"), QStringLiteral("emoji"), QString()),
            QString::fromUtf8("😀"));
  // The old value has to be converted along with the file: its bytes D6 D0 would not read as this
  // character in UTF-8.
  EXPECT_EQ(ReadIniString(dir + QStringLiteral("ansi.ini"), QStringLiteral("S"), QStringLiteral("k"), QString()),
            QString::fromUtf8("中"));
  // A new file is UTF-8 without a mark.
  EXPECT_TRUE(WriteIniString(dir + QStringLiteral("new.ini"), QStringLiteral("S"), QStringLiteral("k"), text));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("new.ini")), QByteArray("[S]\r\nk=\xE4\xB8\xAD\xE6\x96\x87\r\n"));
}

TEST(IniFile, RefusedPathsAndFilesThatMustStay) {
  const QString dir = qdtest::FreshDir(QStringLiteral("ini-refused"));
  EXPECT_EQ(ReadIniString(QString(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_FALSE(WriteIniString(QString(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_FALSE(
      WriteIniString(QStringLiteral("c:\\x.ini"), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
  // The missing folder is not created; the write just reports false.
  EXPECT_FALSE(WriteIniString(dir + QStringLiteral("missing/x.ini"), QStringLiteral("S"), QStringLiteral("k"),
                              QStringLiteral("v")));
  EXPECT_FALSE(WriteIniString(dir, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));  // a folder
  // A file too large to read is never replaced by a one-line file.
  QFile big(dir + QStringLiteral("big.ini"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // Resizing gives the file its length without writing contents, one byte past the limit.
  ASSERT_TRUE(big.resize(MaxIniFileSize + 1));
  big.close();
  EXPECT_FALSE(
      WriteIniString(dir + QStringLiteral("big.ini"), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
  // If a file that cannot be read were taken for an empty one, the write would succeed and its
  // contents would be lost. The unchanged size rules that out.
  EXPECT_EQ(QFileInfo(dir + QStringLiteral("big.ini")).size(), MaxIniFileSize + 1);
  // A relative path is a file of the program folder.
  EXPECT_TRUE(WriteIniString(QStringLiteral("tmp\\ini-refused\\rel.ini"), QStringLiteral("S"), QStringLiteral("k"),
                             QStringLiteral("v")));
  // Read back through the full path and in other case, which shows both where the relative path
  // led and that file, section and key names are matched without regard to case.
  EXPECT_EQ(ReadIniString(dir + QStringLiteral("REL.INI"), QStringLiteral("s"), QStringLiteral("K"), QString()),
            QStringLiteral("v"));
}

}  // namespace
