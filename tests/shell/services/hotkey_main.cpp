// Entry point of the hot-key tests: a display server of their own (Xvfb on a
// display number it picks itself) and a widget application on it through
// Qt's xcb platform, a fresh temporary program folder with its settings.
// When Xvfb cannot start, the application runs offscreen and the tests
// that need the display skip. With QUENDA_HOTKEY_CHILD set the process is a
// child of a test and keeps the platform its environment names.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "common/uPublicDef.h"
#include "hotkey_support.h"
#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"

namespace {

qdtest::TXvfb Xvfb;

void StopXvfb() {
  Xvfb.Stop();
}

}  // namespace

namespace hotkeytest {
QByteArray XDisplay;
}

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QUENDA_HOTKEY_CHILD")) {
    const QByteArray display = Xvfb.Start();
    if (!display.isEmpty()) {
      hotkeytest::XDisplay = display;
      qputenv("DISPLAY", hotkeytest::XDisplay);
      qputenv("QT_QPA_PLATFORM", "xcb");
      qunsetenv("WAYLAND_DISPLAY");
      // No OpenGL: the key grab needs none, and the share context that the
      // linked web engine makes at start would load the system's GL driver,
      // which is unloaded again before the process ends (what the driver
      // keeps then shows as a leak without names).
      qputenv("QT_XCB_GL_INTEGRATION", "none");
    } else {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-test-XXXXXX"));
    if (!folder.isValid()) {
      StopXvfb();
      return 3;
    }
    const QString dir = folder.path() + QLatin1Char('/');
    for (const char *sub : {"data", "logs", "system", "skin", "extension", "book", "tmp"}) {
      QDir().mkpath(dir + QLatin1String(sub));
    }
    SetProgramFolder(dir);
    if (!InitPublicDef()) {
      StopXvfb();
      return 4;
    }
    result = RUN_ALL_TESTS();
    FreePublicDef();
  }
  StopXvfb();
  return result;
}
