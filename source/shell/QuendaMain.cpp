// The program's entry point. The browser window is not part of this build
// yet: the program lays out its folder, starts the foundation (settings,
// machine id, the JavaScript evaluator), says so, and ends. With a display it
// also loads the skin and gives the pickers and the scripts' ShowMessage
// their real dialogs.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/mPublic.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdIconList.h"
#include "script/engine/fs_isysrtti.h"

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

}  // namespace

int main(int argc, char **argv) {
  const bool display = HasDisplay();
  std::unique_ptr<QCoreApplication> app =
      display ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  const QString folder = AppDir();
  for (const char *sub : {"data", "logs", "system", "skin", "extension", "book"}) {
    QDir().mkpath(folder + QLatin1String(sub));
  }
  if (!InitPublicDef()) {
    std::fprintf(stderr, "Quenda: the foundation could not start; see %slogs/data/initlog.log\n", qPrintable(folder));
    return 1;
  }
  std::unique_ptr<TPublicModule> skin;
  if (display) {
    skin = std::make_unique<TPublicModule>();
    InstallDialogProviders();
    fsSetDialogProvider(std::make_shared<TMessageDialogProvider>());
  }
  std::printf("Quenda %s: program folder %s\n", qPrintable(AppVersion()), qPrintable(folder));
  std::printf("Machine id %s, settings in %s\n", qPrintable(MachineId()),
              qPrintable(DataDir() + QStringLiteral("config.cfg")));
  std::printf(
      "The browser window is not built yet; this build has the foundation, the script engine and the controls.\n");
  std::printf("Run scripts with %sqdscript FILE.\n", qPrintable(folder));
  fsSetDialogProvider(nullptr);
  SetSelectFolderProvider(nullptr);
  SetSelectFilesProvider(nullptr);
  skin.reset();
  FreeIconList();
  FreePublicDef();
  return 0;
}
