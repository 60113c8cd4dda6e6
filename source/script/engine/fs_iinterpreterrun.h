// Run-time support shared by the interpreter's files (not part of the
// engine's public interface): the guard of script call depth and the lock of
// the variables of shared scripts.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "script/engine/fs_iinterpreteritems.h"

// The one lock of the variables of the global script.
std::mutex &fsSharedVariableLock();

// The script call depth of the running thread and the lowest address its
// stack may reach (learnt on the first call; the stack grows down).
struct TfsThreadCalls {
  bool Known = false;
  const char *Low = nullptr;
  int Depth = 0;
};
inline thread_local TfsThreadCalls tfsThreadCalls;
constexpr int fsMaxCallDepth = 4000;  // TfsScript::MaxCallDepth

// Counts one script call level on this thread; raises EStackOverflow
// "Stack overflow" beyond TfsScript::MaxCallDepth or when the thread's stack
// is nearly used up.
class TfsCallGuard {
 public:
  TfsCallGuard() {
    TfsThreadCalls &t = tfsThreadCalls;
    const char *here = static_cast<const char *>(__builtin_frame_address(0));
    if (!t.Known || t.Depth >= fsMaxCallDepth || (t.Low && here < t.Low)) [[unlikely]] {
      Check();
    }
    ++t.Depth;
  }
  ~TfsCallGuard() { --tfsThreadCalls.Depth; }
  TfsCallGuard(const TfsCallGuard &) = delete;
  TfsCallGuard &operator=(const TfsCallGuard &) = delete;

 private:
  // Learns the stack on the first call; raises past the limits.
  static void Check();
};

// Bounds the nesting of the builder's recursion (statements, expressions,
// designators): raises STooComplex beyond MaxNesting, and "Stack overflow"
// when the thread's stack is nearly used up.
class TfsNestingGuard {
 public:
  explicit TfsNestingGuard(int &depth);
  ~TfsNestingGuard() { --FDepth; }
  TfsNestingGuard(const TfsNestingGuard &) = delete;
  TfsNestingGuard &operator=(const TfsNestingGuard &) = delete;
  static constexpr int MaxNesting = 1000;

 private:
  int &FDepth;
};

// True when the item is one of the engine's own variable or parameter
// classes, whose values the interpreter reads and writes in place (through
// ReadableStorage, WritableStorage and StoresAsIs) instead of calling
// GetValue and SetValue. Decided when the program is built.
bool fsIsPlainStorage(const TfsCustomVariable *item);

// A text of one character; for ASCII one shared text per character, whose
// copies count no references.
QString fsCharText(QChar c);

// The storage of a plain storage item that is not shared, which the
// interpreter reads in place while the item has no value event, else
// nullptr. Decided when the program is built.
inline Variant *fsDirectStorage(TfsCustomVariable *item) {
  return fsIsPlainStorage(item) ? item->WritableStorage() : nullptr;
}

// SetValue of a plain storage item, done in place when the item keeps the
// value as it is; the value is moved.
inline void fsStorePlain(TfsCustomVariable *item, Variant &&value) {
  Variant *storage = item->WritableStorage();
  if (storage && item->StoresAsIs(value.Kind())) {
    *storage = std::move(value);
  } else {
    item->SetValue(value);
  }
}

// The target of a statement that writes a plain variable, bound when the
// program is built: its storage and the kinds of value it takes as they are.
struct TfsDirectStore {
  TfsCustomVariable *Item = nullptr;
  Variant *Value = nullptr;  // nullptr: SetValue always
  int Kind = -2;             // the one kind kept as it is; -1 every kind; -2 none

  void Bind(TfsCustomVariable *item) {
    Item = item;
    Value = fsDirectStorage(item);
    Kind = -2;
    if (!Value) {
      return;
    }
    if (item->StoresAsIs(Variant::vkEmpty)) {
      Kind = -1;
      return;
    }
    for (Variant::TKind k : {Variant::vkInteger, Variant::vkBoolean, Variant::vkDouble, Variant::vkString}) {
      if (item->StoresAsIs(k)) {
        Kind = k;
      }
    }
  }
  bool Keeps(Variant::TKind k) const { return Kind == -1 || Kind == k; }
  // SetValue, in place when the kind allows.
  void Store(Variant &&value) {
    if (Value && Keeps(value.Kind())) {
      fsMoveValue(*Value, std::move(value));
    } else {
      Item->SetValue(value);
    }
  }
  // The value for reading in place: nullptr while the item has a value event.
  const Variant *Readable() const { return Value && !Item->OnGetVarValue() ? Value : nullptr; }
};

// What a statement tree learns about the classes of the objects it meets at
// run time (a member bound by the object's class, the answer of "is"), kept
// by class name. One tree may run on several threads at once: the last entry
// is read without a lock (entries never change once published, and live as
// long as the cache); a miss looks for an entry of that class or makes one
// under the cache's lock, then publishes it.
template <class T>
class TfsClassCache {
 public:
  struct TEntry {
    QString ClassName;
    T Value;
  };
  // The last entry when it is the one of className, else nullptr.
  const TEntry *Last(const QString &className) const {
    const TEntry *e = FLast.load(std::memory_order_acquire);
    if (e && ((e->ClassName.constData() == className.constData() && e->ClassName.size() == className.size()) ||
              e->ClassName == className)) {
      return e;
    }
    return nullptr;
  }
  // The entry of className, made with make() (which may raise) on the
  // first meeting.
  template <class TMake>
  const TEntry &Bind(const QString &className, TMake make) {
    std::lock_guard<std::mutex> lock(FLock);
    for (const std::unique_ptr<TEntry> &e : FEntries) {
      if (e->ClassName == className) {
        FLast.store(e.get(), std::memory_order_release);
        return *e;
      }
    }
    FEntries.push_back(std::make_unique<TEntry>(TEntry{className, make()}));
    FLast.store(FEntries.back().get(), std::memory_order_release);
    return *FEntries.back();
  }
  template <class TMake>
  const T &Get(const QString &className, TMake make) {
    if (const TEntry *e = Last(className)) {
      return e->Value;
    }
    return Bind(className, make).Value;
  }

 private:
  std::atomic<const TEntry *> FLast{nullptr};
  std::mutex FLock;
  std::vector<std::unique_ptr<TEntry>> FEntries;
};
