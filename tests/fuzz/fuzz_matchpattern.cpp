// Fuzz target: the match-pattern engine ("[*]" skips, "(*)" captures), its
// replacing walk and the pattern alternatives. Input in UTF-8:
// "source LF pattern LF target".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/uPublicFuncPattern.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TRegExpLimits limits;
  limits.MatchLimit = 200000;
  limits.DepthLimit = 20000;
  SetRegExpLimits(limits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QStringList parts = input.split(QLatin1Char('\n'));
  const QString source = parts.value(0);
  const QString pattern = parts.value(1);
  const QString target = parts.value(2);

  // The whole matched stretch is a piece of the source.
  const QString stretch =
      match(source, pattern, QStringLiteral("||"), QStringLiteral("[*]"), QStringLiteral("(*)"), true);
  Check(stretch.isEmpty() || source.contains(stretch));
  (void)match(source, pattern);
  (void)match(source, pattern, target, QString(), QStringLiteral("*"));

  int previousEnd = 0;
  for (const auto &s : MatchStretches(source, pattern)) {
    Check(s.first >= 1 && s.second > 0 && s.first - 1 >= previousEnd && s.first - 1 + s.second <= source.size());
    previousEnd = s.first - 1 + s.second;
  }

  // The replacing walk always ends, and without "$1" its result is bounded
  // by one target per source character.
  const QString replaced = matchreplace(source, pattern, target);
  if (!target.contains(QLatin1String("$1")))
    Check(replaced.size() <= source.size() * qMax<qsizetype>(1, target.size() + 1));

  (void)matchcontent(source, pattern);
  (void)MatchURL(source, QStringLiteral("http://example.com/a/"), pattern);
  try {
    (void)regreplaces(source, pattern + QStringLiteral("||") + target);
  } catch (const ERegExpError &) {
  }
  (void)url2reg(source);
  (void)reg2creg(pattern);
  return 0;
}
