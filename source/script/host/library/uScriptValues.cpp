// Script values of the library functions (see uScriptValues.h).
#include "script/host/library/uScriptValues.h"

#include "common/uPublicFuncText.h"
#include "script/engine/fs_iinterpreteritems.h"

// Converts between script Variants and the shared array types, and reads call arguments as text or
// bytes. ScriptStrings and ScriptIntegers both go through ScriptVariants, so the test for a
// one-dimensional array is made in that one place. In the other direction each ScriptArray
// overload ends in Variant::FromList.
TArrVar ScriptVariants(const Variant &value) {
  TArrVar list;
  if (!value.IsArray() || value.DimCount() != 1) {
    return list;
  }
  // Both bounds are inclusive: an array from 1 to 3 needs 3 - 1 + 1 = 3 places, and its element 1
  // becomes list index 0.
  list.reserve(value.HighBound() - value.LowBound() + 1);
  for (int k = value.LowBound(); k <= value.HighBound(); ++k) {
    list.append(value.At(k));
  }
  return list;
}

TArrStr ScriptStrings(const Variant &value) {
  TArrStr list;
  for (const Variant &element : ScriptVariants(value)) {
    list.append(element.IsArray() ? QString() : VarToStr(element));
  }
  return list;
}

TArrInt ScriptIntegers(const Variant &value) {
  TArrInt list;
  for (const Variant &element : ScriptVariants(value)) {
    list.append(element.IsArray() ? 0 : VarToIntDef(element, 0));
  }
  return list;
}

Variant ScriptArray(const TArrVar &values) {
  return Variant::FromList(values);
}

Variant ScriptArray(const TArrStr &values) {
  TArrVar list;
  list.reserve(values.size());
  for (const QString &text : values) {
    list.append(Variant(text));
  }
  return Variant::FromList(list);
}

Variant ScriptArray(const TArrInt &values) {
  TArrVar list;
  list.reserve(values.size());
  for (int number : values) {
    list.append(Variant(number));
  }
  return Variant::FromList(list);
}

QString ScriptText(const TfsMethodCall &call, int i) {
  return VarToStr(call.GetParamValue(i));
}

QByteArray ScriptBytes(const TfsMethodCall &call, int i) {
  const Variant value = call.GetParamValue(i);
  // Empty and Null are settled here, so ToAnsi is called only on a real value.
  return value.IsEmptyOrNull() ? QByteArray() : value.ToAnsi();
}
