// Fuzz target: arbitrary intermediate form built and run. Every input ends in
// a built program or an engine error, never a crash; a run is stopped after
// a short time by the script's stop token.
// Links: quenda_engine
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "script/engine/fs_iinterpreter.h"

namespace {

TfsScript *Global() {
  static TfsScript *global = [] {
    TfsScript *g = fsGlobalScript();
    for (const char *name : {"Integer", "Byte", "Word", "Longint"}) {
      g->AddType(QLatin1String(name), fvtInt);
    }
    g->AddType(QStringLiteral("Boolean"), fvtBool);
    g->AddType(QStringLiteral("Double"), fvtFloat);
    g->AddType(QStringLiteral("Extended"), fvtFloat);
    g->AddType(QStringLiteral("Char"), fvtChar);
    g->AddType(QStringLiteral("String"), fvtString);
    g->AddType(QStringLiteral("Variant"), fvtVariant);
    g->AddType(QStringLiteral("Array"), fvtArray);
    g->AddConst(QStringLiteral("True"), QStringLiteral("Boolean"), Variant(true));
    g->AddConst(QStringLiteral("False"), QStringLiteral("Boolean"), Variant(false));
    g->AddConst(QStringLiteral("Null"), QStringLiteral("Variant"), Variant::NullValue());
    g->AddMethod(QStringLiteral("procedure print(const msg:variant='';ouput:boolean=false);"),
                 [](TfsMethodCall &call) -> Variant {
                   (void)VarToStr(call.GetParamValue(0));
                   return Variant();
                 });
    g->AddMethod(QStringLiteral("procedure Twice(var x: Integer)"), [](TfsMethodCall &call) -> Variant {
      call.SetParamValue(0, Variant(call.GetParamValue(0).ToInt() * 2));
      return Variant();
    });
    g->AddMethod(QStringLiteral("function eval(source:string);"), [](TfsMethodCall &call) -> Variant {
      return Variant(eval(call.Script(), VarToStr(call.GetParamValue(0))));
    });
    return g;
  }();
  return global;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  if (!text.trimmed().startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive)) {
    text.prepend(QStringLiteral("<?xml version=\"1.0\"?>"));
  }
  TfsScript script;
  script.SetParent(Global());
  script.SetSyntaxType(QStringLiteral("js"));
  script.SetText(text);
  if (!script.Compile()) {
    return 0;
  }
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, std::chrono::milliseconds(50), [&] { return finished; })) {
      script.Terminate();
    }
  });
  try {
    script.Execute();
  } catch (const Exception &) {
    // A run-time error of the script.
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
  }
  done.notify_one();
  watchdog.join();
  return 0;
}
