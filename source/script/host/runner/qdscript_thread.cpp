// qdscript-thread: the thread modes of qdscript, apart so that running a
// plain script loads the engine alone. `qdscript --thread FILE` (which
// starts this program) runs FILE as a script thread of the host (a
// template when FILE is one) with the host's functions, and `--worker
// FILE` as a registered worker thread; output goes to standard output (a
// template's collected output at the end), errors to standard error, with
// qdscript's exit codes, once the thread and all its children have ended.
// It runs a GUI application object (on the offscreen platform unless
// QT_QPA_PLATFORM names another), which the picture functions need for
// fonts; Qt's own debug and warning messages are dropped, so that standard
// error holds the script's errors only.
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/uException.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uMainThread.h"
#include "script/host/thread/uScriptManage.h"

namespace {

// The thread modes: a script thread (or a registered worker) on a main loop
// of our own, until every script thread has ended.
int RunThreadFile(const QString &file, bool worker) {
  const QString path = QFileInfo(file).absoluteFilePath();
  if (!QFileInfo(path).isFile()) {
    WriteTextLine(stderr, QStringLiteral("Cannot open file \"%1\"").arg(file));
    return 1;
  }
  RegisterScriptHost();
  auto dispatcher = std::make_shared<TQueueDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  const auto output = [](const QString &text, bool isError) { WriteTextLine(isError ? stderr : stdout, text); };
  TDoScriptPtr thread;
  try {
    if (worker) {
      TDoThreadPtr made = TDoThread::Create(path);
      ScriptManage()->OnOutput = [output](const TSScripterPtr &, const TDoScriptPtr &, const QString &text,
                                          bool isError) { output(text, isError); };
      ScriptManage()->AddThread(made);
      thread = made;
    } else {
      thread = TDoScript::Create(path);
      thread->OnOutput = [output](const TDoScriptPtr &, const QString &text, bool isError) { output(text, isError); };
    }
  } catch (const Exception &e) {
    WriteTextLine(stderr, e.Message());
    return 1;
  }
  thread->Start();
  dispatcher->RunUntil([] { return TDoScript::RunningCount() == 0; }, INT_MAX);
  if (thread->IsTemplate() && !thread->HTMLOutput().isEmpty()) {
    WriteTextLine(stdout, thread->HTMLOutput());
  }
  const TDoScript::TExitStatus status = thread->ExitStatus();
  thread.reset();
  FreeScriptManage();
  dispatcher->Shutdown();
  SetMainThreadDispatcher(nullptr);
  return status == TDoScript::esRunning ? 2 : static_cast<int>(status);
}

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      WriteTextLine(stderr, message);
    }
  });
  QGuiApplication application(argc, argv);
  const QStringList args = application.arguments().mid(1);
  if (args.size() != 2 || (args[0] != QLatin1String("--thread") && args[0] != QLatin1String("--worker"))) {
    WriteTextLine(stderr, QStringLiteral("usage: qdscript-thread --thread | --worker FILE"));
    return 64;
  }
  const int status = RunThreadFile(args[1], args[0] == QLatin1String("--worker"));
  fsFreeGlobalScript();
  return status;
}
