// Reads arbitrary bytes as a skin's skin.ini, as the theme does, and puts
// every value through the colour reader, the skin-name check and the icon
// key: none may crash, and the colours stay within 24 bits.
// Links: quenda_controls
#include <cstdint>

#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (static_cast<qint64>(size) > MaxSkinIniSize) {
    return 0;
  }
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QString text = DecodeSkinText(bytes);
  TStringHash table(true);
  ParseSkinIni(text, table);
  table.ReStart();
  while (table.Next()) {
    const QString key = table.CurrentKey();
    Check(!key.isEmpty() && !key.startsWith(QLatin1Char('#')));
    const QString value = table.Value();
    const int color = HtmlColorToColor(value);
    Check(color >= 0 && color <= 0xFFFFFF);
    if (IsPlainSkinName(value)) {
      Check(!value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\')) && value != QLatin1String(".."));
    }
    (void)IconKeyOf(value);
    (void)IsPlainIconName(value);
  }
  return 0;
}
