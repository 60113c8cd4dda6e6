// The yardstick of the start-up and memory benchmarks: a bare QWebEngineView
// program that shows pages and, with QUENDA_BENCH_FIRST_PAINT=1, prints the
// line "first-paint" once its page (with several, the tab shown: hidden
// tabs do not paint) has painted its second animation frame (two
// requestAnimationFrame callbacks after its document is ready), as quenda
// does for qd://home/. It then runs until it is ended.
//   bench_bare_view [--profile DIR] [PAGE...]
// A PAGE that names a readable file is loaded as that file's bytes, any
// other as an address; without one it loads a small page of its own. One
// page is one view; several are views in tabs, each shown as it opens. --profile keeps the engine's
// profile on disk in DIR (storage, cache and cookies, as quenda keeps its
// own); without it the engine's default profile, in memory only, serves.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char *const Marker = "quenda-bench-first-paint";

class TPage : public QWebEnginePage {
 public:
  TPage(QWebEngineProfile *Profile, int &Left, QObject *Parent) : QWebEnginePage(Profile, Parent), FLeft(Left) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override {
    if (!FDone && message == QLatin1String(Marker)) {
      FDone = true;
      if (--FLeft == 0) {
        std::fputs("first-paint\n", stdout);
        std::fflush(stdout);
      }
    }
  }

 private:
  bool FDone = false;
  int &FLeft;
};

void Show(QWebEnginePage *Page, const QString &Source) {
  QFile file(Source);
  if (!Source.isEmpty() && file.open(QIODevice::ReadOnly)) {
    Page->setContent(file.readAll(), QStringLiteral("text/html;charset=UTF-8"), QUrl::fromLocalFile(file.fileName()));
  } else if (!Source.isEmpty()) {
    Page->load(QUrl(Source));
  } else {
    Page->setContent(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>home</title></head>"
        "<body><h1>Quenda</h1></body></html>",
        QStringLiteral("text/html;charset=UTF-8"), QUrl(QStringLiteral("about:blank")));
  }
}

}  // namespace

int main(int argc, char **argv) {
  // As quenda does for root: the engine's sandbox cannot run then.
  if (geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
  }
  QApplication app(argc, argv);
  QStringList pages = QCoreApplication::arguments().mid(1);
  QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
  if (pages.size() >= 2 && pages.first() == QLatin1String("--profile")) {
    const QString folder = pages.at(1);
    pages = pages.mid(2);
    profile = new QWebEngineProfile(QStringLiteral("bench"), &app);
    profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
    profile->setCachePath(folder + QStringLiteral("/cache"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  }
  if (pages.isEmpty()) {
    pages.append(QString());
  }
  if (qgetenv("QUENDA_BENCH_FIRST_PAINT") == "1") {
    QWebEngineScript probe;
    probe.setName(QStringLiteral("first-paint"));
    probe.setInjectionPoint(QWebEngineScript::DocumentReady);
    probe.setWorldId(QWebEngineScript::ApplicationWorld);
    probe.setSourceCode(QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => console.log('%1')));")
                            .arg(QLatin1String(Marker)));
    profile->scripts()->insert(probe);
  }
  int left = 1;
  std::unique_ptr<QWidget> window;
  QTabWidget *tabs = nullptr;
  if (pages.size() > 1) {
    tabs = new QTabWidget;
    window.reset(tabs);
  }
  std::vector<QWebEnginePage *> views;
  for (const QString &source : pages) {
    auto *view = new QWebEngineView;
    auto *page = new TPage(profile, left, view);
    view->setPage(page);
    views.push_back(page);
    if (tabs) {
      tabs->addTab(view, source);
    } else {
      window.reset(view);
    }
  }
  window->resize(1024, 768);
  window->show();
  for (size_t i = 0; i < views.size(); ++i) {
    Show(views[i], pages.at(static_cast<qsizetype>(i)));
    // Each tab is shown as it opens, the last one staying in front, as
    // quenda opens the pages of its command line (a view once shown keeps
    // its picture of the page while hidden).
    if (tabs) {
      tabs->setCurrentIndex(static_cast<int>(i));
      QCoreApplication::processEvents();
    }
  }
  const int code = app.exec();
  window.reset();
  return code;
}
