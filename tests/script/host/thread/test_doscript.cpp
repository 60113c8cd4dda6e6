// Script threads: scripts and templates of the four languages with their
// output and errors, children by name, waitthread, stopping, the start and
// finish callbacks under the parent's execution lock, the object domains of
// threads, and dialogs on the main thread.
#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "common/servers/qdHttpTestServer.h"
#include "platform/uCodePage.h"
#include "script/host/host_support.h"
#include "script/host/library/uScriptDialogs.h"

namespace {

using hosttest::Source;

class DoScript : public hosttest::THostTest {};

struct TLanguageCase {
  const char *Name;
  const char *Script;  // echoes "ok"
  // LF line ends; collects "Hi 6\n'q' \"q\"\nbye\n". (A text that begins
  // with "#language" is a script, so templates wrap the directive.)
  const char *Template;
};

const TLanguageCase kLanguages[] = {
    {"js", "#language js\r\necho('ok');", "<?#language js?>\nHi <?=2*3?>\n'q' \"q\"\nbye\n"},
    {"pascal", "#language pascal\r\nbegin echo('ok'); end.",
     "<? #language pascal ?>\n<? begin ?>Hi <?=2*3?>\n'q' \"q\"\nbye\n<? end. ?>"},
    {"basic", "#language basic\r\necho(\"ok\")\r\n", "<?#language basic?>\nHi <?=2*3?>\n'q' \"q\"\nbye\n"},
    {"c", "#language c\r\n{ echo(\"ok\"); }", "<?#language c?>\n<? { ?>Hi <?=2*3?>\n'q' \"q\"\nbye\n<? } ?>"},
};

TEST_F(DoScript, ScriptsAndTemplatesOfEveryLanguage) {
  for (const TLanguageCase &c : kLanguages) {
    SCOPED_TRACE(c.Name);
    Lines.clear();
    TDoScriptPtr script = Run(QString::fromUtf8(c.Script));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("ok")});
    EXPECT_FALSE(script->IsTemplate());
    EXPECT_EQ(script->ExitStatus(), TDoScript::esOk);
    // LF-only and CR LF templates alike; echo collects, nothing is output.
    for (const QString &lineEnd : {QStringLiteral("\n"), QStringLiteral("\r\n")}) {
      Lines.clear();
      TDoScriptPtr page = Run(QString::fromUtf8(c.Template).replace(QStringLiteral("\n"), lineEnd));
      EXPECT_TRUE(page->IsTemplate());
      EXPECT_EQ(page->ExitStatus(), TDoScript::esOk) << Texts().join(u'|').toStdString();
      EXPECT_TRUE(Lines.empty()) << Texts().join(u'|').toStdString();
      const QString expected = QStringLiteral("Hi 6\n'q' \"q\"\nbye\n");
      EXPECT_EQ(page->HTMLOutput(), QString(expected).replace(QStringLiteral("\n"), lineEnd));
    }
  }
  // A template that sends: echo with ouput true.
  Lines.clear();
  TDoScriptPtr page = Run(QStringLiteral("kept<? echo('sent', true); ?>"));
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("sent")});
  EXPECT_EQ(page->HTMLOutput(), QStringLiteral("kept"));
  // Blanks only: a template whose blanks are collected.
  EXPECT_EQ(Run(QStringLiteral("  \t "))->HTMLOutput(), QStringLiteral("  \t "));
}

