// Page objects over the channel (see QdWebObjects.h).
#include "shell/web/QdWebObjects.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include "shell/web/QdWebScripts.h"

namespace {

// Stands in for objects that live in page frames and carries the program's calls to them. The
// table of a message becomes a graph shared by the page objects made from it; members are read
// from that snapshot, without asking the page. Calls go through the session, either with the
// answer to a message of the same frame being served or through the page queue, and their results
// come back through Resolve or RunBatch. When the last holder of a graph goes, its registered ids
// are queued for release in the frame. End tells waiting calls that the page has gone.
const QString CallName = QStringLiteral("call");

using QdWire::JsonText;

}  // namespace

// --- TQdPageGraph ------------------------------------------------------------------------------

TQdPageGraph::~TQdPageGraph() {
  QList<qint64> ids;
  for (auto it = Table.constBegin(); it != Table.constEnd(); ++it) {
    if (it->Registered) {
      ids.append(it.key());
    }
  }
  if (ids.isEmpty()) {
    return;
  }
  // The graph is gone when a posted release runs, so the release carries its own copies and a weak
  // session. The last holder may be on another thread, but FReleases has no lock and is changed on
  // the main thread.
  std::weak_ptr<TQdPageSession> session = Session;
  const QString key = FrameKey;
  auto release = [session, key, ids] {
    if (const auto s = session.lock()) {
      s->QueueRelease(key, ids);
    }
  };
  if (IsMainThread()) {
    release();
  } else {
    PostToMainThread(release);
  }
}

// --- TQdPageObject ------------------------------------------------------------------------------

TQdPageObject::TQdPageObject(TQdPageGraphRef Graph, qint64 Id) : FGraph(std::move(Graph)), FId(Id) {}

// A copy taken under the lock: the caller keeps working on one graph while Refresh puts another in
// place.
TQdPageGraphRef TQdPageObject::Graph() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FGraph;
}

void TQdPageObject::ReplaceGraph(TQdPageGraphRef Graph) {
  std::lock_guard<std::mutex> lock(FLock);
  FGraph = std::move(Graph);
}

QString TQdPageObject::FrameKey() const {
  return Graph()->FrameKey;
}

std::shared_ptr<TQdPageSession> TQdPageObject::Session() const {
  return Graph()->Session.lock();
}

TPageObject::TPageKind TQdPageObject::PageKind() const {
  return Graph()->Table.value(FId).Kind;
}

bool TQdPageObject::Alive() const {
  const auto session = Session();
  return session && session->Alive();
}

bool TQdPageObject::ReadMember(const QString &Name, Variant &Value) const {
  const TQdPageGraphRef graph = Graph();
  if (!Alive()) {
    return false;
  }
  const auto entry = graph->Table.constFind(FId);
  if (entry == graph->Table.constEnd()) {
    return false;
  }
  // The length of an array is counted from its members and not looked up: three members give 3.
  if (entry->Kind == pkArray && Name == QLatin1String("length")) {
    Value = Variant(static_cast<int>(entry->Members.size()));
    return true;
  }
  for (const QdWire::TMember &m : entry->Members) {
    if (m.Name == Name) {
      if (m.ObjectId != 0) {
        // Each read makes a new object over the same graph, so two reads of one member give
        // different pointers with equal ids.
        Value = Variant(TDispatchRef(std::make_shared<TQdPageObject>(graph, m.ObjectId)));
      } else {
        Value = m.Value;
      }
      return true;
    }
  }
  return false;
}

QStringList TQdPageObject::MemberNames() const {
  const TQdPageGraphRef graph = Graph();
  QStringList names;
  if (!Alive()) {
    return names;
  }
  for (const QdWire::TMember &m : graph->Table.value(FId).Members) {
    names.append(m.Name);
  }
  return names;
}

void TQdPageObject::Call(const QString &Name, const TVariantList &Args, TCallDone Done) {
  const auto session = Session();
  auto self = std::static_pointer_cast<TQdPageObject>(shared_from_this());
  if (!session || !session->Alive()) {
    if (Done) {
      // Reported from the event loop, so Done does not run inside this call and the caller can
      // finish its own work first.
      QTimer::singleShot(0, QCoreApplication::instance(), [Done] {
        TCallResult gone;
        gone.Gone = true;
        Done(gone);
      });
    }
    return;
  }
  session->Call(self, Name, Args, std::move(Done));
}

