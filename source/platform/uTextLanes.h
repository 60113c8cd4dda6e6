// Four UTF-16 code units read as the 16-bit lanes of one 64-bit word, for
// loops that look at a text four characters at a time.
//
// All functions are pure and work on any lane values unless they say
// otherwise; a word is the four units in memory order (lane 0 is the first
// unit on this little-endian machine, but no function depends on the order).
#pragma once

#include <QtGlobal>

#include <cstring>

namespace TextLanes {

constexpr quint64 kOnes = 0x0001000100010001ULL;  // 1 in every lane
constexpr quint64 kTops = kOnes * 0x8000;         // the top bit of every lane

// The four units at p, which need not be aligned.
inline quint64 Load(const char16_t *p) {
  quint64 w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline void Store(char16_t *p, quint64 w) {
  std::memcpy(p, &w, sizeof w);
}

// True when some lane of w is ch. A lane XORed with ch turns zero where it
// matches, and a zero lane borrows into its top bit when every lane counts
// down by one; a lane with its own top bit set is masked out by ~x.
constexpr bool Has(quint64 w, char16_t ch) {
  const quint64 x = w ^ (kOnes * ch);
  return ((x - kOnes) & ~x & kTops) != 0;
}

// True when some lane of w is a or b.
constexpr bool HasEither(quint64 w, char16_t a, char16_t b) {
  const quint64 x = w ^ (kOnes * a);
  const quint64 y = w ^ (kOnes * b);
  return ((((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kTops) != 0;
}

// True when every lane is ASCII (below 0x80).
constexpr bool AllAscii(quint64 w) {
  return (w & (kOnes * 0xFF80)) == 0;
}

// 0x80 in each lane from first to last (first <= last <= 0x7F), 0 in every
// other lane. Every lane of w must be ASCII (AllAscii), so that no sum
// carries into the next lane.
constexpr quint64 AsciiIn(quint64 w, char16_t first, char16_t last) {
  const quint64 fromFirst = w + kOnes * (0x80 - first);
  const quint64 pastLast = w + kOnes * (0x80 - last - 1);
  return fromFirst & ~pastLast & (kOnes * 0x80);
}

}  // namespace TextLanes
