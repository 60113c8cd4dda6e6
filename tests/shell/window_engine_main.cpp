// Entry point of the main window's engine tests: the engine prepared before
// the application object, a widget application offscreen, a fresh temporary
// program folder holding the program's pages, and the tests run inside the
// program's own start and end.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "support/qdTestSupport.h"
#include "window_support.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("TZ", qgetenv("TZ").isEmpty() ? QByteArray("Asia/Shanghai") : qgetenv("TZ"));
  qdwindow::PrepareTestEngine();
  // Made before the application and so removed after it: the engine's
  // storage and cache writers end only when the application object goes.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-test-XXXXXX"));
  if (!folder.isValid()) {
    return 3;
  }
  QApplication app(argc, argv);
  const QString dir = folder.path() + QLatin1Char('/');
  qdtest::LayOutProgramFolder(dir);
  return qdwindow::RunInProgram(dir, [] { return RUN_ALL_TESTS(); });
}
