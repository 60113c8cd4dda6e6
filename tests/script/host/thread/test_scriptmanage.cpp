// The registry of script threads (ids, lookups, stopping by id and by
// handle, progress once a second, include_path.txt) and the worker thread
// (include folders, the page's script file, request objects, its own
// functions and its children).
#include <QDir>
#include <QFile>
#include <thread>

#include "common/servers/qdHttpTestServer.h"
#include "script/host/host_support.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"

namespace {

using hosttest::Source;

const QString kForever = QStringLiteral("#language js\r\nsleep(60000);");

class Registry : public hosttest::THostTest {
 protected:
  bool ManualClock() const override { return true; }
  void SetUp() override {
    THostTest::SetUp();
    FreeScriptManage();
    FRegistry = ScriptManage();
    FRegistry->OnOutput = [this](const TSScripterPtr &, const TDoScriptPtr &from, const QString &text, bool isError) {
      Lines.push_back(hosttest::TLine{from->Name(), text, isError});
    };
    FRegistry->OnThreadEnd = [this](const TSScripterPtr &thread, bool terminated) {
      Ended << QStringLiteral("%1:%2").arg(thread->Id()).arg(terminated);
    };
  }
  void TearDown() override {
    FRegistry->StopThread(-1);
    THostTest::TearDown();
    FRegistry.reset();
    FreeScriptManage();
  }
  TSScripterPtr Add(const QString &text, const QString &name, bool start = true) {
    TSScripterPtr thread = FRegistry->AddThread(TSScripter::Create(text, name));
    if (start) {
      EXPECT_TRUE(thread->Start());
    }
    return thread;
  }
  std::shared_ptr<TScriptManage> FRegistry;
  QStringList Ended;
};

TEST_F(Registry, IdsLookupsAndStopping) {
  FRegistry->StopThread(-1);  // nothing registered: nothing happens
  TSScripterPtr a = Add(kForever, QStringLiteral("abc"));
  TSScripterPtr b = Add(kForever, QStringLiteral("0"));
  TSScripterPtr c = Add(kForever, QStringLiteral("abc"));
  EXPECT_EQ(a->Id(), 1);
  EXPECT_EQ(b->Id(), 2);
  EXPECT_EQ(c->Id(), 3);
  EXPECT_EQ(FRegistry->Count(), 3);
  EXPECT_EQ(FRegistry->GetThreadHandle(Variant(QStringLiteral("2"))), b->Handle());
  EXPECT_EQ(FRegistry->GetThreadHandle(Variant(QStringLiteral("abc"))), a->Handle());
  EXPECT_EQ(FRegistry->GetThreadHandle(Variant(QStringLiteral("0"))), b->Handle());
  EXPECT_EQ(FRegistry->GetThreadHandle(Variant(QStringLiteral("9"))), 0);
  EXPECT_EQ(FRegistry->GetThreadId(QStringLiteral("abc")), 1);
  EXPECT_EQ(FRegistry->GetThreadId(QStringLiteral("ABC")), 0);
  EXPECT_EQ(FRegistry->GetThreadName(3), QStringLiteral("abc"));
  EXPECT_EQ(FRegistry->GetThreadName(b->Handle()), QStringLiteral("0"));
  EXPECT_GT(a->Handle(), 0xFFFF);  // handles never meet ids

  // By id: the second ends, and the next thread gets 4.
  FRegistry->StopThread(2);
  ASSERT_TRUE(PumpUntil([&] { return FRegistry->Count() == 2; }));
  EXPECT_EQ(Ended, QStringList{QStringLiteral("2:1")});
  EXPECT_FALSE(a->StopRequested());
  TSScripterPtr d = Add(kForever, QStringLiteral("d"));
  EXPECT_EQ(d->Id(), 4);
  // By handle, and by name through the id.
  FRegistry->StopThread(c->Handle());
  FRegistry->StopThread(FRegistry->GetThreadId(QStringLiteral("d")));
  ASSERT_TRUE(PumpUntil([&] { return FRegistry->Count() == 1; }));
  EXPECT_FALSE(a->StopRequested());
  FRegistry->StopThread(-1);
  ASSERT_TRUE(WaitAll());
  EXPECT_EQ(FRegistry->Count(), 0);
}

// Registration from another thread is carried to the main thread.
TEST_F(Registry, AddThreadFromAnotherThread) {
  TSScripterPtr made;
  std::thread other([&] {
    made = FRegistry->AddThread(TSScripter::Create(QStringLiteral("#language js\r\necho(1);"), QStringLiteral("x")));
  });
  ASSERT_TRUE(PumpUntil([&] { return FRegistry->Count() == 1; }));
  other.join();
  EXPECT_EQ(made->Id(), 1);
  ASSERT_TRUE(made->Start());
  ASSERT_TRUE(WaitAll());
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("1")});
}

