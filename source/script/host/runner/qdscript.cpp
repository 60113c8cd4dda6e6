// qdscript: runs one script file from the command line, for tests and script
// authors. `qdscript FILE` compiles FILE (its "#language" line chooses the
// language, "js" without one) with print and echo registered as the script
// host declares them, runs it and exits 0; a compile error is printed to
// standard error and exits 1, an error while running exits 2.
// `qdscript --il FILE` prints the intermediate form instead of running.
// `qdscript --thread FILE` runs FILE as a script thread of the host and
// `--worker FILE` as a worker thread: both hand over to qdscript-thread
// beside this program, so that a plain script loads the engine alone.
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "platform/uException.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iinterpreter.h"

namespace {

void RegisterHostFunctions(TfsScript *script) {
  auto output = [](TfsMethodCall &call) -> Variant {
    WriteTextLine(stdout, VarToStr(call.GetParamValue(0)));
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
    WriteTextLine(stderr, QStringLiteral("Cannot open file \"%1\"").arg(path));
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
      WriteTextLine(stderr, ErrorLine(script));
      return 1;
    }
    WriteTextLine(stdout, il);
    return 0;
  }
  if (!script.Compile()) {
    WriteTextLine(stderr, ErrorLine(script));
    return 1;
  }
  try {
    script.Execute();
  } catch (const Exception &e) {
    WriteTextLine(stderr, e.Message());
    return 2;
  } catch (const std::exception &e) {
    WriteTextLine(stderr, QString::fromUtf8(e.what()));
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--thread") == 0 || std::strcmp(argv[1], "--worker") == 0)) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
      self[length] = '\0';
      QByteArray runner(self, length);
      runner = runner.left(runner.lastIndexOf('/') + 1) + "qdscript-thread";
      argv[0] = runner.data();
      ::execv(runner.constData(), argv);
    }
    std::perror("qdscript-thread");
    return 2;
  }
  QCoreApplication application(argc, argv);
  QStringList args = application.arguments().mid(1);
  bool ilOnly = false;
  if (!args.isEmpty() && args.first() == QLatin1String("--il")) {
    ilOnly = true;
    args.removeFirst();
  }
  if (args.size() != 1) {
    WriteTextLine(stderr, QStringLiteral("usage: qdscript [--il | --thread | --worker] FILE"));
    return 64;
  }
  fsRegisterStandardModules();
  int result = 1;
  // Scripts run on a thread with a large stack, as script threads do.
  fsRunOnBigStack([&] { result = RunFile(args.first(), ilOnly); });
  fsFreeGlobalScript();
  return result;
}
