// createobject's program objects for pages (uHostXmlHttp.h).
#include "shell/services/uHostXmlHttp.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/uException.h"
#include "platform/uSpeechEngine.h"
#include "script/host/library/uXmlHttpCore.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebHost.h"

namespace {

// Gives pages two kinds of objects made by name: an HTTP request and a voice. Every use of a
// member arrives in HostUse, which picks the action by name. A request runs on a worker thread
// that shares only its job with the object; its end is posted to the main thread, where Landed
// joins the worker and tells the page, or ends the loop of a waiting synchronous send. A serial
// number ties each posted end to its request, so that the end of a dropped one is ignored. The
// order is open, headers, send, and then reading the answer.
QString ArgText(const TArrVar &Args, int Index) {
  if (Index >= Args.size() || Args.at(Index).IsEmptyOrNull()) {
    return QString();
  }
  const Variant &v = Args.at(Index);
  if (v.IsDispatch()) {
    throw Exception(QStringLiteral("a text is needed here, not an object"));
  }
  return VarToStr(v);
}

// An object as argument gives the default here and in ArgBool, whereas ArgText throws for it.
int ArgInt(const TArrVar &Args, int Index, int Default) {
  if (Index >= Args.size() || Args.at(Index).IsEmptyOrNull() || Args.at(Index).IsDispatch()) {
    return Default;
  }
  return Args.at(Index).ToInt();
}

bool ArgBool(const TArrVar &Args, int Index, bool Default) {
  if (Index >= Args.size() || Args.at(Index).IsEmptyOrNull() || Args.at(Index).IsDispatch()) {
    return Default;
  }
  return Args.at(Index).ToBool();
}

// While a synchronous send waits, the windows take no user input: keys,
// the mouse, touch, drops and the window system's close go nowhere.
class TInputRefusal : public QObject {
 public:
  // Installed on the application, the filter sees the events of all its windows; it works for as
  // long as the object lives, so the scope of the variable is the time of refusal.
  TInputRefusal() { qApp->installEventFilter(this); }
  ~TInputRefusal() override { qApp->removeEventFilter(this); }
  TInputRefusal(const TInputRefusal &) = delete;
  TInputRefusal &operator=(const TInputRefusal &) = delete;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::InputMethod:
      case QEvent::NativeGesture:
        return true;
      case QEvent::Close:
        if (Event->spontaneous()) {
          Event->ignore();  // a close the filter ate would still count as accepted
          return true;
        }
        // A close the program itself asks for is not spontaneous and goes through, so the program
        // can still shut its windows during the wait.
        return false;
      default:
        return QObject::eventFilter(Watched, Event);
    }
  }
};

const QString NotYet = QStringLiteral("The data necessary to complete this operation is not yet available");
const QString Released = QStringLiteral("The object is no longer available");
const QString TimedOutText = QStringLiteral("The operation timed out");
// The member through which the page's notice of an answer tells that it
// runs; no page spells it by chance.
const QString Landing = QStringLiteral("\x01landed");

// ---- the XML HTTP request ----

class THostXmlHttp : public TQdHostObject, public std::enable_shared_from_this<THostXmlHttp> {
 public:
  explicit THostXmlHttp(QString ClassName) : FClassName(std::move(ClassName)), FJob(std::make_shared<TJob>()) {}
  ~THostXmlHttp() override {
    // Abandon lets go of a running worker, so destruction does not wait for the network.
    Abandon();
    // Destroying a std::thread that is still joinable ends the process.
    if (FThread.joinable()) {
      FThread.join();
    }
  }

  QString TypeName() const override { return FClassName; }

  QList<TMember> HostMembers() const override {
    return {{QStringLiteral("open"), hmMethod},
            {QStringLiteral("setRequestHeader"), hmMethod},
            {QStringLiteral("send"), hmMethod},
            {QStringLiteral("abort"), hmMethod},
            {QStringLiteral("setTimeouts"), hmMethod},
            {QStringLiteral("getResponseHeader"), hmMethod},
            {QStringLiteral("getAllResponseHeaders"), hmMethod},
            {QStringLiteral("readyState"), hmReadOnly},
            {QStringLiteral("status"), hmReadOnly},
            {QStringLiteral("statusText"), hmReadOnly},
            {QStringLiteral("responseText"), hmReadOnly},
            {QStringLiteral("timeout"), hmReadWrite},
            {QStringLiteral("onreadystatechange"), hmHandler},
            {Landing, hmMethod}};
  }

