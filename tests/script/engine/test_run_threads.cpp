// Scripts and threads: stopping a running script from another thread, deep
// recursion ending in a script error, and many scripts running at once over
// the shared global script (also built with ThreadSanitizer).
#include <QMutex>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/qdTestSupport.h"
#include "test_run_support.h"

namespace {

using namespace std::chrono_literals;

// Runs scripts on big-stack threads and checks that a stop request, a used-up stack and a shared
// global script each leave the right result. TSharedModule registers the host functions and
// classes in the global script, and Global() puts that module on the list before asking for the
// script. Tests that start several threads call Global() first, let each thread count its
// mismatches in an atomic, and check the count after all threads are joined. Its handlers capture
// nothing, so what they need is static, thread-local or reached through the call. FBumpLock guards
// the counter they change together.
class TTally : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TTally"); }
  int Sum = 0;
};

// A second class with the same members, doubling what it adds.
class TScore : public TObject {
 public:
  // The module registers the class under this same name, and scripts use it too.
  QString ClassName() const override { return QStringLiteral("TScore"); }
  int Sum = 0;
};

// What the threads of the shared-tree test own and note, one set each.
struct TThreadObjects {
  // Which class sits in which place depends on the thread's number. Scripts get only the handles;
  // the objects stay owned here.
  std::unique_ptr<TObject> First, Second;
  QStringList Notes;
};
// The host functions are registered once for all threads, so thread-local storage is how Own and
// Note reach the objects and notes of the thread that calls them.
thread_local TThreadObjects tObjects;

// The text of SharedText, made once.
const QString &SharedTextValue() {
  // Gives back a reference to one static text, so all callers start from the same character block.
  // TextsSharedBetweenThreads compares the block's address and depends on this.
  static const QString text = QStringLiteral("shared text ").repeated(20);
  return text;
}

