// The catch-word report a page's frame sends (a JSON object of the
// selection or the element under the mouse): read or refused, never more
// text than its bounds.
// Links: quenda_shell_web
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shell/web/QdWeb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const QString json = QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
  TCatchWordReport report;
  if (ParseCatchWordReport(QStringLiteral("f"), json, report)) {
    if (report.Text.size() > CatchWordMaxText || report.Tag.size() > 64 || report.FrameKey != QLatin1String("f")) {
      abort();
    }
  }
  return 0;
}
