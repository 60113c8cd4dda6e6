// Compiling a 5,000-line script of each language to IL. The scripts are made
// here: routines with declarations, conditions and returns, then a main part
// of loops, calls, string building and case statements.
// Links: quenda_engine
#include "script/engine/fs_iilparser.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

namespace {

// Serves both as the length that Assemble pads to and as the count behind the lines/s figure, so
// each list entry has to stay a single line of script.
constexpr int kLines = 5000;

// Pads Main with Filler(k) lines until the whole script has kLines lines.
QString Assemble(const QStringList &head, QStringList main, const QStringList &tail, QString (*filler)(int)) {
  // The size is taken again each round because main grows. The Pascal head has 1,003 lines and its
  // tail one, so k runs from 0 to 3995. A head already at kLines would get no filler.
  for (int k = 0; head.size() + main.size() + tail.size() < kLines; ++k) {
    main << filler(k);
  }
  // The join only puts breaks between lines, so one more is added to end the last line as well.
  return (head + main + tail).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The remainders keep names and indexes inside what PascalScript declares: k % 100 calls P0 to
// P99, and k % 10 stays within c[0..9]. For k = 14 the line calls P14(n, 2); for k = 15 it reads
// c[5].
QString PascalFiller(int k) {
  switch (k % 5) {
    case 0:
      return QStringLiteral("  x := (a + b) * %1 div 3 - c[%2];").arg(k).arg(k % 10);
    case 1:
      return QStringLiteral("  if x > %1 then s := s + 'a' else s := Copy(s, 1, 2);").arg(k);
    case 2:
      return QStringLiteral("  for i := 1 to %1 do n := n + i;").arg(k % 100);
    case 3:
      return QStringLiteral("  while n > 0 do begin n := n - 1; if n = 5 then break end;");
    default:
      return QStringLiteral("  case n of 1: a := 1; 2, 3..5: a := P%1(n, 2); else a := 3; end;").arg(k % 100);
  }
}

// Each of the 100 functions takes ten lines. The first parameter is a var, which is why the filler
// calls pass the variable n there.
QString PascalScript() {
  QStringList head{"program Bench;", "var i, n, a, b, x: Integer; s: String; c: array [0..9] of Integer;"};
  for (int k = 0; k < 100; ++k) {
    head << QStringLiteral("function P%1(var v: Integer; w: Integer): Integer;").arg(k) << "var t: Integer;"
         << "begin" << QStringLiteral("  t := v * w + %1;").arg(k) << "  if (t > 10) and not (w = 0) then"
         << "    t := t - 1"
         << "  else"
         << "    t := t + 1;"
         << "  Result := t"
         << "end;";
  }
  head << "begin";
  return Assemble(head, {}, {"end."}, PascalFiller);
}

QString BasicFiller(int k) {
  switch (k % 4) {
    case 0:
      return QStringLiteral("x = F%1(1, 2) & \"s\" & x").arg(k % 100);
    case 1:
      return QStringLiteral("if x > %1 then n += 1 : a = a * 2").arg(k);
    case 2:
      return QStringLiteral("a = (b + %1) \\ 3 mod 7 - c[%2]").arg(k).arg(k % 10);
    default:
      return QStringLiteral("s = s & Mid(s, 1, %1) ' text").arg(k % 9);
  }
}

// The functions take 12 lines each, 1,200 in all, which leaves 3,800 for the main part. That part
// needs no closing line, so the tail is empty.
QString BasicScript() {
  QStringList head;
  for (int k = 0; k < 100; ++k) {
    head << QStringLiteral("function F%1(byval a, byref b as Integer)").arg(k)
         << QStringLiteral("  dim t = a * b + %1").arg(k) << "  if t > 10 then"
         << "    t = t - 1"
         << "  else"
         << "    t = t + 1"
         << "  end if"
         << "  for i = 1 to 3 step 1"
         << "    t += i"
         << "  next"
         << "  return t"
         << "end function";
  }
  return Assemble(head, {}, {}, BasicFiller);
}

// The loop bound k % 50 and the index k % 10 keep the numbers small, while the last form puts k
// itself in the text, so its lines differ from each other.
QString JsFiller(int k) {
  switch (k % 4) {
    case 0:
      return QStringLiteral("x = f%1(1, 2) + \"s\";").arg(k % 100);
    case 1:
      return QStringLiteral("for (i = 0; i < %1; i++) { n += i; if (n == 5) break; }").arg(k % 50);
    case 2:
      return QStringLiteral("a = (b + %1) * 3 % 7 - c[%2];").arg(k).arg(k % 10);
    default:
      return QStringLiteral("switch (n) { case 1, 2..5: a = 1; default: a = %1; }").arg(k);
  }
}

// Six lines per function make a head of 600, followed by 4,400 filler lines at the top level of
// the script.
QString JsScript() {
  QStringList head;
  for (int k = 0; k < 100; ++k) {
    head << QStringLiteral("function f%1(a, &b) {").arg(k) << QStringLiteral("  var t = a * b + %1;").arg(k)
         << "  if ((t > 10) && (b != 0)) t = t - 1; else t = t + 1;"
         << "  while (t > 100) { t = t / 2; }"
         << "  return t;"
         << "}";
  }
  return Assemble(head, {}, {}, JsFiller);
}

// Here c has two dimensions, so the index k % 10 fits its first one of ten, and the second is
// fixed at 1.
QString CFiller(int k) {
  switch (k % 4) {
    case 0:
      return QStringLiteral("  x = f%1(1, 2);").arg(k % 100);
    case 1:
      return QStringLiteral("  for (i = 0, j = %1; i < j; i++, j--) { n += i; }").arg(k % 50);
    case 2:
      return QStringLiteral("  a = (b + %1) * 3 % 7 - c[%2][1];").arg(k).arg(k % 10);
    default:
      return QStringLiteral("  if (n == %1) s = s + \"a\"; else ;").arg(k);
  }
}

// The main part is a block of its own, opened at the end of the head and closed by the tail; the
// filler has to land between the two braces.
QString CScript() {
  QStringList head{"#define MAX 10", "int i, j, n, a, b, x; int c[10][2];"};
  for (int k = 0; k < 100; ++k) {
    head << QStringLiteral("int f%1(int a, int &b = 1) {").arg(k) << QStringLiteral("  int t = a * b + %1;").arg(k)
         << "  if ((t > 10) && (b != 0)) t = t - 1; else t = t + 1;"
         << "  return t;"
         << "}";
  }
  head << "{";
  return Assemble(head, {}, {"}"}, CFiller);
}

// The script is built once, before timing starts. Creating the parser and loading the grammar
// happen inside the loop, so they are part of the measured time.
void Compile(benchmark::State &state, const char *language, QString (*make)()) {
  const QString text = make();
  for (auto _ : state) {
    TfsILParser parser;
    parser.LoadGrammar(QString::fromLatin1(language));
    QString il;
    if (!parser.SourceToIL(text, il)) {
      // A script that fails to compile ends the run with the parser's message and position, before
      // any rate is set.
      state.SkipWithError((parser.ErrorMsg() + QStringLiteral(" at ") + parser.ErrorPos()).toUtf8().constData());
      return;
    }
    benchmark::DoNotOptimize(il);
  }
  // The counter multiplies the lines by the iterations and divides by the time: 10 ms per compile
  // would show as 500,000 lines/s.
  state.counters["lines/s"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  // A QString holds UTF-16, hence two bytes for each unit of its size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size() * 2);
}

}  // namespace

// The generator is passed as a function, so a script is only built when its benchmark runs.
BENCHMARK_CAPTURE(Compile, Pascal, "Pascal", PascalScript)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, Basic, "Basic", BasicScript)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, js, "js", JsScript)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, C, "C", CScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
