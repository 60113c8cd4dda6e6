// The page API of books, search, script threads and speech as plain values:
// search's thread count, run's extension from the qd: address, the search
// tasks, book information read as data (a stored title holding ", } and a:1
// comes back exact), written as pages may, and the voices' text.
#include <QDir>
#include <QFile>

#include "common/uGlobalJS.h"
#include "reader/uCatelogText.h"
#include "reader/uReadThread.h"
#include "shell/pageapi/fMainApiBooks.h"
#include "support/qdTestSupport.h"

namespace {

// Walks the members in order and returns the first whose name matches exactly, case included. A
// value that is no TJSObject and an object without the name both give an empty Variant, so callers
// check IsDispatch first when that difference matters.
Variant Member(const Variant &Object, const QString &Name) {
  const auto *data = dynamic_cast<const TJSObject *>(Object.ToDispatch().get());
  if (!data) {
    return Variant();
  }
  for (const TJSObject::TMember &m : data->Members()) {
    if (m.Name == Name) {
      return m.Value;
    }
  }
  return Variant();
}

TEST(ReaderApi, SearchThreadCount) {
  // Zero, negative, non-numeric and empty input all fall back to 3, while numeric text such as "7"
  // counts as its number. 2.6 must give 3, where plain truncation would give 2. 1e300 fits no int,
  // so the upper limit has to be applied before any conversion to int.
  const struct {
    Variant Threads;
    int Count;
  } cases[] = {
      {Variant(0), 3},
      {Variant(-5), 3},
      {Variant(QStringLiteral("abc")), 3},
      {Variant(), 3},
      {Variant(2), 2},
      {Variant(2.6), 3},
      {Variant(QStringLiteral("7")), 7},
      {Variant(16), 16},
      {Variant(100000), MaxSearchThreads},
      {Variant(1e300), MaxSearchThreads},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(SearchThreadCount(c.Threads), c.Count) << VarToStr(c.Threads).toStdString();
  }
}

TEST(ReaderApi, RunTakesTheExtensionFromTheQdAddressOnly) {
  const auto installed = [](const QString &Name) { return Name == QLatin1String("ext1"); };
  const struct {
    const char *Url;
    const char *Extension;
  } cases[] = {
      {"qd://ext1/page.htm", "ext1"},
      {"qd:ext1/page.htm", "ext1"},
      {"qd://ext2/page.htm", ""},
      {"http://ext1/page.htm", ""},
      {"https://ext1.example/", ""},
      {"qd://system/x.htm", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RunExtensionName(QLatin1String(c.Url), installed), QLatin1String(c.Extension)) << c.Url;
  }
}

TEST(ReaderApi, SearchTasksAreTheSiteExtensionsInOrder) {
  std::vector<TqdExtensionRef> list;
  // Only the first entry spells out its pair type; the plain braces after it are converted to that
  // type. Of b, a, c and d, a drops out as a tool and d because "Site" differs in case, which
  // leaves b||c in list order.
  for (const auto &[name, type] : {std::pair{"b", "site"}, {"a", "tool"}, {"c", "site"}, {"d", "Site"}}) {
    auto e = std::make_shared<TqdExtension>(QLatin1String(name), QStringLiteral("/nowhere/"));
    e->Name = QLatin1String(name);
    e->Info.SetItems(QStringLiteral("type"), QLatin1String(type));
    list.push_back(e);
  }
  EXPECT_EQ(SearchTaskNames(list), QStringLiteral("b||c"));
  EXPECT_EQ(SearchTaskNames({}), QString());
}

TEST(ReaderApi, BookInformationIsReadAsData) {
  const QString path = qdtest::FreshDir(QStringLiteral("apibook")) + QStringLiteral("book.txt");
  // The literal is split before the 1 because a hex escape runs on through every hex digit that
  // follows, so the 1 would become part of the escape.
  qdtest::WriteBytes(path,
                     "\xe7\xac\xac"
                     "1\xe7\xab\xa0 one\r\ntext\r\n");
  const QString id = TReadThread::ImportBook(path, QStringLiteral("plain"));
  ASSERT_FALSE(id.isEmpty());
  // Quotes, a closing brace and a name:value pair are what the catalogue's own text is built from,
  // so a title stored without escaping would break the parse further down.
  const QString title = QStringLiteral("a:1 \"quoted\" } end");
  ASSERT_TRUE(SetBookInfoValue({Variant(id), Variant(QStringLiteral("title")), Variant(title)}));
  EXPECT_FALSE(SetBookInfoValue({Variant(id), Variant(QStringLiteral("count")), Variant(QStringLiteral("x"))}))
      << "a key of the store's own";
  // The key was accepted above, so here it is the id, which no import returned, that makes the
  // write fail.
  EXPECT_FALSE(SetBookInfoValue(
      {Variant(QStringLiteral("0123456789abcdef")), Variant(QStringLiteral("title")), Variant(QStringLiteral("x"))}));

  // The shape of the answer follows the arguments: an id alone gives an object, one key gives its
  // bare text, and several keys joined by commas give catalogue text that has to be parsed again.
  const Variant info = GetBookInfoValue({Variant(id)});
  ASSERT_TRUE(info.IsDispatch());
  EXPECT_EQ(VarToStr(Member(info, QStringLiteral("title"))), title);
  EXPECT_EQ(VarToStr(Member(info, QStringLiteral("id"))), id);
  EXPECT_EQ(VarToStr(GetBookInfoValue({Variant(id), Variant(QStringLiteral("title"))})), title)
      << "one key: its stored text";
  const QString pairs = VarToStr(GetBookInfoValue({Variant(id), Variant(QStringLiteral("title,author"))}));
  TCatelogMembers members;
  ASSERT_TRUE(ParseCatelogMembers(pairs, members)) << pairs.toStdString();
  EXPECT_EQ(CatelogMemberValue(members, QStringLiteral("title")), title);
  EXPECT_EQ(VarToStr(GetBookInfoValue({Variant(id), Variant(QStringLiteral("_wordnum"))})),
            QString::number(TReadThread::GetWordNum(id)));
  EXPECT_TRUE(GetBookInfoValue({}).IsEmpty());

  // A bad id, or a catalogue that does not read, answers {id, time: 0}; the
  // id is data, never code.
  for (const QString &bad : {QStringLiteral("x\"};alert(1);//"), QStringLiteral("0123456789abcdef")}) {
    const Variant v = GetBookInfoValue({Variant(bad)});
    ASSERT_TRUE(v.IsDispatch());
    // This id would end a quoted string and an object if the answer were pasted together as
    // script, so it has to come back unchanged.
    EXPECT_EQ(VarToStr(Member(v, QStringLiteral("id"))), bad);
    EXPECT_EQ(Member(v, QStringLiteral("time")).ToInt(), 0);
  }
  // Comes last because the reads of the stored title and word count need the book to exist.
  EXPECT_TRUE(TReadThread::DeleteBook(id));
}

TEST(ReaderApi, VoicesText) {
  EXPECT_EQ(VoicesText({}), QString());
  TSpeechVoiceInfo a;
  a.Id = QStringLiteral("sit/cmn");
  a.Name = QStringLiteral("Chinese");
  TSpeechVoiceInfo b;
  b.Id = QStringLiteral("gmw/en");
  b.Name = QStringLiteral("English");
  // Each voice is its name, a $ and its id. The || stands only between voices, so a single voice
  // would have none and an empty list gives empty text.
  EXPECT_EQ(VoicesText({a, b}), QStringLiteral("Chinese$sit/cmn||English$gmw/en"));
}

}  // namespace
