// Info2Json and Json2Info of script threads (uDoScriptJson.h), and runjs
// and runvb, which run JavaScript in an evaluator of the call's own.
#include "script/host/thread/uDoScriptJson.h"

#include "common/JSON.h"
#include "common/uGlobalJS.h"
#include "common/uPublicFuncText.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoScriptHost.h"

namespace {

// Digits are left out here; IsObjectTextIdentifier admits them after the first character.
bool IsIdentifierStart(QChar c) {
  const ushort u = c.unicode();
  if (u < 128) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$';
  }
  // Half of a surrogate pair is not a letter, so keys with characters beyond U+FFFF end up quoted.
  return c.isLetter();
}

QString Quoted(const QString &text) {
  return QLatin1Char('"') + EscapeJsString(text) + QLatin1Char('"');
}

QString NodeText(const TJSONbase &node) {
  switch (node.Kind()) {
    // A null and an empty string become the same text, so the store cannot tell them apart.
    case jkNull:
      return QString();
    case jkBoolean:
      return node.GetValue().ToBool() ? QStringLiteral("true") : QStringLiteral("false");
    case jkInteger:
      // Read as 64 bits, because a double would round 9007199254740993 to 9007199254740992.
      return IntToStr(node.GetValue().ToInt64());
    case jkFloat:
      return FloatToStr(node.GetValue().ToDouble());
    case jkString:
      return VarToStr(node.GetValue());
    case jkList:
      return QStringLiteral("{LISTOBJ}");
    case jkObject:
      return QStringLiteral("{OBJECT}");
  }
  return QString();
}

}  // namespace

// "$a1" may stand bare; "1a", "a-b" and the empty key may not.
bool IsObjectTextIdentifier(const QString &key) {
  if (key.isEmpty() || !IsIdentifierStart(key[0])) {
    return false;
  }
  for (const QChar c : key) {
    if (!IsIdentifierStart(c) && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
      return false;
    }
  }
  return true;
}

// Keys a and "b c" with values x and y give {a:"x","b c":"y"}; an empty store gives {}.
QString InfoToObjectText(const TStringHash &info) {
  QStringList pairs;
  for (const QString &key : info.Keys()) {
    pairs << (IsObjectTextIdentifier(key) ? key : Quoted(key)) + QLatin1Char(':') + Quoted(info.Items(key));
  }
  return QLatin1Char('{') + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
}

void JsonTextToInfo(const QString &text, TStringHash &info) {
  // The whole text is parsed before the first item is set, so a parse error leaves info as it was.
  const std::unique_ptr<TJSONarray> root = ParseJSON(text);
  if (!root) {
    return;
  }
  for (int i = 0; i < root->Count(); ++i) {
    const TJSONbase *node = root->GetItem(i);
    // List elements have no names: ["x",true] stores "x" under 0 and "true" under 1.
    const QString key = root->Kind() == jkList ? QString::number(i) : root->GetName(i);
    info.SetItems(key, node ? NodeText(*node) : QString());
  }
}

void TDoScriptHost::RegisterStoreFunctions(TDoScript &thread, TfsScript *script) {
  const TfsCallMethodEvent handler = [&thread](TfsMethodCall &call) { return thread.CallHostFunction(call); };
  script->AddMethod(QStringLiteral("function Info2Json(Info:TInfo):string;"), QStringLiteral("ctString"), QString(),
                    handler);
  script->AddMethod(QStringLiteral("function Json2Info(Info:string):TInfo;"), QStringLiteral("ctString"), QString(),
                    handler);
}

// False means the name belongs to another part. A served call that fails returns true and leaves
// value alone.
bool TDoScriptHost::CallStoreFunction(TDoScript &thread, TfsMethodCall &call, Variant &value) {
  const QString &name = call.Name();
  if (name == QLatin1String("INFO2JSON")) {
    const Variant handle = call.GetParamValue(0);
    // A value that is not numeric is looked up as handle 0, which ends in "{}".
    const TObjectRef info = HandleTable::LookupAs<TStringHash>(handle.IsNumeric() ? handle.ToInt() : 0);
    value = Variant(info ? InfoToObjectText(*info.As<TStringHash>()) : QStringLiteral("{}"));
  } else if (name == QLatin1String("JSON2INFO")) {
    // Owned here until Adopt takes it over, so an exception from the parsing frees the store.
    auto info = std::make_unique<TInfo>(true);
    JsonTextToInfo(VarToStr(call.GetParamValue(0)), *info);  // bad text: an error of the script
    value = Variant(HandleTable::Adopt(info.release()));
  } else if (name == QLatin1String("RUNJS") || name == QLatin1String("RUNVB")) {
    if (name == QLatin1String("RUNVB")) {
      // There is no VBScript here; the call gives nothing, as any failure.
      thread.Output(QStringLiteral("runvb: VBScript is not available"), true);
      return true;
    }
    // Both arguments are read before the execution lock is let go.
    const QString code = VarToStr(call.GetParamValue(0));
    const QString expression = VarToStr(call.GetParamValue(1));
    TBlockingScope released;
    // A fresh engine per call keeps nothing from earlier calls, yet the expression sees what code
    // defined: "var a='x';" with "a+'y'" gives "xy".
    TglobalJS engine;
    TglobalJS::TEvalStatus status = TglobalJS::esOk;
    engine.Eval(code, &status);
    if (status == TglobalJS::esOk) {
      const Variant result = engine.Eval(expression, &status);
      // An array or object result leaves value unset, just as an error does.
      if (status == TglobalJS::esOk && !result.IsArray() && !result.IsDispatch()) {
        value = Variant(VarToStr(result));
      }
    }
  } else {
    return false;
  }
  return true;
}