TEST_F(DoScript, ErrorsAreOneLine) {
  const QString unitDir = qdtest::FreshDir(QStringLiteral("units"));
  qdtest::WriteBytes(unitDir + QStringLiteral("lib.dst"), "procedure Broken;\r\nbegin\r\n  x := ;\r\nend;");
  const QString unit = QDir(qdtest::ProgramDir()).relativeFilePath(unitDir) + QStringLiteral("/lib.dst");
  const struct {
    const char *Name;
    QString Text;
    QString Line;
    TDoScript::TExitStatus Status;
  } cases[] = {
      {"", QStringLiteral("#language js\r\nvar x = ;"),
       QStringLiteral("!MainProc:Expression expected, 在第 2 行,第 9 个字符"), TDoScript::esCompileError},
      {"search", QStringLiteral("#language js\r\nvar x = ;"),
       QStringLiteral("!search:Expression expected, 在第 2 行,第 9 个字符"), TDoScript::esCompileError},
      {"search", QStringLiteral("#language pascal\r\nuses '%1';\r\nbegin end.").arg(unit),
       QStringLiteral("!search - %1:Expression expected, 在第 3 行,第 8 个字符").arg(unit), TDoScript::esCompileError},
      {"", QStringLiteral("#language pascal\r\nbegin echo(1 div 0); end."), QStringLiteral("!Division by zero"),
       TDoScript::esRunError},
      {"", QString(), QStringLiteral("!MainProc: the script is empty."), TDoScript::esCompileError},
      {"", QStringLiteral("#language js\r\nimport 'nofile.dst';\r\necho(1);"),
       QStringLiteral("!nofile.dst：file not exists"), TDoScript::esOk},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    Lines.clear();
    TDoScriptPtr thread = Run(c.Text, QString::fromUtf8(c.Name));
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Texts().first(), c.Line);
    EXPECT_EQ(Lines.size(), 1u) << Texts().join(u'|').toStdString();
    if (c.Status != TDoScript::esOk) {
      EXPECT_EQ(thread->ExitStatus(), c.Status);
    } else {
      EXPECT_TRUE(thread->StopRequested());  // a missing unit stops the thread
    }
  }
  // An anonymous child's compile error.
  Lines.clear();
  Run(QStringLiteral("#language js\r\nrunthread('#language js'+#13#10+'var x = ;'); waitthread();"));
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("!AnonymousThread:Expression expected, 在第 2 行,第 9 个字符")});
}

// Units are read as UTF-8 (a mark dropped) or, when they are no UTF-8, in
// the system code page.
TEST_F(DoScript, UnitsInUtf8AndInTheCodePage) {
  const QString dir = qdtest::FreshDir(QStringLiteral("encodedunits"));
  const QString unit = QStringLiteral("procedure Hello;\r\nbegin echo('章节'); end;\r\nbegin end.");
  qdtest::WriteBytes(dir + QStringLiteral("utf8.dst"), QByteArray("\xEF\xBB\xBF") + unit.toUtf8());
  qdtest::WriteBytes(dir + QStringLiteral("ansi.dst"),
                     TextToAnsi(QString(unit).replace(QStringLiteral("Hello"), QStringLiteral("Hi"))));
  const QString rel = QDir(qdtest::ProgramDir()).relativeFilePath(dir);
  Run(QStringLiteral("#language pascal\r\nuses '%1/utf8.dst', '%1/ansi.dst';\r\nbegin Hello; Hi; end.").arg(rel));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("章节"), QStringLiteral("章节")}));
}

TEST_F(DoScript, ChildrenByNameAndWaitThread) {
  Run(Source({
      QStringLiteral("#language js"),
      QStringLiteral("waitthread('nobody'); echo('no wait');"),
      QStringLiteral("var t = runthread('#language js'+#13#10+'sleep(30); echo(''first'');', 'a');"),
      QStringLiteral("runthread('#language js'+#13#10+'echo(''second'');', 'b');"),
      QStringLiteral("waitthread('a'); echo('after a');"),
      QStringLiteral("waitthread(); echo('after all'); echo(t > 16777215);"),
  }));
  QStringList texts = Texts();
  ASSERT_EQ(texts.size(), 6) << texts.join(u'|').toStdString();
  EXPECT_EQ(texts[0], QStringLiteral("no wait"));
  EXPECT_LT(texts.indexOf(QStringLiteral("first")), texts.indexOf(QStringLiteral("after a")));
  EXPECT_TRUE(texts.contains(QStringLiteral("second")));
  EXPECT_EQ(texts[4], QStringLiteral("after all"));
  EXPECT_EQ(texts[5], QStringLiteral("True"));
  EXPECT_EQ(Lines[texts.indexOf(QStringLiteral("first"))].Thread, QStringLiteral("a"));
}

// Two children of one name: waitthread waits for the later one only, and
// the earlier one is still stopped with its parent.
TEST_F(DoScript, ReplacedChildStaysReachable) {
  TDoScriptPtr parent = TDoScript::Create(Source({
      QStringLiteral("#language js"),
      QStringLiteral("runthread('#language js'+#13#10+'sleep(60000); echo(''never'');', 'n');"),
      QStringLiteral("runthread('#language js'+#13#10+'echo(''later'');', 'n');"),
      QStringLiteral("waitthread('n'); echo('waited'); sleep(60000);"),
  }));
  parent->OnOutput = Collect();
  ASSERT_TRUE(parent->Start());
  ASSERT_TRUE(PumpUntil([&] { return Texts().contains(QStringLiteral("waited")); }));
  EXPECT_EQ(parent->ChildCount(), 1);  // the replaced one still runs
  parent->Stop();
  ASSERT_TRUE(WaitAll(10000));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("later"), QStringLiteral("waited")}));
}

