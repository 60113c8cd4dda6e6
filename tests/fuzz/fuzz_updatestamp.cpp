// Fuzz target: the stamp files kept beside the bundles, and the check of an
// update service's answer. The bytes are a stamp file: a stamp read from it
// must write back as text that reads as the same stamp. The same bytes, as
// UTF-8 text, are an answer to check.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/host/update/uUpdateThread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  if (const std::optional<TBundleStamp> stamp = TBundleStamp::Parse(bytes)) {
    const std::optional<TBundleStamp> again = TBundleStamp::Parse(stamp->Text());
    if (!again || !(*again == *stamp) || stamp->Size < 0 || stamp->ModifiedNs < 0) {
      std::abort();
    }
  }
  (void)IsUpdateScript(QString::fromUtf8(bytes));
  return 0;
}
