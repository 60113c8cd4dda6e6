// Fuzz target: the format texts that scripts hand to Format, FormatFloat
// and FormatMaskText. The first byte picks the function and the kinds of up
// to eight arguments; the rest is the format text (UTF-8). Only the
// documented conversion error may leave the functions.
// Links: quenda_engine
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/uException.h"
#include "script/engine/fs_isysrttiformat.h"

namespace {

std::vector<TfsConstArg> Arguments(uint8_t kinds, const uint8_t *data, size_t size) {
  std::vector<TfsConstArg> args;
  for (int i = 0; i < 8; ++i) {
    TfsConstArg a;
    uint64_t bits = 0;
    std::memcpy(&bits, data + (i * 8) % (size >= 8 ? size - 7 : 1), size >= 8 ? 8 : 0);
    switch ((kinds >> (i % 4 * 2)) & 3) {
      case 0:
        a.Kind = TfsConstArg::Integer;
        a.IntValue = static_cast<int32_t>(bits);
        break;
      case 1:
        a.Kind = TfsConstArg::Int64;
        a.IntValue = static_cast<int64_t>(bits);
        break;
      case 2: {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        a.Kind = TfsConstArg::Extended;
        a.FloatValue = d;
        break;
      }
      default:
        a.Kind = TfsConstArg::String;
        a.Text = QString::number(bits, 36);
        break;
    }
    args.push_back(a);
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 4096) {
    return 0;
  }
  const uint8_t selector = data[0];
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    switch (selector % 3) {
      case 0:
        (void)fsFormat(text, Arguments(selector, data, size));
        break;
      case 1: {
        double value = 0;
        if (size >= 9) {
          std::memcpy(&value, data + 1, sizeof value);
        }
        (void)fsFormatFloat(text, value);
        (void)fsFormatFloat(text, -1234.5678);
        break;
      }
      default:
        (void)fsFormatMaskText(text, text.left(16));
        break;
    }
  } catch (const EConvertError &) {
    // the documented refusal of a bad or mismatched specifier
  }
  return 0;
}