void TQdPageObject::Refresh(TRefreshDone Done) {
  const auto session = Session();
  if (!session || !session->Alive()) {
    if (Done) {
      QTimer::singleShot(0, QCoreApplication::instance(), [Done] { Done(false); });
    }
    return;
  }
  session->Refresh(std::static_pointer_cast<TQdPageObject>(shared_from_this()), std::move(Done));
}

// --- TQdPageSession ------------------------------------------------------------------------------

TQdPageSession::TQdPageSession(QString EntryName, TRunner Runner)
    : FEntry(std::move(EntryName)),
      FRunner(std::move(Runner)),
      // Only the session enqueues, so the queue never runs a batch after
      // the session has gone (its end ends the queue first).
      FQueue(std::make_shared<TQdPageQueue>(
          [this](const QJsonArray &Ops, TQdPageQueue::TBatchDone Done) { RunBatch(Ops, std::move(Done)); })) {}

TQdPageSession::~TQdPageSession() {
  End();
}

void TQdPageSession::Later(std::function<void()> Work) {
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(Work));
}

void TQdPageSession::End() {
  if (!FAlive.exchange(false)) {
    return;
  }
  // Taken out before anything else, so a result that comes late finds no entry in Resolve. The
  // callbacks run later, when the session already counts as ended.
  const QHash<qint64, TPending> pending = std::exchange(FPending, {});
  FReleases.clear();
  FQueue->End();
  for (const TPending &p : pending) {
    if (p.Done) {
      Later([done = p.Done] {
        TPageObject::TCallResult gone;
        gone.Gone = true;
        done(gone);
      });
    }
  }
}

TQdPageGraphRef TQdPageSession::AddGraph(const QString &FrameKey, QdWire::TObjectTable Table) {
  auto graph = std::make_shared<TQdPageGraph>();
  // Weak, because FPending holds objects and these hold their graphs; a strong pointer would keep
  // the session alive through itself. The session has to be owned by a shared_ptr for this.
  graph->Session = weak_from_this();
  graph->FrameKey = FrameKey;
  graph->Table = std::move(Table);
  return graph;
}

Variant TQdPageSession::ValueOf(const TQdPageGraphRef &Graph, const QdWire::TValue &Value) const {
  if (Value.ObjectId != 0 && Graph->Table.contains(Value.ObjectId)) {
    return Variant(TDispatchRef(std::make_shared<TQdPageObject>(Graph, Value.ObjectId)));
  }
  return Value.Value;
}

QJsonValue TQdPageSession::Write(const Variant &Value, const QString &FrameKey) const {
  return QdWire::WriteValue(Value, [this, &FrameKey](const TPageObjectRef &Object) -> qint64 {
    const auto *own = dynamic_cast<const TQdPageObject *>(Object.get());
    // Ids count within one frame of one session, so an object from another frame or from an ended
    // document is given as 0, not by a number that might mean something else there.
    if (!own || own->Session().get() != this || own->FrameKey() != FrameKey) {
      return 0;
    }
    return own->Id();
  });
}

void TQdPageSession::BeginServing(const QString &FrameKey) {
  // Servings nest like a stack, so each call needs its EndServing in reverse order; takeLast
  // closes the innermost.
  FServing.append({FrameKey, QJsonArray()});
}

QJsonArray TQdPageSession::EndServing() {
  if (FServing.isEmpty()) {
    return QJsonArray();
  }
  return FServing.takeLast().Calls;
}

TQdPageSession::TServing *TQdPageSession::ServingFrame(const QString &FrameKey) {
  // From the end, so the innermost serving wins: with A, B, A open, a call to A goes to the third.
  // The pointer holds only until the list changes.
  for (qsizetype i = FServing.size() - 1; i >= 0; --i) {
    if (FServing[i].FrameKey == FrameKey) {
      return &FServing[i];
    }
  }
  return nullptr;
}

void TQdPageSession::Queue(TServing &Serving, const std::shared_ptr<TQdPageObject> &Object, const QString &Name,
                           const TVariantList &Args, TPageObject::TCallDone Done, bool AsResult) {
  const qint64 id = FNextCall++;
  QJsonArray args;
  for (const Variant &a : Args) {
    args.append(Write(a, Serving.FrameKey));
  }
  QJsonObject call{{QStringLiteral("i"), static_cast<double>(id)},
                   {QStringLiteral("o"), static_cast<double>(Object->Id())},
                   {QStringLiteral("n"), Name},
                   {QStringLiteral("a"), args}};
  if (AsResult) {
    call.insert(QStringLiteral("r"), 1);
  }
  Serving.Calls.append(call);
  // The caller's object stays alive (and registered) until the frame ran it.
  FPending.insert(id, {Serving.FrameKey, [Object, Done](const TPageObject::TCallResult &r) {
                         if (Done) {
                           Done(r);
                         }
                       }});
}

