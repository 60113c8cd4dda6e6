// The program's entry point: the engine's scheme and the application object,
// the single-instance guard (a second start hands its arguments over and
// ends before any engine or window exists), a waiting new version, the
// bundles, then the main window and its event loop. SIGTERM and SIGINT end
// the run through the window's exit sequence.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFolder.h"
#include "common/uRunOnce.h"
#include "controls/fShowMessage.h"
#include "controls/mPublic.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdIconList.h"
#include "script/engine/fs_isysrtti.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptManage.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/fMain.h"
#include "shell/fMainException.h"
#include "shell/fMainTimer.h"
#include "shell/popup/uScriptProviders.h"
#include "shell/uMainDispatcher.h"
#include "shell/web/uCookieMirror.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

namespace {

// The scripts' ShowMessage shows the program's message dialog.
class TMessageDialogProvider : public TfsDialogProvider {
 public:
  void ShowMessage(const QString &text) override { ShowMessageOnUiThread(text); }
};

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void Fail(const char *Text) {
  std::fprintf(stderr, "Quenda: %s\n", Text);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char **argv) {
  if (!HasDisplay()) {
    Fail("no display: set DISPLAY or WAYLAND_DISPLAY (or QT_QPA_PLATFORM=offscreen)");
    return 1;
  }
  PrepareWebEngine();
  TQdApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();

  // Before the engine starts or a window exists.
  TRunOnce guard;
  switch (guard.ActivatePreviousInstance(arguments)) {
    case TRunOnce::arHandedOver:
      return 0;
    case TRunOnce::arNoAnswer:
      Fail("another copy of the program runs but does not answer; end it or wait for it");
      return 1;
    case TRunOnce::arFirstCopy:
      break;
  }

  const QString folder = AppDir();
  for (const char *sub : {"data", "logs", "system", "skin", "extension", "book"}) {
    QDir().mkpath(folder + QLatin1String(sub));
  }
  if (!InitPublicDef()) {
    std::fprintf(stderr, "Quenda: the foundation could not start; see %slogs/data/initlog.log\n", qPrintable(folder));
    return 1;
  }
  auto dispatcher = std::make_shared<TQtMainThreadDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  // The engine's modules, the script library and the page functions fill
  // the global script on its first use.
  RegisterScriptHost();

  if (TUpdateManage::ApplyUpdate(true)) {
    FreePublicDef();
    return 0;
  }
  if (!TUpdateManage::UnpackPackages()) {
    FreePublicDef();
    return 1;
  }
  QString error;
  if (!InitMainUnit(&error)) {
    Fail(qPrintable(error));
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      ShowMessageBox(error, QStringLiteral("Error"));
    }
    FreePublicDef();
    return 1;
  }

  int code = 0;
  {
    TPublicModule skin;
    InstallDialogProviders();
    InstallScriptProviders();
    fsSetDialogProvider(std::make_shared<TMessageDialogProvider>());
    TQDMainFrm5 *window = TqdForm::Create<TQDMainFrm5>();
    SetMainWindowTarget(window);
    window->show();
    guard.SetReceiver([window](const QStringList &Arguments) { window->MainTimer().OpenCommandLine(Arguments); });
    if (!InstallExitSignals()) {
      Fail("SIGTERM and SIGINT cannot reach the exit sequence");
    }
    window->StartTimer();

    try {
      code = app.exec();
    } catch (const std::exception &e) {
      Fail(e.what());
      code = 1;
    }
    guard.CloseInstanceMapping();
    SetMainWindowTarget(nullptr);
    ScriptManage()->StopThread(-1);
    delete window;
    // A browser whose page was in a call when the exit began was freed by
    // deleteLater once the call returned; it goes now, before the profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dispatcher->Shutdown();
    StopProgramCookieMirror();
    DynamicProtocol().SetActive(false);
    FreeProgramProfile();
    fsSetDialogProvider(nullptr);
    SetSelectFolderProvider(nullptr);
    SetSelectFilesProvider(nullptr);
  }
  FreeIconList();
  FreeScriptManage();
  FreePublicDef();
  return code;
}
