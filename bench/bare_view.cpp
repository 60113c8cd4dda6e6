// The yardstick of the start-up benchmark: a bare QWebEngineView program
// that loads the bytes of one HTML file and, with QUENDA_BENCH_FIRST_PAINT=1,
// prints the line "first-paint" once the page has painted its second
// animation frame (two requestAnimationFrame callbacks after its document
// is ready), as quenda does for qd://home/. It then runs until it is ended.
//   bench_bare_view FILE
// Without FILE (or when it cannot be read) it loads a small page of its own.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>

namespace {

const char *const Marker = "quenda-bench-first-paint";

class TPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override {
    if (!FDone && message == QLatin1String(Marker)) {
      FDone = true;
      std::fputs("first-paint\n", stdout);
      std::fflush(stdout);
    }
  }

 private:
  bool FDone = false;
};

}  // namespace

int main(int argc, char **argv) {
  // As quenda does for root: the engine's sandbox cannot run then.
  if (geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
  }
  QApplication app(argc, argv);
  QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>home</title></head>"
                    "<body><h1>Quenda</h1></body></html>";
  QUrl base(QStringLiteral("about:blank"));
  if (argc > 1) {
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (file.open(QIODevice::ReadOnly)) {
      html = file.readAll();
      base = QUrl::fromLocalFile(file.fileName());
    }
  }
  QWebEngineView view;
  auto *page = new TPage(&view);
  view.setPage(page);
  if (qgetenv("QUENDA_BENCH_FIRST_PAINT") == "1") {
    QWebEngineScript probe;
    probe.setName(QStringLiteral("first-paint"));
    probe.setInjectionPoint(QWebEngineScript::DocumentReady);
    probe.setWorldId(QWebEngineScript::ApplicationWorld);
    probe.setSourceCode(QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(() => console.log('%1')));")
                            .arg(QLatin1String(Marker)));
    page->scripts().insert(probe);
  }
  view.resize(1024, 768);
  view.show();
  page->setContent(html, QStringLiteral("text/html;charset=UTF-8"), base);
  return app.exec();
}