  // Members that may be used while a request runs come first: timeout, readyState, open, abort and
  // setTimeouts. The others go through NotBusy and throw until the page has been told of the
  // answer.
  Variant HostUse(const TUse &Use, const QString &Name, TInvokeKind Kind, const TArrVar &Args) override {
    if (FReleased) {
      throw Exception(Released);
    }
    if (Name == QLatin1String("timeout")) {
      if (Kind == ikPropertyPut) {
        FTimeoutMs = std::max(0, ArgInt(Args, 0, 0));
        return Variant();
      }
      return Variant(FTimeoutMs);
    }
    if (Name == QLatin1String("readyState")) {
      // Running or not yet noticed comes first, so the page reads 1 until its notice has run, even
      // if the worker ended long before. A failed asynchronous request counts as complete, 4.
      return Variant(FBusy || FUnseen ? 1 : FFailed ? 4 : FJob->Core.ReadyState());
    }
    if (Name == Landing) {
      // The page runs its notice of the answer: from now on it sees it.
      if (FUnseen && ArgInt(Args, 0, -1) == static_cast<int>(FSerial)) {
        // The serial must match because a notice of an earlier request may run late. The first
        // open and send make serial 2, the next pair 4; a late notice with 2 must not reveal the
        // answer of 4.
        FUnseen = false;
      }
      return Variant();
    }
    if (Name == QLatin1String("open")) {
      // The old request is dropped before the arguments are read, so an open that throws has still
      // ended it. The fresh job keeps headers and answer of the old one out of the new.
      Abandon();
      FJob = std::make_shared<TJob>();
      FFailed = false;
      FError.clear();
      FJob->Core.Open(ArgText(Args, 0), ArgText(Args, 1));
      FAsync = ArgBool(Args, 2, true);
      Notify(Use.Wrapper);
      return Variant();
    }
    if (Name == QLatin1String("setRequestHeader")) {
      NotBusy();
      FJob->Core.SetRequestHeader(ArgText(Args, 0), ArgText(Args, 1));
      return Variant();
    }
    if (Name == QLatin1String("send")) {
      NotBusy();
      // Runs before the body is read and the worker started, so its exception reaches the page
      // with no request under way.
      FJob->Core.CheckSend();
      Send(Use, ArgText(Args, 0).toUtf8());
      return Variant();
    }
    if (Name == QLatin1String("abort")) {
      Abandon();
      FJob = std::make_shared<TJob>();
      FFailed = false;
      return Variant();
    }
    if (Name == QLatin1String("setTimeouts")) {
      // resolve and connect together make the connection's time-out.
      const int resolve = std::max(0, ArgInt(Args, 0, 0));
      const int connect = std::max(0, ArgInt(Args, 1, 0));
      // 5000 and 10000 give a connection time-out of 15000; two zeros give the default of 60000.
      // The values are handed to the job in Start, so a change during a request counts from the
      // next send.
      FConnectMs = resolve + connect > 0 ? resolve + connect : DefaultConnectMs;
      const int receive = std::max(0, ArgInt(Args, 3, 0));
      FReadMs = receive > 0 ? receive : DefaultReadMs;
      return Variant();
    }
    // The answer.
    NotBusy();
    if (FFailed) {
      // A failed asynchronous request has no caller left to throw to, so the page finds status 0
      // and the error in statusText; any other name gives an empty text.
      if (Name == QLatin1String("status")) return Variant(0);
      if (Name == QLatin1String("statusText")) return Variant(FError);
      return Variant(QString());
    }
    const TXmlHttpCore &core = FJob->Core;
    if (Name == QLatin1String("status")) return Variant(core.Status());
    if (Name == QLatin1String("statusText")) return Variant(core.StatusText());
    if (Name == QLatin1String("responseText")) return Variant(core.ResponseText());
    if (Name == QLatin1String("getResponseHeader")) return Variant(core.ResponseHeader(ArgText(Args, 0)));
    if (Name == QLatin1String("getAllResponseHeaders")) return Variant(core.AllResponseHeaders());
    throw Exception(QStringLiteral("Member not found: ") + Name);
  }