void TQdPageSession::Resolve(const QString &FrameKey, const QList<QdWire::TMessage::TResult> &Results) {
  for (const QdWire::TMessage::TResult &r : Results) {
    // Unknown, settled or foreign numbers are passed over: a frame can settle only calls sent to
    // it.
    const auto it = FPending.constFind(r.CallId);
    if (it == FPending.constEnd() || it->FrameKey != FrameKey) {
      continue;
    }
    // Copied and erased before it runs, since done may queue calls or end the session and so
    // change FPending.
    const TPageObject::TCallDone done = it->Done;
    FPending.erase(it);
    // Converted also for nobody: objects of the answer are released then.
    const TPageObject::TCallResult result = ToCallResult(FrameKey, r);
    if (done) {
      done(result);
    }
  }
}

TPageObject::TCallResult TQdPageSession::ToCallResult(const QString &FrameKey,
                                                      const QdWire::TMessage::TResult &Result) {
  TPageObject::TCallResult out;
  out.Ok = Result.Ok;
  out.Gone = Result.Gone || !FAlive;
  out.Error = Result.Error;
  if (Result.Ok) {
    out.Value = ValueOf(AddGraph(FrameKey, Result.Table), Result.Value);
  }
  return out;
}

void TQdPageSession::Call(const std::shared_ptr<TQdPageObject> &Object, const QString &Name, const TVariantList &Args,
                          TPageObject::TCallDone Done) {
  const QString key = Object->FrameKey();
  // The frame waits for its answer, so the call goes with it and does not line up behind calls in
  // the page queue.
  if (TServing *serving = ServingFrame(key)) {
    Queue(*serving, Object, Name, Args, std::move(Done), false);
    return;
  }
  // Every other call goes through the page queue, in the order sent.
  QueueCall(Object, Name, Args, std::move(Done));
}

bool TQdPageSession::CallForResult(const std::shared_ptr<TQdPageObject> &Object, const QString &Name,
                                   const TVariantList &Args) {
  if (!FAlive) {
    return false;
  }
  TServing *serving = ServingFrame(Object->FrameKey());
  if (!serving) {
    return false;
  }
  // The empty callback still leaves an entry in FPending, which keeps Object until the result
  // comes or the session ends.
  Queue(*serving, Object, Name, Args, TPageObject::TCallDone(), true);
  return true;
}

void TQdPageSession::Refresh(const std::shared_ptr<TQdPageObject> &Object, TPageObject::TRefreshDone Done) {
  const QString key = Object->FrameKey();
  const QJsonObject op{{QStringLiteral("op"), QStringLiteral("refresh")},
                       {QStringLiteral("f"), key},
                       {QStringLiteral("i"), static_cast<double>(Object->Id())}};
  std::weak_ptr<TQdPageSession> self = weak_from_this();
  RunOp(op, [self, key, Object, Done](const QdWire::TMessage::TResult &r) {
    const auto session = self.lock();
    // The answer has to be about the same object: for id 7 both the value and the table must name
    // 7. Otherwise the old graph stays and Done gets false.
    const bool ok =
        session && session->Alive() && r.Ok && r.Value.ObjectId == Object->Id() && r.Table.contains(Object->Id());
    if (ok) {
      Object->ReplaceGraph(session->AddGraph(key, r.Table));
    }
    if (Done) {
      Done(ok);
    }
  });
}

void TQdPageSession::RunOp(const QJsonObject &Op, std::function<void(const QdWire::TMessage::TResult &)> Done) {
  static const QString entry = PageScript(QStringLiteral("qdentry.js"));
  const QString script = PageScriptCall(entry, {FEntry, JsonText(Op)});
  FRunner(script, [Done](const QVariant &value) {
    QdWire::TMessage::TResult result;
    const QJsonDocument answer = QJsonDocument::fromJson(value.toString().toUtf8());
    // An answer that is not a string holding a JSON object, such as an invalid value or the text
    // [1], counts as gone and is not parsed further.
    if (value.typeId() != QMetaType::QString || !answer.isObject()) {
      result.Gone = true;
    } else {
      result = QdWire::ParseResult(answer.object());
    }
    Done(result);
  });
}

