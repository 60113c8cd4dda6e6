// Regular-expression walks over a 1 MB page: patterns whose matches are
// mostly empty (\s*, \d?, \b, (?m)^, a look-ahead), which must stay linear
// in the text, and a plain replace for comparison.
#include <benchmark/benchmark.h>
#include <QString>

#include "common/uPublicFuncPattern.h"
#include "common/uRegExp.h"

namespace {

// About a million characters of words, blanks and line breaks.
const QString &Page() {
  static const QString page = [] {
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; text.size() < (1 << 20); ++i) {
      text += QStringLiteral("word%1").arg(i % 997);
      text += (i % 7 == 0) ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    return text;
  }();
  return page;
}

void Replace(benchmark::State &state, const char *pattern) {
  const QString &page = Page();
  for (auto _ : state) {
    TRegExp reg;
    reg.SetOptions(DefaultRegExpOptions);
    reg.SetPattern(QString::fromLatin1(pattern));
    const QString result = reg.ReplaceAll(page, QString());
    if (reg.LimitHit()) {
      state.SkipWithError("the walk hit a limit");
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * page.size() * 2);
}

void BM_RegReplaceBlanks(benchmark::State &state) {
  const QString &page = Page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(regreplace(page, QStringLiteral("\\s*"), QString()));
  }
  state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_RegReplaceBlanks)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Replace, OptionalDigit, "\\d?")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Replace, WordBoundary, "\\b")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Replace, LineStarts, "(?m)^")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Replace, LookAhead, "(?=word)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Replace, PlainWord, "word1")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
