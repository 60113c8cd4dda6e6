// Program objects handed to a page (the automation objects of the page
// API's createobject): the page gets a handle, from which the frame's
// script makes a wrapper with the object's members (any letter case);
// every use of a member travels the channel as a message of its own and is
// served here, on the main thread, inside the browser's lock, as the
// dispatcher's calls are.
//
// Members are methods, read-only or read-write properties, or handlers:
// a handler (onreadystatechange) is a value the page keeps in the wrapper;
// the object calls it through the wrapper, which every use passes along
// (TUse::Wrapper), as it calls any page object.
//
// An object lives until the page lets its wrapper go (the frame's script
// hears of it from the engine's garbage collector and says so with its next
// message) or the top frame's document goes; then HostRelease runs. A
// document holds at most MaxHostObjects at once.
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "common/uPublicDefTypes.h"
#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"

class TQdWB;
class TQdPageSession;

class TQdHostObject : public TDispatchObject {
 public:
  static constexpr int MaxHostObjects = 4096;

  enum TMemberKind { hmMethod, hmReadOnly, hmReadWrite, hmHandler };
  struct TMember {
    QString Name;
    TMemberKind Kind = hmMethod;
  };
  // One use of a member by a page.
  struct TUse {
    TQdWB *Browser = nullptr;
    std::shared_ptr<TQdPageSession> Session;  // the calling world's session
    TPageObjectRef Wrapper;                   // the page's wrapper of this object
    QString FrameKey;
  };

  // The members the page's wrapper offers, in their own spelling.
  virtual QList<TMember> HostMembers() const = 0;
  // A method call (Kind ikMethod, the page's arguments), a property read
  // (ikPropertyGet) or a property write (ikPropertyPut, the value in
  // Args[0]) of member Name as HostMembers spells it. What it raises
  // reaches the page as an error with the exception's message.
  virtual Variant HostUse(const TUse &Use, const QString &Name, TInvokeKind Kind, const TArrVar &Args) = 0;
  // The page let the object go, or its document has gone: work in
  // progress stops and nothing reaches the page any more. Main thread.
  virtual void HostRelease() {}

  // Late-bound access is for pages only, through the channel.
  int GetIDOfName(const QString &) override { return -1; }
  Variant Invoke(int, TInvokeKind, const TVariantList &) override { return Variant(); }
};
using TQdHostObjectRef = std::shared_ptr<TQdHostObject>;
