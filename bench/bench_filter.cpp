// The URL filter's cost per URL: every web request of a page asks it. The
// fixture extensions (adblock and testsite) plus one extension of 1,000
// patterns that match none, against the same URLs without that extension,
// and the provider's answer for qd: addresses.
// Links: quenda_shell
#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "script/host/extension/uExtension.h"
#include "shell/uQdProvider.h"

namespace {

void Write(const QString &Path, const QByteArray &Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile file(Path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(Bytes);
  }
}

void CopyFixture(const QString &Name, const QString &Target) {
  const QString source = QStringLiteral(QUENDA_SOURCE_DIR "/tests/fixtures/extensions/") + Name;
  QDir dir(source);
  for (const QString &file : dir.entryList(QDir::Files)) {
    QFile in(source + QLatin1Char('/') + file);
    if (in.open(QIODevice::ReadOnly)) {
      Write(Target + QLatin1Char('/') + file, in.readAll());
    }
  }
}

struct TSetup {
  explicit TSetup(bool Large) {
    const QString root = Dir.path() + QStringLiteral("/app/");
    CopyFixture(QStringLiteral("adblock"), root + QStringLiteral("extension/adblock"));
    CopyFixture(QStringLiteral("testsite"), root + QStringLiteral("extension/testsite"));
    if (Large) {
      QByteArray xml = "<?xml version=\"1.0\"?>\n<manifest name=\"many\" version=\"1\">";
      for (int k = 0; k < 1000; ++k) {
        xml += QStringLiteral("<filter urls=\"*nowhere%1.example/*\" include=\"*\"/>").arg(k).toUtf8();
      }
      xml += "</manifest>";
      Write(root + QStringLiteral("extension/many/manifest.xml"), xml);
    }
    Manage = std::make_unique<TqdExtensionManage>(root + QStringLiteral("extension/"),
                                                  root + QStringLiteral("data/user_extension/"),
                                                  root + QStringLiteral("data/extension/"));
    Manage->Reload();
    Provider = std::make_unique<TQdProvider>(
        *Manage, TQdProviderFolders{root, root + QStringLiteral("system/"), root + QStringLiteral("data/cache/")},
        &Cache);
  }
  QTemporaryDir Dir;
  QHash<QString, QString> Cache;
  std::unique_ptr<TqdExtensionManage> Manage;
  std::unique_ptr<TQdProvider> Provider;
};

const QString Urls[] = {
    QStringLiteral("http://127.0.0.2:18081/novel/img/bridge.png"),
    QStringLiteral("http://127.0.0.2:18081/2024/05/01/map.png"),
    QStringLiteral("http://127.0.0.1:18080/novel/c1.html"),
    QStringLiteral("https://cdn.example.org/static/js/app.min.js?v=20240501"),
};

void FilterUrls(benchmark::State &State, bool Large) {
  TSetup setup(Large);
  for (auto _ : State) {
    for (const QString &url : Urls) {
      benchmark::DoNotOptimize(setup.Provider->FilterUrl(url));
    }
  }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(std::size(Urls)));
}

void BM_FilterUrl_Fixtures(benchmark::State &State) {
  FilterUrls(State, false);
}
void BM_FilterUrl_FixturesAnd1000Patterns(benchmark::State &State) {
  FilterUrls(State, true);
}
BENCHMARK(BM_FilterUrl_Fixtures);
BENCHMARK(BM_FilterUrl_FixturesAnd1000Patterns);

void BM_FilterUrl_QdAddress(benchmark::State &State) {
  TSetup setup(true);
  for (auto _ : State) {
    benchmark::DoNotOptimize(setup.Provider->FilterUrl(QStringLiteral("qd://home/index.htm")));
  }
}
BENCHMARK(BM_FilterUrl_QdAddress);

}  // namespace

BENCHMARK_MAIN();
