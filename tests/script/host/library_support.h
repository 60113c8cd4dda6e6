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

#include "script/engine/test_stdlib_support.h"
#include "script/host/uDoFuncPage.h"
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

// One transcript of the script file at path (CR LF in the output as LF).
inline QString RunLibraryScript(const QString &path) {
  UseTestTrash();
  RegisterPageFunctionsModule();
  return stdlibtest::RunInProcess(stdlibtest::ScriptText(qdtest::ReadBytes(path)))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The expected transcript of a group: <group>.expected beside the scripts.
inline QString ExpectedOf(const QString &group) {
  return stdlibtest::ScriptText(qdtest::ReadBytes(LibraryScriptDir() + group + QStringLiteral(".expected")))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .trimmed();
}

}  // namespace librarytest
