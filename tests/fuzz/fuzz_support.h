// What the fuzz targets share: a check that stops the run where a contract
// is broken, the pattern limits under which page-parsing inputs run (a
// hostile pattern may not hold a run up), and an input cut into lines.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "common/uRegExp.h"

inline void FuzzCheck(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

inline void LimitPatternsForFuzzing() {
  TRegExpLimits limits;
  limits.MatchLimit = 200000;
  limits.DepthLimit = 20000;
  limits.TimeLimitMs = 200;
  SetRegExpLimits(limits);
}

// The input as UTF-8 lines, at least Count of them (empty ones added).
inline QStringList FuzzLines(const uint8_t *data, size_t size, qsizetype Count) {
  QStringList lines = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(u'\n');
  while (lines.size() < Count) {
    lines.append(QString());
  }
  return lines;
}
