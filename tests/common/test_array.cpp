// Array helpers: searching, appending, deleting with good and bad indexes,
// duplicates and reordering.
#include <climits>

#include "common/uPublicFuncArray.h"
#include "support/qdTestSupport.h"

namespace {
TArrStr Abcd() {
  return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
}
}  // namespace

TEST(ArraySearch, InStrArrayIgnoresAsciiCase) {
  const TArrStr arr{QStringLiteral("x"), QStringLiteral("abc"), QStringLiteral("ABC"), QStringLiteral("5"),
                    QString::fromUtf16(u"ä")};
  EXPECT_EQ(InStrArray(Variant("ABC"), arr), 1);
  EXPECT_EQ(InStrArray(Variant(5), arr), 3);
  EXPECT_EQ(InStrArray(Variant("zz"), arr), -1);
  EXPECT_EQ(InStrArray(Variant(QString::fromUtf16(u"Ä")), arr), -1);  // only ASCII letters fold
  EXPECT_EQ(InStrArray(Variant("a"), TArrStr()), -1);
}

TEST(ArraySearch, InIntArray) {
  EXPECT_EQ(InIntArray(7, {1, 7, 7}), 1);
  EXPECT_EQ(InIntArray(2, {1, 7}), -1);
  EXPECT_EQ(InIntArray(0, {}), -1);
}

TEST(ArraySearch, InArrayComparesTexts) {
  const TArrVar arr{Variant::FromList({Variant(1)}), Variant("a"), Variant(12), Variant()};
  EXPECT_EQ(inarray(Variant("A"), arr), 1);
  EXPECT_EQ(inarray(Variant("12"), arr), 2);
  EXPECT_EQ(inarray(Variant(""), arr), 3);  // Empty has the empty text
  EXPECT_EQ(inarray(Variant("b"), arr), -1);
  EXPECT_EQ(inarray(Variant::FromList({}), arr), -1);  // no text: never found
}

TEST(ArrayAppend, StrArrayAdd) {
  struct Case {
    TArrStr before;
    int result;
    TArrStr after;
  } cases[] = {
      {{QString()}, 1, {QStringLiteral("v")}},  // one empty string is replaced
      {{}, 0, {QStringLiteral("v")}},
      {{QStringLiteral("a")}, 1, {QStringLiteral("a"), QStringLiteral("v")}},
      {{QString(), QString()}, 2, {QString(), QString(), QStringLiteral("v")}},
  };
  for (Case &c : cases) {
    EXPECT_EQ(StrArrayAdd(c.before, Variant("v")), c.result);
    EXPECT_EQ(c.before, c.after);
  }
}

TEST(ArrayAppend, BoolAndIntArrayAdd) {
  TArrBool flags;
  EXPECT_EQ(BoolArrayAdd(flags, true), 0);
  EXPECT_EQ(BoolArrayAdd(flags, false), 1);
  EXPECT_EQ(flags, TArrBool({true, false}));

  TArrInt ints;
  EXPECT_EQ(IntArrayAdd(ints, Variant("12")), 0);
  EXPECT_EQ(IntArrayAdd(ints, Variant("ab")), 1);  // 97 + 98
  EXPECT_EQ(IntArrayAdd(ints, Variant(-7)), 2);
  EXPECT_EQ(IntArrayAdd(ints, Variant("")), 3);
  EXPECT_EQ(IntArrayAdd(ints, Variant(QString(40000, QChar(0xFFFF)))), 4);  // the sum is clamped
  EXPECT_EQ(ints, TArrInt({12, 195, -7, 0, INT_MAX}));
}

TEST(ArrayAppend, ArrayAddReplacesOneUnassignedElement) {
  TArrVar one{Variant()};
  EXPECT_EQ(arrayadd(one, Variant(5)), 1);
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].ToInt(), 5);

  TArrVar empty;
  EXPECT_EQ(arrayadd(empty, Variant("x")), 0);
  EXPECT_EQ(empty.size(), 1);

  TArrVar null{Variant::NullValue()};  // Null is a value, not unassigned
  EXPECT_EQ(arrayadd(null, Variant(1)), 1);
  EXPECT_EQ(null.size(), 2);
}