// Stopping a parent stops its children and theirs; none calls back.
TEST_F(DoScript, StopReachesGrandchildrenWithoutCallbacks) {
  const QString grandchild = QStringLiteral("#language js\r\nsleep(60000);");
  const QString child =
      QStringLiteral("#language js\r\nrunthread(%1); sleep(60000);").arg(hosttest::Quoted(grandchild));
  TDoScriptPtr parent = TDoScript::Create(Source({
      QStringLiteral("#language js"),
      QStringLiteral("function over(t) { echo('over'); }"),
      QStringLiteral("for (var i = 0; i < 5; i++) runthread(%1, '', '', 'over');").arg(hosttest::Quoted(child)),
      QStringLiteral("echo('started'); sleep(60000);"),
  }));
  parent->OnOutput = Collect();
  ASSERT_TRUE(parent->Start());
  ASSERT_TRUE(PumpUntil([&] { return !Lines.empty() && TDoScript::RunningCount() == 11; }));
  parent->Stop();
  ASSERT_TRUE(WaitAll(10000));
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("started")});
}

// A child's callbacks run in the parent's script only while the parent
// waits, never between its statements, and they see the parent's objects.
TEST_F(DoScript, CallbacksRunUnderTheParentsLock) {
  Run(Source({
      QStringLiteral("#language js"),
      QStringLiteral("var counter = 0; var l = new TStringList;"),
      QStringLiteral("function onstart(t) { counter = counter + 1000000; l.Add('start'); }"),
      QStringLiteral("function onover(t) { l.Add('over'); echo('over ' + IntToStr(counter)); }"),
      QStringLiteral("runthread('#language js'+#13#10+'echo(''child'');', 'c', 'onstart', 'onover');"),
      QStringLiteral("for (var i = 0; i < 100000; i++) { var a = counter; counter = a + 1; }"),
      QStringLiteral("echo('loop ' + IntToStr(counter));"),
      QStringLiteral("waitthread(); echo(l.CommaText + ' ' + IntToStr(counter));"),
  }));
  QStringList parent;
  for (const hosttest::TLine &line : Lines) {
    if (line.Thread.isEmpty()) {
      parent << line.Text;
    }
  }
  // The loop ran alone: the start callback came at the first wait (the
  // output of the loop's line, whose count was taken before), and the
  // finish callback's line may reach the main thread before that line.
  parent.sort();
  EXPECT_EQ(parent, (QStringList{QStringLiteral("loop 100000"), QStringLiteral("over 1100000"),
                                 QStringLiteral("start,over 1100000")}));
  EXPECT_EQ(Lines.size(), 4u);
}

// A child never reaches its parent's objects by guessing their numbers.
TEST_F(DoScript, HandlesOfAnotherThreadAreInvalid) {
  Run(Source({
      QStringLiteral("#language js"),
      QStringLiteral("var l = new TStringList; l.Add('x');"),
      QStringLiteral("runthread('#language js'+#13#10+'var o = ' + IntToStr(l) + '; echo(o.Count);', 'c');"),
      QStringLiteral("waitthread(); echo(l.Count);"),
  }));
  ASSERT_EQ(Lines.size(), 2u) << Texts().join(u'|').toStdString();
  EXPECT_TRUE(Lines[0].IsError);
  EXPECT_EQ(Lines[0].Thread, QStringLiteral("c"));
  EXPECT_EQ(Texts()[1], QStringLiteral("1"));
}

