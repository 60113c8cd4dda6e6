// Fuzz target: page text from arbitrary HTML: html2txt with each switch,
// numeric entities, analyzetitle and analyzecontent. Input: UTF-8 HTML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/uPublicFuncHtml.h"
#include "common/uRegExp.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TRegExpLimits limits;
  limits.MatchLimit = 200000;
  limits.DepthLimit = 20000;
  SetRegExpLimits(limits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  for (int freespace = 0; freespace <= 2; ++freespace) (void)html2txt(page, freespace);
  // Decoding never leaves a lone surrogate that was not in the input.
  const QString decoded = DecodeNumericEntities(page);
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const QChar c = decoded[i];
    if (c.isHighSurrogate() && !(i + 1 < decoded.size() && decoded[i + 1].isLowSurrogate())) std::abort();
    if (c.isHighSurrogate())
      ++i;
    else if (c.isLowSurrogate())
      std::abort();
  }
  (void)analyzetitle(page);
  (void)analyzecontent(page, QStringLiteral("http://example.com/a/"));
  (void)analyzecontent(page, QString(), 40);
  return 0;
}
