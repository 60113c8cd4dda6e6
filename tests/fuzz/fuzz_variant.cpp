// Fuzz target: the run-time helpers' readers of script and page text, and
// every Variant conversion and operation on texts read from the input. Any
// failure must be one of the program's exceptions, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/uException.h"
#include "platform/uRtl.h"
#include "platform/uVariant.h"

namespace {

template <class F>
void Quietly(F f) {
  try {
    f();
  } catch (const Exception &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const qsizetype cut = input.indexOf(QLatin1Char('\n'));
  const QString left = cut < 0 ? input : input.left(cut);
  const QString right = cut < 0 ? QString() : input.mid(cut + 1);

  int i;
  qint64 w;
  double d;
  TDateTime t;
  (void)TryStrToInt(left, i);
  (void)TryStrToInt64(left, w);
  (void)TryStrToDate(left, t);
  (void)TryStrToTime(left, t);
  if (TryStrToFloat(left, d)) {
    (void)FloatToStr(d);
    Quietly([&] { (void)RoundHalfEven(d); });
    Quietly([&] { (void)FormatDateTime(right, d); });
    Quietly([&] { (void)DateTimeToStr(d); });
    Quietly([&] { (void)DayOfWeek(d); });
    Quietly([&] { (void)DateTimeToUnix(d); });
  }
  if (TryStrToDateTime(left, t)) {
    (void)FormatDateTime(right, t);
  }

  const Variant a[] = {Variant(left),
                       Variant::FromAnsi(left.toUtf8()),
                       Variant(StrToIntDef(left, 7)),
                       Variant(StrToFloatDef(left, 0.5)),
                       Variant(left.size() % 2 == 0),
                       Variant::FromDate(StrToFloatDef(left, 1)),
                       Variant(),
                       Variant::NullValue()};
  const Variant b[] = {Variant(right), Variant(StrToInt64Def(right, -3)), Variant(StrToFloatDef(right, 2.5)),
                       Variant()};
  for (const Variant &x : a) {
    Quietly([&] { (void)x.ToInt(); });
    Quietly([&] { (void)x.ToInt64(); });
    Quietly([&] { (void)x.ToDouble(); });
    Quietly([&] { (void)x.ToBool(); });
    Quietly([&] { (void)x.ToDate(); });
    Quietly([&] { (void)x.ToString(); });
    Quietly([&] { (void)VarNot(x); });
    Quietly([&] { (void)VarNeg(x); });
    for (int type : {varSmallint, varByte, varLongWord, varSingle, varCurrency, varDate, varString, varBoolean}) {
      Quietly([&] { (void)VarAsType(x, type); });
    }
    for (const Variant &y : b) {
      for (auto op : {VarAdd, VarSub, VarMul, VarDiv, VarIntDiv, VarMod, VarAnd, VarOr, VarXor, VarShl, VarShr}) {
        Quietly([&] { (void)op(x, y); });
        Quietly([&] { (void)op(y, x); });
      }
      Quietly([&] { (void)VarCompareValue(x, y); });
      Quietly([&] { (void)VarEquals(y, x); });
    }
  }
  return 0;
}
