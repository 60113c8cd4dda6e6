// Hundreds of script threads with children and grandchildren, started,
// stopped (by the registry, by Stop, by themselves) and ending at once,
// with callbacks into their parents; afterwards no thread runs and no
// object is left. Built and run under ThreadSanitizer and AddressSanitizer.
#include <random>

#include "script/host/host_support.h"
#include "script/host/thread/uScriptManage.h"

namespace {

using hosttest::Quoted;

class Stress : public hosttest::THostTest {};

QString RootScript(int kind) {
  const QString quick = QStringLiteral("#language js\r\nvar x = 1;");
  const QString shortSleep = QStringLiteral("#language js\r\nsleep(5); echo('a');");
  const QString grandchild = QStringLiteral("#language js\r\nsleep(60000);");
  const QString longChild = QStringLiteral("#language js\r\nrunthread(%1); sleep(60000);").arg(Quoted(grandchild));
  const QString head = QStringLiteral(
      "#language js\r\nvar l = new TStringList;\r\n"
      "function onstart(t) { l.Add('s'); }\r\nfunction onover(t) { l.Add('o'); }\r\n");
  switch (kind) {
    case 0:  // waits for a replaced child's successor, then for all
      return head + QStringLiteral(
                        "runthread(%1, 'a', 'onstart', 'onover'); runthread(%2, '', 'onstart', 'onover');"
                        "runthread(%1, 'a'); waitthread('a'); waitthread(); echo(l.Count);")
                        .arg(Quoted(shortSleep), Quoted(quick));
    case 1:  // ends while its children still run
      return head + QStringLiteral("runthread(%1, 'a', 'onstart', 'onover'); runthread(%2); sleep(3);")
                        .arg(Quoted(longChild), Quoted(quick));
    case 2:  // waits for children that never end: stopped from outside
      return head + QStringLiteral("for (var k = 0; k < 2; k++) runthread(%1, '', 'onstart', 'onover'); waitthread();")
                        .arg(Quoted(longChild));
    default:  // stops itself with children under way
      return head + QStringLiteral("runthread(%1, '', 'onstart', 'onover'); runthread(%2); stop('self');")
                        .arg(Quoted(quick), Quoted(longChild));
  }
}

TEST_F(Stress, HundredsOfThreadsStartStopAndEndAtOnce) {
  constexpr int kRoots = 200;
  const int liveBefore = HandleTable::LiveCount();
  FreeScriptManage();
  std::shared_ptr<TScriptManage> registry = ScriptManage();
  std::atomic<int> output{0};
  registry->OnOutput = [&](const TSScripterPtr &, const TDoScriptPtr &, const QString &, bool) { output.fetch_add(1); };
  std::vector<TDoScriptPtr> roots;
  std::vector<int> ids;
  for (int i = 0; i < kRoots; ++i) {
    const QString script = RootScript(i % 4);
    if (i % 2 == 0) {
      TSScripterPtr t = registry->AddThread(TSScripter::Create(script, QStringLiteral("r%1").arg(i)));
      ids.push_back(t->Id());
      roots.push_back(t);
    } else {
      TDoScriptPtr t = TDoScript::Create(script, QStringLiteral("r%1").arg(i));
      t->OnOutput = [&](const TDoScriptPtr &, const QString &, bool) { output.fetch_add(1); };
      roots.push_back(t);
    }
    ASSERT_TRUE(roots.back()->Start());
    FDispatcher->ProcessEvents();
  }
  // Stop the ones that never end, and some others, in a shuffled order,
  // while the rest are still starting children and ending.
  std::mt19937 random(12345);
  std::vector<int> order(kRoots);
  for (int i = 0; i < kRoots; ++i) {
    order[i] = i;
  }
  std::shuffle(order.begin(), order.end(), random);
  for (int i : order) {
    if (i % 4 == 2 || i % 5 == 0) {
      if (i % 2 == 0) {
        registry->StopThread(ids[i / 2]);
      } else if (i % 3 == 0) {
        registry->StopThread(roots[i]->Handle());  // not registered: nothing happens
        roots[i]->Stop();
      } else {
        roots[i]->Stop();
      }
    }
    FDispatcher->ProcessEvents();
  }
  // Roots of kind 1 leave long-running children behind: stop those too.
  for (int i = 1; i < kRoots; i += 4) {
    roots[i]->Stop();
  }
  ASSERT_TRUE(WaitAll(120000)) << TDoScript::RunningCount() << " threads still running";
  EXPECT_EQ(registry->Count(), 0);
  EXPECT_GT(output.load(), 0);
  for (size_t i = 0; i < roots.size(); i += 4) {
    EXPECT_NE(roots[i]->ExitStatus(), TDoScript::esCompileError) << i;
  }
  roots.clear();
  registry.reset();
  FreeScriptManage();
  EXPECT_EQ(HandleTable::LiveCount(), liveBefore);
}

}  // namespace
