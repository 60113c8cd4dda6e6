// The page-object bridge against the page-object double: reads from the
// copy without calling anything, enumeration with Stop, calls with this and
// the arguments in order, calls that wait off the main thread, pages that
// have gone, failures with and without Raise, and the release on the main
// thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <thread>

#include "common/uGlobalJS.h"
#include "script/engine/fs_idisp.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/bridge/QdWebBridgeDouble.h"

namespace {

using qdtest::TPageObjectDouble;

// Runs the main thread's event loop until Done holds (at most Ms).
bool Pump(const std::function<bool()> &Done, int Ms = 5000) {
  // The clock bounds the wait: an answer that never comes makes Pump return false, so the caller's
  // assertion fails instead of the run hanging.
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    // Done is tested before the clock, so a condition that already holds gives true whatever time
    // has passed.
    if (clock.elapsed() > Ms) {
      return false;
    }
    // The 10 ms limit keeps a busy event queue from holding up the next test of Done and of the
    // clock.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs Work on a thread of its own while the main thread serves events.
void OnWorker(const std::function<void()> &Work) {
  // The flag is atomic because the worker sets it while the main thread reads it inside Pump.
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    Work();
    finished = true;
  });
  // The main thread must serve events here before it joins: calls made by the worker run on the
  // main thread and the worker waits for them, so joining at once would leave both waiting. This
  // is an EXPECT rather than an ASSERT because an early return would destroy a joinable
  // std::thread, which ends the process.
  EXPECT_TRUE(Pump([&] { return finished.load(); }, 20000));
  worker.join();
}

// Builds a page function that logs its calls. A row of Seen holds this first and the arguments
// after it, so a call with this "_" and the argument "stop" gives a row of two. Seen is kept as a
// bare pointer, so the list must outlive the calls.
std::shared_ptr<TPageObjectDouble> Recorder(QList<TVariantList> *Seen, Variant Answer = Variant()) {
  return TPageObjectDouble::Function([Seen, Answer](const Variant &This, const TVariantList &Args) {
    TVariantList all{This};
    all.append(Args);
    Seen->append(all);
    return Answer;
  });
}

TEST(WebBridge, ValuesThatAreNoPageObjects) {
  auto object = TPageObjectDouble::Object();
  // An object of the script engine is a dispatch object as well, but it belongs to no page, so the
  // bridge must turn it away like plain text.
  const Variant jsObject(TDispatchRef(std::make_shared<TJSObject>(QList<TJSObject::TMember>())));
  for (const Variant &v : {Variant(QStringLiteral("text")), Variant(12), Variant::NullValue(), Variant(), jsObject}) {
    EXPECT_FALSE(VarIsJSObject(v)) << VarToStr(v).toStdString();
    TJScriptArray wrapper(v);
    EXPECT_TRUE(wrapper.IsEmpty());
    // Starting from 1 lets the null check below prove that GetValue wrote to r.
    Variant r(1);
    wrapper.GetValue(QStringLiteral("a"), r);
    EXPECT_TRUE(r.IsNull());
    int visited = 0;
    wrapper.ForEach([&](const QString &, const Variant &, bool &) { ++visited; });
    EXPECT_EQ(visited, 0);
    // Raise is true here, and an empty wrapper still answers false without an exception.
    EXPECT_FALSE(wrapper.CallMethod(QStringLiteral("a"), {}, r, true));
  }
  EXPECT_TRUE(VarIsJSObject(object->AsVariant()));
}