// Shared host functions, registered once in the global script.
class TSharedModule : public TfsRTTIModule {
 public:
  // Registers everything while the global script is being filled. The handlers may later run on
  // many threads at once.
  explicit TSharedModule(TfsScript *s) : TfsRTTIModule(s) {
    // Arguments and var parameters of concurrent calls must stay apart.
    s->AddMethod(QStringLiteral("function Mix(a: Integer; b: String; var c: Integer): String"),
                 [](TfsMethodCall &call) -> Variant {
                   const int a = call.GetParamValue(0).ToInt();
                   const QString b = VarToStr(call.GetParamValue(1));
                   // Gives other threads a chance to run between reading the arguments and writing
                   // the result. If calls shared their parameter storage, the wrong number would
                   // show up in the text or in c.
                   std::this_thread::yield();
                   // Parameters count from 0, so 2 is c. For a = 3005 the script gets "t3005" as
                   // the result and 6010 in c.
                   call.SetParamValue(2, Variant(a * 2));
                   return Variant(b + QString::number(a));
                 });
    s->AddMethod(QStringLiteral("procedure Bump"), [](TfsMethodCall &call) -> Variant {
      // The global script's variables are guarded by their own lock.
      std::lock_guard<std::mutex> lock(FBumpLock);
      TfsScript *global = fsGlobalScript();
      // Reading, adding and writing back must happen under one hold of FBumpLock. Otherwise two
      // threads could both read 5 and both write 6, and the total at the end would be short.
      global->SetVariable(QStringLiteral("BumpCount"),
                          Variant(global->GetVariable(QStringLiteral("BumpCount")).ToInt() + 1));
      (void)call;
      return Variant();
    });
    // One text block that every thread's scripts share (read, copy, change
    // a copy of).
    s->AddMethod(QStringLiteral("function SharedText: String"),
                 [](TfsMethodCall &) -> Variant { return Variant(SharedTextValue()); });
    // Keeps a script inside host code for a while, so that a stop request can arrive there.
    // Work(10) gives 21 + 3 = 24.
    s->AddMethod(QStringLiteral("function Work(n: Integer): Integer"), [](TfsMethodCall &call) -> Variant {
      int sum = 0;
      for (int i = 0; i < call.GetParamValue(0).ToInt(); ++i) {
        sum += i % 7;
      }
      return Variant(sum);
    });
    // A class of the global script: its members are bound at build time in
    // typed code and by the object's class at run time in Variant code.
    TfsClassVariable *root = s->AddClass(fsClassOf(QStringLiteral("TObject")), QString());
    // Declared on TObject and used by scripts through TTally, so the class to create is taken from
    // the call.
    root->AddConstructor(QStringLiteral("constructor Create"), [](TfsMethodCall &call) -> Variant {
      TObject *object = call.TargetClass()->NewInstance();
      // The script holds a handle instead of a pointer, or 0 if no object was made. This is what
      // lets a later use of a freed object be reported as an error.
      return Variant(object ? object->Handle() : 0);
    });
    root->AddMethod(QStringLiteral("procedure Free"), [](TfsMethodCall &call) -> Variant {
      // Frees by handle. The Pascal script in ObjectsOfSharedClassesOnManyThreads calls Free twice
      // on one object and expects no error.
      HandleTable::Free(call.Instance());
      return Variant();
    });
    TfsClassVariable *tally = s->AddClass(fsClassOf<TTally>(QStringLiteral("TTally")), QStringLiteral("TObject"));
    tally->AddMethod(QStringLiteral("procedure Add(n: Integer)"), [](TfsMethodCall &call) -> Variant {
      call.InstanceAs<TTally>()->Sum += call.GetParamValue(0).ToInt();
      return Variant();
    });
    tally->AddProperty(QStringLiteral("Sum"), QStringLiteral("Integer"),
                       [](TfsMethodCall &call) -> Variant { return Variant(call.InstanceAs<TTally>()->Sum); });
    TfsClassVariable *score = s->AddClass(fsClassOf<TScore>(QStringLiteral("TScore")), QStringLiteral("TObject"));
    score->AddMethod(QStringLiteral("procedure Add(n: Integer)"), [](TfsMethodCall &call) -> Variant {
      // Doubling makes a member bound to the wrong class visible: Add(3) gives 3 on a TTally and 6
      // here.
      call.InstanceAs<TScore>()->Sum += 2 * call.GetParamValue(0).ToInt();
      return Variant();
    });
    score->AddProperty(QStringLiteral("Sum"), QStringLiteral("Integer"),
                       [](TfsMethodCall &call) -> Variant { return Variant(call.InstanceAs<TScore>()->Sum); });
    // The calling thread's first or second object.
    s->AddMethod(QStringLiteral("function Own(which: Integer): Variant"), [](TfsMethodCall &call) -> Variant {
      // Any number other than 1 picks the second object. The calling thread must have filled its
      // places first, because the pointer is used without a test.
      TObject *object = call.GetParamValue(0).ToInt() == 1 ? tObjects.First.get() : tObjects.Second.get();
      return Variant(object->Handle());
    });
    s->AddMethod(QStringLiteral("procedure Note(v: Variant)"), [](TfsMethodCall &call) -> Variant {
      tObjects.Notes << VarToStr(call.GetParamValue(0));
      return Variant();
    });
    s->AddVariable(QStringLiteral("BumpCount"), QStringLiteral("Integer"), Variant(0));
    // Each script of the shared-global test assigns it and none reads it back, so which value is
    // last doesn't matter.
    s->AddVariable(QStringLiteral("SharedValue"), QStringLiteral("Variant"), Variant(0));
  }
  static std::mutex FBumpLock;
};
std::mutex TSharedModule::FBumpLock;

TfsScript *Global() {
  // The static initializer runs once even if several threads arrive together. The basics go first
  // because the declarations in TSharedModule name types such as Integer and String.
  static bool once = [] {
    fstest::AddBasicsModule();
    fsRTTIModuleList().Add(&fsModuleClassOf<TSharedModule>);
    return true;
  }();
  (void)once;
  return fstest::GlobalWithBasics();
}

// Runs source on a big-stack thread; stops it from this thread once it runs
// and waits until it has ended. Gives whether it ended in time and its error.
struct TStopResult {
  bool Ended = false;
  QString Error;
  QStringList Output;
};

