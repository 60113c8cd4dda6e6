// Entry point of the engine tests: the private scheme registered and the
// engine's switches set before the application object exists, a widget
// application offscreen, a fresh temporary program folder, and the
// program profile freed after the last browser.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "platform/uProgramFolder.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("TZ", qgetenv("TZ").isEmpty() ? QByteArray("Asia/Shanghai") : qgetenv("TZ"));
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The tests load only their own pages: no sandbox (it needs namespaces
  // that test machines may not give, and refuses root) and no GPU. The
  // network here is loopback only: nothing of the engine's own may reach
  // out (updates, metrics, prefetching).
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  PrepareWebEngine(
      QStringLiteral("--no-sandbox --disable-gpu --disable-background-networking --disable-component-update "
                     "--no-first-run --disable-sync "
                     "--disable-default-apps --disable-breakpad --disable-domain-reliability --no-pings "
                     "--disable-client-side-phishing-detection --metrics-recording-only"));
  // Made before the application and so removed after it: the engine's
  // storage and cache writers end only when the application object goes.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-test-XXXXXX"));
  if (!folder.isValid()) {
    return 3;
  }
  QApplication app(argc, argv);
  const QString dir = folder.path() + QLatin1Char('/');
  for (const char *sub : {"data", "logs", "system", "skin", "extension", "book", "tmp"}) {
    QDir().mkpath(dir + QLatin1String(sub));
  }
  SetProgramFolder(dir);
  const int result = RUN_ALL_TESTS();
  DynamicProtocol().SetActive(false);
  FreeProgramProfile();
  return result;
}
