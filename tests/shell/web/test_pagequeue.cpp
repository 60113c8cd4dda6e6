// The ordered queue of a page's calls, over a runner the test answers by
// hand: order, the bounds of one run, one run in flight, a throwing call,
// the newest highlight, the end of the page, and threads held back while
// the page is behind.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <thread>

#include "gtest/gtest.h"
#include "shell/web/QdPageQueue.h"

namespace {

using TResult = TQdPageQueue::TResult;

struct TRun {
  QJsonArray Calls;
  TQdPageQueue::TBatchDone Done;
};

struct TFakePage {
  QList<TRun> Runs;
  TQdPageQueueRef Queue =
      std::make_shared<TQdPageQueue>([this](const QJsonArray &Calls, TQdPageQueue::TBatchDone Done) {
        Runs.append({Calls, std::move(Done)});
      });

  // Answers the oldest run: every call gives its "n" back, a call named
  // "throw" fails.
  void AnswerRun(int Index = 0) {
    TRun run = Runs.takeAt(Index);
    QList<TResult> results;
    for (const QJsonValue &c : run.Calls) {
      TResult r;
      const QString name = c.toObject().value(QStringLiteral("n")).toString();
      r.Ok = name != QLatin1String("throw");
      r.Error = r.Ok ? QString() : QStringLiteral("boom");
      r.Value = Variant(name);
      results.append(r);
    }
    run.Done(results, false);
  }
};

QJsonObject Call(const QString &Name, int Bytes = 0) {
  return QJsonObject{{QStringLiteral("op"), QStringLiteral("call")},
                     {QStringLiteral("n"), Name},
                     {QStringLiteral("a"), QJsonArray{QString(Bytes, QLatin1Char('x'))}}};
}

void Spin() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

TEST(PageQueue, RunsInOrderOneRunInFlightEachCarryingWhatWaits) {
  TFakePage page;
  QStringList answered;
  auto record = [&answered](const TResult &r) { answered.append(r.Ok ? VarToStr(r.Value) : "error:" + r.Error); };
  page.Queue->Enqueue(Call("a"), record);
  ASSERT_EQ(page.Runs.size(), 1);
  for (const char *n : {"b", "throw", "d"}) {
    page.Queue->Enqueue(Call(n), record);
  }
  EXPECT_EQ(page.Runs.size(), 1) << "no second run while one is in flight";
  EXPECT_EQ(page.Queue->Undelivered(), 4);
  page.AnswerRun();
  ASSERT_EQ(page.Runs.size(), 1);
  EXPECT_EQ(page.Runs[0].Calls.size(), 3);
  page.AnswerRun();
  EXPECT_EQ(answered, (QStringList{"a", "b", "error:boom", "d"}));
  EXPECT_EQ(page.Queue->Undelivered(), 0);
  EXPECT_EQ(page.Queue->Runs(), 2);
}

TEST(PageQueue, OneRunCarriesAtMostItsCallsAndBytes) {
  struct TCase {
    int Calls;
    int Bytes;
    QList<int> Runs;
  };
  const int big = 400 * 1024;
  const TCase cases[] = {
      {601, 0, {1, 256, 256, 88}},
      {6, big, {1, 2, 2, 1}},           // 1 MB: two calls of 400 KB, not three
      {3, 2 * 1024 * 1024, {1, 1, 1}},  // a call above the bound goes alone
  };
  for (const TCase &c : cases) {
    TFakePage page;
    int answered = 0;
    for (int i = 0; i < c.Calls; ++i) {
      page.Queue->Enqueue(Call(QString::number(i), c.Bytes), [&answered, i](const TResult &r) {
        EXPECT_EQ(VarToStr(r.Value), QString::number(i));
        EXPECT_EQ(answered, i) << "in order";
        ++answered;
      });
    }
    QList<int> sizes;
    while (!page.Runs.isEmpty()) {
      sizes.append(static_cast<int>(page.Runs[0].Calls.size()));
      page.AnswerRun();
    }
    EXPECT_EQ(sizes, c.Runs) << c.Calls << " calls of " << c.Bytes;
    EXPECT_EQ(answered, c.Calls);
  }
}

TEST(PageQueue, TheNewestHighlightReplacesOneNotYetSent) {
  TFakePage page;
  QStringList gone;
  page.Queue->Enqueue(Call("first"), {}, false, "hl");
  for (const char *n : {"w1", "w2", "w3"}) {
    page.Queue->Enqueue(
        Call(n),
        [&gone, n](const TResult &r) {
          if (r.Gone) {
            gone.append(n);
          }
        },
        false, "hl");
  }
  page.Queue->Enqueue(Call("echo"), {});
  page.AnswerRun();
  ASSERT_EQ(page.Runs.size(), 1);
  QStringList sent;
  for (const QJsonValue &c : page.Runs[0].Calls) {
    sent.append(c.toObject().value("n").toString());
  }
  EXPECT_EQ(sent, (QStringList{"w3", "echo"})) << "the call already in flight is not replaced";
  Spin();
  EXPECT_EQ(gone, (QStringList{"w1", "w2"}));
  EXPECT_EQ(page.Queue->Undelivered(), 2);
  page.Queue->End();
  Spin();
  EXPECT_EQ(gone, (QStringList{"w1", "w2", "w3"}));
}

TEST(PageQueue, TheEndOfThePageAnswersEveryCallGone) {
  TFakePage page;
  int gone = 0;
  auto count = [&gone](const TResult &r) { gone += r.Gone ? 1 : 100; };
  page.Queue->Enqueue(Call("inflight"), count);
  page.Queue->Enqueue(Call("queued"), count);
  page.Queue->End();
  page.Queue->Enqueue(Call("late"), count);
  Spin();
  EXPECT_EQ(gone, 3);
  // The run's late answer reaches nobody a second time.
  page.AnswerRun();
  Spin();
  EXPECT_EQ(gone, 3);
  EXPECT_EQ(page.Queue->Undelivered(), 0);
  EXPECT_FALSE(page.Queue->Reserve());
}

TEST(PageQueue, ARunThePageDidNotRunEndsTheQueue) {
  TFakePage page;
  int gone = 0;
  page.Queue->Enqueue(Call("a"), [&gone](const TResult &r) { gone += r.Gone; });
  page.Queue->Enqueue(Call("b"), [&gone](const TResult &r) { gone += r.Gone; });
  TRun run = page.Runs.takeFirst();
  run.Done({}, true);
  Spin();
  EXPECT_EQ(gone, 2);
  EXPECT_TRUE(page.Queue->Ended());
  EXPECT_TRUE(page.Runs.isEmpty());
}

// A thread that feeds a page waits while the page is behind, and goes on
// when the page has run calls, when it is told to stop, or when the page
// has gone.
TEST(PageQueue, AThreadWaitsWhileThePageHoldsTooManyCalls) {
  for (const char *how : {"drain", "stop", "end"}) {
    TFakePage page;
    for (int i = 0; i < TQdPageQueue::MaxUndelivered; ++i) {
      page.Queue->Enqueue(Call("c"), {});
    }
    std::atomic<bool> stop{false};
    std::atomic<int> got{-1};
    std::thread feeder([&] { got.store(page.Queue->Reserve(&stop) ? 1 : 0); });
    std::atomic<bool> waited{false};
    std::thread echoer([&] {
      page.Queue->WaitForRoom(&stop);  // takes no room
      waited.store(true);
    });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) {
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(got.load(), -1) << how << ": the thread waits";
    EXPECT_FALSE(waited.load()) << how;
    if (QLatin1String(how) == QLatin1String("drain")) {
      page.AnswerRun();  // the first call
      page.AnswerRun();  // 256 more
    } else if (QLatin1String(how) == QLatin1String("stop")) {
      stop.store(true);
    } else {
      page.Queue->End();
    }
    feeder.join();
    echoer.join();
    EXPECT_TRUE(waited.load());
    EXPECT_EQ(got.load(), QLatin1String(how) == QLatin1String("drain") ? 1 : 0) << how;
    if (got.load() == 1) {
      EXPECT_EQ(page.Queue->Undelivered(), TQdPageQueue::MaxUndelivered - 256);
      page.Queue->Release();
    }
    page.Queue->End();
    Spin();
  }
}

}  // namespace
