// Entry point of the main window's engine tests: the engine prepared before
// the application object, a widget application offscreen, a fresh temporary
// program folder holding the program's pages, the foundation, the
// main-thread dispatcher and the skin started as the program starts them.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/uQdIconList.h"
#include "platform/uProgramFolder.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/fMain.h"
#include "shell/popup/fWindow.h"
#include "shell/uMainDispatcher.h"
#include "shell/web/uCookieMirror.h"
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
  PrepareWebEngine(
      QStringLiteral("--no-sandbox --disable-gpu --disable-background-networking --disable-component-update "
                     "--no-first-run --disable-sync --disable-default-apps --disable-breakpad "
                     "--disable-domain-reliability --no-pings --disable-client-side-phishing-detection "
                     "--metrics-recording-only"));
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
  // The program's own pages.
  const QString pages = qdtest::SourceDir() + QStringLiteral("/program/system/");
  QDirIterator it(pages, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = dir + QStringLiteral("system/") + file.mid(pages.size());
    QDir().mkpath(QFileInfo(target).path());
    QFile::copy(file, target);
  }
  SetProgramFolder(dir);
  if (!InitPublicDef()) {
    return 4;
  }
  auto dispatcher = std::make_shared<TQtMainThreadDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  RegisterScriptHost();
  int result = 5;
  {
    TPublicModule skin;
    if (InitMainUnit()) {
      result = RUN_ALL_TESTS();
    }
    // What the tests left open goes as the program's exit lets it go.
    for (TWindowFrm *window : TWindowFrm::Windows()) {
      window->ForceClose();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScriptManage()->StopThread(-1);
  }
  dispatcher->Shutdown();
  StopProgramCookieMirror();
  DynamicProtocol().SetActive(false);
  FreeProgramProfile();
  FreeIconList();
  FreeScriptManage();
  FreePublicDef();
  return result;
}
