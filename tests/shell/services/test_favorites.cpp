// The favourites folder and the address bar's decisions on plain values.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "shell/services/uFavorites.h"
#include "shell/services/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

TEST(Favorites, AddedFilesAreFoundCheckedAndDeleted) {
  const QString dir = qdtest::FreshDir(QStringLiteral("favorites"));
  // Characters a file name cannot carry become "_", one for one: "A: 页/面?" gives "A_ 页_面_". The
  // title itself is kept unchanged in the file's Title line.
  const QString a = AddFavorite(QStringLiteral("http://a.example/x"), QStringLiteral("A: 页/面?"), dir);
  ASSERT_EQ(a, dir + QStringLiteral("A_ 页_面_.url"));
  const QByteArray written =
      QStringLiteral("[InternetShortcut]\r\nURL=http://a.example/x\r\nTitle=A: 页/面?\r\n").toUtf8();
  EXPECT_EQ(qdtest::ReadBytes(a), written);
  // The same title again: a new name, the first file kept.
  const QString b = AddFavorite(QStringLiteral("http://b.example/"), QStringLiteral("A: 页/面?"), dir);
  EXPECT_EQ(b, dir + QStringLiteral("A_ 页_面_ (2).url"));
  EXPECT_EQ(qdtest::ReadBytes(a), written);
  // Two things at once: a file in a subfolder is found, and the URL of the section [Other] is
  // passed over although it comes first.
  qdtest::WriteBytes(dir + QStringLiteral("sub/c.url"),
                     "[Other]\r\nURL=http://no/\r\n[InternetShortcut]\r\nURL=HTTP://C/\r\n");
  qdtest::WriteBytes(dir + QStringLiteral(".hidden/d.url"), "[InternetShortcut]\r\nURL=http://d/\r\n");
  // Well formed but for its 70000 trailing blanks, so its size alone keeps it out.
  qdtest::WriteBytes(dir + QStringLiteral("big.url"),
                     "[InternetShortcut]\r\nURL=http://big/\r\n" + QByteArray(70000, ' '));
  // An address of blanks counts as none.
  qdtest::WriteBytes(dir + QStringLiteral("blank.url"), "[InternetShortcut]\r\nURL=  \r\n");
  const QString outside = qdtest::FreshDir(QStringLiteral("favorites-outside"));
  qdtest::WriteBytes(outside + QStringLiteral("e.url"), "[InternetShortcut]\r\nURL=http://e/\r\n");
  // A link to a folder elsewhere must not be followed, or e.url would be collected as if it lay in
  // the favourites.
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + QStringLiteral("link")).constData()),
      0);
  QHash<QString, QString> hash;
  CollectFavorites(hash, 0, dir);
  // The two added files and sub/c.url; the hidden, big, blank and linked ones are left out.
  EXPECT_EQ(hash.size(), 3);
  EXPECT_EQ(hash.value(QStringLiteral("http://c/")), QStringLiteral("c.url"));
  // Blanks around the address and the case of scheme and host do not matter.
  EXPECT_TRUE(IsFavoriteUrl(QStringLiteral(" HTTP://A.example/x "), dir));
  EXPECT_FALSE(IsFavoriteUrl(QStringLiteral("http://d/"), dir));
  EXPECT_FALSE(IsFavoriteUrl(QStringLiteral("http://e/"), dir));
  EXPECT_FALSE(IsFavoriteUrl(QString(), dir));
  // The file is found by its address, so b, with the same title but another address, stays.
  DeleteFavoriteUrl(QStringLiteral("http://a.example/x"), dir);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(b));
}

TEST(Favorites, AreListedByThePagesTitleElseByTheirFileName) {
  const QString dir = qdtest::FreshDir(QStringLiteral("favorite-titles"));
  // Blanks at the ends are trimmed, and CR and LF become one blank each, hence two in the fourth
  // row. An empty title falls back to the name of the file made for it.
  const struct {
    const char *Title;   // the page's
    const char *Listed;  // what the lists show
  } cases[] = {
      {"G:", "G:"},
      {"第1章: 开始?", "第1章: 开始?"},
      {"  两边 ", "两边"},
      // A line break of a title never makes a line of its own in the file.
      {"a\r\nURL=javascript:alert(1)", "a  URL=javascript:alert(1)"},
      {"", "favorite"},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A new address for each row, so that no file of an earlier row can answer the lookup.
    const QString url = QStringLiteral("http://t.example/%1").arg(++n);
    const QString path = AddFavorite(url, QString::fromUtf8(c.Title), dir);
    ASSERT_FALSE(path.isEmpty()) << c.Title;
    EXPECT_EQ(FavoriteTitle(path), QString::fromUtf8(c.Listed)) << c.Title;
    QHash<QString, QString> found;
    CollectFavorites(found, 1, dir);
    EXPECT_EQ(found.value(url), path) << c.Title;
  }
  // A file of another program, without a title: its name.
  qdtest::WriteBytes(dir + QStringLiteral("旧收藏.url"), "[InternetShortcut]\r\nURL=http://old/\r\n");
  EXPECT_EQ(FavoriteTitle(dir + QStringLiteral("旧收藏.url")), QStringLiteral("旧收藏"));
  // A title of the wrong section is none.
  qdtest::WriteBytes(dir + QStringLiteral("other.url"),
                     "[Other]\r\nTitle=no\r\n[InternetShortcut]\r\nURL=http://other/\r\n");
  EXPECT_EQ(FavoriteTitle(dir + QStringLiteral("other.url")), QStringLiteral("other"));
}