TEST(WebBridge, GetValueReadsTheCopyAndAbsentNamesGiveNull) {
  QList<TVariantList> seen;
  auto fn = Recorder(&seen);
  auto object = TPageObjectDouble::Object({{"a", Variant(1)}, {"_run", fn->AsVariant()}, {"broken", Variant(2)}});
  // A member marked this way makes GetValue throw EOleError, while ForEach in the next test passes
  // over it.
  object->FailRead(QStringLiteral("broken"));
  TJScriptArray wrapper(object->AsVariant());
  Variant r;
  wrapper.GetValue(QStringLiteral("a"), r);
  EXPECT_EQ(r.ToInt(), 1);
  wrapper.GetValue(QStringLiteral("missing"), r);
  EXPECT_TRUE(r.IsNull());
  // A function-valued member reads as the function; nothing is called.
  wrapper.GetValue(QStringLiteral("_run"), r);
  EXPECT_TRUE(VarIsJSObject(r));
  EXPECT_EQ(VarToDispatchEx(r)->PageKind(), TPageObject::pkFunction);
  // Handing out the function must not run it, since a script may only be looking the member up.
  EXPECT_TRUE(fn->Calls().isEmpty());
  EXPECT_THROW(wrapper.GetValue(QStringLiteral("broken"), r), EOleError);
  // The copy is what the program holds: a later change in the page shows
  // only after Refresh.
  object->SetLive(QStringLiteral("a"), Variant(5));
  wrapper.GetValue(QStringLiteral("a"), r);
  EXPECT_EQ(r.ToInt(), 1);
  // Refresh reports through a callback that needs the event loop, so the new value may be read
  // only after Pump has seen the flag.
  bool refreshed = false;
  wrapper.Refresh([&](bool ok) { refreshed = ok; });
  ASSERT_TRUE(Pump([&] { return refreshed; }));
  wrapper.GetValue(QStringLiteral("a"), r);
  EXPECT_EQ(r.ToInt(), 5);
}

TEST(WebBridge, ForEachWalksInOrderAndStops) {
  QList<TVariantList> seen;
  auto run = Recorder(&seen);
  auto object = TPageObjectDouble::Object(
      {{"a", Variant(QStringLiteral("x"))}, {"bad", Variant(0)}, {"b", Variant(2)}, {"_run", run->AsVariant()}});
  object->FailRead(QStringLiteral("bad"));
  TJScriptArray wrapper(object->AsVariant());
  QStringList names;
  wrapper.ForEach([&](const QString &name, const Variant &value, bool &) {
    names.append(name + QLatin1Char('=') + (VarIsJSObject(value) ? QStringLiteral("function") : VarToStr(value)));
  });
  // Of four members three are reported: the unreadable "bad" is skipped and the walk goes on to
  // "b".
  EXPECT_EQ(names, (QStringList{"a=x", "b=2", "_run=function"}));
  EXPECT_TRUE(run->Calls().isEmpty());
  names.clear();
  wrapper.ForEach([&](const QString &name, const Variant &, bool &stop) {
    names.append(name);
    // Setting stop takes effect after the current member, so "b" is still listed and "_run" is not
    // reached.
    stop = name == QLatin1String("b");
  });
  EXPECT_EQ(names, (QStringList{"a", "b"}));
  // Arrays enumerate their indexes; length reads.
  TJScriptArray array(TPageObjectDouble::Array({Variant(7), Variant(8)})->AsVariant());
  names.clear();
  // Indexes arrive as text names. The length is not among them, though GetValue can read it.
  array.ForEach([&](const QString &name, const Variant &value, bool &) { names.append(name + ':' + VarToStr(value)); });
  EXPECT_EQ(names, (QStringList{"0:7", "1:8"}));
  Variant length;
  array.GetValue(QStringLiteral("length"), length);
  EXPECT_EQ(length.ToInt(), 2);
}

TEST(WebBridge, CallsRunLaterWithThisAndArgumentsInOrder) {
  QList<TVariantList> seen;
  auto fn = Recorder(&seen);
  // The 99 shows that the call clears the result at once instead of leaving the old value for the
  // caller to mistake for an answer.
  Variant result(99);
  // DispCallFunction("_", "stop") calls the function with this "_" and the one argument "stop".
  ASSERT_TRUE(DispCallFunction(fn, {Variant("_"), Variant("stop")}, result, true));
  EXPECT_TRUE(result.IsEmpty());  // the answer comes later; the main thread never waits
  // Nothing has run yet, which proves that a call from the main thread is put off rather than made
  // in place.
  EXPECT_TRUE(seen.isEmpty());
  ASSERT_TRUE(Pump([&] { return !seen.isEmpty(); }));
  ASSERT_EQ(seen.size(), 1);
  // Two items, this and one argument: DispCallFunction takes the first item of its list as this.
  EXPECT_EQ(seen[0].size(), 2);
  EXPECT_EQ(seen[0][0].ToString(), "_");
  EXPECT_EQ(seen[0][1].ToString(), "stop");

  // A method of an object gets the object as this, and a, b, c in order.
  auto object = TPageObjectDouble::Object({{"_runecho", fn->AsVariant()}});
  TJScriptArray wrapper(object->AsVariant());
  ASSERT_TRUE(wrapper.CallMethod(QStringLiteral("_runecho"), {Variant("a"), Variant("b"), Variant("c")}, result, true));
  ASSERT_TRUE(Pump([&] { return seen.size() == 2; }));
  EXPECT_TRUE(VarToDispatchEx(seen[1][0]) == object);
  EXPECT_EQ(VarToStr(seen[1][1]) + VarToStr(seen[1][2]) + VarToStr(seen[1][3]), "abc");
  EXPECT_TRUE(DispCallFunctionNoArgs(fn, true, result));
  ASSERT_TRUE(Pump([&] { return seen.size() == 3; }));
  // Without arguments there is no this to pass on either, so the recorded one is an empty Variant.
  EXPECT_TRUE(seen[2][0].IsEmpty());

  TVariantList joined;
  ConcatOleArrays({Variant(1), Variant(2)}, {Variant(3)}, joined);
  EXPECT_EQ(joined.size(), 3);
  EXPECT_EQ(joined[2].ToInt(), 3);
}

