// The global-script functions and the page callbacks of script threads: the
// plain decisions (thread tag, debug lines, the end call's parameters, the
// tip list), and real worker threads reporting to a page object that
// records its calls: echoes in order, a throwing echo logged once, the end
// call after the last echo with what the script returned, Tip and
// ReloadSystem from a thread, MatchSite's own copy, and the speech's page
// callback called once.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/uPublicDef.h"
#include "reader/uText2Speech.h"
#include "script/host/host_support.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/window/fMainScripts.h"

namespace {

using hosttest::Source;

// --- plain values ---

TEST(MainScripts, TagAndDebugLines) {
  EXPECT_EQ(ScriptThreadTag(1234, QStringLiteral("ext1")), QStringLiteral("$$1234_ext1$$ "));
  EXPECT_EQ(ScriptThreadTag(7, QString()), QStringLiteral("$$7_$$ "));
  EXPECT_TRUE(EchoGoesToDebugLog(1, QStringLiteral("line")));
  EXPECT_FALSE(EchoGoesToDebugLog(1, QStringLiteral(":quiet")));
  EXPECT_FALSE(EchoGoesToDebugLog(0, QStringLiteral("line")));
}

TEST(MainScripts, EndCallParameters) {
  const Variant text(QStringLiteral("done"));
  const Variant pair = Variant::FromList({Variant(QStringLiteral("a")), Variant(2)});
  const struct {
    bool Over2, Over, Stopped;
    Variant Return;
    const char *Callee;
    QStringList Args;
  } cases[] = {
      {false, true, false, text, "_runover", {"42", "done"}},
      {false, true, false, pair, "_runover", {"42", "a", "2"}},
      {true, true, true, text, "_runover2", {"42", "True", "done"}},
      {true, false, false, Variant(5), "_runover2", {"42", "False"}},  // a number adds nothing
      {false, true, false, Variant::NullValue(), "_runover", {"42"}},
  };
  for (const auto &c : cases) {
    TRunOverCall call;
    ASSERT_TRUE(MakeRunOverCall(c.Over2, c.Over, 42, c.Stopped, c.Return, call));
    EXPECT_EQ(call.Callee, QLatin1String(c.Callee));
    QStringList args;
    for (const Variant &a : call.Args) {
      args.append(VarToStr(a));
    }
    EXPECT_EQ(args, c.Args) << c.Callee;
  }
  TRunOverCall none;
  EXPECT_FALSE(MakeRunOverCall(false, false, 1, false, text, none));
}

TEST(MainScripts, TipList) {
  QStringList tips;
  bool show = false;
  ApplyTip(tips, QStringLiteral("x"), -1, show);
  EXPECT_TRUE(show) << "the first tip shows at once";
  ApplyTip(tips, QStringLiteral("y"), 0, show);
  EXPECT_FALSE(show);
  ApplyTip(tips, QStringLiteral("z"), 99, show);
  EXPECT_EQ(tips, (QStringList{"y", "x", "z"}));
  ApplyTip(tips, QStringLiteral("clean"), -1, show);
  EXPECT_TRUE(tips.isEmpty());
}

// --- a page object that records what it is called with ---

class TRecordingPage : public TPageObject {
 public:
  struct TMember {
    QString Name;
    Variant Value;
  };
  explicit TRecordingPage(TPageKind Kind = pkObject) : FKind(Kind) {}
  TPageKind PageKind() const override { return FKind; }
  bool Alive() const override { return true; }
  bool ReadMember(const QString &Name, Variant &Value) const override {
    for (const TMember &m : Members) {
      if (m.Name == Name) {
        Value = m.Value;
        return true;
      }
    }
    return false;
  }
  QStringList MemberNames() const override {
    QStringList names;
    for (const TMember &m : Members) {
      names.append(m.Name);
    }
    return names;
  }
  // A member function is called as pages call it, through "call" with
  // this first; the page records it under the member's name, and its this.
  void Call(const QString &Name, const TVariantList &Args, TCallDone Done) override {
    TRecordingPage *page = FOwner ? FOwner : this;
    const int first = FOwner && Name == QLatin1String("call") ? 1 : 0;
    if (first == 1) {
      page->Thises.append(Args.isEmpty() ? QString() : VarToStr(Args[0]));
    }
    QStringList line{FOwner ? FName : Name};
    for (qsizetype i = first; i < Args.size(); ++i) {
      line.append(VarToStr(Args[i]));
    }
    page->Calls.append(line.join(u'|'));
    TCallResult r;
    r.Ok = !(Args.size() > first + 1 && VarToStr(Args[first + 1]) == QLatin1String("throw"));
    r.Error = r.Ok ? QString() : QStringLiteral("boom");
    if (Done) {
      Done(r);
    }
  }
  void Refresh(TRefreshDone Done) override {
    if (Done) {
      Done(true);
    }
  }
  void AddFunction(const QString &Name) {
    auto function = std::make_shared<TRecordingPage>(pkFunction);
    function->FOwner = this;
    function->FName = Name;
    Members.append({Name, Variant(TDispatchRef(function))});
  }
  void AddText(const QString &Name, const QString &Value) { Members.append({Name, Variant(Value)}); }

