// The runner of the script library's script tests: a file of
// tests/script/host/library/ runs as a script thread runs it (the global
// script filled by the engine's modules, the script library and the page
// functions; print and echo collect the output), and gives its transcript:
// the printed lines, then "error: <message>" when the script failed, or
// "compile error: <message> (<line:col>)". The scripts need nothing but
// that: run in another process (a script thread of the runner), they want
// the test's program folder (QUENDA_APPDIR) and its trash (XDG_DATA_HOME,
// see UseTestTrash).
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "script/engine/test_stdlib_support.h"
#include "script/host/page/uDoFuncPage.h"
#include "support/qdTestSupport.h"

namespace librarytest {

inline QString LibraryScriptDir() {
  return qdtest::SourceDir() + QStringLiteral("/tests/script/host/library/");
}

// The desktop's trash of the test process: inside its program folder, never
// the user's.
inline void UseTestTrash() {
  static const bool once = [] {
    qputenv("XDG_DATA_HOME", QFile::encodeName(qdtest::ProgramDir() + QStringLiteral("xdg-data")));
    return true;
  }();
  (void)once;
}

// One transcript of the script file at path (CR LF in the output as LF):
// the file runs as a script thread of qdscript --thread, in the test's
// program folder and trash.
inline QString RunLibraryScript(const QString &path) {
  UseTestTrash();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_APPDIR"), qdtest::ProgramDir());
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")));
  process.setProcessEnvironment(env);
  process.start(qdtest::BinDir() + QStringLiteral("/qdscript"), {QStringLiteral("--thread"), path});
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return QStringLiteral("error: qdscript did not finish");
  }
  QString transcript = QString::fromUtf8(process.readAllStandardOutput());
  const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
  if (process.exitCode() != 0 || !errors.isEmpty()) {
    transcript += QStringLiteral("error: ") + errors;
  }
  return transcript.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The expected transcript of a group: <group>.expected beside the scripts.
inline QString ExpectedOf(const QString &group) {
  return stdlibtest::ScriptText(qdtest::ReadBytes(LibraryScriptDir() + group + QStringLiteral(".expected")))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .trimmed();
}

}  // namespace librarytest
