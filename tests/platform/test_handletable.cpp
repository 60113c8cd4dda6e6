// The table of live object handles: registration on first use, lookups of
// stale and forged handles, no reuse, and many threads at once.
#include <QSet>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/uHandleTable.h"
#include "support/qdTestSupport.h"

namespace {

class TFoo : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TFoo"); }
};

class TBar : public TObject {};

}  // namespace

TEST(HandleTable, RegistersOnFirstUse) {
  const int base = HandleTable::LiveCount();
  auto foo = std::make_unique<TFoo>();
  EXPECT_EQ(HandleTable::LiveCount(), base);  // not registered until asked
  const int h = foo->Handle();
  EXPECT_NE(h, 0);
  EXPECT_EQ(foo->Handle(), h);
  EXPECT_EQ(HandleTable::LiveCount(), base + 1);
  EXPECT_EQ(HandleTable::Lookup(h).get(), foo.get());
  EXPECT_EQ(HandleTable::LookupAs<TFoo>(h).get(), foo.get());
  EXPECT_FALSE(HandleTable::LookupAs<TBar>(h));
  EXPECT_EQ(HandleTable::LookupAs<TObject>(h).get(), foo.get());
  EXPECT_EQ(HandleTable::Lookup(h)->ClassName(), QStringLiteral("TFoo"));
  TBar bar;
  EXPECT_EQ(bar.ClassName(), QStringLiteral("TObject"));
  EXPECT_NE(bar.Handle(), h);
  foo.reset();
  EXPECT_FALSE(HandleTable::Lookup(h));
  EXPECT_EQ(HandleTable::LiveCount(), base + 1);
}

TEST(HandleTable, StaleAndForgedHandles) {
  EXPECT_FALSE(HandleTable::Lookup(0));
  EXPECT_FALSE(HandleTable::Lookup(-1));
  EXPECT_FALSE(HandleTable::Lookup(std::numeric_limits<int>::max()));
  EXPECT_FALSE(HandleTable::LookupAs<TFoo>(0));
  int old;
  {
    TFoo gone;
    old = gone.Handle();
  }
  // A new object never gets the handle of a freed one.
  TFoo fresh;
  EXPECT_NE(fresh.Handle(), old);
  EXPECT_FALSE(HandleTable::Lookup(old));
  EXPECT_FALSE(HandleTable::Lookup(fresh.Handle() + 1));
  // The small numbers scripts count with are never live objects.
  for (int n = 1; n <= 1000; ++n) {
    EXPECT_FALSE(HandleTable::Lookup(n)) << n;
  }
}

TEST(HandleTable, ManyThreads) {
  const int base = HandleTable::LiveCount();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<std::unique_ptr<TFoo>>> objects(kThreads);
  std::vector<std::thread> threads;
  std::mutex lock;
  QSet<int> handles;
  bool allFound = true;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        objects[t].push_back(std::make_unique<TFoo>());
        const int h = objects[t].back()->Handle();
        const bool found = HandleTable::LookupAs<TFoo>(h).get() == objects[t].back().get();
        std::lock_guard<std::mutex> guard(lock);
        handles.insert(h);
        allFound = allFound && found;
      }
      // Free every other object while the other threads keep registering.
      for (int i = 0; i < kPerThread; i += 2) {
        objects[t][i].reset();
      }
    });
  }
  for (std::thread &th : threads) {
    th.join();
  }
  EXPECT_TRUE(allFound);
  EXPECT_EQ(handles.size(), kThreads * kPerThread);
  EXPECT_EQ(HandleTable::LiveCount(), base + kThreads * kPerThread / 2);
  for (auto &list : objects) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i]) {
        EXPECT_EQ(HandleTable::Lookup(list[i]->Handle()).get(), list[i].get());
      }
    }
  }
  objects.clear();
  EXPECT_EQ(HandleTable::LiveCount(), base);
}

namespace {

// Counts its destructions.
class TCounted : public TObject {
 public:
  explicit TCounted(std::atomic<int> *gone) : FGone(gone) {}
  ~TCounted() override { FGone->fetch_add(1); }
  QString ClassName() const override { return QStringLiteral("TCounted"); }

 private:
  std::atomic<int> *FGone;
};

}  // namespace

// A script thread's domain sees what it was given and what is shared, never
// another domain's objects; the process domain does not see them either.
TEST(HandleTable, DomainsSeeOnlyWhatTheyWereGiven) {
  THandleDomain a;
  THandleDomain b;
  TFoo mine;
  TFoo given;
  TFoo shared;
  int mineHandle = 0;
  {
    THandleDomainScope scope(a);
    EXPECT_EQ(HandleTable::CurrentDomain(), a.Id());
    mineHandle = mine.Handle();
    given.Handle();
  }
  EXPECT_EQ(HandleTable::CurrentDomain(), 0u);
  EXPECT_FALSE(HandleTable::Lookup(mineHandle));  // the process domain was never given it
  HandleTable::Share(&shared);
  {
    THandleDomainScope scope(b);
    EXPECT_FALSE(HandleTable::Lookup(mineHandle));
    EXPECT_EQ(HandleTable::Lookup(given.Handle()).get(), &given);  // handing it over makes it visible
    EXPECT_EQ(HandleTable::Lookup(shared.Handle()).get(), &shared);
  }
  {
    THandleDomainScope scope(a);
    EXPECT_EQ(HandleTable::Lookup(mineHandle).get(), &mine);
    EXPECT_EQ(HandleTable::Lookup(given.Handle()).get(), &given);
  }
}

