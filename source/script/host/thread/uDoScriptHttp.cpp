// The HTTP functions of a script thread (down, httpget, httppost, httphead,
// httpdownload, cleardowncache, deletecache, setproxy) and the lock of its
// client (uDoScriptHttp.h). Requests let the execution lock go while they
// wait for the network and hold the client's lock meanwhile.
#include "script/host/thread/uDoScriptHttp.h"

#include <chrono>

#include "common/uPublicFuncFolder.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoScriptHost.h"

bool THttpGetObject::Acquire(const std::atomic<bool> *cancel) {
  // The client is waited for with the execution lock let go, and taken
  // only with it held again, so a wait never holds one lock while waiting
  // for the other.
  std::unique_lock<std::mutex> lock(FMutex);
  while (FBusy) {
    if (cancel != nullptr && cancel->load()) {
      return false;
    }
    lock.unlock();
    {
      TBlockingScope released;
      std::unique_lock<std::mutex> wait(FMutex);
      FFree.wait_for(wait, std::chrono::milliseconds(50), [&] { return !FBusy; });
    }
    lock.lock();
  }
  FBusy = true;
  return true;
}

void THttpGetObject::Release() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FBusy = false;
  }
  FFree.notify_all();
}

bool THttpGetObject::Use(const std::function<void(TDoScript &thread)> &work, const std::atomic<bool> *cancel) {
  if (!Acquire(cancel)) {
    return false;
  }
  struct TRelease {
    THttpGetObject &Object;
    ~TRelease() { Object.Release(); }
  } release{*this};
  if (FThread == nullptr) {
    return false;
  }
  work(*FThread);
  return true;
}

void THttpGetObject::Detach() {
  Acquire(nullptr);
  FThread = nullptr;
  Release();
}

namespace {

using doscripthost::Text;

// A request of the thread's own client, with the execution lock let go.
Variant Request(TDoScript &thread, const QString &url, const QString &charset, const QString &method,
                const QString &postData, const QString &saveFile, int cacheSeconds) {
  TBlockingScope released;
  Variant result{QString()};
  thread.HttpObject().Use(
      [&](TDoScript &owner) {
        result = owner.HttpRequest(url, charset, method, postData, saveFile, cacheSeconds, true);
      },
      nullptr);
  return result;
}

}  // namespace

bool TDoScriptHost::CallHttpFunction(TDoScript &thread, TfsMethodCall &call, Variant &value) {
  const QString &name = call.Name();
  const bool urlIsNull = call.GetParamValue(0).IsNull();
  if (name == QLatin1String("DOWN")) {
    value = Request(thread, Text(call, 0), Text(call, 1), Text(call, 2), Text(call, 3), Text(call, 4),
                    call.GetParamValue(5).ToInt());
  } else if (name == QLatin1String("HTTPGET") || name == QLatin1String("HTTPHEAD")) {
    if (!urlIsNull) {
      value = Request(thread, Text(call, 0), Text(call, 1), name.mid(4), QString(), Text(call, 2),
                      call.GetParamValue(3).ToInt());
    }
  } else if (name == QLatin1String("HTTPPOST")) {
    if (!urlIsNull) {
      value = Request(thread, Text(call, 0), Text(call, 1), QStringLiteral("POST"), Text(call, 2), Text(call, 3),
                      call.GetParamValue(4).ToInt());
    }
  } else if (name == QLatin1String("HTTPDOWNLOAD")) {
    if (!urlIsNull && !call.GetParamValue(1).IsNull()) {
      const QString url = Text(call, 0);
      const QString saveFile = Text(call, 1);
      const bool resume = call.GetParamValue(2).ToBool();
      TBlockingScope released;
      qint64 size = 0;
      thread.HttpObject().Use([&](TDoScript &owner) { size = owner.HttpDownload(url, saveFile, resume); }, nullptr);
      value = Variant(size);
    }
  } else if (name == QLatin1String("CLEARDOWNCACHE")) {
    TBlockingScope released;  // a foreign reader of the client may be waited for
    thread.HttpObject().Use([](TDoScript &owner) { owner.Clear(); }, nullptr);
  } else if (name == QLatin1String("DELETECACHE")) {
    deletecache(Text(call, 0), call.GetParamValue(1).ToInt(), Text(call, 2));
  } else if (name == QLatin1String("SETPROXY")) {
    const int mode = call.GetParamValue(0).ToInt();
    const QString address = Text(call, 1);
    const QString user = Text(call, 2);
    const QString password = Text(call, 3);  // never logged, never shown
    TBlockingScope released;
    thread.HttpObject().Use(
        [&](TDoScript &owner) {
          owner.Http().Proxy().Mode = mode;
          owner.Http().SetProxy(QStringLiteral("http"), address, user, password);
        },
        nullptr);
  } else {
    return false;
  }
  return true;
}
