// Links: quenda_script_host
// Json2Info and Info2Json of script threads on arbitrary text: what parses
// becomes a store, and the store's object text is data only when evaluated
// as JavaScript (no raw line ends, "<", U+2028, U+2029 or lone surrogates;
// a bare key is an identifier).
#include <QString>
#include <cstdint>

#include "common/JSON.h"
#include "script/host/thread/uDoScriptJson.h"

namespace {
void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  TInfo info;
  try {
    JsonTextToInfo(text, info);
  } catch (const TJSONError &) {
    return 0;
  }
  const QString object = InfoToObjectText(info);
  Check(object.startsWith(QLatin1Char('{')) && object.endsWith(QLatin1Char('}')));
  for (qsizetype i = 0; i < object.size(); ++i) {
    const QChar c = object[i];
    Check(c.unicode() >= 0x20 && c != QLatin1Char('<') && c.unicode() != 0x2028 && c.unicode() != 0x2029);
    if (c.isHighSurrogate()) {
      Check(i + 1 < object.size() && object[i + 1].isLowSurrogate());
      ++i;
    } else {
      Check(!c.isLowSurrogate());
    }
  }
  for (const QString &key : info.Keys()) {
    const QString bare = key + QLatin1Char(':');
    if (IsObjectTextIdentifier(key)) {
      Check(object.contains(bare));
    }
  }
  return 0;
}