// The end of a domain frees what it adopted, unless something freed it
// first, and withdraws what it was only given.
TEST(HandleTable, DomainEndFreesItsObjects) {
  std::atomic<int> gone{0};
  TFoo given;
  int adopted = 0;
  int freedEarly = 0;
  {
    THandleDomain d;
    THandleDomainScope scope(d);
    adopted = HandleTable::Adopt(new TCounted(&gone));
    freedEarly = HandleTable::Adopt(new TCounted(&gone));
    given.Handle();
    EXPECT_EQ(HandleTable::AdoptedCount(), 2);
    EXPECT_TRUE(HandleTable::Free(freedEarly));
    EXPECT_FALSE(HandleTable::Free(freedEarly));
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(HandleTable::AdoptedCount(), 1);
  }
  EXPECT_EQ(gone.load(), 2);
  EXPECT_FALSE(HandleTable::Lookup(adopted));
  EXPECT_EQ(HandleTable::Lookup(given.Handle()).get(), &given);  // still alive, handed to us again
}

// A free while a call holds the object unregisters it at once and destroys
// it when the call lets go; a free from another domain does nothing.
TEST(HandleTable, FreeWaitsForTheCallInProgress) {
  std::atomic<int> gone{0};
  THandleDomain d;
  THandleDomainScope scope(d);
  const int h = HandleTable::Adopt(new TCounted(&gone));
  TObjectRef held = HandleTable::Lookup(h);
  ASSERT_TRUE(held);
  {
    THandleDomain other;
    THandleDomainScope otherScope(other);
    EXPECT_FALSE(HandleTable::Free(h));
  }
  TObjectRef copy = held;
  EXPECT_TRUE(HandleTable::Free(h));
  EXPECT_FALSE(HandleTable::Lookup(h));  // no new lookup finds it
  EXPECT_EQ(gone.load(), 0);
  EXPECT_EQ(held->ClassName(), QStringLiteral("TCounted"));
  held.reset();
  EXPECT_EQ(gone.load(), 0);
  copy.reset();
  EXPECT_EQ(gone.load(), 1);
}

// The same, with the call on another thread: the object outlives the free
// for as long as the call runs.
TEST(HandleTable, FreeFromAnotherThreadDuringACall) {
  std::atomic<int> gone{0};
  const int h = HandleTable::Adopt(new TCounted(&gone));
  std::mutex m;
  std::condition_variable cv;
  bool inCall = false;
  bool freed = false;
  std::thread caller([&] {
    TObjectRef ref = HandleTable::Lookup(h);
    ASSERT_TRUE(ref);
    std::unique_lock<std::mutex> lock(m);
    inCall = true;
    cv.notify_all();
    cv.wait(lock, [&] { return freed; });
    EXPECT_EQ(gone.load(), 0);
    EXPECT_EQ(ref->ClassName(), QStringLiteral("TCounted"));
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inCall; });
  }
  EXPECT_TRUE(HandleTable::Free(h));
  {
    std::lock_guard<std::mutex> lock(m);
    freed = true;
  }
  cv.notify_all();
  caller.join();
  EXPECT_EQ(gone.load(), 1);
}

// Objects that shared pointers manage are kept alive by a lookup, are never
// freed through the table, and a lookup during their destruction finds
// nothing.
TEST(HandleTable, SharedObjectsStayAliveWhileHeld) {
  std::atomic<int> gone{0};
  auto owner = std::make_shared<TCounted>(&gone);
  const int h = owner->Handle();
  EXPECT_EQ(HandleTable::Adopt(owner.get()), h);
  EXPECT_EQ(HandleTable::AdoptedCount(), 0);
  EXPECT_FALSE(HandleTable::Free(h));
  TObjectRef held = HandleTable::Lookup(h);
  owner.reset();
  EXPECT_EQ(gone.load(), 0);
  held.reset();
  EXPECT_EQ(gone.load(), 1);
  EXPECT_FALSE(HandleTable::Lookup(h));
}

// An object its owner deletes while a reference holds it is destroyed once.
TEST(HandleTable, OwnerDeletesAHeldObject) {
  std::atomic<int> gone{0};
  auto *object = new TCounted(&gone);
  TObjectRef held = HandleTable::Lookup(object->Handle());
  delete object;
  EXPECT_EQ(gone.load(), 1);
  EXPECT_FALSE(HandleTable::Lookup(held.get() ? 1 : 0));
  held.reset();
  EXPECT_EQ(gone.load(), 1);
}
