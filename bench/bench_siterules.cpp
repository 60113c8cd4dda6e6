// Site rules at the size of real use: the URL filter decision that runs for
// every web request (60 extensions of 5 filters each), the page scripts of a
// URL, and the chapter list of a catalogue of 3,000 chapters and of one of
// 20,000 links (with the rule's pattern, and by the most common link shape
// without one; walk pauses off: the benchmark measures the work, not the
// yielding), and the load of a manifest of hooks at the manifest's bound.
// Links: quenda_script_host
#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

TqdExtensionManage &Manager() {
  static QTemporaryDir *root = new QTemporaryDir;
  static TqdExtensionManage *manager = [] {
    const QString system = root->path() + QStringLiteral("/system/");
    for (int e = 0; e < 60; ++e) {
      QString xml = QStringLiteral("<?xml version=\"1.0\"?><manifest version=\"1\" sort=\"%1\">").arg(e % 7);
      for (int f = 0; f < 5; ++f) {
        xml += QStringLiteral("<filter urls=\"*ads%1x%2*;*banner%1/%2*\" include=\"*\" exclude=\"*allow%1*\"/>")
                   .arg(e)
                   .arg(f);
      }
      xml += QStringLiteral("<execute urls=\"*site%1.example*\" run=\"doc_end\"/></manifest>").arg(e);
      const QString folder = system + QStringLiteral("ext%1").arg(e);
      QDir().mkpath(folder);
      QFile file(folder + QStringLiteral("/manifest.xml"));
      if (file.open(QIODevice::WriteOnly)) file.write(xml.toUtf8());
    }
    auto *made = new TqdExtensionManage(system, root->path() + QStringLiteral("/user/"),
                                        root->path() + QStringLiteral("/settings/"));
    made->Reload();
    return made;
  }();
  return *manager;
}

void BM_MatchFilterNoClaim(benchmark::State &state) {
  const QString url = QStringLiteral("http://www.example.com/static/js/app.min.js?v=20240101");
  for (auto _ : state) benchmark::DoNotOptimize(Manager().MatchFilter(url));
}
BENCHMARK(BM_MatchFilterNoClaim);

void BM_MatchFilterClaimed(benchmark::State &state) {
  const QString url = QStringLiteral("http://cdn.example.com/img/banner3/1.gif");
  for (auto _ : state) benchmark::DoNotOptimize(Manager().MatchFilter(url));
}
BENCHMARK(BM_MatchFilterClaimed);

void BM_EnumExecutes(benchmark::State &state) {
  const QString url = QStringLiteral("http://site42.example/book/1/list.html");
  for (auto _ : state) {
    int n = 0;
    Manager().EnumExecutes(
        1, url, [&](const TArrStr &, const TArrStr &, bool &) { ++n; }, true);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_EnumExecutes);

void BM_MatchChapters3000(benchmark::State &state) {
  QString html = QStringLiteral("<html><body><div class=\"nav\"><a href=\"/\">首页</a></div><dl>");
  for (int k = 1; k <= 3000; ++k) {
    html += QStringLiteral("<dd><a href=\"%1.html\">第%1章 标题</a></dd>\n").arg(k);
  }
  html += QStringLiteral("</dl></body></html>");
  SetPageWalkPauses(false);
  for (auto _ : state) {
    TArrStr urls;
    TArrStr titles;
    TArrStr vips;
    benchmark::DoNotOptimize(MatchChapters(urls, titles, vips, html, QStringLiteral("http://h.example/book/9/"),
                                           QStringLiteral("/book/9/(*).html")));
  }
}
BENCHMARK(BM_MatchChapters3000)->Unit(benchmark::kMillisecond);

// A catalogue page of 20,000 chapter links (about 700 KB), each link twice
// (the list and an index above it), as long-running books have.
QString Catalogue20000() {
  QString html = QStringLiteral("<html><body><div class=\"nav\"><a href=\"/\">首页</a></div><dl>");
  for (int k = 1; k <= 20000; ++k) {
    html += QStringLiteral("<dd><a href=\"/book/9/%1.html\">第%1章 标题</a></dd>\n").arg(k);
  }
  for (int k = 1; k <= 20000; k += 100) {
    html += QStringLiteral("<a href=\"/book/9/%1.HTML\">%1</a>").arg(k);
  }
  html += QStringLiteral("</dl></body></html>");
  return html;
}

void BM_MatchChapters20000Links(benchmark::State &state) {
  const QString html = Catalogue20000();
  const QString pattern = state.range(0) ? QStringLiteral("/book/9/(*).html") : QString();
  SetPageWalkPauses(false);
  for (auto _ : state) {
    TArrStr urls;
    TArrStr titles;
    TArrStr vips;
    benchmark::DoNotOptimize(
        MatchChapters(urls, titles, vips, html, QStringLiteral("http://h.example/book/9/index.html"), pattern));
  }
  state.SetBytesProcessed(state.iterations() * html.size() * 2);
}
BENCHMARK(BM_MatchChapters20000Links)->ArgName("pattern")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One extension whose manifest is as large as a manifest may be, every
// byte of it a hook: the load that start-up and a reload run on the
// calling thread (Arg 1: every hook's file exists).
void BM_LoadManifestOfHooksAtTheBound(benchmark::State &state) {
  static QTemporaryDir *root = new QTemporaryDir;
  const QString folder = root->path() + QStringLiteral("/hooks%1/many").arg(state.range(0));
  QDir().mkpath(folder);
  QString xml = QStringLiteral("<?xml version=\"1.0\"?><manifest version=\"1\">");
  const QString end = QStringLiteral("</manifest>");
  for (int k = 0;; ++k) {
    const QString hook = QStringLiteral("<hook page=\"p\" file=\"%1\"/>").arg(k);
    if (xml.size() + hook.size() + end.size() > TqdExtensionManage::MaxManifestSize) {
      break;
    }
    xml += hook;
    if (state.range(0) == 1) {
      QFile(folder + QStringLiteral("/%1").arg(k)).open(QIODevice::WriteOnly);
    }
  }
  xml += end;
  QFile file(folder + QStringLiteral("/manifest.xml"));
  if (file.open(QIODevice::WriteOnly)) file.write(xml.toUtf8());
  file.close();
  TqdExtensionManage manager(root->path() + QStringLiteral("/hooks%1/").arg(state.range(0)),
                             root->path() + QStringLiteral("/user/"), root->path() + QStringLiteral("/settings/"));
  for (auto _ : state) {
    manager.Reload(QStringLiteral("many"));
  }
  const TqdExtensionRef loaded = manager.Snapshot()->Find(QStringLiteral("many"));
  state.counters["hooks"] = loaded ? static_cast<double>(loaded->Hooks.size()) : -1;
}
BENCHMARK(BM_LoadManifestOfHooksAtTheBound)->ArgName("files")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
