// The per-thread store of short text blocks: a value's block taken back and
// given to the next short text, the blocks it must leave alone, and texts
// made on one thread and released on another.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/uTextBlock.h"
#include "platform/uVariant.h"
#include "support/qdTestSupport.h"

namespace {

QString Filled(qsizetype size, char16_t ch) {
  QString text = NewText(size);
  std::fill_n(reinterpret_cast<char16_t *>(text.data()), size, ch);
  return text;
}

// Empties the store's class of size: the texts it gives are freed as plain
// texts, not through a value.
void Drain(qsizetype size) {
  for (int i = 0; i < 64; ++i) {
    NewText(size);
  }
}

// With a block of size's class kept on top, releasing value must not put its
// block above it.
void ExpectNotKept(Variant &&value, qsizetype size) {
  Drain(size);
  Variant kept(Filled(size, u'k'));
  const void *keptBlock = kept.AsString().constData();
  kept = Variant();
  value = Variant();
  EXPECT_EQ(NewText(size).constData(), keptBlock);
}

}  // namespace

TEST(TextBlock, NewTextHasTheSizeAndItsEnd) {
  // Short, long, and large ones whose pages are mapped before they are filled.
  for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(8), qsizetype(9), qsizetype(63),
                               qsizetype(64), qsizetype(65), qsizetype(1000), TextBlockStore::LargeSize - 1,
                               TextBlockStore::LargeSize, 3 * TextBlockStore::LargeSize + 5}) {
    SCOPED_TRACE(size);
    QString text = Filled(size, u'x');
    EXPECT_EQ(text.size(), size);
    EXPECT_GE(text.capacity(), size);
    EXPECT_TRUE(text.isDetached() || size == 0);
    EXPECT_EQ(text, QString(size, QLatin1Char('x')));
    EXPECT_EQ(text.utf16()[size], 0);
  }
}

// A text grown piece by piece past several windows of mapped pages holds
// every piece in order, its end stays marked, and a copy taken on the way
// keeps what it had.
TEST(TextBlock, AppendedTextGrowsAcrossWindows) {
  const qsizetype windows = 4;
  QString text;
  QString expected;
  QString copy;
  qsizetype copiedSize = 0;
  for (int i = 0; text.size() < windows * TextBlockStore::WindowSize; ++i) {
    const QString piece = QString::number(i) + QString(i % 500, QChar(u'a' + i % 26));
    AppendText(text, piece);
    expected += piece;
    if (copy.isNull() && text.size() > TextBlockStore::WindowSize + 7) {
      copy = text;  // shared: the next append gives text a block of its own
      copiedSize = copy.size();
    }
  }
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.utf16()[text.size()], 0);
  ASSERT_EQ(copy.size(), copiedSize);
  EXPECT_EQ(copy, expected.left(copiedSize));
  // One large piece at once, into an empty text and into a shared one.
  QString large;
  AppendText(large, expected);
  EXPECT_EQ(large, expected);
  const QString shared = large;
  AppendText(large, QStringLiteral("end"));
  EXPECT_EQ(large, expected + QStringLiteral("end"));
  EXPECT_EQ(shared, expected);
}

TEST(TextBlock, AValuesBlockIsReused) {
  // Sizes of one class share blocks: 9 to 16 characters.
  Drain(16);
  Variant value(Filled(12, u'a'));
  const void *block = value.AsString().constData();
  QString next = NewText(16);
  EXPECT_NE(next.constData(), block);  // the value still holds its block
  value = Variant();
  // A block freed to the heap would go to the next allocation of its size.
  const QString plain(16, Qt::Uninitialized);
  EXPECT_NE(plain.constData(), block);
  QString reused = NewText(9);
  EXPECT_EQ(reused.constData(), block);
  EXPECT_EQ(reused.size(), 9);
  EXPECT_EQ(reused.utf16()[9], 0);
  std::fill_n(reinterpret_cast<char16_t *>(reused.data()), 9, u'b');
  EXPECT_EQ(reused, QStringLiteral("bbbbbbbbb"));
}