// The script, the lock and the flags are locals that the thread uses by reference, so this
// function must not return while the script still runs.
TStopResult RunAndStop(const char *lang, const char *source) {
  TStopResult result;
  TfsScript script;
  script.SetParent(Global());
  script.SetSyntaxType(QString::fromUtf8(lang));
  fstest::RegisterPrint(&script, &result.Output);
  fstest::RegisterEval(&script);
  // Guards both flags; the same condition variable announces either change.
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool ended = false;
  // Sets the flag under the lock, so the waiting thread can't test it, miss the change and then
  // sleep through the notice.
  auto mark = [&](bool &flag) {
    {
      std::lock_guard<std::mutex> hold(lock);
      flag = true;
    }
    changed.notify_all();
  };
  // Must be registered before Compile, since the sources call it. They do so just before their
  // endless part.
  script.AddMethod(QStringLiteral("procedure Started"), [&](TfsMethodCall &) -> Variant {
    mark(started);
    return Variant();
  });
  script.SetText(QString::fromUtf8(source));
  EXPECT_TRUE(script.Compile()) << script.ErrorMsg().toStdString();
  {
    TfsBigStackThread thread([&] {
      try {
        script.Execute();
      } catch (const Exception &e) {
        // Written before mark(ended). Taking the lock there makes the text visible to the waiting
        // thread once it sees the flag.
        result.Error = e.Message();
      }
      mark(ended);
    });
    // Wait for the script to be in its loop, then ask it to stop.
    std::unique_lock<std::mutex> waiting(lock);
    // The result of this wait is not used: after 2 seconds the stop is requested even if Started
    // was not seen.
    changed.wait_for(waiting, 2s, [&] { return started; });
    // The lock is let go around Terminate so that the script's thread can still set its flag
    // meanwhile.
    waiting.unlock();
    script.Terminate();
    waiting.lock();
    result.Ended = changed.wait_for(waiting, 10s, [&] { return ended; });
    waiting.unlock();
    if (!result.Ended) {
      // Returning would destroy locals that the running script still uses, and waiting on would
      // hang the whole run, so the process is ended.
      ADD_FAILURE() << "the script did not stop; the test process must be killed";
      std::abort();
    }
  }
  return result;
}

TEST(RunThreads, TerminateStopsEndlessScripts) {
  struct TCase {
    const char *Name;
    const char *Lang;
    const char *Source;
  };
  // Each row spends its time in a different place: empty bodies, a step that never advances,
  // procedures, and a nested eval. In the last row the stop can come during the long counting
  // loop; if leaving that loop or entering g dropped the request, g would run for ever.
  const TCase cases[] = {
      {"empty while body", "js", "Started(); while (true) { }"},
      {"empty c for", "c", "{ Started(); for (;1;) ; }"},
      {"repeat until false", "pascal", "var i: Integer; begin Started(); repeat i := i + 1; until False; end."},
      {"stepped for with step 0", "basic", "Started()\nfor i = 1 to 2 step 0\nnext\n"},
      {"loop inside a procedure", "js", "function f() { while (true) { x = Work(10); } } Started(); f();"},
      {"loop in a called procedure repeated", "js", "function f() { y = Work(100); } Started(); while (true) { f(); }"},
      {"loop inside eval", "js", "Started(); x = eval(\"while (true) { }\"); print(\"after eval\");"},
      {"stop before a procedure call is not lost", "js",
       "function g() { for (;true;) { } } Started(); for (var i = 0; i < 1000000; i++) { z = Work(1000); } g();"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TStopResult r = RunAndStop(c.Lang, c.Source);
    EXPECT_TRUE(r.Ended);
    // A stop is a normal end of the run and must not appear as an exception.
    EXPECT_EQ(r.Error, QString());
  }
}

// A stop request lasts until a run has used it up: it is not lost when it comes before Execute,
// and it doesn't carry over to the run after that.
TEST(RunThreads, ScriptRunsAgainAfterAStop) {
  QStringList out;
  TfsScript script;
  script.SetParent(Global());
  script.SetSyntaxType(QStringLiteral("js"));
  fstest::RegisterPrint(&script, &out);
  script.SetText(QStringLiteral("print(\"run\");"));
  ASSERT_TRUE(script.Compile());
  script.Terminate();  // asked before the run: the run stops at once
  script.Execute();
  EXPECT_TRUE(out.isEmpty());
  script.Execute();  // the finished run cleared the token
  EXPECT_EQ(out, QStringList{QStringLiteral("run")});
}

TEST(RunThreads, DeepRecursionIsAScriptError) {
  struct TCase {
    const char *Name;
    const char *Lang;
    const char *Source;
    // Size in bytes of the stack the script gets.
    size_t Stack;
  };
  // None of these recursions has an end, so the stack limit is what stops them. In the small-stack
  // row a - n + 1 is n + 1, and the addition after the call keeps each level waiting for its
  // result.
  const TCase cases[] = {
      {"js on a big stack", "js", "function f(n) { return f(n + 1); } f(0);", 16 * 1024 * 1024},
      {"pascal on a big stack", "pascal", "procedure p; begin p; end; begin p; end.", 16 * 1024 * 1024},
      {"js on a small stack", "js", "function f(n) { var a = n * 2; return f(a - n + 1) + 1; } f(0);", 512 * 1024},
      {"eval recursion", "js", "function f() { eval(\"f();\"); } f();", 16 * 1024 * 1024},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
#if defined(__SANITIZE_THREAD__) || defined(QUENDA_TSAN)
    // ThreadSanitizer's bookkeeping grows past the memory of the machine
    // with thousands of nested compiles; the other builds run this case.
    if (QByteArray(c.Name) == "eval recursion") {
      continue;
    }
#endif
    fstest::TRunResult r;
    fsRunOnBigStack(
        [&] {
          r = fstest::Run(QString::fromUtf8(c.Lang), QString::fromUtf8(c.Source), [](TfsScript *s) {
            // Registered after the eval from Run, which hands a child's error back as text. Here
            // the error is raised instead, so that an overflow deep inside reaches the outermost
            // script.
            s->AddMethod(QStringLiteral("function eval(source:string);"), [](TfsMethodCall &call) -> Variant {
              const QString error = eval(call.Script(), VarToStr(call.GetParamValue(0)));
              if (!error.isEmpty()) {
                throw Exception(error);  // pass the child's error on
              }
              return Variant(QString());
            });
          });
        },
        c.Stack);
    // Only the start is compared, so the rest of the message may vary.
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Stack overflow"))) << r.Error.toStdString();
  }
}

// After the error is caught the script must go on working, which the second print shows. The depth
// is only compared with 100, because the exact number depends on the size of the stack and of each
// call.
TEST(RunThreads, RecursionErrorIsCatchable) {
  fstest::TRunResult r;
  fsRunOnBigStack([&] {
    r = fstest::Run(QStringLiteral("pascal"),
                    QStringLiteral("var depth: Integer; procedure p; begin depth := depth + 1; p; end;\r\n"
                                   "begin try p; except print(ExceptionClassName); end; print(depth > 100); end."));
  });
  EXPECT_EQ(r.Error, QString());
  EXPECT_EQ(r.Output.join(QLatin1Char('|')), QStringLiteral("EStackOverflow|True"));
}

TEST(RunThreads, ManyScriptsOverTheSharedGlobalScript) {
  // Called here so that the global script is filled before the threads start.
  TfsScript *global = Global();
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::unique_ptr<TfsBigStackThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing t. The counter is shared by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back(new TfsBigStackThread([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        // Different for each thread and round, as there are fewer than 1000 rounds, so a value
        // that strays from another script can't pass as the right one.
        const int me = t * 1000 + round;
        const QString source = QStringLiteral(
                                   "var c = 0; var s = Mix(%1, \"t\", c);\r\n"
                                   "try { x = 1 div 0; } except { m = ExceptionMessage; }\r\n"
                                   "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\r\n"
                                   "SharedValue = %1; Bump();\r\n"
                                   "e = eval(\"q = 1;\");\r\n"
                                   "print(s); print(c); print(m); print(fib(12)); print(True);")
                                   .arg(me);
        fstest::TRunResult r = fstest::Run(QStringLiteral("js"), source);
        // For me = 3005 the output must be t3005|6010|Division by zero|144|True, where 144 is
        // fib(12).
        const QString expected = QStringLiteral("t%1|%2|Division by zero|144|True").arg(me).arg(me * 2);
        if (!r.Error.isEmpty() || r.Output.join(QLatin1Char('|')) != expected) {
          ++failures;
        }
      }
    }));
  }
  for (auto &thread : threads) {
    thread->Join();
  }
  EXPECT_EQ(failures.load(), 0);
  // 8 threads with 40 rounds make 320. This counts on BumpCount starting at 0 and on no other test
  // here calling Bump.
  EXPECT_EQ(global->GetVariable(QStringLiteral("BumpCount")).ToInt(), kThreads * kRounds);
}

