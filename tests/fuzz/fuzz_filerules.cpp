// Fuzz target: the plain rules of the file and picture functions of
// scripts. The first eight bytes are the picture's and the text's sizes
// (four 16-bit numbers), the rest a text that is both a pdrawtext position
// ("right+2147483647,0") and an fopen mode. A position never overflows and
// stays within the band far outside any picture; a mode that writes, makes
// or empties a file always writes.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/host/thread/uDoFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8 || size > 4096) {
    return 0;
  }
  const auto number = [data](int k) { return static_cast<int>(data[2 * k] | (data[2 * k + 1] << 8)); };
  const QSize picture(number(0), number(1));
  const QSize text(number(2), number(3));
  const QString rest = QString::fromUtf8(reinterpret_cast<const char *>(data + 8), static_cast<qsizetype>(size - 8));
  const QPoint at = PictureTextPosition(rest, picture, text);
  constexpr int kFar = 1 << 28;
  if (at.x() < -kFar || at.x() > kFar || at.y() < -kFar || at.y() > kFar) {
    std::abort();
  }
  const TFileOpenMode mode = FileOpenMode(rest);
  if ((mode.Create || mode.Truncate || mode.AtEnd) && !mode.Write) {
    std::abort();
  }
  if (!mode.Read && !mode.Write) {
    std::abort();
  }
  return 0;
}
