// The table of live objects that scripts see as integers. A script never
// holds a pointer: it holds a non-zero integer handle, and every use looks the
// handle up again, so a stale, freed or forged handle is an error, never a
// crash. Handle 0 stays nil; live handles start at 0x01000000, far from the
// small numbers scripts compute. Handles are never reused while the process
// runs. The table is process-wide and thread-safe.
//
// Domains. Every thread works in one handle domain: a script thread in a
// domain of its own (THandleDomainScope), every other thread in the process
// domain. An object is visible in the domains it was handed to: Handle()
// hands it to the calling thread's domain, Share() to every domain. A lookup
// of a handle its domain was never given finds nothing, so a script that
// guesses numbers cannot reach another thread's objects.
//
// Lifetime. A lookup gives a TObjectRef that keeps the object alive while it
// is held, against frees that go through the table: Free() (a script's Free,
// the end of the adopting domain or thread) unregisters the object first, so
// that no new lookup finds it, and destroys it when the last reference held
// by a call in progress is let go. An object managed by std::shared_ptr
// elsewhere is kept alive by the reference as well. An object that a C++
// owner deletes (a component's children, the items of a document) leaves
// the table when it is destroyed, held or not; such objects are used by the
// thread of their owner.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <typeinfo>

class TObjectRef;
struct TObjectLife;

// The root of every object that can reach scripts through a handle.
class TObject : public std::enable_shared_from_this<TObject> {
 public:
  TObject();
  virtual ~TObject();
  TObject(const TObject &) = delete;
  TObject &operator=(const TObject &) = delete;
  // The class name as scripts see it, for example "TStringList".
  virtual QString ClassName() const;
  // The object's handle, registering it on first use, and handing it to the
  // calling thread's domain. Stays valid until the object is freed.
  int Handle() const;

 private:
  friend struct THandleTableAccess;
  mutable std::atomic<int> FHandle{0};
  mutable std::atomic<quint32> FSeenBy{0xFFFFFFFFu};  // the domain last handed the handle
  // Made with the handle; outlives the object while references hold it.
  mutable std::shared_ptr<TObjectLife> FLife;
};

// A live object found by a lookup, kept alive while held (see Lifetime).
class TObjectRef {
 public:
  TObjectRef() = default;
  TObjectRef(const TObjectRef &other);
  TObjectRef(TObjectRef &&other) noexcept;
  TObjectRef &operator=(TObjectRef other) noexcept;
  ~TObjectRef();

  TObject *get() const { return FObject; }
  TObject *operator->() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  template <class T>
  T *As() const {
    return dynamic_cast<T *>(FObject);
  }
  void reset() { *this = TObjectRef(); }

 private:
  friend struct THandleTableAccess;
  void Unpin();
  TObject *FObject = nullptr;
  std::shared_ptr<TObjectLife> FLife;
  std::shared_ptr<TObject> FShared;  // objects managed by std::shared_ptr
};

// A handle domain: the table of one script thread. Destroying it frees the
// objects adopted in it (as Free does) and withdraws the others.
class THandleDomain {
 public:
  THandleDomain();
  ~THandleDomain();
  THandleDomain(const THandleDomain &) = delete;
  THandleDomain &operator=(const THandleDomain &) = delete;
  quint32 Id() const { return FId; }

 private:
  quint32 FId;
};

// Makes a domain the calling thread's domain until the scope ends (a script
// thread's body, or a callback that runs in another script's domain).
class THandleDomainScope {
 public:
  explicit THandleDomainScope(const THandleDomain &domain);
  ~THandleDomainScope();
  THandleDomainScope(const THandleDomainScope &) = delete;
  THandleDomainScope &operator=(const THandleDomainScope &) = delete;

 private:
  quint32 FSaved;
};

namespace HandleTable {
// The live object of a handle, for the calling thread's domain; empty for 0,
// stale, unknown and foreign handles.
TObjectRef Lookup(int handle);
// Like Lookup, but empty unless the object is a T (dynamic_cast).
template <class T>
TObjectRef LookupAs(int handle) {
  TObjectRef ref = Lookup(handle);
  return ref.As<T>() ? ref : TObjectRef();
}
// The adopting domain (or, outside a domain, the adopting thread) owns the
// object from now on: it is freed when the domain or thread ends, unless
// something frees it first. Gives the handle.
int Adopt(TObject *object);
// Frees the object of a handle of the caller's domain (see Lifetime). False,
// and nothing done, for a handle that is not visible and for an object that
// shared pointers manage.
bool Free(int handle);
// Frees what the calling thread's domain (outside a domain: the calling
// thread) adopted and is still alive, last adopted first.
void FreeAdopted();
// Number of those objects.
int AdoptedCount();
// Makes the object visible in every domain (objects the host shares on
// purpose).
void Share(const TObject *object);
// The calling thread's domain; 0 for the process domain.
quint32 CurrentDomain();
// Number of live registered objects (tests, leak checks).
int LiveCount();
}  // namespace HandleTable
