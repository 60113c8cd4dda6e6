// The lanes of a word of four UTF-16 units: each test at every lane
// position, for the values at the edges of what it must find, with the
// other lanes holding values that must not be found.
#include <array>
#include <initializer_list>

#include "platform/uTextLanes.h"
#include "support/qdTestSupport.h"

namespace {

// The word whose lane `lane` is value and whose other lanes are filler.
quint64 Word(int lane, char16_t value, char16_t filler) {
  std::array<char16_t, 4> units;
  units.fill(filler);
  units[lane] = value;
  return TextLanes::Load(units.data());
}

}  // namespace

TEST(TextLanes, LoadAndStoreKeepTheUnitsInOrder) {
  const char16_t units[5] = {u'x', u'a', 0xFFFF, 0x8000, u'b'};
  char16_t out[5] = {};
  TextLanes::Store(out + 1, TextLanes::Load(units + 1));  // unaligned both ways
  EXPECT_EQ(out[0], 0);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(out[i], units[i]) << i;
  }
}

// Every value of one lane against every lane position: only the unit looked
// for is found, whatever the neighbours (zero, all bits, a top bit, the unit
// next to it), so the borrow of one lane never makes a match of another.
TEST(TextLanes, HasFindsOnlyTheUnitInEveryLane) {
  for (const char16_t ch : {u'\r', u'\n', u'"', char16_t(0), char16_t(0x7FFF), char16_t(0x8000), char16_t(0xFFFF)}) {
    for (const char16_t filler : {char16_t(0), char16_t(1), char16_t(0x8000), char16_t(0xFFFF), char16_t(ch + 1),
                                  char16_t(ch - 1), char16_t(ch ^ 0x8000)}) {
      if (filler == ch) {
        continue;
      }
      for (int lane = 0; lane < 4; ++lane) {
        for (unsigned v = 0; v <= 0xFFFF; ++v) {
          const bool found = TextLanes::Has(Word(lane, char16_t(v), filler), ch);
          if (found != (v == ch)) {
            ADD_FAILURE() << "unit " << int(ch) << " lane " << lane << " value " << v << " filler " << int(filler);
            return;
          }
        }
      }
    }
  }
}

TEST(TextLanes, HasEitherFindsBothUnits) {
  for (const char16_t filler : {char16_t(0), u'\t', u'\x0B', u'\x0C', u'\x0E', char16_t(0x800D), char16_t(0xFFFF)}) {
    for (int lane = 0; lane < 4; ++lane) {
      for (unsigned v = 0; v <= 0xFFFF; ++v) {
        const bool found = TextLanes::HasEither(Word(lane, char16_t(v), filler), u'\r', u'\n');
        if (found != (v == u'\r' || v == u'\n')) {
          ADD_FAILURE() << "lane " << lane << " value " << v << " filler " << int(filler);
          return;
        }
      }
    }
  }
  // Both at once, in any two lanes.
  for (int cr = 0; cr < 4; ++cr) {
    for (int lf = 0; lf < 4; ++lf) {
      std::array<char16_t, 4> units = {u'a', u'a', u'a', u'a'};
      units[cr] = u'\r';
      units[lf] = u'\n';
      EXPECT_TRUE(TextLanes::HasEither(TextLanes::Load(units.data()), u'\r', u'\n')) << cr << " " << lf;
    }
  }
}

TEST(TextLanes, AllAsciiStopsAtTheFirstUnitPastAscii) {
  for (int lane = 0; lane < 4; ++lane) {
    for (unsigned v = 0; v <= 0xFFFF; ++v) {
      for (const char16_t filler : {char16_t(0), char16_t(0x7F)}) {
        if (TextLanes::AllAscii(Word(lane, char16_t(v), filler)) != (v < 0x80)) {
          ADD_FAILURE() << "lane " << lane << " value " << v << " filler " << int(filler);
          return;
        }
      }
    }
  }
}

// Ranges at the edges of ASCII, and every ASCII value in every lane beside
// neighbours just inside and just outside the range.
TEST(TextLanes, AsciiInMarksTheLanesOfTheRange) {
  struct Range {
    char16_t first, last;
  };
  const Range ranges[] = {{u'A', u'Z'}, {u'a', u'z'}, {0, 0}, {0, 0x7F}, {0x7F, 0x7F}, {u'0', u'9'}, {u'x', u'x'}};
  for (const Range &r : ranges) {
    std::initializer_list<int> fillers = {0, 0x7F, r.first, r.last, r.first - 1, r.last + 1};
    for (const int filler : fillers) {
      if (filler < 0 || filler > 0x7F) {
        continue;
      }
      for (int lane = 0; lane < 4; ++lane) {
        for (unsigned v = 0; v < 0x80; ++v) {
          const quint64 w = Word(lane, char16_t(v), char16_t(filler));
          const quint64 marks = TextLanes::AsciiIn(w, r.first, r.last);
          for (int k = 0; k < 4; ++k) {
            const unsigned unit = k == lane ? v : unsigned(filler);
            const quint64 mark = (marks >> (16 * k)) & 0xFFFF;
            const quint64 expected = unit >= r.first && unit <= r.last ? 0x80 : 0;
            if (mark != expected) {
              ADD_FAILURE() << "range " << int(r.first) << ".." << int(r.last) << " lane " << lane << " value " << v
                            << " filler " << filler << " lane " << k << " mark " << mark;
              return;
            }
          }
        }
      }
    }
  }
}
