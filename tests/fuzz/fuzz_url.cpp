// Fuzz target: links and escapes from pages (abspath, NormalizeUrlPath,
// urldecode, unescape, getdomain), JavaScript literal escaping and command
// lines. The input is "base LF link" in UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/uHttpUrl.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const qsizetype cut = input.indexOf(QLatin1Char('\n'));
  const QString base = cut < 0 ? QString() : input.left(cut);
  const QString link = cut < 0 ? input : input.mid(cut + 1);

  (void)abspath(base, link);
  // Redirect targets against a URL with a scheme and a host (the only bases
  // a redirect has): the target has a scheme, and a path the reference gives
  // holds no dot segment left to remove; origins are symmetric.
  const TUrlParts baseParts = TUrlParts::Parse(base);
  if (baseParts.HasScheme && baseParts.HasAuthority) {
    const TUrlParts parts = TUrlParts::Parse(ResolveUrlReference(base, link));
    const TUrlParts reference = TUrlParts::Parse(link.trimmed());
    if (!parts.HasScheme) {
      std::abort();
    }
    if ((reference.HasScheme || reference.HasAuthority || !reference.Path.isEmpty()) &&
        RemoveDotSegments(parts.Path) != parts.Path) {
      std::abort();
    }
  }
  if (SameUrlOrigin(base, link) != SameUrlOrigin(link, base)) {
    std::abort();
  }
  (void)NormalizeUrlPath(link);
  (void)urldecode(link, false);
  (void)urldecode(link, true);
  (void)unescape(link);
  (void)getdomain(link);
  (void)GetUrlHost(link);
  (void)SplitCommandLine(link);
  if (unescape(escape(input)) != input) {
    std::abort();
  }
  // The escaped form never holds a character that ends a literal or a
  // block: quotes only after an escaping backslash.
  const QString escaped = EscapeJsString(input);
  for (qsizetype i = 0; i < escaped.size(); ++i) {
    const QChar c = escaped[i];
    if (c == QLatin1Char('\\')) {
      ++i;
      continue;
    }
    if (c.unicode() < 0x20 || c == QLatin1Char('<') || c == QLatin1Char('\'') || c == QLatin1Char('"') ||
        c.unicode() == 0x2028 || c.unicode() == 0x2029) {
      std::abort();
    }
  }
  return 0;
}
