// The class TInfo of the script library: the scripts' key/value store with
// case-insensitive keys, its iteration and its default property Items. Any
// text hash the host hands to a script as a TInfo answers these members.
#include "common/uHashes.h"
#include "platform/uVariant.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptValues.h"
#include "script/host/thread/uDoScriptHooks.h"

namespace fs_idoscriptrtti {

namespace {

// The call holds its instance alive for as long as it runs.
TStringHash &Self(const TfsMethodCall &c) {
  const TObjectRef hash = FindScriptObject<TStringHash>(c.Instance());
  if (!hash) {
    RaiseInvalidScriptObject();
  }
  return *hash.As<TStringHash>();
}

QString Key(const TfsMethodCall &c, int i) {
  return VarToStr(c.GetParamValue(i));
}

Variant Create(TfsMethodCall &) {
  return Variant(NewScriptObject(new TInfo(true)));
}

// Freeing twice, or through a number that names nothing, does nothing.
Variant Free(TfsMethodCall &c) {
  FreeScriptObject(c.Instance());
  return Variant();
}

Variant Clear(TfsMethodCall &c) {
  Self(c).Clear();
  return Variant(true);
}

Variant Delete(TfsMethodCall &c) {
  return Variant(Self(c).Delete(Key(c, 0)));
}

Variant Isset(TfsMethodCall &c) {
  return Variant(Self(c).Isset(Key(c, 0)));
}

Variant ReName(TfsMethodCall &c) {
  return Variant(Self(c).ReName(Key(c, 0), Key(c, 1)));
}

Variant ReStart(TfsMethodCall &c) {
  Self(c).ReStart();
  return Variant();
}

Variant Next(TfsMethodCall &c) {
  return Variant(Self(c).Next());
}

Variant Prev(TfsMethodCall &c) {
  return Variant(Self(c).Prev());
}

// Items[key]: the value (empty when absent); a write stores the value's text
// (Null an empty text) and never fails the script.
Variant Items(TfsMethodCall &c) {
  if (c.IsSet()) {
    try {
      Self(c).SetItems(Key(c, 0), VarToStr(c.Value()));
    } catch (const Exception &) {
    }
    return Variant();
  }
  return Variant(Self(c).Items(Key(c, 0)));
}

struct TMember {
  const char16_t *Declaration;
  Variant (*Branch)(TfsMethodCall &call);
};

const TMember kMethods[] = {
    {u"procedure Free", Free},
    {u"function Clear():boolean;", Clear},
    {u"function Delete(index:variant):boolean", Delete},
    {u"function Unset(index:variant):boolean", Delete},
    {u"function  Isset(index:variant):boolean;", Isset},
    {u"function ReName(old:variant;new:variant):boolean", ReName},
    {u"procedure ReStart()", ReStart},
    {u"function  Next():boolean;", Next},
    {u"function  Prev():boolean;", Prev},
};

}  // namespace

void RegisterInfoClass(TfsScript *script) {
  TfsClassVariable *cls = script->AddClass(fsClassOf<TInfo>(QStringLiteral("TInfo")), QStringLiteral("TObject"));
  if (!cls) {
    return;
  }
  cls->AddConstructor(QStringLiteral("constructor Create"), Create);
  for (const TMember &m : kMethods) {
    cls->AddMethod(QString::fromUtf16(m.Declaration), m.Branch);
  }
  cls->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](TfsMethodCall &c) -> Variant { return Variant(Self(c).Count()); });
  const TfsGetValueEvent key = [](TfsMethodCall &c) -> Variant { return Variant(Self(c).CurrentKey()); };
  cls->AddProperty(QStringLiteral("CurrentKey"), QStringLiteral("String"), key);
  cls->AddProperty(QStringLiteral("Key"), QStringLiteral("String"), key);
  cls->AddProperty(QStringLiteral("Value"), QStringLiteral("String"),
                   [](TfsMethodCall &c) -> Variant { return Variant(Self(c).Value()); });
  cls->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Variant"), QStringLiteral("Variant"), Items);
}

}  // namespace fs_idoscriptrtti
