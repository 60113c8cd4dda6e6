// The script library at the size of real use: a site rule's catalogue step
// (bench/siterule/catalogue.js: match, split, html2txt and abspath over a
// book page of 2,000 chapters) run by the engine, compiled once as the
// script cache keeps it. bench/siterule/catalogue.py does the same work in
// Python's re for comparison; bench/run-siterule.sh runs both.
// Links: quenda_script_host
#include <benchmark/benchmark.h>
#include <QFile>

#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

// The page of catalogue.py, character for character.
QString CataloguePage(int chapters = 2000) {
  QString rows;
  for (int n = 1; n <= chapters; ++n) {
    const QString title =
        n % 10 == 0 ? QStringLiteral("第%1章 风&amp;雨").arg(n) : QStringLiteral("第%1章 标题%1").arg(n);
    rows += QStringLiteral("<dd><a href=\"/book/7/%1.html\" title=\"x\">%2</a></dd>\n").arg(1000 + n).arg(title);
  }
  return QStringLiteral(
             "<html><head><title>书名 - 站点</title></head><body><div class=\"top\">导航</div>\n"
             "<div id=\"list\"><dl>\n") +
         rows + QStringLiteral("</dl></div><div class=\"foot\">页脚</div></body></html>");
}

QString RuleScript() {
  QFile file(QStringLiteral(QUENDA_BENCH_SOURCE_DIR "/siterule/catalogue.js"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void BM_SiteRuleCatalogue(benchmark::State &state) {
  RegisterPageFunctionsModule();
  const QString page = CataloguePage();
  const QString source = RuleScript();
  fsRunOnBigStack([&] {
    QString result;
    TfsScript script;
    script.SetParent(fsGlobalScript());
    script.SetSyntaxType(QStringLiteral("js"));
    script.AddMethod(QStringLiteral("procedure print(const msg:variant='')"), [&result](TfsMethodCall &c) -> Variant {
      result = VarToStr(c.GetParamValue(0));
      return Variant();
    });
    script.AddVariable(QStringLiteral("page"), QStringLiteral("String"), Variant(page));
    script.AddVariable(QStringLiteral("base"), QStringLiteral("String"),
                       Variant(QStringLiteral("http://www.example.com/book/7/")));
    script.SetText(source);
    if (!script.Compile()) {
      state.SkipWithError(("the rule does not compile: " + script.ErrorMsg()).toStdString().c_str());
      return;
    }
    for (auto _ : state) {
      script.Execute();
    }
    state.SetLabel(result.toStdString());
  });
}
BENCHMARK(BM_SiteRuleCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
