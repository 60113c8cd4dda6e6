// Test entry point: every test process runs against a fresh temporary program
// folder, never the user's, with a Qt application object for event loops.
// Built twice: with QUENDA_TEST_GUI the object is a widget application on the
// offscreen platform (unless the environment names another), for the window
// tests.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#ifdef QUENDA_TEST_GUI
#include <QApplication>
#endif

#include "platform/uProgramFolder.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("TZ", qgetenv("TZ").isEmpty() ? QByteArray("Asia/Shanghai") : qgetenv("TZ"));
#ifdef QUENDA_TEST_GUI
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  // A death test's child runs this again and ends without unwinding: its
  // folder goes inside the parent's, which the parent removes.
  const QString parent = qEnvironmentVariable("QUENDA_TEST_FOLDER");
  QTemporaryDir folder((parent.isEmpty() ? QDir::tempPath() : parent) + QStringLiteral("/quenda-test-XXXXXX"));
  if (!folder.isValid()) {
    return 3;
  }
  QString dir = folder.path() + QLatin1Char('/');
  for (const char *sub : {"data", "logs", "system", "skin", "extension", "book", "tmp"}) {
    QDir().mkpath(dir + QLatin1String(sub));
  }
  SetProgramFolder(dir);
  if (parent.isEmpty()) {
    qputenv("QUENDA_TEST_FOLDER", QFile::encodeName(folder.path()));
  }
  return RUN_ALL_TESTS();
}
