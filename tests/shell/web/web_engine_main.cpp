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
#include "support/qdTestSupport.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("TZ", qgetenv("TZ").isEmpty() ? QByteArray("Asia/Shanghai") : qgetenv("TZ"));
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  PrepareWebEngine(qdtest::EngineSwitches());
  // Made before the application and so removed after it: the engine's
  // storage and cache writers end only when the application object goes.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-test-XXXXXX"));
  if (!folder.isValid()) {
    return 3;
  }
  QApplication app(argc, argv);
  const QString dir = folder.path() + QLatin1Char('/');
  qdtest::LayOutProgramFolder(dir, false);
  SetProgramFolder(dir);
  const int result = RUN_ALL_TESTS();
  DynamicProtocol().SetActive(false);
  FreeProgramProfile();
  return result;
}
