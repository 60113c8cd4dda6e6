// Shared pieces of the script runtime tests: the basic type names and
// constants every script expects (the standard library registers the same
// ones), a print function that collects its output, and a one-call runner.
#pragma once

#include <QStringList>
#include <functional>

#include "script/engine/fs_iinterpreter.h"

namespace fstest {

// The type names and constants of the standard library, registered here so
// that the runtime can be tested on its own.
inline void RegisterBasics(TfsScript *s) {
  for (const char *name : {"Byte", "Word", "Integer", "Longint", "Cardinal", "TColor"}) {
    s->AddType(QLatin1String(name), fvtInt);
  }
  s->AddType(QStringLiteral("Boolean"), fvtBool);
  for (const char *name : {"Real", "Single", "Double", "Extended", "Currency", "TDate", "TTime", "TDateTime"}) {
    s->AddType(QLatin1String(name), fvtFloat);
  }
  s->AddType(QStringLiteral("Char"), fvtChar);
  s->AddType(QStringLiteral("String"), fvtString);
  s->AddType(QStringLiteral("Variant"), fvtVariant);
  s->AddType(QStringLiteral("Pointer"), fvtVariant);
  s->AddType(QStringLiteral("Array"), fvtArray);
  s->AddType(QStringLiteral("Constructor"), fvtConstructor);
  s->AddConst(QStringLiteral("True"), QStringLiteral("Boolean"), Variant(true));
  s->AddConst(QStringLiteral("False"), QStringLiteral("Boolean"), Variant(false));
  s->AddConst(QStringLiteral("nil"), QStringLiteral("Variant"), Variant(0));
  s->AddConst(QStringLiteral("Null"), QStringLiteral("Variant"), Variant::NullValue());
  s->AddVariable(QStringLiteral("ExceptionClassName"), QStringLiteral("String"), Variant(QString()));
  s->AddVariable(QStringLiteral("ExceptionMessage"), QStringLiteral("String"), Variant(QString()));
}

// The module form of RegisterBasics, for the global script.
class TBasicsModule : public TfsRTTIModule {
 public:
  explicit TBasicsModule(TfsScript *script) : TfsRTTIModule(script) { RegisterBasics(script); }
};

// Appends the basics module to the module list (once); modules that need
// the type names are appended after it.
inline void AddBasicsModule() {
  static bool once = [] {
    fsRTTIModuleList().Add(&fsModuleClassOf<TBasicsModule>);
    return true;
  }();
  (void)once;
}

// Makes sure the global script is filled with the basics (call before any
// use of fsGlobalScript in a test program).
inline TfsScript *GlobalWithBasics() {
  AddBasicsModule();
  return fsGlobalScript();
}

// print and echo as the script host declares them, collecting into out.
inline void RegisterPrint(TfsScript *s, QStringList *out) {
  auto handler = [out](TfsMethodCall &call) -> Variant {
    out->append(VarToStr(call.GetParamValue(0)));
    return Variant();
  };
  s->AddMethod(QStringLiteral("procedure print(const msg:variant='';ouput:boolean=false);"), handler);
  s->AddMethod(QStringLiteral("procedure echo(const msg:variant='';ouput:boolean=false);"), handler);
}

// eval as the script library declares it.
inline void RegisterEval(TfsScript *s) {
  s->AddMethod(QStringLiteral("function eval(source:string);"), [](TfsMethodCall &call) -> Variant {
    return Variant(eval(call.Script(), VarToStr(call.GetParamValue(0))));
  });
}

struct TRunResult {
  bool Compiled = false;
  QString Error;  // compile error "message at line:col", or run-time message
  QStringList Output;
  QString Joined() const { return Output.join(QLatin1Char('\n')); }
};

// Compiles and runs source (its "#language" line, else lang) in a script
// whose parent is the global script with the basics; setup may register more.
inline TRunResult Run(const QString &lang, const QString &source, const std::function<void(TfsScript *)> &setup = {}) {
  TRunResult r;
  TfsScript script;
  script.SetParent(GlobalWithBasics());
  script.SetSyntaxType(lang);
  RegisterPrint(&script, &r.Output);
  RegisterEval(&script);
  if (setup) {
    setup(&script);
  }
  script.SetText(source);
  r.Compiled = script.Compile();
  if (!r.Compiled) {
    r.Error = script.ErrorMsg() + QStringLiteral(" at ") + script.ErrorPos();
    return r;
  }
  try {
    script.Execute();
  } catch (const Exception &e) {
    r.Error = e.Message();
  }
  return r;
}

}  // namespace fstest
