// Reads arbitrary text as an ini file, then writes a key into it and reads
// it back: nothing may crash, and a plain key's plain value reads back as it
// was written, whatever the text around it.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "common/uIniFile.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) {
    return 0;
  }
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  (void)IniValue(text, QStringLiteral("Main"), QStringLiteral("key"), QStringLiteral("d"));
  // Section, key and value from the text's first line, when it has them.
  const QStringList parts = text.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('|'));
  const QString section = parts.value(0);
  const QString key = parts.value(1);
  const QString value = parts.value(2);
  const QString written = WithIniValue(text, section, key, value);
  (void)IniValue(written, section, key, QString());
  const QString plainSection = QStringLiteral("Fuzz");
  const QString plainKey = QStringLiteral("plain");
  const QString again = WithIniValue(text, plainSection, plainKey, QStringLiteral("v1"));
  Check(IniValue(again, plainSection, plainKey, QString()) == QLatin1String("v1"));
  Check(IniValue(WithIniValue(again, plainSection, plainKey, QStringLiteral("v2")), plainSection, plainKey,
                 QString()) == QLatin1String("v2"));
  return 0;
}
