// The URL filter's cost per URL: every web request of a page asks it. The
// fixture extensions (adblock and testsite) plus one extension of 1,000
// patterns that match none, against the same URLs without that extension,
// and the provider's answer for qd: addresses. Then the whole cost in the
// engine (offscreen): a page of 200 images from a loopback server loaded
// with that filter and with none, alternated, 15 loads each; the medians and
// the filter's extra share of the load time (target: under 5%).
// Links: quenda_shell_window quenda_test_support
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "platform/uProgramFolder.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uQdProvider.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

#include "bench_support.h"

namespace {

// Missing parent folders are made first, because opening a file for writing does not create them.
// An existing file is replaced.
void Write(const QString &Path, const QByteArray &Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile file(Path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(Bytes);
  }
}

// Takes the files directly in the fixture's folder and does not descend into subfolders. The
// source path is joined at compile time, so QUENDA_SOURCE_DIR must be defined as a string literal.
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

// A program folder in a temporary directory, with an extension manager and a provider working on
// it. The manifests are written first, then the manager reloads, and the provider is built last
// because it is given the manager and the cache.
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
    Provider = std::make_unique<TQdProvider>(*Manage,
                                             TQdProviderFolders{root,
                                                                root + QStringLiteral("system/"),
                                                                root + QStringLiteral("data/cache/"),
                                                                root + QStringLiteral("skin/"),
                                                                {root + QStringLiteral("book/")}},
                                             &Cache);
  }
  // Members are destroyed in reverse order, so the provider goes before the manager and cache it
  // was given, and the folder is deleted last. Keep this order when adding members.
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

// The setup stays outside the timed loop. One iteration asks for all four addresses, so the
// reported time covers four calls, while the item rate counts single URLs.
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

// Uses the large setup, so the answer for a qd: address is timed with the 1,000 patterns loaded.
// One iteration is one call here.
void BM_FilterUrl_QdAddress(benchmark::State &State) {
  TSetup setup(true);
  for (auto _ : State) {
    benchmark::DoNotOptimize(setup.Provider->FilterUrl(QStringLiteral("qd://home/index.htm")));
  }
}
BENCHMARK(BM_FilterUrl_QdAddress);

// --- the page load ---

constexpr int ImagesPerPage = 200;
// With both modes and the two warm-up loads, one run makes 2 * 15 + 2 = 32 page loads.
constexpr int LoadsPerMode = 15;