  QList<TMember> Members;
  QStringList Calls;
  QStringList Thises;

 private:
  TPageKind FKind;
  TRecordingPage *FOwner = nullptr;  // of a member function: its page
  QString FName;
};

class ThreadCallbacks : public hosttest::THostTest {
 protected:
  void SetUp() override {
    THostTest::SetUp();
    FreeScriptManage();
    FCallbacks.Install(*ScriptManage());
  }
  void TearDown() override {
    ScriptManage()->StopThread(-1);
    THostTest::TearDown();
    FreeScriptManage();
  }
  // A worker thread for the page running the script Lines.
  TDoThreadPtr Run(const std::shared_ptr<TRecordingPage> &Page, const QStringList &Lines) {
    const QString file = QStringLiteral("callbacks_%1.dst").arg(++FFiles);
    qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("system/source/") + file, Source(Lines).toUtf8());
    Page->AddText(QStringLiteral("_file"), file);
    auto request = std::make_shared<TPageScriptRequest>(Variant(TDispatchRef(Page)));
    return CreateScriptThread(request, QString(), nullptr);
  }
  bool Pump(const std::function<bool()> &Done) {
    return PumpUntil([&] {
      QCoreApplication::processEvents();
      return Done();
    });
  }
  TScriptThreadCallbacks FCallbacks;
  int FFiles = 0;
};

TEST_F(ThreadCallbacks, EchoesInOrderThenTheEndWithWhatTheScriptReturned) {
  SetDebugMode(1);
  const QString errorLog = qdtest::ProgramDir() + QStringLiteral("logs/error.log");
  QFile::remove(errorLog);
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  page->AddFunction(QStringLiteral("_runover"));
  TDoThreadPtr thread = Run(page, {QStringLiteral("#language js"), QStringLiteral("echo('one'); echo('throw');"),
                                   QStringLiteral("echo('two');"), QStringLiteral("_return = ['a', 'b'];")});
  ASSERT_TRUE(thread);
  const QString h = QString::number(thread->Handle());
  thread.reset();
  ASSERT_TRUE(WaitAll());
  Pump([&] { return page->Calls.size() >= 4; });
  SetDebugMode(0);
  EXPECT_EQ(page->Calls, (QStringList{"_runecho|" + h + "|one", "_runecho|" + h + "|throw", "_runecho|" + h + "|two",
                                      "_runover|" + h + "|a|b"}));
  EXPECT_EQ(page->Thises, (QStringList{"_", "_", "_", "_"}));
  const QString log = QString::fromUtf8(qdtest::ReadBytes(errorLog));
  EXPECT_EQ(log.count(QStringLiteral("TraceLog - call _runecho(") + h + QStringLiteral(",'throw'):boom")), 1)
      << log.toStdString();
}