TEST(TextBlock, BlocksThatAreNotKept) {
  {
    SCOPED_TRACE("shared: the copy keeps its characters");
    Variant value(Filled(10, u'c'));
    const QString copy = value.AsString();
    ExpectNotKept(std::move(value), 10);
    EXPECT_EQ(copy, QStringLiteral("cccccccccc"));
  }
  {
    SCOPED_TRACE("long");
    ExpectNotKept(Variant(Filled(100, u'd')), 64);
  }
  {
    SCOPED_TRACE("characters that no longer start at the block's start");
    QString text = Filled(20, u'e');
    text.remove(0, 4);
    ExpectNotKept(Variant(std::move(text)), 16);
  }
  {
    SCOPED_TRACE("static and raw data");
    static const char16_t raw[] = u"raw";
    ExpectNotKept(Variant(QStringLiteral("literal")), 8);
    ExpectNotKept(Variant(QString::fromRawData(reinterpret_cast<const QChar *>(raw), 3)), 8);
  }
}

TEST(TextBlock, ABlockOfEachClassIsKept) {
  std::vector<Variant> values;
  std::vector<const void *> blocks;
  for (const qsizetype size : {1, 8, 16, 24, 32, 40, 48, 56, 64}) {
    Drain(size);
    values.emplace_back(Filled(size, u'f'));
    blocks.push_back(values.back().AsString().constData());
  }
  values.clear();              // released in order: each class's last block is on top
  std::vector<QString> plain;  // would take the blocks had they gone to the heap
  for (const qsizetype size : {8, 16, 24, 32, 40, 48, 56, 64}) {
    plain.emplace_back(size, Qt::Uninitialized);
  }
  size_t k = blocks.size();
  for (const qsizetype size : {64, 56, 48, 40, 32, 24, 16, 8}) {
    EXPECT_EQ(NewText(size).constData(), blocks[--k]) << size;
  }
}

// A text shared by two threads, each reading it and letting it go at its
// own time: whichever holds it last gives its block to its next texts, which
// it writes at once. Every read sees the text's own characters;
// ThreadSanitizer checks that the reuse is ordered after the other thread's
// reads.
TEST(TextBlock, TextsSharedBetweenThreads) {
  constexpr int kTexts = 20000;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Variant> queue;
  std::atomic<int> wrong{0};
  auto check = [&](const Variant &value, int i) {
    if (value.AsString() != QString(1 + i % 40, QChar(static_cast<char16_t>(u'a' + i % 26)))) {
      wrong.fetch_add(1);
    }
  };
  std::thread consumer([&] {
    for (int i = 0; i < kTexts; ++i) {
      Variant mine;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return !queue.empty(); });
        mine = std::move(queue.front());
        queue.pop_front();
      }
      check(mine, i);
      mine = Variant();
      if (Filled(1 + i % 40, u'z') != QString(1 + i % 40, QLatin1Char('z'))) {
        wrong.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < kTexts; ++i) {
    Variant value(Filled(1 + i % 40, static_cast<char16_t>(u'a' + i % 26)));
    {
      std::lock_guard<std::mutex> hold(lock);
      queue.push_back(value);
    }
    changed.notify_one();
    check(value, i);
    value = Variant();
    if (Filled(1 + i % 40, u'y') != QString(1 + i % 40, QLatin1Char('y'))) {
      wrong.fetch_add(1);
    }
  }
  consumer.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A value released on a thread after its store has gone (by an object of
// the thread destroyed after it) frees its block: nothing is kept that no
// one would free.
namespace {

std::atomic<int> gKeptAfterEnd{-1};

struct TLateHolder {
  Variant Value;
  ~TLateHolder() {
    Value = Variant();
    gKeptAfterEnd.store(TextBlockStore::Store.Count[1]);
  }
};

}  // namespace

TEST(TextBlock, ReleasedAfterTheThreadsStore) {
  std::thread thread([] {
    // Made before the store is first used, so destroyed after it.
    static thread_local TLateHolder holder;
    Variant early(Filled(12, u'g'));
    early = Variant();  // the store is in use from here
    EXPECT_EQ(TextBlockStore::Store.Count[1], 1);
    holder.Value = Variant(Filled(12, u'h'));
  });
  thread.join();
  EXPECT_EQ(gKeptAfterEnd.load(), 0);
}