TEST(Favorites, LongTitlesMakeNamesOf255BytesAtMost) {
  // 200 characters of 3 bytes make 600 bytes, so the name has to be cut, and the cut must spare
  // the extension.
  const QString name = FavoriteFileName(QString(200, QChar(0x4E2D)));
  EXPECT_LE(name.toUtf8().size(), 255);
  EXPECT_TRUE(name.endsWith(QLatin1String(".url")));
  // Used as it stands, ".." would name the parent folder.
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
  // Each address goes through both functions, so an error page must give no reader target and a
  // reader page no reload target. A javascript address is refused by both.
  const struct {
    const char *Url;
    const char *Reload;
    // The parameter is decoded once: %25E4 becomes %E4 and stays so. Only the %uXXXX form is
    // resolved further, so %25u4E2D ends as 中.
    const char *Reader;
  } pages[] = {
      {"qd://error?u=http%3A%2F%2Fa%2Fb&c=1", "http://a/b", ""},
      {"qd:error?u=javascript%3Aalert(1)&", "", ""},
      {"qd://reader/?url=http%3A%2F%2Fa%2F%25u4E2D&t=url", "", "http://a/中"},
      {"qd://reader/?url=http%3A%2F%2Fa%2F%E4%B8%AD&t=url", "", "http://a/中"},
      {"qd://reader/?url=http%3A%2F%2Fa%2F中&t=url", "", "http://a/中"},
      // Escapes of the web address itself stay as they are.
      {"qd://reader/?url=http%3A%2F%2Fa%2F%25E4%25B8%25AD%3Fq%3D1%2B2&t=url", "", "http://a/%E4%B8%AD?q=1+2"},
      {"qd://reader/?url=javascript%3Aalert(1)", "", ""},
      {"qd://reader/?url=qd%3A%2F%2Fhome%2F#x", "", "qd://home/"},
  };
  for (const auto &c : pages) {
    EXPECT_EQ(ErrorPageReloadTarget(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Reload)) << c.Url;
    EXPECT_EQ(ReaderReturnTarget(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Reader)) << c.Url;
  }
  // The text goes in UTF-8 escapes, as the pages' own links write it, and
  // the reader button finds the web address again.
  EXPECT_EQ(ReaderPageAddress(QStringLiteral("http://a/中"), QStringLiteral("url")),
            QStringLiteral("qd://reader/?url=http%3A%2F%2Fa%2F%E4%B8%AD&t=url"));
  EXPECT_EQ(SearchPageAddress(QStringLiteral("a:b"), QStringLiteral("key")),
            QStringLiteral("qd://search/?key=a%3Ab&t=key"));
  // A blank is written %20 and "&" %26, so the text cannot split the query. This kind also adds
  // the from parameter, with t still "key".
  EXPECT_EQ(SearchPageAddress(QStringLiteral("星河 & 1"), AddressSearchKind),
            QStringLiteral("qd://search/?key=%E6%98%9F%E6%B2%B3%20%26%201&t=key&from=addressbar"));
  // A raw character next to an escaped one, and a bare "%" at the end: both must come back exactly
  // as they went in.
  for (const char *web : {"http://a/中?x=1&y=%E4%B8%AD#f", "https://b/中 100%"}) {
    EXPECT_EQ(ReaderReturnTarget(ReaderPageAddress(QString::fromUtf8(web), QStringLiteral("url"))),
              QString::fromUtf8(web))
        << web;
  }
  // A word is searched by Enter: no row offers to visit it.
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("雾中")), (QList<int>{-1, -2}));
  // Code -5 joins in when the text can be opened as an address, here because of the dot.
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("雾中.txt")), (QList<int>{-1, -2, -5}));
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("localhost:8080")), (QList<int>{-1, -2, -5}));
  // With its scheme typed, the address gets -3 in place of -1 and -2.
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("http://a/")), (QList<int>{-3, -5}));
  EXPECT_EQ(AddressOwnerRowCodes(QStringLiteral("qd://home/")), QList<int>());
  EXPECT_EQ(AddressOwnerRowCodes(QString()), QList<int>());
  EXPECT_EQ(HistoryMenuCaption(QStringLiteral("https://一二三四五六七八九十一二三四五六七八九十多"), QString()),
            QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
  EXPECT_EQ(HistoryMenuCaption(QString(), QStringLiteral("http://a.example/x")), QStringLiteral("a.example/x"));
}