  void HostRelease() override {
    // Set before Abandon, so that a synchronous send whose loop is ended by it finds the object
    // released and throws.
    FReleased = true;
    Abandon();
  }

 private:
  static constexpr int DefaultConnectMs = 60000;
  static constexpr int DefaultReadMs = 30000;

  // One request; the worker owns it while it runs.
  struct TJob {
    TXmlHttpCore Core;
    QByteArray Body;
    // Failed, Error and TimedOut are written by the worker without the lock; the main thread reads
    // them only after Finish has joined it. While the worker runs, the main thread calls nothing
    // but Disconnect on Core.
    bool Failed = false;
    QString Error;
    bool TimedOut = false;
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;  // under Lock
  };

  void NotBusy() const {
    if (FBusy || FUnseen) {
      throw Exception(NotYet);
    }
  }

  // The page's handler, after the call that caused it has answered.
  void Notify(const TPageObjectRef &Wrapper) const {
    if (Wrapper && !FReleased) {
      Wrapper->Call(QStringLiteral("onreadystatechange"), {}, {});
    }
  }

  // Tells whether calls of the program to this page still wait for delivery, in either of its two
  // sessions; Send chooses its way of waiting by it.
  static bool PageQueuePending(const TUse &Use) {
    if (!Use.Browser) {
      return false;
    }
    for (const bool world : {false, true}) {
      const std::shared_ptr<TQdPageSession> session = Use.Browser->External().Session(world);
      if (session && session->PageQueue()->Undelivered() > 0) {
        return true;
      }
    }
    return false;
  }

  void Start(const QByteArray &Body) {
    // The worker holds the job by a shared pointer of its own, so the job outlives an object that
    // is released or opened anew meanwhile.
    const std::shared_ptr<TJob> job = FJob;
    job->Body = Body;
    job->Core.SetTimeouts(FConnectMs, FReadMs);
    FBusy = true;
    const quint64 serial = ++FSerial;
    // Weak, so that a running request does not keep the object alive. It is locked only in the
    // posted call on the main thread, so the worker never destroys the object.
    std::weak_ptr<THostXmlHttp> self = weak_from_this();
    // Assigning to a thread that is still joinable would end the process. NotBusy before every
    // Send prevents it: FBusy is cleared only where the thread is joined or detached.
    FThread = std::thread([job, self, serial] {
      // An exception that left the thread function would end the process, so errors are kept in
      // the job for the main thread.
      try {
        job->Core.Send(job->Body);
      } catch (const Exception &e) {
        job->Failed = true;
        job->Error = e.Message();
      } catch (const std::exception &e) {
        job->Failed = true;
        job->Error = QString::fromUtf8(e.what());
      }
      job->TimedOut = job->Core.TimedOut();
      {
        // Done changes under the lock so that a synchronous send, between testing it and going to
        // sleep, cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(job->Lock);
        job->Done = true;
      }
      job->Ended.notify_all();
      PostToMainThread([self, serial] {
        if (const auto object = self.lock()) {
          object->Landed(serial);
        }
      });
    });
  }

  // The worker of the current request has ended (main thread).
  bool Finish() {
    if (!FBusy) {
      return false;
    }
    // Besides ending the thread, the join makes the worker's unlocked writes to the job visible
    // here. A second call for the same request finds FBusy false and does nothing.
    FThread.join();
    FBusy = false;
    if (FTimer) {
      FTimer->stop();
    }
    return true;
  }

  void Landed(quint64 Serial) {
    // After a blocking wait the posted end still arrives, but Finish has already run and it stops
    // here.
    if (Serial != FSerial || !Finish()) {
      return;
    }
    // A synchronous send is waiting in its loop; it reads the job and reports errors itself once
    // the loop returns.
    if (FLoop) {
      FLoop->quit();
      return;
    }
    // An asynchronous request. The page sees the answer from the task
    // that brings the notice on, never in the middle of one of its own.
    if (FJob->Failed) {
      FFailed = true;
      // The page's own timer stops the request by disconnecting, which shows up as some connection
      // error; the flag turns that into the time-out text.
      FError = FTimedOutByTimer || FJob->TimedOut ? TimedOutText : FJob->Error;
    }
    // The wrapper is held only while the request runs; the local reference serves the two calls
    // below.
    const TPageObjectRef wrapper = std::move(FWrapper);
    FWrapper.reset();
    if (wrapper && !FReleased) {
      FUnseen = true;
      // Must come before Notify: this call clears FUnseen, so that the handler called next can
      // read the answer instead of being refused.
      wrapper->Call(Landing, {Variant(static_cast<int>(FSerial))}, {});
    }
    Notify(wrapper);
  }

