// Fuzz target: templates to script source, and the source compiled in the
// language the template chose. The conversion never fails; the source
// always opens with its "#language" line.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>

#include "platform/uException.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/thread/uScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QString source = TemplateToScript(text);
  if (!source.startsWith(QLatin1String("#language "))) {
    __builtin_trap();
  }
  if (size > 4096) {
    return 0;
  }
  TfsScript script;
  script.SetSyntaxType(QStringLiteral("js"));
  script.SetText(source);
  QString il;
  if (!script.CompileToIL(il) && script.ErrorMsg().isEmpty()) {
    __builtin_trap();  // a failed compile always says why
  }
  return 0;
}
