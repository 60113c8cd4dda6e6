// The functions of the browser shell that every script can call (MatchSite,
// Tip, ReloadSystem, _Close on the global script), and the page callbacks of
// the script threads: their output to "_runecho", their end to "_runover2"
// or "_runover", their progress to "_showspeed".
//
// Page calls go through the page queue of the page's session, in the order
// the threads sent them, and are never waited for: no lock of the process is
// held around them and no events are processed meanwhile. A thread's
// "_runover" comes after its last "_runecho". A page that has gone answers
// Gone and its calls are dropped.
//
// The decisions are plain values (tested without a window); the callbacks
// and the global functions run on the main thread, except MatchSite, Tip,
// ReloadSystem and _Close, which run on the calling script's thread and hand
// their work to the main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uDoThread.h"

class TText2Speech;
class TfsScript;
class TfsMethodCall;

// --- plain values ---

// "$$" + the root handle + "_" + the extension + "$$ ": the start of the
// debug and error lines of a thread.
QString ScriptThreadTag(int RootHandle, const QString &Extension);
// Whether an echo goes to the log "debug": with DebugMode on, unless it
// begins with ":".
bool EchoGoesToDebugLog(int DebugMode, const QString &Text);
// The values a script left in "_return" as parameters: a text as one, an
// array's elements in order; anything else adds nothing.
void AppendReturnValues(const Variant &Return, TVariantList &Args);
// The end call of a thread: "_runover2" (when it is a page function) with
// the handle, Stopped and the returned values, else "_runover" with the
// handle and the values. False when the page asked for neither.
struct TRunOverCall {
  QString Callee;
  TVariantList Args;
};
bool MakeRunOverCall(bool HasRunOver2Function, bool HasRunOver, int Handle, bool Stopped, const Variant &Return,
                     TRunOverCall &Call);
// Tip(Tip, Index) on the tip list: "clean" empties it; any other text is
// inserted at Index when it is above -1 (at the end when Index is past it),
// else appended. ShowNow: the list was empty, so the text is the status tip
// at once.
void ApplyTip(QStringList &Tips, const QString &Tip, int Index, bool &ShowNow);

// --- the page's request object as a thread sees it ---

// A page object (the request of "run") as the worker thread's request: its
// members as text, and the callbacks it holds.
class TPageScriptRequest : public TScriptRequest {
 public:
  explicit TPageScriptRequest(const Variant &Request) : FObject(std::make_unique<TJScriptArray>(Request)) {}
  QString Member(const QString &Name) const override;
  void ForEach(const std::function<void(const QString &Name, const QString &Value, bool IsNull)> &Visit) const override;
  TJScriptArray &Object() const { return *FObject; }

 private:
  std::unique_ptr<TJScriptArray> FObject;
};

// The page callback object of a registered thread: the request of a worker
// thread, the callbacks of a search or fetch thread; null for none.
TJScriptArray *ThreadCallbacks(const TSScripterPtr &Thread);
// Whether member Name of the callbacks is a page function.
bool HasPageFunction(const TJScriptArray &Callbacks, const QString &Name);
// Calls member Name of the callbacks through the page queue of its page
// (without waiting); false, and Done never called, when there is no page.
bool QueuePageCallback(const TJScriptArray &Callbacks, const QString &Name, const TVariantList &Args,
                       TPageObject::TCallDone Done = {});
// Calls the page function that member Name of the callbacks holds with
// this "_" and Args, through the same queue; false, and Done never called,
// when it is no page function or there is no page.
bool QueuePageFunction(const TJScriptArray &Callbacks, const QString &Name, const TVariantList &Args,
                       TPageObject::TCallDone Done = {});
// The script variable "_returnSpeed" of a running thread, read only when
// its script is free at once (it is, while a transfer waits): the main
// thread never waits for a script. Empty when it is busy, has ended or has
// no such variable.
Variant ReadReturnSpeed(const TSScripterPtr &Thread);

// --- the speech's page callback ---

// The callback of the last speak call with a target (one for the process).
void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks);
bool HasSpeechCallbacks();
// The change event of the speech: "stop" when stopped, "end" when ended,
// once; any other state keeps the callback.
void SpeechStateChanged(TText2Speech &Sender);

// --- the page callbacks of the registered threads ---

class TScriptThreadCallbacks {
 public:
  // The update check ends in the window: true when the thread was one the
  // window keeps (nothing more is done then).
  std::function<bool(const TSScripterPtr &Thread, bool Stopped)> OnOtherThreadEnd;
  // DebugMode 2 shows the failure of an end call (the message dialog with
  // the information icon and one button).
  std::function<void(const QString &Text)> ShowMessage;

  // Installs the three on the registry. Main thread.
  void Install(TScriptManage &Manage);

  void ScriptThreadOutput(const TSScripterPtr &Thread, const QString &Value);
  void ScriptThreadEnded(const TSScripterPtr &Thread, bool Stopped);
  void ScriptThreadProgress(const TSScripterPtr &Thread, const QString &SpeedText, double Percent);

 private:
  // The last "_returnSpeed" read of each running thread, for the seconds
  // its script is busy.
  std::map<const TSScripter *, Variant> FReturnSpeeds;
};

// --- the global-script functions ---

class TGlobalScriptFunctions : public std::enable_shared_from_this<TGlobalScriptFunctions> {
 public:
  static constexpr int ReloadWaitMs = 10000;
  // The settings of the site's extension (the manager's by default).
  std::function<TSiteInfoRef(const QString &Url)> FindSiteInfo;
  // Main thread, in the order the scripts called.
  std::function<void(const QString &Tip, int Index)> Tip;
  std::function<void()> Reload;
  std::function<void()> Close;

  // Adds MatchSite, Tip, ReloadSystem and _Close to Global.
  void Register(TfsScript *Global);
  // The host callback of the four (Name in upper case).
  Variant GlobalScriptCall(TfsMethodCall &Call);

 private:
  void ReloadSystem(TfsMethodCall &Call);
};
