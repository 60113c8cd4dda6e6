// The basic classes of scripts (module TFunctions, registered after the
// standard functions): objects, persistent objects, collections, lists,
// string lists, streams, components and the XML item and document, with
// their constants and enumerations.
//
// Objects reach scripts as handles of the handle table, so a freed, stale
// or forged integer is an error ("Invalid object reference"), never a
// crash. An object that a constructor makes for a script belongs to the
// thread that ran the constructor: the script frees it with Free, and what
// it leaves is freed when that thread ends (or earlier by
// fsFreeScriptObjects). Freeing an object that something else owns and
// cannot give up (the root item of an XML document, objects the host
// protects) raises EInvalidPointer "Invalid pointer operation"; freeing nil
// or an object that is gone already is harmless.
#pragma once

#include "platform/uHandleTable.h"
#include "script/engine/fs_iclassesrttilist.h"
#include "script/engine/fs_iclassesrttistream.h"
#include "script/engine/fs_iinterpreteritems.h"

namespace fs_iclassesrtti {

class TFunctions : public TfsRTTIModule {
 public:
  explicit TFunctions(TfsScript *script);
};

}  // namespace fs_iclassesrtti

// Makes object one of this thread's script objects (freed at the thread's
// end unless the script frees it first).
void fsAdoptScriptObject(TObject *object);
// Frees the object of a handle as a script's Free does: false for 0 or a
// handle that is gone; raises EInvalidPointer "Invalid pointer operation"
// for a protected object.
bool fsFreeScriptObject(int handle);
// Frees this thread's script objects that are still alive, last made first.
void fsFreeScriptObjects();
// This thread's script objects that are still alive.
int fsScriptObjectCount();
// Objects whose Free raises: owned by something that cannot let them go.
void fsProtectScriptObject(const TObject *object);
void fsUnprotectScriptObject(const TObject *object);
bool fsIsProtectedScriptObject(const TObject *object);