TEST(WebBridge, WorkersWaitForThePageAnswer) {
  QList<TVariantList> seen;
  auto task = Recorder(&seen, Variant(QStringLiteral("site-a")));
  // An exception inside the page function has to travel back to the worker that waits for the
  // answer.
  auto failing = TPageObjectDouble::Function(
      [](const Variant &, const TVariantList &) -> Variant { throw Exception(QStringLiteral("page says no")); });
  auto options = TPageObjectDouble::Object({{"_gettask", task->AsVariant()}, {"_fail", failing->AsVariant()}});
  TJScriptArray wrapper(options->AsVariant());
  Variant answer;
  // Starting from true makes the false checked below a result of the call itself.
  bool quiet = true;
  QString description;
  // The worker writes these locals and the main thread reads them after OnWorker has joined it, so
  // they need no lock.
  OnWorker([&] {
    wrapper.CallMethod(QStringLiteral("_gettask"), {Variant(42)}, answer, true);
    quiet = wrapper.CallMethod(QStringLiteral("_fail"), {}, answer, false);
    try {
      wrapper.CallMethod(QStringLiteral("_fail"), {}, answer, true);
    } catch (const EfsOleCallError &e) {
      description = e.Description();
    }
  });
  EXPECT_FALSE(quiet);
  EXPECT_EQ(description, "page says no");
  // One row for three calls: the failing function is not a recorder, so it leaves none. The
  // argument 42 sits at index 1, behind this.
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0][1].ToInt(), 42);
  // The call itself ran on the main thread.
  for (const auto id : task->CallThreads()) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
  Variant got;
  OnWorker([&] { wrapper.CallMethod(QStringLiteral("_gettask"), {Variant(1)}, got, true); });
  EXPECT_EQ(got.ToString(), "site-a");

  // Scripts reach page objects through the late-bound helper: a member
  // read, and a function member called with the object as this.
  Variant viaScript;
  OnWorker([&] {
    viaScript = TfsOLEHelper::Perform(options->AsVariant(), QStringLiteral("_gettask"), {Variant(3)},
                                      TDispatchObject::ikMethod, true);
  });
  EXPECT_EQ(viaScript.ToString(), "site-a");
}

TEST(WebBridge, PagesThatHaveGoneFailQuietly) {
  QList<TVariantList> seen;
  auto fn = Recorder(&seen);
  auto object = TPageObjectDouble::Object({{"a", Variant(1)}, {"f", fn->AsVariant()}});
  TJScriptArray wrapper(object->AsVariant());
  // The page goes away after the wrapper took its copy, so "a" must read as null although the copy
  // once held 1. The function has a flag of its own and is switched off separately.
  object->SetAlive(false);
  fn->SetAlive(false);
  Variant r;
  wrapper.GetValue(QStringLiteral("a"), r);
  EXPECT_TRUE(r.IsNull());
  int visited = 0;
  wrapper.ForEach([&](const QString &, const Variant &, bool &) { ++visited; });
  EXPECT_EQ(visited, 0);
  TPageObject::TCallResult outcome;
  bool done = false;
  // Calling the page object directly shows the outcome in full: Gone tells a vanished page from a
  // call that failed.
  fn->Call(QStringLiteral("call"), {Variant("_")}, [&](const TPageObject::TCallResult &res) {
    outcome = res;
    done = true;
  });
  ASSERT_TRUE(Pump([&] { return done; }));
  EXPECT_TRUE(outcome.Gone);
  EXPECT_FALSE(outcome.Ok);
  // Off the main thread a gone page raises nothing either.
  bool raised = false;
  // Raise is true, yet no exception comes: a page that has gone is not an error, unlike the page
  // function that threw in the worker test.
  OnWorker([&] {
    try {
      Variant value;
      DispCallFunction(fn, {Variant("_")}, value, true);
    } catch (const Exception &) {
      raised = true;
    }
  });
  EXPECT_FALSE(raised);
  EXPECT_TRUE(seen.isEmpty());
}