class TTestDialogs : public TScriptDialogProvider {
 public:
  int Alert(const QString &text, int type, int buttons) override {
    EXPECT_TRUE(MainThreadDispatcher()->IsMainThread());
    Shown << QStringLiteral("%1/%2/%3").arg(text).arg(type).arg(buttons);
    // A child's callback into the waiting script gets through meanwhile.
    for (int i = 0; i < 5000 && WaitForMark && !Marked.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Marked.load() ? ScriptDialogs::MRYes : ScriptDialogs::MRNo;
  }
  Variant Input(const QString &title, const QString &prompt, const QString &def) override {
    Shown << title + u'/' + prompt + u'/' + def;
    return Variant(false);
  }
  QStringList Shown;
  bool WaitForMark = false;
  std::atomic<bool> Marked{false};
};

TEST_F(DoScript, DialogsOnTheMainThreadLetTheLockGo) {
  auto dialogs = std::make_shared<TTestDialogs>();
  dialogs->WaitForMark = true;
  SetScriptDialogProvider(dialogs);
  TDoScriptPtr thread = TDoScript::Create(Source({
      QStringLiteral("#language js"),
      QStringLiteral("function onstart(t) { mark(); }"),
      QStringLiteral("runthread('#language js'+#13#10+'var x = 1;', 'c', 'onstart');"),
      QStringLiteral("echo(alert('x', 2, 4)); echo(input('t', 'p', 'd'));"),
  }));
  thread->RegisterFunctionsHook = [&](TDoScript &, TfsScript *script) {
    script->AddMethod(QStringLiteral("procedure mark"), [&](TfsMethodCall &) -> Variant {
      dialogs->Marked = true;
      return Variant();
    });
  };
  thread->OnOutput = Collect();
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitAll());
  SetScriptDialogProvider(nullptr);
  EXPECT_EQ(dialogs->Shown, (QStringList{QStringLiteral("x/2/4"), QStringLiteral("t/p/d")}));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("6"), QStringLiteral("False")}));
  // Without a provider: the first button, and input cancelled.
  Lines.clear();
  Run(QStringLiteral("#language js\r\necho(alert('x', 0, 5)); echo(input('t', 'p'));"));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("4"), QStringLiteral("False")}));
}

// A thread waiting in an XML HTTP send to a server that keeps it waiting
// lets the others reach its script meanwhile (a parent reading its
// variables), and ends soon after it is stopped.
TEST_F(DoScript, AnXmlHttpSendLetsTheLockGoAndEndsWithItsThread) {
  qdtest::THttpTestServer &server = qdtest::THttpTestServer::Instance();
  ASSERT_TRUE(server.Ready());
  const QString url = server.Http(QStringLiteral("/stall?ms=90000&id=xmlsend"));
  const QString script = Source({
      QStringLiteral("#language js"),
      QStringLiteral("var state = 'sending';"),
      QStringLiteral("var x = createobject('Microsoft.XMLHTTP');"),
      QStringLiteral("x.open('GET', '%1', false);").arg(url),
      QStringLiteral("try { x.send(); state = 'answered'; } except { state = 'failed'; }"),
      QStringLiteral("echo(state);"),
  });
  TDoScriptPtr sender = TDoScript::Create(script, QStringLiteral("sender"));
  sender->OnOutput = Collect();
  ASSERT_TRUE(sender->Start());
  ASSERT_TRUE(server.AwaitHits(QStringLiteral("/stall"), QStringLiteral("xmlsend"), 1));
  // The read runs on a thread of its own, so that a read held up by the send
  // cannot hold up the test past its bound.
  std::atomic<bool> read{false};
  Variant state;
  std::thread reader([&] {
    sender->AccessScript([&](TfsScript *script) { state = script->GetVariable(QStringLiteral("state")); }, nullptr);
    read.store(true);
  });
  EXPECT_TRUE(PumpUntil([&] { return read.load(); }, 10000)) << "the send holds the thread's execution lock";
  QElapsedTimer stopped;
  stopped.start();
  sender->Stop();
  EXPECT_TRUE(WaitAll(20000)) << "the send went on after its thread was stopped";
  EXPECT_LT(stopped.elapsed(), 20000);
  reader.join();
  EXPECT_EQ(state.ToString(), QStringLiteral("sending"));
  EXPECT_FALSE(Texts().contains(QStringLiteral("answered")));
}

TEST_F(DoScript, StopDebugTimeAndRequestValues) {
  TDoScriptPtr thread = TDoScript::Create(
      Source({
          QStringLiteral("#language js"),
          QStringLiteral("debugtime('x'); debugtime(); echo(_ThreadName + SCRIPTPATH); stop('bye'); echo('not here');"),
      }),
      QStringLiteral("named"));
  thread->AddRequestVar(QStringLiteral("Key"), QStringLiteral("a-#|#-b"));
  EXPECT_EQ(thread->Request().Items(QStringLiteral("key")), QStringLiteral("a|b"));
  thread->OnOutput = Collect();
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitAll());
  const QStringList texts = Texts();
  ASSERT_EQ(texts.size(), 4) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("[DebugTime](x):")));
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("[DebugTime]:")));
  EXPECT_EQ(texts[2], QStringLiteral("named"));
  EXPECT_EQ(texts[3], QStringLiteral("bye"));
  EXPECT_FALSE(thread->Start());  // once only
}

}  // namespace
