// Fuzz target: the dynamic symbol table of a shared object, read before a
// plug-in library is loaded. The bytes are the file; the reader must stay
// inside them whatever offsets and sizes the headers claim.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>

#include "script/host/bridge/uElfExports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArrayView image(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  (void)ElfExportsFunction(image, "qd_plugin_abi");
  (void)ElfExportsFunction(image, "DoInit");
  return 0;
}
