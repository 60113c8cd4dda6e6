// qdscript: runs one script file from the command line, for tests and script
// authors. `qdscript FILE` compiles FILE (its "#language" line chooses the
// language, "js" without one) with print and echo registered as the script
// host declares them, runs it and exits 0; a compile error is printed to
// standard error and exits 1, an error while running exits 2.
// `qdscript --il FILE` prints the intermediate form instead of running.
// `qdscript --thread FILE` runs FILE as a script thread of the host (a
// template when FILE is one) with the host's functions, and `--worker FILE`
// as a registered worker thread; output goes to standard output (a
// template's collected output at the end), errors to standard error, with
// the same exit codes, once the thread and all its children have ended.
// The thread modes run a GUI application object (on the offscreen platform
// unless QT_QPA_PLATFORM names another), which the picture functions need
// for fonts; Qt's own debug and warning messages are dropped there, so that
// standard error holds the script's errors only.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

#include <QFileInfo>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/uException.h"
#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/uDoScript.h"
#include "script/host/uDoThread.h"
#include "script/host/uMainThread.h"
#include "script/host/uScriptManage.h"

namespace {

void WriteLine(FILE *stream, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void RegisterHostFunctions(TfsScript *script) {
  auto output = [](TfsMethodCall &call) -> Variant {
    WriteLine(stdout, VarToStr(call.GetParamValue(0)));
    return Variant(QString());
  };
  script->AddMethod(QStringLiteral("procedure print(const msg:variant='';ouput:boolean=false);"), output);
  script->AddMethod(QStringLiteral("procedure echo(const msg:variant='';ouput:boolean=false);"), output);
  script->AddMethod(QStringLiteral("function eval(source:string);"), [](TfsMethodCall &call) -> Variant {
    return Variant(eval(call.Script(), VarToStr(call.GetParamValue(0))));
  });
}

QString ReadScript(const QString &path, bool &ok) {
  QFile file(path);
  ok = file.open(QIODevice::ReadOnly);
  if (!ok) {
    return QString();
  }
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    bytes.remove(0, 3);
  }
  return QString::fromUtf8(bytes);
}

QString ErrorLine(const TfsScript &script) {
  QString line = script.ErrorMsg();
  if (!script.ErrorPos().isEmpty()) {
    line += QStringLiteral(" (") + script.ErrorPos() + QLatin1Char(')');
  }
  if (!script.ErrorUnit().isEmpty()) {
    line = script.ErrorUnit() + QStringLiteral(": ") + line;
  }
  return line;
}

int RunFile(const QString &path, bool ilOnly) {
  bool ok = false;
  const QString text = ReadScript(path, ok);
  if (!ok) {
    WriteLine(stderr, QStringLiteral("Cannot open file \"%1\"").arg(path));
    return 1;
  }
  TfsScript script;
  script.SetParent(fsGlobalScript());
  script.SetSyntaxType(QStringLiteral("js"));
  RegisterHostFunctions(&script);
  script.SetText(text);
  if (ilOnly) {
    QString il;
    if (!script.CompileToIL(il)) {
      WriteLine(stderr, ErrorLine(script));
      return 1;
    }
    WriteLine(stdout, il);
    return 0;
  }
  if (!script.Compile()) {
    WriteLine(stderr, ErrorLine(script));
    return 1;
  }
  try {
    script.Execute();
  } catch (const Exception &e) {
    WriteLine(stderr, e.Message());
    return 2;
  } catch (const std::exception &e) {
    WriteLine(stderr, QString::fromUtf8(e.what()));
    return 2;
  }
  return 0;
}

// The thread modes: a script thread (or a registered worker) on a main loop
// of our own, until every script thread has ended.
int RunThreadFile(const QString &file, bool worker) {
  const QString path = QFileInfo(file).absoluteFilePath();
  if (!QFileInfo(path).isFile()) {
    WriteLine(stderr, QStringLiteral("Cannot open file \"%1\"").arg(file));
    return 1;
  }
  RegisterScriptHost();
  auto dispatcher = std::make_shared<TQueueDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  const auto output = [](const QString &text, bool isError) { WriteLine(isError ? stderr : stdout, text); };
  TDoScriptPtr thread;
  try {
    if (worker) {
      TDoThreadPtr made = TDoThread::Create(path);
      ScriptManage()->OnOutput = [output](const TSScripterPtr &, const TDoScriptPtr &, const QString &text, bool isError) {
        output(text, isError);
      };
      ScriptManage()->AddThread(made);
      thread = made;
    } else {
      thread = TDoScript::Create(path);
      thread->OnOutput = [output](const TDoScriptPtr &, const QString &text, bool isError) { output(text, isError); };
    }
  } catch (const Exception &e) {
    WriteLine(stderr, e.Message());
    return 1;
  }
  thread->Start();
  dispatcher->RunUntil([] { return TDoScript::RunningCount() == 0; }, INT_MAX);
  if (thread->IsTemplate() && !thread->HTMLOutput().isEmpty()) {
    WriteLine(stdout, thread->HTMLOutput());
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
  const bool threadModes =
      argc > 1 && (std::strcmp(argv[1], "--thread") == 0 || std::strcmp(argv[1], "--worker") == 0);
  std::unique_ptr<QCoreApplication> application;
  if (threadModes) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
      if (type == QtCriticalMsg || type == QtFatalMsg) {
        WriteLine(stderr, message);
      }
    });
    application = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  QStringList args = application->arguments().mid(1);
  bool ilOnly = false;
  bool asThread = false;
  bool asWorker = false;
  if (!args.isEmpty() && args.first() == QLatin1String("--il")) {
    ilOnly = true;
    args.removeFirst();
  } else if (!args.isEmpty() && args.first() == QLatin1String("--thread")) {
    asThread = true;
    args.removeFirst();
  } else if (!args.isEmpty() && args.first() == QLatin1String("--worker")) {
    asWorker = true;
    args.removeFirst();
  }
  if (args.size() != 1) {
    WriteLine(stderr, QStringLiteral("usage: qdscript [--il | --thread | --worker] FILE"));
    return 64;
  }
  if (asThread || asWorker) {
    const int status = RunThreadFile(args.first(), asWorker);
    fsFreeGlobalScript();
    return status;
  }
  fsRegisterStandardModules();
  int result = 1;
  // Scripts run on a thread with a large stack, as script threads do.
  fsRunOnBigStack([&] { result = RunFile(args.first(), ilOnly); });
  fsFreeGlobalScript();
  return result;
}