TEST(ArrayDelete, SingleIndex) {
  struct Case {
    int index;
    TArrStr after;
  } cases[] = {
      {0, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
      {3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
      {4, Abcd()},
      {-1, Abcd()},
      {INT_MAX, Abcd()},
      {INT_MIN, Abcd()},
  };
  for (const Case &c : cases) {
    TArrStr s = Abcd();
    StrArrayDelete(s, c.index);
    EXPECT_EQ(s, c.after) << c.index;
    TArrVar v{Variant("a"), Variant("b"), Variant("c"), Variant("d")};
    arraydel(v, c.index);
    ASSERT_EQ(v.size(), c.after.size()) << c.index;
    for (qsizetype i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].ToString(), c.after[i]);
  }
  TArrStr none;
  StrArrayDelete(none, 0);
  EXPECT_TRUE(none.isEmpty());
}

TEST(ArrayDelete, ByIndexes) {
  struct Case {
    TArrInt indexes;
    TArrStr after;
  } cases[] = {
      {{1, 2}, {QStringLiteral("a"), QStringLiteral("d")}},
      {{2, 1, 2}, {QStringLiteral("a"), QStringLiteral("d")}},  // indexes of the array before the call, each once
      {{-1, 9, 0}, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},  // bad ones skipped
      {{}, Abcd()},
      {{0, 1, 2, 3}, {}},
  };
  for (const Case &c : cases) {
    TArrStr s = Abcd();
    arraydelbyindex(s, c.indexes);
    EXPECT_EQ(s, c.after);
  }
  TArrVar v{Variant(1), Variant(2), Variant(3)};
  arraydelbyindex(v, {0, 2, 5});
  ASSERT_EQ(v.size(), 1);
  EXPECT_EQ(v[0].ToInt(), 2);
}

TEST(ArrayDuplicates, LaterIndexesPerElement) {
  const TArrStr arr{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"),
                    QStringLiteral("b")};
  // a: 2, 3; b: 4; A: 3; a: none; b: none.
  EXPECT_EQ(arraygetdulpicate(arr), TArrInt({2, 3, 4, 3}));
  // a: 3; b: 4.
  EXPECT_EQ(arraygetdulpicate(arr, false), TArrInt({3, 4}));
  EXPECT_EQ(arraygetdulpicate(TArrStr()), TArrInt());
  const TArrVar vars{Variant(1), Variant("1"), Variant("x")};
  EXPECT_EQ(arraygetdulpicate(vars), TArrInt({1}));
  // Upper-casing keeps the length: "ß" is not "SS".
  EXPECT_EQ(arraygetdulpicate(TArrStr{QString::fromUtf16(u"ß"), QStringLiteral("SS"), QString::fromUtf16(u"é"),
                                      QString::fromUtf16(u"É")}),
            TArrInt({3}));
}

TEST(ArraySort, IntSort) {
  TArrInt arr{3, -1, INT_MIN, 2, 3, INT_MAX};
  intsort(arr);
  EXPECT_EQ(arr, TArrInt({INT_MIN, -1, 2, 3, 3, INT_MAX}));
}

TEST(ArraySort, ByIndex) {
  const TArrStr xyz{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
  struct Case {
    TArrInt indexes;
    TArrStr after;
  } cases[] = {
      {{2, 0, 1}, {QStringLiteral("z"), QStringLiteral("x"), QStringLiteral("y")}},
      {{0, 0, 0}, {QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")}},
      {{0, 1}, xyz},  // lengths differ: nothing happens
      {{0, 1, 2, 0}, xyz},
      {{0, 1, 3}, xyz},  // a bad index: nothing happens
      {{-1, 1, 2}, xyz},
  };
  for (const Case &c : cases) {
    TArrStr s = xyz;
    StrArraySortByIndex(s, c.indexes);
    EXPECT_EQ(s, c.after);
    TArrVar v{Variant("x"), Variant("y"), Variant("z")};
    arraysortbyindex(v, c.indexes);
    ASSERT_EQ(v.size(), c.after.size());
    for (qsizetype i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].ToString(), c.after[i]);
  }
}

TEST(ArraySort, ByRegexKey) {
  struct Case {
    TArrStr before;
    const char *reg;
    TArrInt order;
    TArrStr after;
  } cases[] = {
      {{QStringLiteral("ch10"), QStringLiteral("ch2"), QStringLiteral("ch1")},
       "ch(*)",
       {2, 1, 0},
       {QStringLiteral("ch1"), QStringLiteral("ch2"), QStringLiteral("ch10")}},
      // Equal keys keep their order (stable).
      {{QStringLiteral("b3"), QStringLiteral("a1"), QStringLiteral("c3"), QStringLiteral("d1")},
       "(reg)(\\d+)",
       {1, 3, 0, 2},
       {QStringLiteral("a1"), QStringLiteral("d1"), QStringLiteral("b3"), QStringLiteral("c3")}},
      // A key that is no integer counts as the sum of its code units: "b" (98) > "a" (97) and < 99.
      {{QStringLiteral("x=99"), QStringLiteral("x=b"), QStringLiteral("x=a")},
       "x=(*)",
       {2, 1, 0},
       {QStringLiteral("x=a"), QStringLiteral("x=b"), QStringLiteral("x=99")}},
      // No key anywhere: every key is 0 and nothing moves.
      {{QStringLiteral("p"), QStringLiteral("q")}, "zz(*)", {0, 1}, {QStringLiteral("p"), QStringLiteral("q")}},
      // A pattern that does not compile gives empty keys, not an error.
      {{QStringLiteral("2"), QStringLiteral("1")}, "(reg)(\\d+", {0, 1}, {QStringLiteral("2"), QStringLiteral("1")}},
      {{}, "ch(*)", {}, {}},
  };
  for (Case &c : cases) {
    EXPECT_EQ(arraysortbyreg(c.before, QString::fromUtf8(c.reg)), c.order) << c.reg;
    EXPECT_EQ(c.before, c.after) << c.reg;
  }
  TArrVar vars{Variant("ch10"), Variant("ch2"), Variant(QStringLiteral("ch1"))};
  EXPECT_EQ(arraysortbyreg(vars, QStringLiteral("ch(*)")), TArrInt({2, 1, 0}));
  EXPECT_EQ(vars[0].ToString(), QStringLiteral("ch1"));
  EXPECT_EQ(vars[2].ToString(), QStringLiteral("ch10"));
}
