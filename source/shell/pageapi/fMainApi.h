// The page API behind window.external: the one table of the 70 names every
// browser registers (in registration order, each with its branch and who
// may call it), the call a branch serves, and the one resolver of every
// path a page passes.
//
// Who may call: qd: frames reach every name (the engine's origin, never the
// page's word: the cached bodies and claimed web content count as web); the
// program's own script world in any frame reaches every name of access
// apAll (code the user installed, proven by its world's secret at the
// gate); names of access apProgramPage answer qd: frames only. The web main
// world never reaches the dispatcher at all. A name without a branch
// answers undefined.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string_view>

#include "common/uGlobalJS.h"
#include "common/uPublicDefTypes.h"
#include "platform/uVariant.h"

class TPageApiHost;

// A plain object for a page's answer, its members in order.
inline Variant PageObject(QList<TJSObject::TMember> Members) {
  return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(Members))));
}

class TQdWB;

enum TPageApiAccess { apAll, apProgramPage };

// One call of a page: what it needs of the window, the calling browser, the
// arguments.
struct TPageApiCall {
  TPageApiHost &Host;
  TQdWB *Sender;
  Variant &Result;
  int Count;
  const TArrVar &Args;

  bool Has(int Index) const { return Count > Index && Index < Args.size(); }
  // The argument, or Empty when the page did not pass it.
  Variant Arg(int Index) const { return Has(Index) ? Args.at(Index) : Variant(); }
  // A required argument: the call fails naming it when it is missing.
  const Variant &Need(int Index, const char *Name) const;
  QString Text(int Index, const QString &Default = QString()) const;
  int Int(int Index, int Default) const;
  // A value that does not convert counts as false.
  bool Bool(int Index, bool Default) const;
  // A path argument through ResolvePagePath; Name names it in the error.
  QString Path(int Index, const char *Name) const;
};

using TPageApiBranch = void (*)(TPageApiCall &Call);

struct TPageApiName {
  std::string_view Name;
  TPageApiBranch Branch;
  TPageApiAccess Access;
};

// The gate: serves Name for Sender when its current call may reach it (the
// rules above); the branch's answer in Result, Empty for undefined.
void PageApiDispatch(TPageApiHost &Host, TQdWB *Sender, const QString &Name, Variant &Result, int Count,
                     const TArrVar &Args);

// The registered names in registration order (their index is the dispatch id).
const std::array<TPageApiName, 70> &PageApiTable();
QStringList PageApiNames();
// The entry of Name (any letter case), or nullptr.
const TPageApiName *FindPageApiName(const QString &Name);

// The one resolver of paths that pages pass: "\" becomes "/", a relative
// path is taken from the program folder, each existing part spelt as on
// disk, links resolved; the result must lie inside the program folder, the
// data folder, an extension root, or be a path the user chose in a dialog
// of Browser's current document (Chosen). Raises naming Argument and the
// path as given otherwise.
QString ResolvePagePath(const QString &Given, const QString &Argument, const QStringList &Chosen = QStringList());
// The paths the user chose in dialogs of Browser's current document.
QStringList ChosenPaths(TQdWB *Browser);
void AddChosenPath(TQdWB *Browser, const QString &Path);