TEST(RunThreads, OneStatementTreeOnManyThreads) {
  // One compiled tree run by several threads at once: the members bound by
  // the object's class and the answers of "is" are kept per class, and each
  // thread meets the classes in the other order at the same statements.
  TfsScript script;
  script.SetParent(Global());
  script.SetSyntaxType(QStringLiteral("js"));
  script.SetText(
      QStringLiteral("Own(1).Add(3); Own(2).Add(4);\r\n"
                     "Note(Own(1) is TTally); Note(Own(2) is TTally); Note(Own(1).Sum); Note(Own(2).Sum);"));
  ASSERT_TRUE(script.Compile()) << script.ErrorMsg().toStdString();
  constexpr int kThreads = 6;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::unique_ptr<TfsBigStackThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(new TfsBigStackThread([t, &script, &failures] {
      // Even threads have the TTally first and odd ones the TScore, so the same statement meets
      // both classes at the same time.
      const bool tallyFirst = t % 2 == 0;
      tObjects.First.reset(tallyFirst ? static_cast<TObject *>(new TTally) : new TScore);
      tObjects.Second.reset(tallyFirst ? static_cast<TObject *>(new TScore) : new TTally);
      // Starts at 1 because the objects are kept from round to round and their sums grow. On an
      // even thread round 2 expects 3 * 2 = 6 and 8 * 2 = 16; on an odd one 12 and 8.
      for (int round = 1; round <= kRounds; ++round) {
        tObjects.Notes.clear();
        try {
          // Runs the compiled block directly, so that all threads walk the same tree of one script
          // object.
          script.MainBlock()->Execute();
        } catch (const Exception &) {
          ++failures;
          continue;
        }
        const QStringList expected = tallyFirst ? QStringList{QStringLiteral("True"), QStringLiteral("False"),
                                                              QString::number(3 * round), QString::number(8 * round)}
                                                : QStringList{QStringLiteral("False"), QStringLiteral("True"),
                                                              QString::number(6 * round), QString::number(4 * round)};
        if (tObjects.Notes != expected) {
          ++failures;
        }
      }
      // Frees the objects within the thread's own work instead of leaving them to the end of the
      // thread.
      tObjects.First.reset();
      tObjects.Second.reset();
    }));
  }
  for (auto &thread : threads) {
    thread->Join();
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(RunThreads, ObjectsOfSharedClassesOnManyThreads) {
  Global();
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::unique_ptr<TfsBigStackThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(new TfsBigStackThread([t, &failures] {
      for (int round = 0; round < 20; ++round) {
        // Typed (Pascal) and late-bound (js) use of the same shared class.
        const bool typed = (t + round) % 2 == 0;
        // The two forms alternate by round, and neighbouring threads start with different ones.
        // The js script uses the object once more after deleting it and prints the error it
        // catches.
        const QString source =
            typed ? QStringLiteral(
                        "var a: TTally; i: Integer; begin a := TTally.Create;\r\n"
                        "for i := 1 to %1 do a.Add(i); with a do print(Sum); a.Free; a.Free; end.")
                  : QStringLiteral(
                        "var a = new TTally; for (var i = 1; i <= %1; i++) a.Add(i);\r\n"
                        "with (a) { print(Sum); } delete a; try { a.Add(1); } except { print(ExceptionMessage); }");
        const int n = 50 + t;
        fstest::TRunResult r = fstest::Run(typed ? QStringLiteral("pascal") : QStringLiteral("js"), source.arg(n));
        // The sum of 1 to n; thread 0 has n = 50 and expects 1275.
        QString expected = QString::number(n * (n + 1) / 2);
        if (!typed) {
          expected += QStringLiteral("|Invalid object reference");
        }
        if (!r.Error.isEmpty() || r.Output.join(QLatin1Char('|')) != expected) {
          ++failures;
        }
      }
    }));
  }
  for (auto &thread : threads) {
    thread->Join();
  }
  EXPECT_EQ(failures.load(), 0);
}

