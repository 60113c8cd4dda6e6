// Page objects of the browser control: the objects, arrays and functions
// the scripts of a frame hand to the program over the channel, as
// TPageObject of the bridge.
//
// Every message from a frame brings a table of object copies (a graph);
// the page objects made from it share it, and dropping the last one
// releases the frame's registrations of those objects (later, on the main
// thread). One session holds the objects of one browser's script world in
// one document; it ends when the top frame loads another document, and
// every object of it then fails quietly.
//
// Calls into the page go through the session: while the program serves a
// call of the same frame (the frame waits in its prompt), they queue up and
// the frame runs them right after the program's answer, before its own call
// returns; otherwise they go through the session's page queue (QdPageQueue.h),
// in the order sent, with the engine's asynchronous script run. Main thread, except the reads of
// TQdPageObject, which take any thread.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdPageQueue.h"
#include "shell/web/QdWebWire.h"

class TQdPageSession;

struct TQdPageGraph {
  std::weak_ptr<TQdPageSession> Session;
  QString FrameKey;
  QdWire::TObjectTable Table;
  ~TQdPageGraph();
};
using TQdPageGraphRef = std::shared_ptr<const TQdPageGraph>;

class TQdPageObject : public TPageObject {
 public:
  TQdPageObject(TQdPageGraphRef Graph, qint64 Id);

  TPageKind PageKind() const override;
  bool Alive() const override;
  bool ReadMember(const QString &Name, Variant &Value) const override;
  QStringList MemberNames() const override;
  void Call(const QString &Name, const TVariantList &Args, TCallDone Done) override;
  void Refresh(TRefreshDone Done) override;

  qint64 Id() const { return FId; }
  QString FrameKey() const;
  std::shared_ptr<TQdPageSession> Session() const;
  void ReplaceGraph(TQdPageGraphRef Graph);

 private:
  TQdPageGraphRef Graph() const;
  mutable std::mutex FLock;
  TQdPageGraphRef FGraph;
  const qint64 FId;
};

class TQdPageSession : public std::enable_shared_from_this<TQdPageSession> {
 public:
  // Runs a script in the session's world of the page's top frame; Done gets
  // the script's value (invalid when it did not run).
  using TRunner = std::function<void(const QString &Script, std::function<void(const QVariant &)> Done)>;

  TQdPageSession(QString EntryName, TRunner Runner);
  ~TQdPageSession();

  bool Alive() const { return FAlive; }
  // The document has gone: pending calls answer Gone, objects fail quietly.
  void End();

  // The values of one message of a frame.
  TQdPageGraphRef AddGraph(const QString &FrameKey, QdWire::TObjectTable Table);
  Variant ValueOf(const TQdPageGraphRef &Graph, const QdWire::TValue &Value) const;
  // A value written for the frame: its own objects by reference.
  QJsonValue Write(const Variant &Value, const QString &FrameKey) const;

  // Serving a call of a frame: calls into that frame queue up until
  // EndServing hands them over for the answer.
  void BeginServing(const QString &FrameKey);
  QJsonArray EndServing();
  // The frame reports the results of the calls it ran.
  void Resolve(const QString &FrameKey, const QList<QdWire::TMessage::TResult> &Results);

  void Call(const std::shared_ptr<TQdPageObject> &Object, const QString &Name, const TVariantList &Args,
            TPageObject::TCallDone Done);
  // Queues a call whose result becomes the result of the frame's pending
  // call; false (nothing queued) unless the program serves that frame now.
  bool CallForResult(const std::shared_ptr<TQdPageObject> &Object, const QString &Name, const TVariantList &Args);
  void Refresh(const std::shared_ptr<TQdPageObject> &Object, TPageObject::TRefreshDone Done);
  // Lets go of a frame's registrations: with the answer to the frame's
  // message while one is served, else in a run of their own, later.
  void QueueRelease(const QString &FrameKey, const QList<qint64> &Ids);

  // The ordered queue of the calls that threads and speech make into this
  // page (QdPageQueue.h); it ends with the session. Any thread may hold it
  // to wait for room; only the session enqueues.
  const TQdPageQueueRef &PageQueue() const;
  // A call of member Name of Object through the page queue. Reserved: the
  // thread took the room (TQdPageQueue::Reserve).
  void QueueCall(const std::shared_ptr<TQdPageObject> &Object, const QString &Name, const TVariantList &Args,
                 TPageObject::TCallDone Done, bool Reserved = false);
  // Any operation of the frames' scripts through the page queue (the
  // highlighter); Coalesce as TQdPageQueue::Enqueue.
  void QueueOp(QJsonObject Op, TPageObject::TCallDone Done, const QString &Coalesce = QString());
  // The releases waiting for a frame, handed over with an answer to it
  // instead of a script run of their own.
  QJsonArray TakeReleases(const QString &FrameKey);

 private:
  struct TServing {
    QString FrameKey;
    QJsonArray Calls;
  };
  struct TPending {
    QString FrameKey;
    TPageObject::TCallDone Done;
  };
  TServing *ServingFrame(const QString &FrameKey);
  void Queue(TServing &Serving, const std::shared_ptr<TQdPageObject> &Object, const QString &Name,
             const TVariantList &Args, TPageObject::TCallDone Done, bool AsResult);
  void RunOp(const QJsonObject &Op, std::function<void(const QdWire::TMessage::TResult &)> Done);
  TPageObject::TCallResult ToCallResult(const QString &FrameKey, const QdWire::TMessage::TResult &Result);
  void FlushReleases();
  static void Later(std::function<void()> Work);

  const QString FEntry;
  TRunner FRunner;
  std::atomic<bool> FAlive{true};
  QList<TServing> FServing;
  QHash<qint64, TPending> FPending;
  qint64 FNextCall = 1;
  QHash<QString, QList<qint64>> FReleases;
  bool FReleaseScheduled = false;
  const TQdPageQueueRef FQueue;
  void RunBatch(const QJsonArray &Ops, TQdPageQueue::TBatchDone Done);
};