TEST_F(ThreadCallbacks, TheStoppedEndGoesToRunOver2) {
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  page->AddFunction(QStringLiteral("_runover2"));
  page->AddFunction(QStringLiteral("_runover"));
  TDoThreadPtr thread = Run(page, {QStringLiteral("#language js"), QStringLiteral("_return = 'text'; echo('set');"),
                                   QStringLiteral("sleep(60000);")});
  ASSERT_TRUE(thread);
  const QString h = QString::number(thread->Handle());
  const int id = thread->Id();
  thread.reset();  // the registry's and its own references are the last
  ASSERT_TRUE(Pump([&] { return !page->Calls.isEmpty(); }));
  ScriptManage()->StopThread(id);
  ASSERT_TRUE(WaitAll());
  Pump([&] { return page->Calls.size() >= 2; });
  EXPECT_EQ(page->Calls, (QStringList{"_runecho|" + h + "|set", "_runover2|" + h + "|True|text"}));
}

TEST_F(ThreadCallbacks, GlobalFunctionsFromAThread) {
  auto functions = std::make_shared<TGlobalScriptFunctions>();
  QStringList tips;
  int reloads = 0;
  functions->Tip = [&tips](const QString &Tip, int Index) { tips.append(Tip + ":" + QString::number(Index)); };
  functions->Reload = [&reloads] { ++reloads; };
  functions->FindSiteInfo = [](const QString &Url) {
    auto info = std::make_shared<TInfo>(true);
    info->SetItems(QStringLiteral("name"), Url);
    return TSiteInfoRef(info);
  };
  functions->Register(fsGlobalScript());
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  ASSERT_TRUE(Run(page, {QStringLiteral("#language js"), QStringLiteral("Tip('x'); Tip('y', 0);"),
                         QStringLiteral("var s = MatchSite('http://a.example/');"),
                         QStringLiteral("echo(s > 0); ReloadSystem(); echo('after');")}));
  ASSERT_TRUE(Pump([&] { return TDoScript::RunningCount() == 0 && page->Calls.size() >= 2; }));
  EXPECT_EQ(tips, (QStringList{"x:-1", "y:0"}));
  EXPECT_EQ(reloads, 1);
  ASSERT_EQ(page->Calls.size(), 2);
  EXPECT_TRUE(page->Calls[0].endsWith("|True"));
  EXPECT_TRUE(page->Calls[1].endsWith("|after"));
}

// _Close and Tip of a thread are done on the main thread, in the order the
// script called them, the script not waiting for them.
TEST_F(ThreadCallbacks, CloseAndTipOfAThreadRunOnTheMainThreadInOrder) {
  auto functions = std::make_shared<TGlobalScriptFunctions>();
  QStringList done;  // main thread only
  bool offMain = false;
  const auto note = [&done, &offMain](const QString &What) {
    offMain = offMain || !IsMainThread();
    done.append(What);
  };
  functions->Tip = [note](const QString &Tip, int) { note(Tip); };
  functions->Close = [note] { note(QStringLiteral("close")); };
  functions->Register(fsGlobalScript());
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  ASSERT_TRUE(Run(page, {QStringLiteral("#language js"), QStringLiteral("Tip('a'); _Close(); Tip('b'); echo('on');")}));
  ASSERT_TRUE(Pump([&] { return TDoScript::RunningCount() == 0 && done.size() == 3 && page->Calls.size() == 1; }));
  EXPECT_EQ(done, (QStringList{"a", "close", "b"}));
  EXPECT_FALSE(offMain);
  EXPECT_TRUE(page->Calls[0].endsWith("|on"));
}

