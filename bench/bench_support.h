// What the benchmarks of the real engine share: the event loop turned until a
// condition holds, a script's number, a page's load.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "support/qdTestSupport.h"

namespace qdbench {

// The tests' pump (deferred deletes served too), with the benchmarks' own
// bound.
inline bool Pump(const std::function<bool()> &Done, int Ms = 30000, int SliceMs = 5) {
  return qdtest::Pump(Done, Ms, SliceMs);
}

// What Code gives in World of Page, waited for up to Ms in slices of SliceMs;
// invalid when no answer came. A late answer lands in a state of its own,
// never in a finished caller's frame.
inline QVariant Answer(QWebEnginePage &Page, const QString &Code, quint32 World = QWebEngineScript::MainWorld,
                       int Ms = 30000, int SliceMs = 5) {
  struct TAnswer {
    bool Done = false;
    QVariant Value;
  };
  auto answer = std::make_shared<TAnswer>();
  Page.runJavaScript(Code, World, [answer](const QVariant &Value) {
    answer->Value = Value;
    answer->Done = true;
  });
  return Pump([&answer] { return answer->Done; }, Ms, SliceMs) ? answer->Value : QVariant();
}

// The number Code gives; -1 when no answer came.
inline double Evaluate(QWebEnginePage &Page, const QString &Code, quint32 World = QWebEngineScript::MainWorld) {
  const QVariant value = Answer(Page, Code, World);
  return value.isValid() ? value.toDouble() : -1;
}

// Times Loop, a page script whose value is the milliseconds of Calls calls
// (negative when they went wrong), once per iteration.
inline void TimeLoop(benchmark::State &State, QWebEnginePage &Page, const QString &Loop, int Calls) {
  for (auto _ : State) {
    const double ms = Evaluate(Page, Loop);
    if (ms < 0) {
      State.SkipWithError("the page did not answer as expected");
      return;
    }
    State.SetIterationTime(ms / 1000.0);
  }
  State.SetItemsProcessed(State.iterations() * Calls);
}

// Untimed turns of a work and its anchor before the timed ones: a page just
// made runs its first loops slower (its renderer's heap grows, its script is
// compiled again at higher tiers), which would count against its side alone.
constexpr int WarmUpTurns = 3;

// A work and its anchor side by side: each iteration runs Loop (a page
// script whose value is the milliseconds of Calls calls, negative when they
// went wrong) in Page and AnchorLoop in AnchorPage, in turns that swap their
// order, so that a machine shared with others weighs on both alike. The
// time is the work's; the counters give both rates and "vs_anchor", the
// median over the turns of the work's rate over the anchor's (a burst of
// the machine's load that lands on one side of a turn moves one turn's
// ratio, not the whole).
inline void TimeBesideAnchor(benchmark::State &State, QWebEnginePage &Page, const QString &Loop,
                             QWebEnginePage &AnchorPage, const QString &AnchorLoop, int Calls) {
  for (int turn = 0; turn < WarmUpTurns; ++turn) {
    if (Evaluate(Page, Loop) < 0 || Evaluate(AnchorPage, AnchorLoop) < 0) {
      State.SkipWithError("a page did not answer as expected");
      return;
    }
  }
  double workMs = 0;
  double anchorMs = 0;
  std::vector<double> ratios;
  bool anchorFirst = false;
  for (auto _ : State) {
    double ms = -1;
    double anchor = -1;
    if (anchorFirst) {
      anchor = Evaluate(AnchorPage, AnchorLoop);
      ms = Evaluate(Page, Loop);
    } else {
      ms = Evaluate(Page, Loop);
      anchor = Evaluate(AnchorPage, AnchorLoop);
    }
    anchorFirst = !anchorFirst;
    if (ms <= 0 || anchor <= 0) {
      State.SkipWithError("a page did not answer as expected");
      return;
    }
    workMs += ms;
    anchorMs += anchor;
    ratios.push_back(anchor / ms);
    State.SetIterationTime(ms / 1000.0);
  }
  const double calls = static_cast<double>(State.iterations()) * Calls;
  State.SetItemsProcessed(static_cast<int64_t>(calls));
  State.counters["anchor_items_per_second"] = anchorMs > 0 ? calls / (anchorMs / 1000.0) : 0;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  State.counters["vs_anchor"] = n == 0 ? 0 : (n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2);
}

// Loads Url into Page and waits for its end; false when it never came.
inline bool LoadPage(QWebEnginePage &Page, const QString &Url) {
  auto finished = std::make_shared<bool>(false);
  const auto connection = QObject::connect(&Page, &QWebEnginePage::loadFinished, [finished] { *finished = true; });
  Page.load(QUrl(Url));
  const bool ok = Pump([&finished] { return *finished; });
  QObject::disconnect(connection);
  return ok;
}

}  // namespace qdbench
