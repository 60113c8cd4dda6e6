// The ordered queue of one page's calls from threads and speech (echoes,
// ends, progress, the reader's and search's callbacks, highlights, the
// speech's "stop" and "end"): calls run in the order they were sent, one
// script run in flight per page, each run carrying every call queued so far
// (at most MaxCallsPerRun calls or MaxBytesPerRun bytes of arguments). A call
// that throws answers its error and the others still run. Nothing is dropped
// while the page lives; when its document goes (End), every call not yet
// answered answers Gone at once.
//
// Threads that feed a page reserve room first (Reserve): a thread waits while
// the page holds MaxUndelivered calls not yet answered, until the page has
// run some, the page has gone, or the thread is told to stop. The main thread
// never waits here.
//
// Enqueue, End and the runner belong to the main thread; Reserve, Release and
// the counts take any thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "script/host/bridge/QdWebBridge.h"

class TQdPageQueue : public std::enable_shared_from_this<TQdPageQueue> {
 public:
  static constexpr int MaxCallsPerRun = 256;
  static constexpr qint64 MaxBytesPerRun = 1 << 20;
  static constexpr int MaxUndelivered = 4096;

  using TResult = TPageObject::TCallResult;
  using TDone = std::function<void(const TResult &Result)>;
  // Runs one batch of calls in the page; Done gets one result per call, in
  // order, or Gone (the page did not run them). Done runs once, later.
  using TBatchDone = std::function<void(const QList<TResult> &Results, bool Gone)>;
  using TBatchRunner = std::function<void(const QJsonArray &Calls, TBatchDone Done)>;

  explicit TQdPageQueue(TBatchRunner Runner);
  ~TQdPageQueue();
  TQdPageQueue(const TQdPageQueue &) = delete;
  TQdPageQueue &operator=(const TQdPageQueue &) = delete;

  // Queues one call (its wire form). Reserved: the room was taken by Reserve
  // already. Coalesce, when not empty: a call of that key queued and not yet
  // sent is replaced by this one (its Done answers Gone), so that the newest
  // wins (highlights). After End the call answers Gone at once. Main thread.
  void Enqueue(QJsonObject Call, TDone Done, bool Reserved = false, const QString &Coalesce = QString());
  // Takes room for one call, waiting while MaxUndelivered calls are not yet
  // answered; false (no room taken) when the page has gone or Stop became
  // true meanwhile. Never call on the main thread with a full queue. Any
  // thread.
  bool Reserve(const std::atomic<bool> *Stop = nullptr);
  // Waits while MaxUndelivered calls are not yet answered, as Reserve, but
  // takes no room (for a thread whose call is queued already).
  void WaitForRoom(const std::atomic<bool> *Stop = nullptr);
  // Gives back room that Reserve took for a call that will not be queued.
  void Release();
  // The page has gone: waiting and queued calls answer Gone, waiting
  // threads go on. Main thread.
  void End();

  bool Ended() const;
  // Calls reserved, queued or in flight and not yet answered.
  int Undelivered() const;
  // Script runs started so far.
  int Runs() const { return FRuns.load(); }

 private:
  struct TEntry {
    QJsonObject Call;
    TDone Done;
    QString Coalesce;
    qint64 Bytes = 0;
  };
  void Pump();
  void Finish(int Count);
  static void AnswerGone(const TDone &Done);

  TBatchRunner FRunner;
  std::deque<TEntry> FQueue;                     // main thread
  bool FInFlight = false;                        // main thread
  std::shared_ptr<std::vector<TEntry>> FFlight;  // the run in flight; main thread
  mutable std::mutex FLock;
  std::condition_variable FRoom;
  int FUndelivered = 0;  // under FLock
  bool FEnded = false;   // under FLock
  std::atomic<int> FRuns{0};
};
using TQdPageQueueRef = std::shared_ptr<TQdPageQueue>;
