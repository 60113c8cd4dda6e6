// eval under load: many child scripts of one script, those that declare a
// name (kept, their names indexed) and those that declare nothing (freed
// once they ran). The time of one eval stays flat as the children add up.
// Links: quenda_engine
#include <benchmark/benchmark.h>

#include <QString>

#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iinterpreter.h"

namespace {

TfsScript *Parent() {
  static TfsScript *script = [] {
    fsRegisterStandardModules();
    auto *s = new TfsScript();
    s->SetParent(fsGlobalScript());
    s->SetSyntaxType(QStringLiteral("js"));
    s->SetText(QStringLiteral("var base = 1;"));
    s->Compile();
    s->Execute();
    return s;
  }();
  return script;
}

// Each eval declares t again: the children are kept and the later one wins.
void BM_EvalDeclaring(benchmark::State &state) {
  TfsScript *parent = Parent();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval(parent, QStringLiteral("var t = %1;").arg(++i)));
  }
  state.counters["children"] = static_cast<double>(parent->ChildScripts().size());
}
BENCHMARK(BM_EvalDeclaring)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Each eval only assigns what the parent has: nothing is kept.
void BM_EvalDeclaringNothing(benchmark::State &state) {
  TfsScript *parent = Parent();
  for (auto _ : state) {
    benchmark::DoNotOptimize(eval(parent, QStringLiteral("base = base + 1;")));
  }
  state.counters["children"] = static_cast<double>(parent->ChildScripts().size());
}
BENCHMARK(BM_EvalDeclaringNothing)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