TEST(WebBridge, LookupsKindsAndRaise) {
  auto object = TPageObjectDouble::Object({{"a", Variant(1)}, {"A", Variant(2)}});
  // The 7 shows that a failed lookup overwrites the id with -1.
  int id = 7;
  EXPECT_FALSE(DispGetIDOfName(object, QStringLiteral("nothing"), id, false));
  EXPECT_EQ(id, -1);
  try {
    DispGetIDOfName(object, QStringLiteral("nothing"), id, true);
    ADD_FAILURE() << "no exception";
  } catch (const EOleError &e) {
    EXPECT_EQ(e.Message(), "Unknown name");
  }
  // Names are case-sensitive, ids stable.
  int a = -1;
  int upper = -1;
  ASSERT_TRUE(DispGetIDOfName(object, QStringLiteral("a"), a, true));
  ASSERT_TRUE(DispGetIDOfName(object, QStringLiteral("A"), upper, true));
  EXPECT_NE(a, upper);
  int again = -1;
  DispGetIDOfName(object, QStringLiteral("a"), again, true);
  EXPECT_EQ(again, a);
  Variant r;
  ASSERT_TRUE(DispInvokeID(object, upper, dikPropertyGet, r, true, {}));
  EXPECT_EQ(r.ToInt(), 2);
  ASSERT_TRUE(DispInvokeName(object, QStringLiteral("a"), dikMethod, r, true, {}));  // method-or-get of a value
  EXPECT_EQ(r.ToInt(), 1);
  // The member is readable, but a put and the kind 9 are refused with false when Raise is false,
  // and a construct throws when it is true.
  EXPECT_FALSE(DispInvokeID(object, a, dikPropertyPut, r, false, {Variant(3)}));
  EXPECT_THROW(DispInvokeID(object, a, dikConstruct, r, true, {}), EOleError);
  EXPECT_FALSE(DispInvokeID(object, a, 9, r, false, {}));
  // Without arguments the same name gave its value 1. With an argument it would have to be called,
  // and a number cannot be.
  EXPECT_THROW(DispInvokeName(object, QStringLiteral("a"), dikMethod, r, true, {Variant(1)}), EOleError);
  // An empty reference gives false here even with the flag set.
  EXPECT_FALSE(DispCallNoArgs(TDispatchRef(), QStringLiteral("a"), true, r));
}

TEST(WebBridge, WrappersFreedOnAWorkerReleaseOnTheMainThread) {
  // A default thread id stands for no thread, so it means "not freed yet". It is shared because
  // the double is given it through WatchFree to record where it was freed.
  auto freedOn = std::make_shared<std::thread::id>();
  // The lambda ends the local reference to the object, which leaves the wrapper as its holder.
  // With the local still alive, deleting the wrapper would release nothing to watch.
  auto *wrapper = [&] {
    auto object = TPageObjectDouble::Object({{"a", Variant(1)}});
    object->WatchFree(freedOn);
    return new TJScriptArray(object->AsVariant());
  }();
  std::thread worker([&] { delete wrapper; });
  worker.join();
  // The worker has ended and the object is still there: its release waits for the main thread's
  // event loop, which the next line runs.
  EXPECT_EQ(*freedOn, std::thread::id());
  ASSERT_TRUE(Pump([&] { return *freedOn != std::thread::id(); }));
  EXPECT_EQ(*freedOn, std::this_thread::get_id());
}

}  // namespace
