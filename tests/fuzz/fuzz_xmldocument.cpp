// Links: quenda_script_host
// The XML document that createobject makes, on arbitrary text (scripts load
// downloaded XML): a text that loads gives its elements to the paths, and
// every node read (name, text, xml, attributes, parent, children) works;
// one that does not load leaves an empty document.
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/uException.h"
#include "script/engine/fs_iautomation.h"
#include "script/host/library/uScriptAutomation.h"

namespace {

Variant Call(const TDispatchRef &object, const char *member, const TVariantList &args = {},
             TDispatchObject::TInvokeKind kind = TDispatchObject::ikMethod) {
  const int id = object->GetIDOfName(QLatin1String(member));
  FuzzCheck(id >= 0);
  return object->Invoke(id, kind, args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool registered = [] {
    RegisterScriptAutomationClasses();
    return true;
  }();
  (void)registered;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const TDispatchRef document = fsCreateAutomationObject(QStringLiteral("MSXML2.DOMDocument"));
  const bool loaded = Call(document, "loadXML", {Variant(text)}).ToBool();
  if (!loaded) {
    FuzzCheck(Call(document, "xml").ToString().isEmpty());
    FuzzCheck(Call(document, "documentElement").IsNull());
    return 0;
  }
  const TDispatchRef all = Call(document, "selectNodes", {Variant(QStringLiteral("//*"))}).ToDispatch();
  const int count = Call(all, "length").ToInt();
  FuzzCheck(count >= 1);
  for (int i = 0; i < count && i < 200; ++i) {
    const TDispatchRef node = Call(all, "item", {Variant(i)}).ToDispatch();
    (void)Call(node, "nodeName");
    (void)Call(node, "text");
    (void)Call(node, "xml");
    (void)Call(node, "getAttribute", {Variant(QStringLiteral("id"))});
    (void)Call(node, "parentNode");
    (void)Call(node, "selectNodes", {Variant(QStringLiteral("../*/."))});
    const TDispatchRef children = Call(node, "childNodes").ToDispatch();
    FuzzCheck(Call(children, "length").ToInt() >= 0);
  }
  FuzzCheck(Call(all, "item", {Variant(count)}).IsNull());
  return 0;
}
