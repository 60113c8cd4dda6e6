// The book store's watch: a book imported, a book deleted, book/ itself
// removed and made again, and a book made in that new book/ are each told.
#include <QtCore/qtestsupport_core.h>
#include <QDir>

#include "reader/uBookStoreWatch.h"
#include "reader/uReadThread.h"
#include "support/qdTestSupport.h"

namespace {

// The bound ends only a test that fails.
bool Told(const std::function<bool()> &Done) {
  return QTest::qWaitFor(Done, 30000);
}

QString ImportOne(const QString &Name) {
  const QString path = qdtest::FreshDir(QStringLiteral("watch-") + Name) + Name + QStringLiteral(".txt");
  qdtest::WriteBytes(path, QStringLiteral("第一章 开始\r\n正文。\r\n").toUtf8());
  return TReadThread::ImportBook(path);
}

TEST(BookStoreWatch, EveryBookMadeOrRemovedIsTold) {
  const QString store = TReadThread::BookStoreDir();
  QDir(store).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(store));
  TBookStoreWatch watch;
  int told = 0;
  watch.OnChanged = [&told] { ++told; };

  const QString id = ImportOne(QStringLiteral("a"));
  ASSERT_FALSE(id.isEmpty());
  EXPECT_TRUE(Told([&] { return told > 0; })) << "an import";
  told = 0;
  ASSERT_TRUE(TReadThread::DeleteBook(id));
  EXPECT_TRUE(Told([&] { return told > 0; })) << "a deletion";

  // book/ removed (it drops out of the watch), then made again: told both
  // times, and watched again.
  told = 0;
  ASSERT_TRUE(QDir(store).removeRecursively());
  ASSERT_TRUE(Told([&] { return told > 0; })) << "book/ removed";
  told = 0;
  ASSERT_TRUE(QDir().mkpath(store));
  ASSERT_TRUE(Told([&] { return told > 0; })) << "book/ made again";
  told = 0;
  ASSERT_FALSE(ImportOne(QStringLiteral("b")).isEmpty());
  EXPECT_TRUE(Told([&] { return told > 0; })) << "a book in a book/ made afresh";
}

}  // namespace
