// The worker script thread (TDoThread) that the program starts for a page,
// an extension, the reader, the site icons and the update check: it runs a
// script file in the context of one extension (its folders and the
// system's are the include folders), is registered with ScriptManage, and
// adds functions of its own to its script. CreateScriptThread starts one
// for a page's request object.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "script/host/thread/uScriptManage.h"

// A page's request object as the worker sees it; the page-object bridge
// provides it. Used and released on the main thread only.
class TScriptRequest {
 public:
  virtual ~TScriptRequest() = default;
  // The text of a member; empty when it is missing or cannot be read.
  virtual QString Member(const QString &name) const = 0;
  // Every member: its name, its value as text, and whether it is Null.
  virtual void ForEach(
      const std::function<void(const QString &name, const QString &value, bool isNull)> &visit) const = 0;
};

class TDoThread : public TSScripter {
 public:
  TDoThread(TMake make, const QString &scriptFile, const QString &name, const QString &onStart, const QString &onOver,
            const TDoScriptPtr &parent);
  // A worker thread for a script file, suspended; a child takes its
  // parent's extension. The file is read when the thread starts.
  static std::shared_ptr<TDoThread> Create(const QString &scriptFile, const QString &name = QString(),
                                           const QString &onStart = QString(), const QString &onOver = QString(),
                                           const TDoScriptPtr &parent = TDoScriptPtr());
  // The request object goes back to the main thread to be released there.
  ~TDoThread() override;

  const QString &ScriptFile() const { return FScriptFile; }
  // Set by the creator before Start.
  QString ExtensionName;  // empty or "system" for none
  // The file was named by a page: only a relative name without ".." that
  // lies inside one of the thread's include folders is read.
  bool RestrictScriptFile = false;
  bool EchoWanted = false;
  bool FinishWanted = false;
  bool SpeedWanted = false;
  // A page's wish ("_runecho", "_runover" or "_showspeed", any case): set
  // from whether the page gave a callback, true; false for other members.
  bool SetPageWish(const QString &member, bool isNull);
  std::shared_ptr<TScriptRequest> RequestObject;
  QPointer<QObject> AnswerControl;

  // The include folders of a worker thread of that extension, in order.
  static QStringList IncludeFolders(const QString &extension);
  // A name a page may give: relative, acceptable, without ".." or ":".
  static bool IsAcceptablePageFile(const QString &name);

 protected:
  void Prepare() override;
  // A descendant that learns its file only when it runs sets it here, in
  // its own Prepare, before calling this class's.
  void SetScriptFile(const QString &scriptFile) { FScriptFile = scriptFile; }

 private:
  void RegisterFunctions(TfsScript *script);
  Variant CallMethod(TfsMethodCall &call);
  // MatchSearchList: one call of the script's procedure per search record.
  int MatchSearch(TfsMethodCall &call);
  Variant CallMatchBookInfo(TfsMethodCall &call);

  QString FScriptFile;
};
using TDoThreadPtr = std::shared_ptr<TDoThread>;

// Starts a worker thread for a page's request: "_name" names it, "_file" is
// its script, "_runecho", "_runover", "_runover2" and "_showspeed" set the
// wishes, every other member not beginning with "_" becomes a request
// value. Registered and started; nothing without a request. Main thread.
TDoThreadPtr CreateScriptThread(std::shared_ptr<TScriptRequest> request, const QString &extension, QObject *control);

// The handle of the topmost thread of the thread's parent chain; the default
// for no thread.
int GetRootThreadHandle(const TDoScriptPtr &thread, int defaultValue);
