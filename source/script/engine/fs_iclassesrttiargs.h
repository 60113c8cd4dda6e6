// Shared helpers of the basic classes' handlers (fs_iclassesrtti*.cpp):
// object arguments by handle, and the registration of each class's part.
#pragma once

#include <limits>

#include "platform/uException.h"
#include "platform/uHandleTable.h"
#include "script/engine/fs_iclassesrttilist.h"
#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreter.h"

namespace fs_iclassesrtti {

// The handle an argument stands for: 0 for nil, Null and Empty.
inline int HandleOf(const Variant &v) {
  if (v.IsEmptyOrNull()) {
    return 0;
  }
  if (v.Kind() == Variant::vkInteger) {
    return v.AsInteger();
  }
  return v.ToInt();
}

// Argument i as a text.
inline QString Text(const TfsMethodCall &c, int i) {
  return VarToStr(c.ParamRef(i));
}

[[noreturn]] inline void RaiseInvalidObject() {
  throw EInvalidPointer(fsconst::SInvalidObject);
}

// The live object of argument i as a T; nil allowed only when asked.
template <class T>
T *ObjectArg(const TfsMethodCall &call, int i, bool allowNil = false) {
  const int handle = HandleOf(call.GetParamValue(i));
  if (handle == 0 && allowNil) {
    return nullptr;
  }
  T *object = dynamic_cast<T *>(call.Keep(HandleTable::Lookup(handle)));
  if (!object) {
    RaiseInvalidObject();
  }
  return object;
}

inline Variant HandleResult(const TObject *object) {
  return Variant(object ? object->Handle() : 0);
}

inline Variant Int64Result(qint64 v) {
  if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
    return Variant(static_cast<int>(v));
  }
  return Variant(v);
}

inline bool IsSet(const TfsMethodCall &call) {
  return call.IsSet();
}
// The value an indexed ".SET" assigns.
inline Variant Assigned(const TfsMethodCall &call) {
  return call.GetParamValue(call.ParamCount());
}

// The class reference of a class that scripts cannot construct.
inline TfsClassRef Abstract(const QString &name) {
  return TfsClassRef{name, []() -> TObject * { throw EAbstractError(QStringLiteral("Abstract Error")); }};
}

// A new object of the class written in the script, not yet adopted.
TObject *NewScriptObject(TfsMethodCall &call);
// Adopts the object and gives its handle.
Variant AdoptResult(TObject *object);

// The parts of the module.
void RegisterStreams(TfsScript *script);
void RegisterXML(TfsScript *script);

}  // namespace fs_iclassesrtti