  // Stops the request in flight: the worker goes on alone and its answer
  // reaches nobody.
  void Abandon() {
    // Makes the end already posted, or still to come from the worker, fail the test in Landed.
    ++FSerial;
    FUnseen = false;
    if (FBusy) {
      FJob->Core.Disconnect();
      FThread.detach();
      FBusy = false;
      // The detached worker may still write to the old job, so the object must not go on using it.
      FJob = std::make_shared<TJob>();
    }
    if (FTimer) {
      FTimer->stop();
    }
    FWrapper.reset();
    if (FLoop) {
      FLoop->quit();
    }
  }

  void Send(const TUse &Use, const QByteArray &Body) {
    FTimedOutByTimer = false;
    // Kept to compare with FJob after the wait, since an open or abort during the loop puts
    // another job there.
    const std::shared_ptr<TJob> job = FJob;
    Start(Body);
    if (FAsync) {
      FWrapper = Use.Wrapper;
      if (FTimeoutMs > 0) {
        if (!FTimer) {
          FTimer = std::make_unique<QTimer>();
          FTimer->setSingleShot(true);
          QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] {
            // The timer only cuts the connection; the request still ends through Landed, like any
            // other. It belongs to the object and dies with it, so the captured pointer stays
            // valid.
            if (FBusy) {
              FTimedOutByTimer = true;
              FJob->Core.Disconnect();
            }
          });
        }
        FTimer->start(FTimeoutMs);
      }
      return;
    }
    // An asynchronous request without a timeout gets no timer, but a synchronous one always has a
    // limit, because the page is held up meanwhile.
    const int limit = FTimeoutMs > 0 ? FTimeoutMs : HostXmlHttpDefaultTimeoutMs;
    bool timedOut = false;
    if (PageQueuePending(Use)) {
      // No local loop while the program's calls into this page wait.
      std::unique_lock<std::mutex> lock(job->Lock);
      // Handles no events while it waits, so the end posted by the worker cannot run; the
      // condition variable brings the news instead.
      if (!job->Ended.wait_for(lock, std::chrono::milliseconds(limit), [&] { return job->Done; })) {
        timedOut = true;
        job->Core.Disconnect();
        // The lambda of the worker still has to set Done after the disconnect; waiting for it here
        // keeps the join in Finish short.
        job->Ended.wait(lock, [&] { return job->Done; });
      }
      lock.unlock();
      Finish();
    } else {
      QEventLoop loop;
      // The loop keeps windows painting and posted calls running; without the filter the user
      // could start new actions in the middle of this call.
      TInputRefusal refusal;
      QTimer timer;
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        job->Core.Disconnect();
      });
      timer.start(limit);
      // From here Landed and Abandon can end the loop. It must be cleared before this function
      // returns, since the loop lives on the stack.
      FLoop = &loop;
      if (FBusy) {
        loop.exec();
      }
      FLoop = nullptr;
      if (FBusy) {
        // The loop ended before the answer: the program quits (its exit may
        // have run inside the loop). The request is stopped and waited for
        // (about a second), so that nothing of it runs while the process ends.
        ++FSerial;
        job->Core.Disconnect();
        Finish();
        throw Exception(Released);
      }
    }
    // The loop may have run a release, an open or an abort; the answer then belongs to a request
    // the page has given up, and the send throws instead of reporting it.
    if (FReleased || job != FJob) {
      throw Exception(Released);
    }
    if (job->Failed) {
      // A synchronous failure is thrown to the caller, and FFailed stays unset. The local flag
      // covers the limit set here, the job's own flag a time-out met inside the request.
      throw Exception(timedOut || job->TimedOut ? TimedOutText : job->Error);
    }
    Notify(Use.Wrapper);
  }

  const QString FClassName;
  std::shared_ptr<TJob> FJob;
  std::thread FThread;
  bool FBusy = false;
  bool FUnseen = false;  // the answer is in; the page's notice of it has not run yet
  bool FAsync = true;
  bool FFailed = false;
  bool FReleased = false;
  bool FTimedOutByTimer = false;
  QString FError;
  quint64 FSerial = 0;
  int FTimeoutMs = 0;
  int FConnectMs = DefaultConnectMs;
  int FReadMs = DefaultReadMs;
  TPageObjectRef FWrapper;  // the page's wrapper while an asynchronous request runs
  std::unique_ptr<QTimer> FTimer;
  QEventLoop *FLoop = nullptr;
};

