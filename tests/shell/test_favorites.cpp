// The favourites folder and the address bar's decisions on plain values.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shell/uFavorites.h"
#include "shell/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

// One folder is built up through the test, so the count and the lookups further down depend on the
// files written before them.
TEST(Favorites, AddedFilesAreFoundCheckedAndDeleted) {
  const QString dir = qdtest::FreshDir(QStringLiteral("favorites"));
  // The colon, slash and question mark of the title each become "_", while the blank and the
  // Chinese characters stay. The folder path ends with a slash, as the name is appended to it
  // directly.
  const QString a = AddFavorite(QStringLiteral("http://a.example/x"), QStringLiteral("A: 页/面?"), dir);
  ASSERT_EQ(a, dir + QStringLiteral("A_ 页_面_.url"));
  EXPECT_EQ(qdtest::ReadBytes(a), QByteArray("[InternetShortcut]\r\nURL=http://a.example/x\r\n"));
  // The same title again: a new name, the first file kept.
  const QString b = AddFavorite(QStringLiteral("http://b.example/"), QStringLiteral("A: 页/面?"), dir);
  EXPECT_EQ(b, dir + QStringLiteral("A_ 页_面_ (2).url"));
  EXPECT_EQ(qdtest::ReadBytes(a), QByteArray("[InternetShortcut]\r\nURL=http://a.example/x\r\n"));
  qdtest::WriteBytes(dir + QStringLiteral("sub/c.url"),
                     "[Other]\r\nURL=http://no/\r\n[InternetShortcut]\r\nURL=HTTP://C/\r\n");
  // A folder whose name starts with a dot is not searched.
  qdtest::WriteBytes(dir + QStringLiteral(".hidden/d.url"), "[InternetShortcut]\r\nURL=http://d/\r\n");
  // The padding takes this file past 64 KiB. Its entry is well formed, so only the size can keep
  // it out of the count.
  qdtest::WriteBytes(dir + QStringLiteral("big.url"),
                     "[InternetShortcut]\r\nURL=http://big/\r\n" + QByteArray(70000, ' '));
  // An address of nothing but blanks makes no entry.
  qdtest::WriteBytes(dir + QStringLiteral("blank.url"), "[InternetShortcut]\r\nURL=  \r\n");
  const QString outside = qdtest::FreshDir(QStringLiteral("favorites-outside"));
  qdtest::WriteBytes(outside + QStringLiteral("e.url"), "[InternetShortcut]\r\nURL=http://e/\r\n");
  // The link leads to a real favourite outside the folder, which must not be collected through it.
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + QStringLiteral("link")).constData()),
      0);
  QHash<QString, QString> hash;
  CollectFavorites(hash, 0, dir);
  // The three are the a.example, b.example and c addresses; the hidden, big, blank and linked
  // files add nothing.
  EXPECT_EQ(hash.size(), 3);
  EXPECT_EQ(hash.value(QStringLiteral("http://c/")), QStringLiteral("c.url"));
  // Blanks around the address and the case of its scheme and host make no difference to the
  // lookup.
  EXPECT_TRUE(IsFavoriteUrl(QStringLiteral(" HTTP://A.example/x "), dir));
  EXPECT_FALSE(IsFavoriteUrl(QStringLiteral("http://d/"), dir));
  EXPECT_FALSE(IsFavoriteUrl(QStringLiteral("http://e/"), dir));
  EXPECT_FALSE(IsFavoriteUrl(QString(), dir));
  // Deletion goes by address, so the second file stays although it was added under the same title.
  DeleteFavoriteUrl(QStringLiteral("http://a.example/x"), dir);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(b));
}

TEST(Favorites, LongTitlesMakeNamesOf255BytesAtMost) {
  // Each character takes 3 bytes in UTF-8, 600 in all, so the title must be cut while ".url" stays
  // at the end.
  const QString name = FavoriteFileName(QString(200, QChar(0x4E2D)));
  EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(name.endsWith(QLatin1String(".url")));
  EXPECT_EQ(FavoriteFileName(QStringLiteral("..")), QStringLiteral("favorite.url"));
  EXPECT_EQ(FavoriteFileName(QStringLiteral("a\nb")), QStringLiteral("a_b.url"));
}