// The output of a registered thread's children reaches the registry as
// output of that thread.
TEST_F(Registry, ChildOutputBelongsToTheRegisteredThread) {
  QStringList owners;
  FRegistry->OnOutput = [&](const TSScripterPtr &thread, const TDoScriptPtr &from, const QString &text, bool) {
    owners << thread->Name() + u'/' + from->Name() + u'/' + text;
  };
  TSScripterPtr root =
      Add(QStringLiteral("#language js\r\nrunthread('#language js'+#13#10+'echo(1);', 'kid'); waitthread(); echo(2);"),
          QStringLiteral("root"));
  ASSERT_TRUE(WaitAll());
  EXPECT_EQ(owners, (QStringList{QStringLiteral("root/kid/1"), QStringLiteral("root/root/2")}));
}

// Progress reaches the callback once a second for threads with a transfer
// under way; the timer runs only while threads are registered.
TEST_F(Registry, ProgressOnceASecond) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  std::vector<std::pair<QString, double>> reports;
  FRegistry->SetProgressEvent([&](const TSScripterPtr &thread, const QString &speed, double progress) {
    EXPECT_TRUE(FDispatcher->IsMainThread());
    reports.emplace_back(speed, progress);
    (void)thread;
  });
  FDispatcher->AdvanceClock(3000);
  EXPECT_TRUE(reports.empty());
  const QString script = QStringLiteral("#language js\r\nhttpget('%1'); echo('done');")
                             .arg(server.Http(QStringLiteral("/stall?ms=20000")));
  TSScripterPtr quiet = Add(kForever, QStringLiteral("quiet"));
  TSScripterPtr loading = Add(script, QStringLiteral("loading"));
  ASSERT_TRUE(PumpUntil([&] { return !loading->Figures().SpeedText.isEmpty(); }));
  FDispatcher->AdvanceClock(999);
  EXPECT_TRUE(reports.empty());
  FDispatcher->AdvanceClock(1);
  ASSERT_EQ(reports.size(), 1u);  // the quiet thread has no transfer
  EXPECT_FALSE(reports[0].first.isEmpty());
  EXPECT_DOUBLE_EQ(reports[0].second, 50.0);
  FDispatcher->AdvanceClock(2500);
  EXPECT_EQ(reports.size(), 3u);
  FRegistry->StopThread(-1);
  ASSERT_TRUE(WaitAll());
  FDispatcher->AdvanceClock(5000);
  EXPECT_EQ(reports.size(), 3u);
  // The next registration starts the timer again.
  Add(script, QStringLiteral("again"));
  ASSERT_TRUE(
      PumpUntil([&] { return FRegistry->Count() == 1 && !FRegistry->Threads()[0]->Figures().SpeedText.isEmpty(); }));
  FDispatcher->AdvanceClock(1000);
  EXPECT_EQ(reports.size(), 4u);
  FRegistry->SetProgressEvent(nullptr);
  FDispatcher->AdvanceClock(3000);
  EXPECT_EQ(reports.size(), 4u);
}