void TQdPageSession::QueueRelease(const QString &FrameKey, const QList<qint64> &Ids) {
  if (!FAlive) {
    return;
  }
  FReleases[FrameKey].append(Ids);
  // The answer to the frame's message being served takes them along.
  if (!FReleaseScheduled && !ServingFrame(FrameKey)) {
    // One timer serves all frames: three graphs dropped in the same turn lead to a single flush.
    FReleaseScheduled = true;
    std::weak_ptr<TQdPageSession> self = weak_from_this();
    Later([self] {
      if (const auto session = self.lock()) {
        session->FlushReleases();
      }
    });
  }
}

QJsonArray TQdPageSession::TakeReleases(const QString &FrameKey) {
  QJsonArray ids;
  for (const qint64 id : FReleases.take(FrameKey)) {
    ids.append(static_cast<double>(id));
  }
  return ids;
}

void TQdPageSession::FlushReleases() {
  // Cleared first, so ids queued from now on set a new timer. The lists are moved out before the
  // scripts run, and each frame gets one op for all its ids.
  FReleaseScheduled = false;
  const QHash<QString, QList<qint64>> releases = std::exchange(FReleases, {});
  if (!FAlive) {
    return;
  }
  for (auto it = releases.constBegin(); it != releases.constEnd(); ++it) {
    QJsonArray ids;
    for (const qint64 id : it.value()) {
      ids.append(static_cast<double>(id));
    }
    RunOp(QJsonObject{{QStringLiteral("op"), QStringLiteral("release")},
                      {QStringLiteral("f"), it.key()},
                      {QStringLiteral("l"), ids}},
          [](const QdWire::TMessage::TResult &) {});
  }
}

// --- the page queue ------------------------------------------------------------------------------

const TQdPageQueueRef &TQdPageSession::PageQueue() const {
  return FQueue;
}

void TQdPageSession::QueueCall(const std::shared_ptr<TQdPageObject> &Object, const QString &Name,
                               const TVariantList &Args, TPageObject::TCallDone Done, bool Reserved) {
  const QString key = Object->FrameKey();
  QJsonArray args;
  for (const Variant &a : Args) {
    // Arguments are turned to JSON now, not when the batch runs, so they are those of the moment
    // of the call.
    args.append(Write(a, key));
  }
  QJsonObject op{{QStringLiteral("op"), QStringLiteral("call")},
                 {QStringLiteral("f"), key},
                 {QStringLiteral("i"), static_cast<double>(Object->Id())},
                 {QStringLiteral("n"), Name},
                 {QStringLiteral("a"), args}};
  // The object stays registered in the frame until its call has run.
  PageQueue()->Enqueue(
      std::move(op),
      [Object, Done](const TPageObject::TCallResult &r) {
        if (Done) {
          Done(r);
        }
      },
      Reserved);
}

void TQdPageSession::QueueOp(QJsonObject Op, TPageObject::TCallDone Done, const QString &Coalesce) {
  // The op has to carry its frame key under f, as RunBatch reads it there to place the result's
  // objects.
  PageQueue()->Enqueue(std::move(Op), std::move(Done), false, Coalesce);
}

void TQdPageSession::RunBatch(const QJsonArray &Ops, TQdPageQueue::TBatchDone Done) {
  if (!FAlive) {
    Done({}, true);
    return;
  }
  const QJsonObject batch{{QStringLiteral("op"), QStringLiteral("calls")}, {QStringLiteral("l"), Ops}};
  static const QString entry = PageScript(QStringLiteral("qdentry.js"));
  const QString script = PageScriptCall(entry, {FEntry, JsonText(batch)});
  std::weak_ptr<TQdPageSession> self = weak_from_this();
  // The session may go before the script answers, so it is held weakly; Ops is copied along to
  // pair the results.
  FRunner(script, [self, Ops, Done](const QVariant &value) {
    const auto session = self.lock();
    const QJsonDocument answer = QJsonDocument::fromJson(value.toString().toUtf8());
    const QJsonArray list = answer.object().value(QStringLiteral("l")).toArray();
    // Results are matched by position, so a list of another length cannot be paired: the whole
    // batch counts as gone, not just the missing ones.
    if (!session || !session->Alive() || value.typeId() != QMetaType::QString || !answer.isObject() ||
        list.size() != Ops.size()) {
      Done({}, true);
      return;
    }
    QList<TPageObject::TCallResult> results;
    for (qsizetype i = 0; i < list.size(); ++i) {
      // With ops for frames A and B, result 0 gets the key of A and result 1 that of B, so each
      // graph releases its ids in the right frame.
      const QString key = Ops[i].toObject().value(QStringLiteral("f")).toString();
      results.append(session->ToCallResult(key, QdWire::ParseResult(list[i].toObject())));
    }
    Done(results, false);
  });
}
