// The process-wide handle table: one map from handle to entry, each entry
// naming the domains that may see it and who adopted it. Handles are never
// reused while the process runs, so an old handle can never reach a newer
// object.
#include "platform/uHandleTable.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QVarLengthArray>
#include <limits>

namespace {

// Handles start far above the small numbers scripts compute every day, so a
// count or an index that reaches a member call is never a live object.
constexpr int kFirstHandle = 0x01000000;
constexpr quint32 kProcessDomain = 0;
constexpr quint32 kSharedDomain = 1;
constexpr quint64 kNoOwner = 0;
// Owners of adopted objects: a domain (its id) or, outside domains, a
// thread (this bit and the thread's serial).
constexpr quint64 kThreadOwner = quint64(1) << 32;

struct TEntry {
  TObject *Object = nullptr;
  QVarLengthArray<quint32, 2> Domains;
  quint64 Owner = kNoOwner;
};

struct TTable {
  QMutex Lock;
  QHash<int, TEntry> Objects;
  QHash<quint64, QList<int>> Adopted;  // by owner, in the order of adoption
  QHash<quint32, QSet<int>> Granted;   // handles handed to a script domain
  int Next = kFirstHandle;
  quint32 NextDomain = 2;
  quint64 NextThread = 1;
};

TTable &Table() {
  static TTable *table = new TTable;  // outlives every static object
  return *table;
}

thread_local quint32 tDomain = kProcessDomain;

bool Visible(const TEntry &e, quint32 domain) {
  return e.Domains.contains(domain) || e.Domains.contains(kSharedDomain);
}

// Removes the entry of handle (lock held); gives its object.
TObject *RemoveLocked(TTable &t, QHash<int, TEntry>::iterator it) {
  const int handle = it.key();
  TEntry &e = it.value();
  TObject *object = e.Object;
  if (e.Owner != kNoOwner) {
    auto owned = t.Adopted.find(e.Owner);
    if (owned != t.Adopted.end()) {
      QList<int> &list = owned.value();
      for (qsizetype i = list.size() - 1; i >= 0; --i) {  // recent ones are at the end
        if (list[i] == handle) {
          list.removeAt(i);
          break;
        }
      }
      if (list.isEmpty()) {
        t.Adopted.erase(owned);
      }
    }
  }
  for (quint32 d : e.Domains) {
    auto granted = t.Granted.find(d);
    if (granted != t.Granted.end()) {
      granted->remove(handle);
    }
  }
  t.Objects.erase(it);
  return object;
}

// The owner key of the calling thread's adoptions.
quint64 CurrentOwner();

// Frees the objects an owner adopted, last first (lock not held).
void FreeOwned(quint64 owner);

// The adoptions of a thread outside any domain, freed when it ends.
struct TThreadAdoptions {
  quint64 Key = 0;
  ~TThreadAdoptions() {
    if (Key != 0) {
      FreeOwned(Key);
    }
  }
};
thread_local TThreadAdoptions tThreadAdoptions;

quint64 CurrentOwner() {
  if (tDomain != kProcessDomain) {
    return tDomain;
  }
  if (tThreadAdoptions.Key == 0) {
    TTable &t = Table();
    QMutexLocker lock(&t.Lock);
    tThreadAdoptions.Key = kThreadOwner | t.NextThread++;
  }
  return tThreadAdoptions.Key;
}

}  // namespace

// The pins of an object: references of calls in progress. Free marks it
// doomed and the last unpin destroys it; whoever destroys it first claims it,
// so it is destroyed once, also when its owner deletes it meanwhile.
struct TObjectLife {
  TObject *Object;
  std::atomic<int> Pins{0};
  std::atomic<bool> Doomed{false};
  std::atomic<bool> Claimed{false};
  explicit TObjectLife(TObject *object) : Object(object) {}
};

