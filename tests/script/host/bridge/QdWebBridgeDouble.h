// A page object without a browser, for the tests of everything that takes
// page objects (the bridge, script threads, the reader, the page API): an
// object, array or function whose "page side" lives in memory. It keeps the
// rules of the real ones: reads work on a copy taken at creation (or at
// Refresh), calls run later on the main thread, and a page that has gone
// answers Gone. Calls, the threads they came on and the thread the object
// was freed on are recorded. Header-only.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/uException.h"
#include "script/host/bridge/QdWebBridge.h"

namespace qdtest {

class TPageObjectDouble : public TPageObject {
 public:
  using TMembers = QList<QPair<QString, Variant>>;
  // A function's body: This and the arguments; an Exception it raises is
  // the page's exception (its message reaches the caller).
  using TBody = std::function<Variant(const Variant &This, const TVariantList &Args)>;
  struct TCall {
    QString Name;
    TVariantList Args;
  };

  static std::shared_ptr<TPageObjectDouble> Object(TMembers Members = TMembers()) {
    return std::make_shared<TPageObjectDouble>(pkObject, std::move(Members), TBody());
  }
  static std::shared_ptr<TPageObjectDouble> Array(const TVariantList &Items) {
    TMembers members;
    for (int i = 0; i < Items.size(); ++i) {
      members.append({QString::number(i), Items.at(i)});
    }
    return std::make_shared<TPageObjectDouble>(pkArray, std::move(members), TBody());
  }
  static std::shared_ptr<TPageObjectDouble> Function(TBody Body) {
    return std::make_shared<TPageObjectDouble>(pkFunction, TMembers(), std::move(Body));
  }
  // The variant a page hands over.
  Variant AsVariant() { return Variant(TDispatchRef(shared_from_this())); }

  TPageObjectDouble(TPageKind Kind, TMembers Members, TBody Body)
      : FKind(Kind), FLive(Members), FCopy(std::move(Members)), FBody(std::move(Body)) {}
  ~TPageObjectDouble() override {
    if (FFreedOn) {
      *FFreedOn = std::this_thread::get_id();
    }
  }

  // --- the page side --------------------------------------------------------
  // Changes the object in the page; the copy keeps the old value until Refresh.
  void SetLive(const QString &Name, const Variant &Value) {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto &m : FLive) {
      if (m.first == Name) {
        m.second = Value;
        return;
      }
    }
    FLive.append({Name, Value});
  }
  // The page navigates away or closes.
  void SetAlive(bool Alive) { FAlive = Alive; }
  // Reading this member raises EOleError (a read that fails).
  void FailRead(const QString &Name) {
    std::lock_guard<std::mutex> lock(FLock);
    FFailing.append(Name);
  }
  // Where the destructor writes the thread it ran on.
  void WatchFree(std::shared_ptr<std::thread::id> Where) { FFreedOn = std::move(Where); }

  QList<TCall> Calls() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCalls;
  }
  QList<std::thread::id> CallThreads() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCallThreads;
  }

  // --- TPageObject ------------------------------------------------------------
  TPageKind PageKind() const override { return FKind; }
  bool Alive() const override { return FAlive; }
  bool ReadMember(const QString &Name, Variant &Value) const override {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FAlive) {
      return false;
    }
    if (FFailing.contains(Name)) {
      throw EOleError(QStringLiteral("Unspecified error"));
    }
    if (FKind == pkArray && Name == QLatin1String("length")) {
      Value = Variant(static_cast<int>(FCopy.size()));
      return true;
    }
    for (const auto &m : FCopy) {
      if (m.first == Name) {
        Value = m.second;
        return true;
      }
    }
    return false;
  }
  QStringList MemberNames() const override {
    std::lock_guard<std::mutex> lock(FLock);
    QStringList names;
    if (FAlive) {
      for (const auto &m : FCopy) {
        names.append(m.first);
      }
    }
    return names;
  }
  void Call(const QString &Name, const TVariantList &Args, TCallDone Done) override {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FCalls.append({Name, Args});
      FCallThreads.append(std::this_thread::get_id());
    }
    if (!IsMainThread()) {
      ADD_FAILURE() << "a page call off the main thread";
    }
    auto self = std::static_pointer_cast<TPageObjectDouble>(shared_from_this());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, Name, Args, Done = std::move(Done)] {
          const TCallResult result = self->Run(Name, Args);
          if (Done) {
            Done(result);
          }
        },
        Qt::QueuedConnection);
  }
  void Refresh(TRefreshDone Done) override {
    auto self = std::static_pointer_cast<TPageObjectDouble>(shared_from_this());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, Done = std::move(Done)] {
          bool ok = self->FAlive;
          if (ok) {
            std::lock_guard<std::mutex> lock(self->FLock);
            self->FCopy = self->FLive;
          }
          if (Done) {
            Done(ok);
          }
        },
        Qt::QueuedConnection);
  }

 private:
  TCallResult Run(const QString &Name, const TVariantList &Args) {
    TCallResult result;
    if (!FAlive) {
      result.Gone = true;
      return result;
    }
    TBody body;
    Variant self;
    TVariantList args = Args;
    if (FKind == pkFunction && Name == QLatin1String("call")) {
      body = FBody;
      self = args.isEmpty() ? Variant() : args.takeFirst();
    } else {
      Variant member;
      {
        std::lock_guard<std::mutex> lock(FLock);
        for (const auto &m : FLive) {
          if (m.first == Name) {
            member = m.second;
          }
        }
      }
      const TPageObjectRef fn = VarToDispatchEx(member);
      auto *double_ = dynamic_cast<TPageObjectDouble *>(fn.get());
      if (!double_ || double_->FKind != pkFunction) {
        result.Error = Name + QStringLiteral(" is not a function");
        return result;
      }
      body = double_->FBody;
      self = AsVariant();
    }
    try {
      result.Value = body ? body(self, args) : Variant();
      result.Ok = true;
    } catch (const Exception &e) {
      result.Error = e.Message();
    }
    return result;
  }

  const TPageKind FKind;
  mutable std::mutex FLock;
  TMembers FLive;
  TMembers FCopy;
  QStringList FFailing;
  TBody FBody;
  std::atomic<bool> FAlive{true};
  QList<TCall> FCalls;
  QList<std::thread::id> FCallThreads;
  std::shared_ptr<std::thread::id> FFreedOn;
};

}  // namespace qdtest
