// Fuzz target: the reader of script files (plain text, gzip, the packaged
// forms). Every input either gives a text or is refused with a message;
// nothing inflates past the bound.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>

#include "script/host/thread/uScriptText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  try {
    const TScriptFileText text = DecodeScriptFile(bytes);
    if (text.PackagedVersion != 0 && !text.Text.trimmed().startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive)) {
      __builtin_trap();  // a packaged script always holds intermediate form
    }
  } catch (const EScriptFileError &e) {
    if (e.Message().isEmpty()) {
      __builtin_trap();
    }
  }
  // The packaged text itself, without the gzip container.
  QString il;
  int version = 0;
  try {
    DecodePackagedText(QString::fromUtf8(bytes), il, version);
  } catch (const EScriptFileError &) {
  }
  return 0;
}