TEST(RunThreads, TextsSharedBetweenThreads) {
  // A text reaches every script thread as the same block: passing and
  // comparing share it, a write changes a copy, and the host's text stays.
  Global();
  const QString &shared = SharedTextValue();
  // Copying a QString shares its block, so this second reference would notice a script writing
  // into the text in place.
  const QString held = shared;  // the host keeps a reference of its own
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::unique_ptr<TfsBigStackThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(new TfsBigStackThread([&failures] {
      for (int round = 0; round < 30; ++round) {
        // Writing t[1] must first give t a block of its own: t then starts with "Xh" while s[1] is
        // still "s". The call to same passes the text through parameters as well.
        fstest::TRunResult r = fstest::Run(
            QStringLiteral("js"),
            QStringLiteral(
                "function same(a, b) { return a == b; }\r\n"
                "s = SharedText(); t = s; t[1] = \"X\"; u = s + \"!\";\r\n"
                "print(same(s, SharedText())); print(t[1] + t[2]); print(u == SharedText() + \"!\"); print(s[1]);"));
        // A script error takes the place of the output, so it fails the comparison below and is
        // shown in the message.
        const QString output = r.Error.isEmpty() ? r.Output.join(QLatin1Char('|')) : r.Error;
        if (output != QStringLiteral("True|Xh|True|s")) {
          // The old value 0 is handed to one thread only, so just the first mismatch is printed
          // however many follow.
          if (failures++ == 0) {
            ADD_FAILURE() << output.toStdString();
          }
        }
      }
    }));
  }
  for (auto &thread : threads) {
    thread->Join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(held, QStringLiteral("shared text ").repeated(20));
  // Equal addresses show that neither the host's copy nor the static text was moved to a new
  // block; the line above checks the characters.
  EXPECT_EQ(held.constData(), shared.constData());
}

}  // namespace