// ---- the voice ----

class THostSpVoice : public TQdHostObject {
 public:
  // Throws when speech cannot be opened, so the page gets an error on creation and not a mute
  // object.
  THostSpVoice() {
    QString error;
    if (!TSpeechEngine::Open(&error)) {
      throw Exception(QStringLiteral("Error creating voice comobject!") +
                      (error.isEmpty() ? QString() : QStringLiteral(" ") + error));
    }
    FEngine = std::make_unique<TSpeechEngine>();
  }
  QString TypeName() const override { return QStringLiteral("SAPI.SpVoice"); }
  QList<TMember> HostMembers() const override {
    return {{QStringLiteral("Speak"), hmMethod},
            {QStringLiteral("Pause"), hmMethod},
            {QStringLiteral("Resume"), hmMethod},
            {QStringLiteral("Rate"), hmReadWrite},
            {QStringLiteral("Volume"), hmReadWrite}};
  }
  Variant HostUse(const TUse &, const QString &Name, TInvokeKind Kind, const TArrVar &Args) override {
    // The engine is gone after HostRelease; each later use ends here.
    if (!FEngine) {
      throw Exception(Released);
    }
    if (Name == QLatin1String("Rate")) {
      if (Kind == ikPropertyPut) {
        FEngine->SetRate(ArgInt(Args, 0, 0));
        return Variant();
      }
      return Variant(FEngine->Rate());
    }
    if (Name == QLatin1String("Volume")) {
      if (Kind == ikPropertyPut) {
        // A missing, null or object argument sets 100 here and 0 for Rate.
        FEngine->SetVolume(ArgInt(Args, 0, 100));
        return Variant();
      }
      return Variant(FEngine->Volume());
    }
    if (Name == QLatin1String("Speak")) {
      // Returns once the speech has started, not when it has ended; the callback ignores the
      // events, so the page is not told of the end.
      if (!FEngine->Speak(ArgText(Args, 0), [](const TSpeechEvent &) {})) {
        throw Exception(QStringLiteral("the speech could not start"));
      }
      return Variant(1);  // the stream number
    }
    if (Name == QLatin1String("Pause")) {
      FEngine->Pause();
      return Variant();
    }
    if (Name == QLatin1String("Resume")) {
      FEngine->Resume();
      return Variant();
    }
    throw Exception(QStringLiteral("Member not found: ") + Name);
  }
  void HostRelease() override {
    if (FEngine) {
      // Silences running speech at once when the page lets go of the object.
      FEngine->Stop();
      FEngine.reset();
    }
  }

 private:
  std::unique_ptr<TSpeechEngine> FEngine;
};

}  // namespace

// Names match in any case, and the object reports the spelling of the list: "microsoft.xmlhttp"
// has the type name "Microsoft.XMLHTTP". An unknown name gives an empty Variant, while a voice
// that cannot start throws.
Variant CreateHostObject(const QString &ProgId) {
  for (const char *name : {"Microsoft.XMLHTTP", "Msxml2.XMLHTTP", "MSXML2.ServerXMLHTTP", "Msxml2.XMLHTTP.6.0"}) {
    if (ProgId.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
      // Must be made as a shared pointer, because Start calls weak_from_this for the posted end.
      return Variant(TDispatchRef(std::make_shared<THostXmlHttp>(QLatin1String(name))));
    }
  }
  if (ProgId.compare(QLatin1String("SAPI.SpVoice"), Qt::CaseInsensitive) == 0) {
    return Variant(TDispatchRef(std::make_shared<THostSpVoice>()));
  }
  return Variant();
}