// The unpin and free steps need the object's private fields.
struct THandleTableAccess {
  // Unregistered already: destroy now, or at the last unpin.
  static void Destroy(TObject *object) {
    const std::shared_ptr<TObjectLife> life = object->FLife;
    life->Doomed.store(true);
    if (life->Pins.load() == 0 && !life->Claimed.exchange(true)) {
      delete object;
    }
  }
  static void Unpin(const std::shared_ptr<TObjectLife> &life) {
    if (life->Pins.fetch_sub(1) == 1 && life->Doomed.load() && !life->Claimed.exchange(true)) {
      delete life->Object;
    }
  }
  static void Repin(const std::shared_ptr<TObjectLife> &life) { life->Pins.fetch_add(1); }
  static TObjectRef Pin(TObject *object) {  // lock held
    // One object returned on every path, so that it is made in the caller's place.
    TObjectRef ref;
    if (Managed(object)) {
      ref.FShared = object->weak_from_this().lock();
      if (!ref.FShared) {
        return ref;  // empty: its last owner let it go, it is being destroyed
      }
    }
    ref.FLife = object->FLife;
    ref.FLife->Pins.fetch_add(1);
    ref.FObject = object;
    return ref;
  }
  static void Claim(TObject *object) {
    if (object->FLife) {
      object->FLife->Claimed.store(true);
    }
  }
  static void MakeLife(const TObject *object) {
    object->FLife = std::make_shared<TObjectLife>(const_cast<TObject *>(object));
  }
  static bool Managed(const TObject *object) {
    const std::weak_ptr<const TObject> weak = object->weak_from_this();
    return weak.owner_before(std::weak_ptr<const TObject>()) || std::weak_ptr<const TObject>().owner_before(weak);
  }
  // Frees the object of handle: the one owner adopted (owner given), or one
  // visible in domain (lock not held).
  static bool FreeAs(int handle, quint64 owner, quint32 domain) {
    TTable &t = Table();
    TObject *object = nullptr;
    {
      QMutexLocker lock(&t.Lock);
      auto it = t.Objects.find(handle);
      if (it == t.Objects.end() || Managed(it->Object) || (owner != kNoOwner && it->Owner != owner) ||
          (owner == kNoOwner && !Visible(*it, domain))) {
        return false;
      }
      object = RemoveLocked(t, it);
    }
    Destroy(object);
    return true;
  }
};

namespace {

void FreeOwned(quint64 owner) {
  TTable &t = Table();
  for (;;) {
    int handle = 0;
    {
      QMutexLocker lock(&t.Lock);
      auto it = t.Adopted.find(owner);
      if (it == t.Adopted.end() || it->isEmpty()) {
        return;
      }
      handle = it->last();
    }
    if (!THandleTableAccess::FreeAs(handle, owner, 0)) {
      // Gone meanwhile; make sure the list does not keep it.
      QMutexLocker lock(&t.Lock);
      auto it = t.Adopted.find(owner);
      if (it != t.Adopted.end()) {
        it->removeOne(handle);
        if (it->isEmpty()) {
          t.Adopted.erase(it);
        }
      }
    }
  }
}

}  // namespace

// ---- TObject ----

TObject::TObject() = default;

TObject::~TObject() {
  THandleTableAccess::Claim(this);
  const int handle = FHandle.load(std::memory_order_acquire);
  if (handle != 0) {
    TTable &t = Table();
    QMutexLocker lock(&t.Lock);
    auto it = t.Objects.find(handle);
    if (it != t.Objects.end() && it->Object == this) {
      RemoveLocked(t, it);
    }
  }
}

QString TObject::ClassName() const {
  return QStringLiteral("TObject");
}

int TObject::Handle() const {
  const quint32 domain = tDomain;
  int handle = FHandle.load(std::memory_order_acquire);
  if (handle != 0 && FSeenBy.load(std::memory_order_relaxed) == domain) {
    return handle;
  }
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  handle = FHandle.load(std::memory_order_relaxed);
  if (handle == 0) {
    if (t.Next == std::numeric_limits<int>::max()) {
      t.Next = kFirstHandle;  // after two billion objects, wrap past live ones
    }
    while (t.Objects.contains(t.Next)) {
      ++t.Next;
    }
    handle = t.Next++;
    THandleTableAccess::MakeLife(this);
    TEntry entry;
    entry.Object = const_cast<TObject *>(this);
    entry.Domains.append(domain);
    t.Objects.insert(handle, entry);
    FHandle.store(handle, std::memory_order_release);
  } else {
    auto it = t.Objects.find(handle);
    if (it == t.Objects.end()) {
      return handle;  // freed through the table, alive only for a call in progress
    }
    if (!it->Domains.contains(domain)) {
      it->Domains.append(domain);
    }
  }
  if (domain > kSharedDomain) {
    t.Granted[domain].insert(handle);
  }
  FSeenBy.store(domain, std::memory_order_relaxed);
  return handle;
}