// Serves /page?r=R (200 images, each with its own address for the run R)
// and the images, keeping connections open, on a thread of its own.
class TImageServer : public QObject {
 public:
  // The image is encoded once, before the object moves to its thread, so serving it later needs no
  // lock.
  TImageServer() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    QBuffer buffer(&FPng);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  // Runs on the server's thread.
  void Start() {
    // Created here and not in the constructor, because a child object must live in its parent's
    // thread and the server has moved by now. Port 0 lets the system pick a free one.
    FServer = new QTcpServer(this);
    FServer->listen(QHostAddress::LocalHost, 0);
    FPort = FServer->serverPort();
    connect(FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer->nextPendingConnection()) {
        // Passing this as the context makes the handler run on the server's thread, the only one
        // that touches FPending.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // Called from the benchmark's thread, hence the atomic. It is 0 until Start has run.
  quint16 Port() const { return FPort.load(); }

 private:
  // TCP may deliver a request in pieces or several at once, so unread bytes wait in FPending under
  // their socket until a whole request head is there.
  void Serve(QTcpSocket *Socket) {
    QByteArray &pending = FPending[Socket];
    pending += Socket->readAll();
    qsizetype end;
    while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
      const QByteArray head = pending.left(end);
      pending.remove(0, end + 4);
      // "GET /page?r=3 HTTP/1.1" gives "/page?r=3". value() returns an empty array when there is
      // no second word, and such a request gets the image.
      const QByteArray path = head.split(' ').value(1);
      QByteArray body;
      QByteArray type;
      if (path.startsWith("/page")) {
        // For "/page?r=3" this is "3", which then goes into every image address, so a later run
        // asks for addresses the engine has not seen.
        const QByteArray run = path.mid(path.indexOf('=') + 1);
        body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>images</title></head><body>";
        for (int k = 0; k < ImagesPerPage; ++k) {
          body += "<img width=\"8\" height=\"8\" src=\"/img/" + QByteArray::number(k) + ".png?r=" + run + "\">";
        }
        body += "</body></html>";
        type = "text/html; charset=utf-8";
      } else {
        body = FPng;
        type = "image/png";
      }
      // Since the connection stays open, the length is what tells the client where the body ends.
      Socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: no-store\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
  }

  QTcpServer *FServer = nullptr;
  std::atomic<quint16> FPort{0};
  QByteArray FPng;
  QHash<QTcpSocket *, QByteArray> FPending;
};

bool Pump(const std::function<bool()> &Done, int Ms = 60000) {
  return qdbench::Pump(Done, Ms);
}

// Milliseconds from the navigation to the page's end (all images in); -1
// when it never ends.
double LoadMs(TQdWB &Browser, const QString &Url) {
  // The handler below captures this local by reference, so it must be disconnected before the
  // function returns. It is connected before the navigation starts so that no early end is missed.
  bool finished = false;
  const auto connection = QObject::connect(Browser.page(), &QWebEnginePage::loadFinished, [&] { finished = true; });
  QElapsedTimer clock;
  clock.start();
  Browser.NavigateUrl(Url);
  const bool ok = Pump([&] { return finished; });
  const double ms = clock.nsecsElapsed() / 1e6;
  QObject::disconnect(connection);
  return ok ? ms : -1;
}

// Takes a copy, so sorting leaves the caller's list alone. Fifteen values give the one at index 7,
// four give the mean of those at 1 and 2, and an empty list gives 0.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t n = Values.size();
  return n == 0 ? 0 : (n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2);
}

void BM_PageOf200Images_FilterAgainstNone(benchmark::State &State) {
  TSetup setup(true);
  TImageServer server;
  QThread thread;
  // Only an object without a parent can change threads. From here on its slots run on that
  // thread's event loop.
  server.moveToThread(&thread);
  thread.start();
  // Waits until Start has finished, so the port is known before the first address is built.
  QMetaObject::invokeMethod(
      &server, [&server] { server.Start(); }, Qt::BlockingQueuedConnection);
  TDynamicProtocol &protocol = DynamicProtocol();
  // Switches modes by setting or clearing the protocol's filter. The filter refers to setup, so it
  // has to be cleared before setup goes out of scope.
  const auto filtered = [&](bool On) {
    if (On) {
      protocol.OnFilter = [&setup](const QString &Url, bool &Claimed) { Claimed = setup.Provider->FilterUrl(Url); };
    } else {
      protocol.OnFilter = nullptr;
    }
  };
  int run = 0;
  const auto pageUrl = [&] { return QStringLiteral("http://127.0.0.1:%1/page?r=%2").arg(server.Port()).arg(++run); };
  {
    // The inner block destroys the browser while the filter, the server and its thread still
    // exist.
    TQdWB browser;
    for (auto _ : State) {
      // One load of each first: the engine warms its connections and caches.
      filtered(true);
      LoadMs(browser, pageUrl());
      filtered(false);
      LoadMs(browser, pageUrl());
      std::vector<double> withFilter;
      std::vector<double> without;
      // Even rounds load with the filter first, odd rounds without it, so a slow drift of the
      // machine falls on both modes alike.
      for (int k = 0; k < LoadsPerMode; ++k) {
        // Alternated, each mode first in turn.
        for (const bool on : {k % 2 == 0, k % 2 != 0}) {
          filtered(on);
          const double ms = LoadMs(browser, pageUrl());
          if (ms < 0) {
            State.SkipWithError("the page did not end");
            break;
          }
          (on ? withFilter : without).push_back(ms);
        }
      }
      // The median keeps a single slow load from moving the result, which a mean would not.
      const double a = Median(withFilter);
      const double b = Median(without);
      // The reported time is the filtered median, in seconds as the library expects. Medians of
      // 210 and 200 ms would give an extra_pct of 5.
      State.SetIterationTime(a / 1000.0);
      State.counters["median_filter_ms"] = a;
      State.counters["median_none_ms"] = b;
      State.counters["extra_pct"] = b > 0 ? (a - b) * 100.0 / b : 0;
    }
  }
  filtered(false);
  // The thread must have ended before its QThread object is destroyed; the server, declared
  // earlier, is destroyed after it.
  thread.quit();
  thread.wait();
}
// One iteration already holds all the loads, so the library is kept from repeating it.
BENCHMARK(BM_PageOf200Images_FilterAgainstNone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The environment and the engine's flags are set before QApplication exists, because they are read
// at start-up.
int main(int argc, char **argv) {
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  PrepareWebEngine(QStringLiteral(
      "--no-sandbox --disable-gpu --disable-background-networking --disable-component-update --no-first-run"));
  // A platform chosen by the caller is kept, so the page loads can also be timed on a real
  // display.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
  SetProgramFolder(folder.path() + QLatin1Char('/'));
  DynamicProtocol().SetActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The protocol is switched off and the profile freed while the application object and the
  // temporary folder still exist.
  DynamicProtocol().SetActive(false);
  DynamicProtocol().OnFilter = nullptr;
  FreeProgramProfile();
  return 0;
}
