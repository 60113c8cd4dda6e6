// Fuzz target: decoding arbitrary bytes in every code page and encoding back.
#include <cstddef>
#include <cstdint>

#include "platform/uCodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const int kPages[] = {CodePages::GBK,     CodePages::Big5,    CodePages::ShiftJis, CodePages::UTF8,
                               CodePages::UTF16LE, CodePages::UTF16BE, CodePages::GB18030,  CodePages::HZ};
  int cp = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  QString text = DecodeCodePage(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1), cp);
  bool lossy = false;
  (void)EncodeCodePage(text, cp, &lossy);
  (void)IsValidUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  return 0;
}