TEST(AddressDecisions, TypedTextsReloadsAndReaderReturns) {
  const struct {
    const char *Typed;
    const char *Target;
  } typed[] = {
      {"小说", ""},
      {"word", ""},
      {"127.0.0.1:8080/x.html", "http://127.0.0.1:8080/x.html"},
      {"localhost:8080", "http://localhost:8080"},
      {"example.com", "http://example.com"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"qd://home/", "qd://home/"},
      {" https://a/ ", "https://a/"},
  };
  for (const auto &c : typed) {
    EXPECT_EQ(AddressNavigationTarget(QString::fromUtf8(c.Typed)), QString::fromUtf8(c.Target)) << c.Typed;
  }
  // Both functions see every row, and each must answer an empty string for the other's page. In
  // the third row %25u4E2D is decoded twice, first to %u4E2D and then to 中. The last row shows
  // that "#x" does not belong to the parameter.
  const struct {
    const char *Url;
    const char *Reload;
    const char *Reader;
  } pages[] = {
      {"qd://error?u=http%3A%2F%2Fa%2Fb&c=1", "http://a/b", ""},
      {"qd:error?u=javascript%3Aalert(1)&", "", ""},
      {"qd://reader/?url=http%3A%2F%2Fa%2F%25u4E2D&t=url", "", "http://a/中"},
      {"qd://reader/?url=javascript%3Aalert(1)", "", ""},
      {"qd://reader/?url=qd%3A%2F%2Fhome%2F#x", "", "qd://home/"},
  };
  for (const auto &c : pages) {
    EXPECT_EQ(ErrorPageReloadTarget(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Reload)) << c.Url;
    EXPECT_EQ(ReaderReturnTarget(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Reader)) << c.Url;
  }
  EXPECT_EQ(ReaderPageAddress(QStringLiteral("http://a/中"), QStringLiteral("url")),
            QStringLiteral("qd://reader/?url=http%3A%2F%2Fa%2F%u4E2D&t=url"));
  EXPECT_EQ(SearchPageAddress(QStringLiteral("a:b"), QStringLiteral("key")),
            QStringLiteral("qd://search/?key=a%3Ab&t=key"));
  // The order of the codes counts too. Plain text and a web address get different rows that share
  // -5; a qd: page and an empty text get none.
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("雾中")), (QList<int>{-1, -2, -5}));
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("http://a/")), (QList<int>{-3, -5}));
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("qd://home/")), QList<int>());
  EXPECT_EQ(AddressOwnerRowCodes(QString()), QList<int>());
  EXPECT_EQ(HistoryMenuCaption(QStringLiteral("https://一二三四五六七八九十一二三四五六七八九十多"), QString()),
            QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
  EXPECT_EQ(HistoryMenuCaption(QString(), QStringLiteral("http://a.example/x")), QStringLiteral("a.example/x"));
}

}  // namespace

namespace {

TEST(Downloads, NamesNeverReplaceAFileOfTheFolder) {
  const QString dir = qdtest::FreshDir(QStringLiteral("download-names"));
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("a.txt")), QStringLiteral("a.txt"));
  qdtest::WriteBytes(dir + QStringLiteral("a.txt"), "1");
  qdtest::WriteBytes(dir + QStringLiteral("a (2).txt"), "2");
  // Numbering starts at 2 and goes on to the first free name, here 3.
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("a.txt")), QStringLiteral("a (3).txt"));
  // Only the part after the last slash or backslash counts, and a name with nothing usable left
  // becomes "download".
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("../../x/b")), QStringLiteral("b"));
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("..")), QStringLiteral("download"));
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("c:\\y\\.profile")), QStringLiteral(".profile"));
}

// What a site names a download: control characters and direction marks go,
// a long name is cut to what the file system takes with the engine's
// ".crdownload", keeping its extension and its number.
TEST(Downloads, NamesLoseControlsAndDirectionMarksAndFitTheFileSystem) {
  const QString dir = qdtest::FreshDir(QStringLiteral("download-clean"));
  const qsizetype limit = DownloadNameBytes(dir);
  // ".crdownload" takes 11 bytes, which leaves 244. The expected names below are worked out from
  // this limit, so the test stops here if it differs.
  ASSERT_EQ(limit, 255 - 11);  // the test folder's file system takes 255
  const QString long300 = QString(296, QLatin1Char('n')) + QStringLiteral(".zip");
  const QString wide600 = QString(198, QChar(0x4E66)) + QStringLiteral(".txt");  // 3 bytes each
  // The direction mark in the second row would make "fdp.exe" show as "exe.pdf". The long names
  // come out at exactly 244 bytes: 240 letters or 80 characters of 3 bytes, plus a 4-byte
  // extension.
  const struct {
    QString Given;
    QString Expected;
  } cases[] = {
      {QStringLiteral("re\nport\u0001.pdf"), QStringLiteral("report.pdf")},
      {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
      {QStringLiteral("\u200E\u2067a\u2069\u061C\u007F\u0085b.txt"), QStringLiteral("ab.txt")},
      {QStringLiteral("\r\n\t"), QStringLiteral("download")},
      {long300, QString(limit - 4, QLatin1Char('n')) + QStringLiteral(".zip")},
      {wide600, QString((limit - 4) / 3, QChar(0x4E66)) + QStringLiteral(".txt")},
      {QString(300, QLatin1Char('x')), QString(limit, QLatin1Char('x'))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Given.left(40).toStdString());
    const QString name = UniqueDownloadName(dir, c.Given);
    EXPECT_EQ(name, c.Expected);
    EXPECT_LE(name.toUtf8().size(), limit);
  }
  // A cut name that is taken gets its number inside the limit.
  const QString first = UniqueDownloadName(dir, long300);
  // The name counts as taken only once a file has it; asking for it reserves nothing.
  qdtest::WriteBytes(dir + first, "1");
  const QString second = UniqueDownloadName(dir, long300);
  // " (2)" and ".zip" take 4 bytes each, so 236 letters remain of the 240.
  EXPECT_EQ(second, QString(limit - 8, QLatin1Char('n')) + QStringLiteral(" (2).zip"));
  // A character of four bytes is cut whole, never split.
  const QString emoji =
      UniqueDownloadName(dir, QString::fromUcs4(U"\U0001F600").repeated(100) + QStringLiteral(".txt"));
  // 240 bytes hold 60 of these characters, each of which is two QChars in the string.
  EXPECT_EQ(emoji, QString::fromUcs4(U"\U0001F600").repeated((limit - 4) / 4) + QStringLiteral(".txt"));
}

}  // namespace
