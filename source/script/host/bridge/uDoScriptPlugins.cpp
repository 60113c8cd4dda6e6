// Plug-in libraries of a script thread: those its uses clauses name
// (loaded with DoInit into the thread's script) and those of the folder
// packages/ of the program folder, which serve the functions named
// "<key>_<name>" (loaded without DoInit). Never from the current folder.
#include "common/uAppInfo.h"
#include "common/uPublicFuncLog.h"
#include "platform/uPath.h"
#include "script/host/bridge/qdPlugin.h"
#include "script/host/bridge/uPluginLibrary.h"
#include "script/host/thread/uDoScriptHost.h"

void TDoScript::LoadLibraryUnit(const QString &path) {
  if (path.isEmpty()) {
    return;  // a refused name
  }
  if (!FUnitLibraries.contains(path)) {
    FUnitLibraries.append(path);  // for the cached compiled form
  }
  const QString key = TPluginLibraries::LibraryKey(path);
  if (FPlugins->Known(key)) {
    return;
  }
  FPlugins->Load(key, path, FScript.get(), FScript->DefaultCallHandler);
}

Variant TDoScript::CallPackageFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  const QString key = TPluginLibraries::PackageKey(name);
  if (key.isEmpty()) {
    NoteUnservedCall(call.Method() ? call.Method()->Name() : name,
                     QStringLiteral("no plug-in library serves the function: "));
    return Variant();
  }
  if (!FPlugins->Known(key)) {
    FPlugins->Load(key, Path::Resolve(QStringLiteral("packages/") + key + QStringLiteral(".so"), AppDir()));
  }
  if (call.ParamCount() > QD_PLUGIN_MAX_ARGS) {
    return Variant();
  }
  QList<Variant> args;
  for (int i = 0; i < call.ParamCount(); ++i) {
    args << call.GetParamValue(i);
  }
  Variant result = call.Value();
  if (!FPlugins->Call(key, name, args, result)) {
    NoteUnservedCall(call.Method() ? call.Method()->Name() : name,
                     QStringLiteral("no plug-in library serves the function: "));
  }
  return result;
}

void TDoScript::NoteUnservedCall(const QString &name, const QString &what) {
  {
    std::lock_guard<std::mutex> lock(FUnservedLock);
    if (FUnservedNames.contains(name.toUpper())) {
      return;
    }
    FUnservedNames.insert(name.toUpper());
  }
  const QString where = !FScriptPath.isEmpty() ? FScriptPath : !FName.isEmpty() ? FName : DisplayName();
  WriteLog(what + name + QStringLiteral(" (") + where + QLatin1Char(')'), QStringLiteral("error"));
}
