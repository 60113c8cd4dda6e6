// Entry point of the hot-key tests: a display server of their own (Xvfb on a
// display number it picks itself) and a widget application on it through
// Qt's xcb platform, a fresh temporary program folder with its settings.
// When Xvfb cannot start, the application runs offscreen and the tests
// that need the display skip. With QUENDA_HOTKEY_CHILD set the process is a
// child of a test and keeps the platform its environment names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "common/uPublicDef.h"
#include "hotkey_support.h"
#include "platform/uProgramFolder.h"

namespace {

pid_t XvfbPid = -1;

// Starts Xvfb and waits up to 10 s for the display number it writes once it
// takes connections; -1 when it cannot run.
int StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) {
    return -1;
  }
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", "-noreset",
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  XvfbPid = pid;
  std::string digits;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    digits += c;
  }
  close(fds[0]);
  if (digits.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XvfbPid = -1;
    return -1;
  }
  return std::stoi(digits);
}

void StopXvfb() {
  if (XvfbPid > 0) {
    kill(XvfbPid, SIGTERM);
    waitpid(XvfbPid, nullptr, 0);
    XvfbPid = -1;
  }
}

}  // namespace

namespace hotkeytest {
QByteArray XDisplay;
}

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QUENDA_HOTKEY_CHILD")) {
    const int display = StartXvfb();
    if (display >= 0) {
      hotkeytest::XDisplay = ":" + QByteArray::number(display);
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
