// Shorthands shared by the Variant tests: value makers and a one-line
// description of a result or of the exception it raised.
#pragma once

#include <functional>
#include <string>

#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uVariant.h"

namespace vt {

inline Variant E() {
  return Variant();
}
inline Variant N() {
  return Variant::NullValue();
}
inline Variant I(int v) {
  return Variant(v);
}
inline Variant L(qint64 v) {
  return Variant(v);
}
inline Variant D(double v) {
  return Variant(v);
}
inline Variant B(bool v) {
  return Variant(v);
}
// Takes the same double as D but goes through FromDate, so a test can set a date beside a plain
// number of equal value.
inline Variant T(double v) {
  return Variant::FromDate(v);
}
inline Variant S(const char *utf8) {
  return Variant(QString::fromUtf8(utf8));
}
// The text goes from UTF-8 to QString and then through TextToAnsi, so the Variant is built from
// ANSI bytes. Use S for the Unicode counterpart.
inline Variant A(const char *utf8) {
  return Variant::FromAnsi(TextToAnsi(QString::fromUtf8(utf8)));
}
inline Variant Arr() {
  return Variant::FromList({Variant(1), Variant(2)});
}

// A test object reached by name.
class TTestDispatch : public TDispatchObject {
 public:
  // Each name gets -1, so a lookup by name finds no member here.
  int GetIDOfName(const QString &) override { return -1; }
  Variant Invoke(int, TInvokeKind, const TVariantList &) override { return Variant(); }
  QString TypeName() const override { return QStringLiteral("TTestDispatch"); }
};

// "Kind:text" for a value, for example "Integer:3", "Double:3.5", "Null:".
inline std::string Describe(const Variant &v) {
  if (v.IsArray()) {
    std::string s = VarTypeAsText(v.VarType()).toStdString() + "[";
    const TVariantList items = v.ToList();
    for (qsizetype i = 0; i < items.size(); ++i) {
      s += (i ? "," : "") + Describe(items.at(i));
    }
    return s + "]";
  }
  if (v.IsDispatch()) {
    return "Dispatch";
  }
  return VarTypeName(v).toStdString() + ":" + VarToStr(v).toStdString();
}

// The description of what f gives, or "EClass: message" for what it raises.
inline std::string Outcome(const std::function<Variant()> &f) {
  try {
    return Describe(f());
  } catch (const Exception &e) {
    return e.ClassName().toStdString() + ": " + e.Message().toStdString();
  }
}

// The type names go in unchanged, so the caller must spell them as the message does.
inline std::string CastError(const char *from, const char *to) {
  return std::string("EVariantTypeCastError: Could not convert variant of type (") + from + ") into type (" + to + ")";
}

// These constants have the "EClass: message" form of Outcome and are meant for whole-string
// comparison, so a changed class name or message wording shows up as a difference.
inline const std::string kInvalidOp = "EVariantInvalidOpError: Invalid variant operation";
inline const std::string kOverflow = "EVariantOverflowError: Arithmetic overflow";
inline const std::string kIntOverflow = "EIntOverflow: Integer overflow";
inline const std::string kDivByZero = "EDivByZero: Division by zero";
inline const std::string kZeroDivide = "EZeroDivide: Floating point division by zero";
inline const std::string kInvalidFloat = "EInvalidOp: Invalid floating point operation";
inline const std::string kFloatOverflow = "EOverflow: Floating point overflow";
inline const std::string kBadIndex = "EVariantBadIndexError: Variant or safe array index out of bounds";
inline const std::string kArrayCreate = "EVariantArrayCreateError: Error creating variant or safe array";
inline const std::string kNotAnArray = "EVariantNotAnArrayError: Variant is not an array";

}  // namespace vt