// ---- TObjectRef ----

TObjectRef::TObjectRef(const TObjectRef &other) : FObject(other.FObject), FLife(other.FLife), FShared(other.FShared) {
  if (FLife) {
    THandleTableAccess::Repin(FLife);
  }
}

TObjectRef::TObjectRef(TObjectRef &&other) noexcept
    : FObject(other.FObject), FLife(std::move(other.FLife)), FShared(std::move(other.FShared)) {
  other.FObject = nullptr;
}

TObjectRef &TObjectRef::operator=(TObjectRef other) noexcept {
  std::swap(FObject, other.FObject);
  std::swap(FLife, other.FLife);
  std::swap(FShared, other.FShared);
  return *this;
}

TObjectRef::~TObjectRef() {
  Unpin();
}

void TObjectRef::Unpin() {
  FObject = nullptr;
  if (FLife) {
    const std::shared_ptr<TObjectLife> life = std::move(FLife);
    FLife.reset();
    THandleTableAccess::Unpin(life);
  }
  FShared.reset();
}

// ---- domains ----

THandleDomain::THandleDomain() {
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  FId = t.NextDomain++;
}

THandleDomain::~THandleDomain() {
  FreeOwned(FId);
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  const QSet<int> granted = t.Granted.take(FId);
  for (int handle : granted) {
    auto it = t.Objects.find(handle);
    if (it != t.Objects.end()) {
      it->Domains.removeAll(FId);
    }
  }
}

THandleDomainScope::THandleDomainScope(const THandleDomain &domain) : FSaved(tDomain) {
  tDomain = domain.Id();
}

THandleDomainScope::~THandleDomainScope() {
  tDomain = FSaved;
}

// ---- the table ----

namespace HandleTable {

TObjectRef Lookup(int handle) {
  if (handle == 0) {
    return TObjectRef();
  }
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  auto it = t.Objects.constFind(handle);
  if (it == t.Objects.constEnd() || !Visible(*it, tDomain)) {
    return TObjectRef();
  }
  return THandleTableAccess::Pin(it->Object);
}

int Adopt(TObject *object) {
  if (!object) {
    return 0;
  }
  const int handle = object->Handle();
  if (THandleTableAccess::Managed(object)) {
    return handle;  // its shared owners keep it
  }
  const quint64 owner = CurrentOwner();
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  auto it = t.Objects.find(handle);
  if (it != t.Objects.end() && it->Owner == kNoOwner) {
    it->Owner = owner;
    t.Adopted[owner].append(handle);
  }
  return handle;
}

bool Free(int handle) {
  return handle != 0 && THandleTableAccess::FreeAs(handle, kNoOwner, tDomain);
}

void FreeAdopted() {
  FreeOwned(CurrentOwner());
}

int AdoptedCount() {
  const quint64 owner = CurrentOwner();
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  auto it = t.Adopted.constFind(owner);
  return it == t.Adopted.constEnd() ? 0 : static_cast<int>(it->size());
}

void Share(const TObject *object) {
  if (!object) {
    return;
  }
  const int handle = object->Handle();
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  auto it = t.Objects.find(handle);
  if (it != t.Objects.end() && !it->Domains.contains(kSharedDomain)) {
    it->Domains.append(kSharedDomain);
  }
}

quint32 CurrentDomain() {
  return tDomain;
}

int LiveCount() {
  TTable &t = Table();
  QMutexLocker lock(&t.Lock);
  return static_cast<int>(t.Objects.size());
}

}  // namespace HandleTable
