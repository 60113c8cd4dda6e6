// The main-thread dispatcher over Qt's event loop: work sent from threads
// runs on the main thread while it turns its loop, exceptions come back to
// the sender, posts keep their order, timers tick, and after the shutdown
// nothing is taken and a waiting sender is let go.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/window/uMainDispatcher.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::Pump;

TEST(MainDispatcher, ThreadsSendAndPostToTheMainThread) {
  TQtMainThreadDispatcher dispatcher;
  EXPECT_TRUE(dispatcher.IsMainThread());
  QThread *main = QThread::currentThread();
  std::atomic<int> onMain{0};
  std::vector<int> order;  // main thread only
  std::atomic<int> sent{0};
  std::atomic<bool> raised{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(dispatcher.IsMainThread());
      for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(dispatcher.Send([&] {
          if (QThread::currentThread() == main) {
            ++onMain;
          }
        }));
        ++sent;
      }
      if (t == 0) {
        for (int i = 0; i < 50; ++i) {
          EXPECT_TRUE(dispatcher.Post([&order, i] { order.push_back(i); }));
        }
        try {
          dispatcher.Send([] { throw std::runtime_error("from the main thread"); });
        } catch (const std::runtime_error &e) {
          raised = std::string(e.what()) == "from the main thread";
        }
      }
    });
  }
  ASSERT_TRUE(Pump([&] { return sent == 100 && raised && order.size() == 50; }));
  for (std::thread &thread : threads) {
    thread.join();
  }
  EXPECT_EQ(onMain, 100);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
  }
  // On the main thread Send runs at once.
  bool ran = false;
  EXPECT_TRUE(dispatcher.Send([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(MainDispatcher, TimersTickWhileEnabledAndGoWhenRemoved) {
  TQtMainThreadDispatcher dispatcher;
  int ticks = 0;
  const int id = dispatcher.AddTimer(10, [&] { ++ticks; });
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ticks, 0);  // made disabled
  dispatcher.SetTimerEnabled(id, true);
  ASSERT_TRUE(Pump([&] { return ticks >= 3; }));
  dispatcher.SetTimerEnabled(id, false);
  const int stopped = ticks;
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ticks, stopped);
  dispatcher.RemoveTimer(id);
  dispatcher.SetTimerEnabled(id, true);  // gone: nothing
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ticks, stopped);
}

TEST(MainDispatcher, AfterTheShutdownNothingIsTakenAndAWaitingSenderIsLetGo) {
  TQtMainThreadDispatcher dispatcher;
  std::atomic<int> answer{-1};
  std::thread sender([&] { answer = dispatcher.Send([] {}) ? 1 : 0; });
  // The main thread does not serve it; the shutdown lets the sender go.
  QThread::msleep(50);
  dispatcher.Shutdown();
  sender.join();
  EXPECT_EQ(answer, 0);
  QCoreApplication::processEvents();  // the left-over work may run now: harmless
  EXPECT_FALSE(dispatcher.Post([] {}));
  std::thread late([&] { answer = dispatcher.Send([] {}) ? 1 : 0; });
  late.join();
  EXPECT_EQ(answer, 0);
}

}  // namespace