// include_path.txt is read from the program folder, never the current one;
// its relative folders resolve against the program folder.
TEST_F(Registry, IncludePathsFromTheProgramFolder) {
  const QString units = qdtest::FreshDir(QStringLiteral("incunits"));
  qdtest::WriteBytes(units + QStringLiteral("u.dst"),
                     "procedure Hello;\r\nbegin echo('from the unit'); end;\r\nbegin end.");
  const QString relative = QDir(qdtest::ProgramDir()).relativeFilePath(units);
  const QString list = qdtest::ProgramDir() + QStringLiteral("include_path.txt");
  qdtest::WriteBytes(list, (QStringLiteral("\r\n") + relative + QStringLiteral("\r\n")).toUtf8());
  const QString elsewhere = qdtest::FreshDir(QStringLiteral("cwd"));
  qdtest::WriteBytes(elsewhere + QStringLiteral("include_path.txt"), "/nowhere\r\n");
  const QString saved = QDir::currentPath();
  QDir::setCurrent(elsewhere);
  QStringList folders;
  TScriptManage::LoadIncludePaths(folders);
  EXPECT_EQ(folders, QStringList{relative});
  Add(QStringLiteral("#language pascal\r\nuses 'u.dst';\r\nbegin Hello; end."), QStringLiteral("u"));
  ASSERT_TRUE(WaitAll());
  QDir::setCurrent(saved);
  QFile::remove(list);
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("from the unit")});
}

// ---- the worker thread ----

class TTestRequest : public TScriptRequest {
 public:
  struct TMember {
    QString Name;
    QString Value;
    bool IsNull;
  };
  explicit TTestRequest(std::vector<TMember> members, std::atomic<int> *releasedOffMain)
      : FMembers(std::move(members)), FReleasedOffMain(releasedOffMain) {}
  ~TTestRequest() override {
    if (!MainThreadDispatcher() || !MainThreadDispatcher()->IsMainThread()) {
      FReleasedOffMain->fetch_add(1);
    }
  }
  QString Member(const QString &name) const override {
    for (const TMember &m : FMembers) {
      if (m.Name == name) {
        return m.Value;
      }
    }
    return QString();
  }
  void ForEach(const std::function<void(const QString &, const QString &, bool)> &visit) const override {
    for (const TMember &m : FMembers) {
      visit(m.Name, m.Value, m.IsNull);
    }
  }

 private:
  std::vector<TMember> FMembers;
  std::atomic<int> *FReleasedOffMain;
};

TEST_F(Registry, WorkerIncludeFolders) {
  const QString app = qdtest::ProgramDir();
  const QStringList ext = TDoThread::IncludeFolders(QStringLiteral("ext-1"));
  ASSERT_EQ(ext.size(), 8);
  EXPECT_EQ(ext[0], app + QStringLiteral("data/user_extension/ext-1/source_src/"));
  EXPECT_EQ(ext[3], app + QStringLiteral("extension/ext-1/source/"));
  EXPECT_EQ(ext[5], app + QStringLiteral("system/ext-1/source"));
  EXPECT_EQ(ext[7], app + QStringLiteral("system/source"));
  // "System" counts as none; names that are no plain names reach no folder.
  for (const char *name : {"System", "", "../x", "a/b", "a b"}) {
    EXPECT_EQ(TDoThread::IncludeFolders(QLatin1String(name)).size(), 2) << name;
  }
}

// A page names the script file: only a relative name without ".." inside
// the thread's include folders is read.
TEST_F(Registry, PageChosenScriptFiles) {
  const QString source = qdtest::ProgramDir() + QStringLiteral("system/source/");
  qdtest::WriteBytes(source + QStringLiteral("ok.dst"), "#language js\r\necho('ran');");
  qdtest::WriteBytes(source + QStringLiteral("sub/deep.dst"), "#language js\r\necho('deep');");
  const QString outside = qdtest::FreshDir(QStringLiteral("outside"));
  qdtest::WriteBytes(outside + QStringLiteral("evil.dst"), "#language js\r\necho('evil');");
  QFile::remove(source + QStringLiteral("link.dst"));
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("evil.dst"), source + QStringLiteral("link.dst")));
  // Refused names get the message that says what a page may name.
  const QString refused = QStringLiteral(
      "!MainProc: the script file is refused: %1 (allowed: a relative path without \"..\" inside the source "
      "folders of the extension or of system)|!MainProc: the script is empty.");
  const struct {
    const char *File;
    const char *Line;  // empty: refused
  } cases[] = {
      {"sub/deep.dst", "deep"},
      {"../system/source/ok.dst", ""},
      {"sub/../ok.dst", ""},
      {"/etc/passwd", ""},
      {"c:ok.dst", ""},
      {"link.dst", "!MainProc: the script is empty."},
      {"missing.dst", "!MainProc: the script is empty."},
  };
  std::atomic<int> offMain{0};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    Lines.clear();
    auto request = std::make_shared<TTestRequest>(
        std::vector<TTestRequest::TMember>{{QStringLiteral("_file"), QLatin1String(c.File), false}}, &offMain);
    ASSERT_TRUE(CreateScriptThread(request, QString(), nullptr));
    request.reset();
    ASSERT_TRUE(WaitAll());
    EXPECT_EQ(Texts().join(u'|'), *c.Line ? QString::fromUtf8(c.Line) : refused.arg(QLatin1String(c.File)));
  }
  FDispatcher->ProcessEvents();
  EXPECT_EQ(offMain.load(), 0);  // request objects went back to the main thread
  QFile::remove(source + QStringLiteral("link.dst"));
}