TEST(AddressDecisions, TheBoxShowsAddressesReadableAndNeverHidesWhatTheyStandFor) {
  const struct {
    const char *Url;
    const char *Shown;
  } cases[] = {
      {"qd://search/?key=%E6%98%9F%E6%B2%B3&t=key", "qd://search/?key=星河&t=key"},
      {"https://a.example/%E4%B8%AD/", "https://a.example/中/"},
      // Delimiters and "%" stay escaped: the text opens the same address.
      {"http://a/?q=%26x%3D1%25&r=%2F", "http://a/?q=%26x%3D1%25&r=%2F"},
      // Blanks, direction marks, controls and separators stay escaped.
      {"http://a/b%20c", "http://a/b%20c"},
      {"http://a/%E2%80%AEfdp.exe", "http://a/%E2%80%AEfdp.exe"},
      {"http://a/?x=%E2%80%8B%C2%A0%E2%80%A8%7F", "http://a/?x=%E2%80%8B%C2%A0%E2%80%A8%7F"},
      // Bytes that are no UTF-8 stay as they are.
      {"http://a/?gbk=%D0%C7", "http://a/?gbk=%D0%C7"},
      {"qd://home/", "qd://home/"},
      {"about:blank", "about:blank"},
      {"", ""},
      {"星河", "星河"},
  };
  for (const auto &c : cases) {
    const QString shown = AddressShownText(QString::fromUtf8(c.Url));
    EXPECT_EQ(shown, QString::fromUtf8(c.Shown)) << c.Url;
    // The empty row and texts QUrl rejects have no address to compare. For the rest, shown and
    // given text must encode to the same one: 中 and %E4%B8%AD both end as %E4%B8%AD.
    if (*c.Url != 0 && QUrl(QString::fromUtf8(c.Url)).isValid()) {
      EXPECT_EQ(QUrl(shown).toString(QUrl::FullyEncoded), QUrl(QString::fromUtf8(c.Url)).toString(QUrl::FullyEncoded))
          << c.Url;
    }
  }
}

}  // namespace

namespace {

TEST(Downloads, NamesNeverReplaceAFileOfTheFolder) {
  const QString dir = qdtest::FreshDir(QStringLiteral("download-names"));
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("a.txt")), QStringLiteral("a.txt"));
  qdtest::WriteBytes(dir + QStringLiteral("a.txt"), "1");
  qdtest::WriteBytes(dir + QStringLiteral("a (2).txt"), "2");
  // Numbers start at 2 and go up to the first free one; "a (2).txt" is taken, so 3 follows.
  EXPECT_EQ(UniqueDownloadName(dir, QStringLiteral("a.txt")), QStringLiteral("a (3).txt"));
  // Only the last part of a path counts, with "/" and, further down, with "\" between the parts,
  // so a name cannot lead out of the folder.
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
  // 244 bytes for the name, as ".crdownload" takes the other 11.
  ASSERT_EQ(limit, 255 - 11);  // the test folder's file system takes 255
  const QString long300 = QString(296, QLatin1Char('n')) + QStringLiteral(".zip");
  const QString wide600 = QString(198, QChar(0x4E66)) + QStringLiteral(".txt");  // 3 bytes each
  // The limit counts bytes and the extension is kept: ".zip" leaves 240 letters, ".txt" leaves 240
  // / 3 = 80 characters of 3 bytes. A name without an extension uses all 244. When nothing remains
  // after cleaning, the name is "download".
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
  // The file has to exist, for a name counts as taken only by what lies in the folder.
  qdtest::WriteBytes(dir + first, "1");
  const QString second = UniqueDownloadName(dir, long300);
  // " (2).zip" takes 8 bytes, so the letters shrink from 240 to 236 and the name is again 244
  // long.
  EXPECT_EQ(second, QString(limit - 8, QLatin1Char('n')) + QStringLiteral(" (2).zip"));
  // A character of four bytes is cut whole, never split.
  const QString emoji =
      UniqueDownloadName(dir, QString::fromUcs4(U"\U0001F600").repeated(100) + QStringLiteral(".txt"));
  // 240 / 4 = 60 characters. Each is two QChars, so a cut counted in QChars could leave half of
  // one.
  EXPECT_EQ(emoji, QString::fromUcs4(U"\U0001F600").repeated((limit - 4) / 4) + QStringLiteral(".txt"));
}

}  // namespace