// The settings MatchSite gave a script stay the script's when the manager
// changes and frees its own (a full reload on the main thread).
TEST_F(ThreadCallbacks, MatchSiteGivesTheScriptItsOwnCopy) {
  auto functions = std::make_shared<TGlobalScriptFunctions>();
  auto site = std::make_shared<TInfo>(true);
  site->SetItems(QStringLiteral("name"), QStringLiteral("mine"));
  std::promise<void> freed;
  std::shared_future<void> reloaded = freed.get_future().share();
  functions->FindSiteInfo = [&site, reloaded](const QString &Url) -> TSiteInfoRef {
    if (Url == QLatin1String("go")) {
      reloaded.wait_for(std::chrono::seconds(10));  // on the script's thread
      return std::make_shared<TInfo>(true);
    }
    return site;
  };
  functions->Register(fsGlobalScript());
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  TDoThreadPtr thread =
      Run(page, {QStringLiteral("#language js"), QStringLiteral("var s = MatchSite('http://a.example/');"),
                 QStringLiteral("echo(s['name']); MatchSite('go'); echo(s['name']);")});
  ASSERT_TRUE(thread);
  const QString h = QString::number(thread->Handle());
  thread.reset();
  ASSERT_TRUE(Pump([&] { return page->Calls.size() == 1; }));
  site->SetItems(QStringLiteral("name"), QStringLiteral("changed"));
  site.reset();  // the manager's settings are gone
  freed.set_value();
  ASSERT_TRUE(Pump([&] { return page->Calls.size() == 2; }));
  EXPECT_EQ(page->Calls, (QStringList{"_runecho|" + h + "|mine", "_runecho|" + h + "|mine"}));
  ASSERT_TRUE(WaitAll());
}

// The main thread stops a thread that waits in ReloadSystem and waits for
// it without serving its events: the thread ends; the reload, posted
// before, runs once the main thread serves events again.
TEST_F(ThreadCallbacks, ReloadSystemOfAThreadTheMainThreadIsStoppingEnds) {
  auto functions = std::make_shared<TGlobalScriptFunctions>();
  std::atomic<bool> entered{false};
  std::atomic<int> reloads{0};
  functions->Reload = [&reloads] { ++reloads; };
  functions->FindSiteInfo = [&entered](const QString &) {
    entered = true;
    return TSiteInfoRef(std::make_shared<TInfo>(true));
  };
  functions->Register(fsGlobalScript());
  auto page = std::make_shared<TRecordingPage>();
  page->AddFunction(QStringLiteral("_runecho"));
  TDoThreadPtr thread = Run(page, {QStringLiteral("#language js"), QStringLiteral("MatchSite('http://a.example/');"),
                                   QStringLiteral("ReloadSystem(); echo('after');")});
  ASSERT_TRUE(thread);
  const int id = thread->Id();
  // No events from here on until the thread has ended.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TGlobalScriptFunctions::ReloadWaitMs);
  while (!entered && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(entered);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely inside ReloadSystem by now
  ScriptManage()->StopThread(id);
  // Half the reload's own bound: a thread that waited for it would not end.
  EXPECT_TRUE(thread->wait(QDeadlineTimer(TGlobalScriptFunctions::ReloadWaitMs / 2)))
      << "the stopped thread went on waiting for the main thread";
  thread.reset();  // the registry's reference is the last
  EXPECT_EQ(reloads.load(), 0) << "nothing ran on the main thread meanwhile";
  ASSERT_TRUE(Pump([&] { return reloads.load() == 1; }));
  ASSERT_TRUE(WaitAll());
  Pump([] { return ScriptManage()->Count() == 0; });
}

class TRecordingSpeechFunction : public TPageObject {
 public:
  TPageKind PageKind() const override { return pkFunction; }
  bool Alive() const override { return true; }
  bool ReadMember(const QString &, Variant &) const override { return false; }
  QStringList MemberNames() const override { return {}; }
  void Call(const QString &Name, const TVariantList &Args, TCallDone Done) override {
    QStringList line{Name};
    for (const Variant &a : Args) {
      line.append(VarToStr(a));
    }
    Calls.append(line.join(u'|'));
    if (Done) {
      Done(TCallResult{true, false, Variant(), QString()});
    }
  }
  void Refresh(TRefreshDone) override {}
  QStringList Calls;
};

class TStateSpeech : public TText2Speech {};

TEST(ReaderApi, TheSpeechCallbackHearsStopOrEndOnce) {
  auto fn = std::make_shared<TRecordingSpeechFunction>();
  TStateSpeech speech;  // idle: the state of an ended speech
  SetSpeechCallbacks(std::make_unique<TJScriptArray>(Variant(TDispatchRef(fn))));
  SpeechStateChanged(speech);
  SpeechStateChanged(speech);
  EXPECT_EQ(fn->Calls, QStringList{QStringLiteral("call|_|end")});
  EXPECT_FALSE(HasSpeechCallbacks());
}

}  // namespace