TEST_F(Registry, RequestObjectsAndWorkerFunctions) {
  const QString source = qdtest::ProgramDir() + QStringLiteral("system/source/");
  qdtest::WriteBytes(
      source + QStringLiteral("req.dst"),
      Source({QStringLiteral("#language js"),
              QStringLiteral("echo(_Cfg('data/worker.cfg', 'k', 'v', true) + _Cfg('data/worker.cfg', 'k'));"),
              QStringLiteral("echo(_path('system') == _AppPath + 'system');"),
              QStringLiteral("echo(_Cfg('INIT', 'appname', 'x', true) + ' ' + _path('ext1'));"),
              QStringLiteral("runthread('#language js'+#13#10+'echo(''inline child'');', 'c'); waitthread();")})
          .toUtf8());
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("data/init.cfg"), "appname=Tested\r\n");
  QDir().mkpath(qdtest::ProgramDir() + QStringLiteral("extension/ext1"));
  std::atomic<int> offMain{0};
  auto request = std::make_shared<TTestRequest>(
      std::vector<TTestRequest::TMember>{{QStringLiteral("_name"), QStringLiteral("page"), false},
                                         {QStringLiteral("_file"), QStringLiteral("req.dst"), false},
                                         {QStringLiteral("_runecho"), QString(), true},
                                         {QStringLiteral("_runover2"), QStringLiteral("f"), false},
                                         {QStringLiteral("_runover"), QString(), true},
                                         {QStringLiteral("_showspeed"), QStringLiteral("f"), false},
                                         {QStringLiteral("key"), QStringLiteral("a-#|#-b"), false},
                                         {QStringLiteral("_hidden"), QStringLiteral("x"), false}},
      &offMain);
  TDoThreadPtr thread = CreateScriptThread(request, QStringLiteral("ext1"), nullptr);
  request.reset();
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->Name(), QStringLiteral("page"));
  EXPECT_FALSE(thread->EchoWanted);
  EXPECT_TRUE(thread->FinishWanted);
  EXPECT_TRUE(thread->SpeedWanted);
  EXPECT_EQ(thread->ExtensionName, QStringLiteral("ext1"));
  EXPECT_EQ(thread->Request().Items(QStringLiteral("key")), QStringLiteral("a|b"));
  EXPECT_FALSE(thread->Request().Isset(QStringLiteral("_hidden")));
  ASSERT_TRUE(WaitAll());
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("vv"), QStringLiteral("True"),
                                  QStringLiteral("Tested ") + qdtest::ProgramDir() + QStringLiteral("extension/ext1"),
                                  QStringLiteral("inline child")}));
  EXPECT_EQ(Lines[3].Thread, QStringLiteral("c"));
  QFile::remove(qdtest::ProgramDir() + QStringLiteral("data/init.cfg"));
  EXPECT_EQ(Ended, QStringList{QStringLiteral("1:0")});
  EXPECT_FALSE(CreateScriptThread(nullptr, QString(), nullptr));
  EXPECT_EQ(GetRootThreadHandle(nullptr, 7), 7);
  TDoScriptPtr child = TDoScript::Create(kForever, QString(), QString(), QString(), thread);
  EXPECT_EQ(GetRootThreadHandle(child, 7), thread->Handle());
  thread.reset();
  FDispatcher->ProcessEvents();
  EXPECT_EQ(offMain.load(), 0);
}

}  // namespace
