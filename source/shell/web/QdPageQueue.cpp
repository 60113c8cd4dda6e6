// The ordered queue of a page's calls (see QdPageQueue.h).
#include "shell/web/QdPageQueue.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>

// Feeds a page's calls to its script runner in batches, one run at a time, and hands each answer
// back to its caller. Enqueue adds to FQueue, Pump moves what the bounds allow into a shared
// batch, and the runner's report sends out the answers, frees their room through Finish and pumps
// again. Worker threads meet the queue only through FUndelivered and FEnded, both under FLock, and
// sleep on FRoom while the page is full; FQueue and FFlight have no lock and belong to the main
// thread. Pump needs the queue to be owned by a shared_ptr, and End is final.
TQdPageQueue::TQdPageQueue(TBatchRunner Runner) : FRunner(std::move(Runner)) {}

TQdPageQueue::~TQdPageQueue() {
  // Whoever waits for an answer hears Gone, never nothing.
  End();
}

void TQdPageQueue::AnswerGone(const TDone &Done) {
  if (!Done) {
    return;
  }
  TResult gone;
  gone.Gone = true;
  gone.Error = QStringLiteral("gone");
  if (QCoreApplication *app = QCoreApplication::instance()) {
    QTimer::singleShot(0, app, [Done, gone] { Done(gone); });
  } else {
    Done(gone);
  }
}

bool TQdPageQueue::Ended() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FEnded;
}

int TQdPageQueue::Undelivered() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FUndelivered;
}

bool TQdPageQueue::Reserve(const std::atomic<bool> *Stop) {
  std::unique_lock<std::mutex> lock(FLock);
  // The stop flag is nobody's to signal here: it is looked at every few
  // milliseconds while waiting.
  while (!FEnded && FUndelivered >= MaxUndelivered && !(Stop && Stop->load())) {
    FRoom.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (FEnded || (Stop && Stop->load())) {
    return false;
  }
  // Counted under the same lock as the test, so two threads cannot both take the last place: at
  // 4095 one goes on and the other waits.
  ++FUndelivered;
  return true;
}

void TQdPageQueue::WaitForRoom(const std::atomic<bool> *Stop) {
  std::unique_lock<std::mutex> lock(FLock);
  while (!FEnded && FUndelivered >= MaxUndelivered && !(Stop && Stop->load())) {
    FRoom.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void TQdPageQueue::Release() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FUndelivered > 0) {
      --FUndelivered;
    }
  }
  FRoom.notify_all();
}

void TQdPageQueue::Enqueue(QJsonObject Call, TDone Done, bool Reserved, const QString &Coalesce) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FEnded) {
      if (Reserved && FUndelivered > 0) {
        --FUndelivered;
      }
      AnswerGone(Done);
      return;
    }
    if (!Reserved) {
      ++FUndelivered;
    }
  }
  if (!Coalesce.isEmpty()) {
    // Only calls still in FQueue are replaced; one already in flight runs, and the newer call
    // follows it. The new call goes to the back, not to the old one's place.
    for (auto it = FQueue.begin(); it != FQueue.end(); ++it) {
      if (it->Coalesce == Coalesce) {
        AnswerGone(it->Done);
        FQueue.erase(it);
        Finish(1);
        break;
      }
    }
  }
  TEntry entry;
  entry.Bytes = QJsonDocument(Call).toJson(QJsonDocument::Compact).size();
  entry.Call = std::move(Call);
  entry.Done = std::move(Done);
  entry.Coalesce = Coalesce;
  FQueue.push_back(std::move(entry));
  Pump();
}

void TQdPageQueue::Finish(int Count) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // A Done may have called End, which sets the count to 0, before the finished batch is
    // subtracted here; the bound keeps it from going negative.
    FUndelivered = std::max(0, FUndelivered - Count);
  }
  FRoom.notify_all();
}

void TQdPageQueue::Pump() {
  if (FInFlight || FQueue.empty() || Ended()) {
    return;
  }
  // One run carries what is queued, within the bounds; a single call larger
  // than the byte bound still goes, alone.
  auto batch = std::make_shared<std::vector<TEntry>>();
  QJsonArray calls;
  qint64 bytes = 0;
  while (!FQueue.empty() && static_cast<int>(batch->size()) < MaxCallsPerRun) {
    // With 700,000 bytes taken, a next call of 400,000 would make 1,100,000, more than 1,048,576,
    // so it waits for the next run.
    if (!batch->empty() && bytes + FQueue.front().Bytes > MaxBytesPerRun) {
      break;
    }
    bytes += FQueue.front().Bytes;
    calls.append(FQueue.front().Call);
    batch->push_back(std::move(FQueue.front()));
    FQueue.pop_front();
  }
  FInFlight = true;
  FFlight = batch;
  FRuns.fetch_add(1);
  std::weak_ptr<TQdPageQueue> self = weak_from_this();
  FRunner(calls, [self, batch](const QList<TResult> &Results, bool Gone) {
    const auto queue = self.lock();
    // After End the calls of this run have answered Gone already.
    if (!queue || queue->FFlight != batch) {
      return;
    }
    // Cleared before the answers go out: a Done that calls End then finds no run in flight, and
    // this batch is not answered twice.
    queue->FFlight.reset();
    for (size_t i = 0; i < batch->size(); ++i) {
      const TDone &done = (*batch)[i].Done;
      if (!done) {
        continue;
      }
      if (Gone || static_cast<qsizetype>(i) >= Results.size()) {
        TResult gone;
        gone.Gone = true;
        gone.Error = QStringLiteral("gone");
        done(gone);
      } else {
        done(Results[static_cast<qsizetype>(i)]);
      }
    }
    // Held until the last answer is out, so a call queued by a Done does not start a run of its
    // own in the middle of the loop.
    queue->FInFlight = false;
    queue->Finish(static_cast<int>(batch->size()));
    if (Gone) {
      queue->End();
      return;
    }
    queue->Pump();
  });
}

void TQdPageQueue::End() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FEnded) {
      return;
    }
    FEnded = true;
  }
  std::deque<TEntry> queued = std::exchange(FQueue, {});
  // The calls in flight answer before the queued ones, in the order sent. Emptying FFlight also
  // makes a late report of that run stop at its batch test.
  if (const auto flight = std::exchange(FFlight, nullptr)) {
    for (const TEntry &e : *flight) {
      AnswerGone(e.Done);
    }
  }
  for (const TEntry &e : queued) {
    AnswerGone(e.Done);
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Calls in flight answer when the run reports; the rest is free.
    FUndelivered = 0;
  }
  FRoom.notify_all();
}
