// The parts of a script thread's host items, one file each: HTTP functions
// and the THttpGet class (uDoScriptHttp*.cpp), patterns, callback walks and
// the TRegExp class (uDoScriptPatterns.cpp), the TRuDirirevi class
// (uDoScriptClasses.cpp), stores and JavaScript (uDoScriptJson.cpp), files
// and pictures (uDoFile.cpp, uDoFilePicture.cpp), the TZipFile class
// (uDoFileZip.cpp) and plug-in calls (uDoScriptPlugins.cpp). Internal to the
// host: TDoScript registers them in order (uDoScriptFunctions.cpp).
//
// Every handler runs on the thread that runs the calling statement, under
// the execution lock of the script it serves, and catches what its
// contract says it catches; everything else is a script error.
#pragma once

#include "script/host/thread/uDoScript.h"

namespace doscripthost {
// Argument i as a text, as the parts read their text arguments.
inline QString Text(const TfsMethodCall &call, int i) {
  return VarToStr(call.GetParamValue(i));
}
}  // namespace doscripthost

struct TDoScriptHost {
  // Registration, in the order RegisterScriptItems calls them.
  static void RegisterStoreFunctions(TDoScript &thread, TfsScript *script);
  static void RegisterHttpClass(TDoScript &thread, TfsScript *script);
  static void RegisterThreadClass(TDoScript &thread, TfsScript *script);
  static void RegisterRegExpClass(TDoScript &thread, TfsScript *script);
  static void RegisterPictureFunctions(TDoScript &thread, TfsScript *script);
  static void RegisterFileFunctions(TDoScript &thread, TfsScript *script);
  static void RegisterZipClass(TDoScript &thread, TfsScript *script);

  // Global functions served through CallHostFunction: true (and value set)
  // when the name is one of the part's.
  static bool CallHttpFunction(TDoScript &thread, TfsMethodCall &call, Variant &value);
  static bool CallPatternFunction(TDoScript &thread, TfsMethodCall &call, Variant &value);
  static bool CallStoreFunction(TDoScript &thread, TfsMethodCall &call, Variant &value);

  // A handle of the child for the calling script's domain that stays valid
  // after the child has ended and its object is gone (it then names an
  // ended thread); freed with the domain.
  static int NewThreadReference(const TDoScriptPtr &child);

  // Access to the thread's state for the parts.
  static TRegExp &RegExp(TDoScript &thread) { return *thread.FRegExp; }
  static TRegExp *OwnRegExp(TDoScript &thread) { return thread.FRegExp.get(); }
  static QString &HTMLOutput(TDoScript &thread) { return thread.FHTMLOutput; }
  static bool &TemplateFlag(TDoScript &thread) { return thread.FTemplate; }
  static TPluginLibraries &Plugins(TDoScript &thread) { return *thread.FPlugins; }
  static bool HoldsExecutionLock(TDoScript &thread) { return thread.FExecLock.HeldByCurrentThread(); }
  // The thread's stop flag: waits of its scripts give up once it is set.
  static const std::atomic<bool> *StopFlag(TDoScript &thread) { return &thread.FStopRequested; }
};
