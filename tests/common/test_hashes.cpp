// Hash tables: the hash function, the bucket iteration order scripts see,
// iteration validity, letter case, value-slot reuse and compaction, and the
// kinds' own rules (integer default, object ownership).
#include <QStringList>

#include "common/uHashes.h"
#include "support/qdTestSupport.h"

namespace {

// Counts live instances, to see when a TObjectHash destroys its objects.
class TCounted : public TObject {
 public:
  TCounted() { ++Live; }
  ~TCounted() override { --Live; }
  static inline int Live = 0;
};

// Deletes another key of its table when destroyed.
class TReentrant : public TCounted {
 public:
  TReentrant(TObjectHash *table, QString key) : FTable(table), FKey(std::move(key)) {}
  ~TReentrant() override { FTable->Delete(FKey); }

 private:
  TObjectHash *FTable;
  QString FKey;
};

// Exposes the value index, to see which slot a key got.
class TProbeHash : public TStringHash {
 public:
  using THash::FindIndex;
  using TStringHash::TStringHash;
};

QStringList IterateKeys(THash &hash) {
  QStringList keys;
  hash.ReStart();
  while (hash.Next()) {
    keys << hash.CurrentKey();
  }
  return keys;
}

}  // namespace

// The key "a" worked by hand: bytes 61 00, so the seed is 2 and only the
// trailing 16-bit half is mixed in:
//   2 + 0x61 = 0x63; ^= <<11 -> 0x31863; += >>17 -> 0x31864
//   avalanche: ^<<3 0x1BDB44, +>>5 0x1CBA1E, ^<<4 0x1D71BFE, +>>17 0x1D71CE9,
//   ^<<25 0xD3D71CE9, +>>6 0xD726795C; bucket 0x5C = 92.
// "\uFFFC " is one 4-byte block that cancels out: 4 + 0xFFFC = 0x10000,
//   tmp = (0x20 << 11) ^ 0x10000 = 0, hash = (0x10000 << 16) ^ 0 = 0 (mod
//   2^32), and the avalanche keeps 0, so a real key can hash to 0.
// The other values come from an independent implementation of the
// published function.
TEST(HashFunction, KnownValues) {
  struct Case {
    QString key;
    quint32 hash;
  };
  const Case cases[] = {
      {QString(), 0u},
      {QStringLiteral("a"), 0xD726795Cu},
      {QStringLiteral("ab"), 0x3D5CD72Eu},
      {QStringLiteral("abc"), 0x0A318093u},
      {QStringLiteral("Key"), 0x92148EBAu},
      {QStringLiteral("KEY"), 0x92148EBAu},
      {QStringLiteral("version"), 0x8989A786u},
      {QStringLiteral("书名"), 0x85BAF59Bu},
      {QStringLiteral("Ä"), 0x7D9CF220u},  // no folding beyond A..Z
      {QStringLiteral("ä"), 0xC553A4CEu},
      {QString(QChar(0xFFFC)) + QLatin1Char(' '), 0u},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(THash::HashOf(c.key), c.hash) << c.key.toStdString();
    EXPECT_EQ(THash::BucketOf(c.key), int(c.hash & 127)) << c.key.toStdString();
  }
}

// Buckets: black 32, red 33, yellow 50, blue 82, Cyan 83, green 86,
// magenta 89, a 92 and apple 92 (in the order stored), white 103.
TEST(HashIteration, BucketOrderNotInsertionOrder) {
  TInfo info;
  for (const char *key : {"red", "green", "a", "blue", "Cyan", "magenta", "apple", "yellow", "black", "white"}) {
    info.SetItems(QString::fromUtf8(key), QStringLiteral("v"));
  }
  EXPECT_EQ(IterateKeys(info),
            (QStringList{"black", "red", "yellow", "blue", "Cyan", "green", "magenta", "a", "apple", "white"}));
}

TEST(HashIteration, NextAndPrev) {
  TInfo info;
  for (const char *key : {"red", "blue", "white"}) {  // buckets 33, 82, 103
    info.SetItems(QString::fromUtf8(key), QString::fromUtf8(key).toUpper());
  }
  info.ReStart();
  EXPECT_FALSE(info.Prev());  // before the first key
  ASSERT_TRUE(info.Next());
  EXPECT_EQ(info.CurrentKey(), "red");
  ASSERT_TRUE(info.Next());
  EXPECT_EQ(info.CurrentKey(), "blue");
  EXPECT_EQ(info.Value(), "BLUE");
  ASSERT_TRUE(info.Prev());  // the key Next just returned, again
  EXPECT_EQ(info.CurrentKey(), "blue");
  ASSERT_TRUE(info.Prev());
  EXPECT_EQ(info.CurrentKey(), "red");
  EXPECT_FALSE(info.Prev());
  ASSERT_TRUE(info.Next());
  EXPECT_EQ(info.CurrentKey(), "red");

  while (info.Next()) {
  }
  EXPECT_FALSE(info.Next());
  ASSERT_TRUE(info.Prev());  // off the end: the last key of the last non-empty bucket
  EXPECT_EQ(info.CurrentKey(), "white");
}

TEST(HashIteration, EmptyTable) {
  TInfo info;
  EXPECT_EQ(info.Count(), 0);
  EXPECT_FALSE(info.Next());  // never started
  EXPECT_EQ(info.CurrentKey(), "");
  info.ReStart();
  EXPECT_FALSE(info.Next());
  info.ReStart();
  EXPECT_FALSE(info.Prev());
}

TEST(HashIteration, WhatInvalidatesIt) {
  struct Case {
    const char *name;
    std::function<void(TInfo &)> change;
    bool staysValid;
  };
  const Case cases[] = {
      {"read",
       [](TInfo &h) {
         (void)h.Items("red");
         (void)h.Isset("x");
       },
       true},
      {"overwrite present key", [](TInfo &h) { h.SetItems("RED", "new"); }, true},
      {"add key", [](TInfo &h) { h.SetItems("green", "g"); }, false},
      {"delete present key", [](TInfo &h) { h.Delete("blue"); }, false},
      {"delete absent key", [](TInfo &h) { h.Delete("nothing"); }, false},
      {"rename absent key", [](TInfo &h) { h.ReName("nothing", "other"); }, false},
      {"rename present key", [](TInfo &h) { h.ReName("blue", "cyan"); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TInfo info;
    info.SetItems("red", "r");
    info.SetItems("blue", "b");
    info.ReStart();
    ASSERT_TRUE(info.Next());
    c.change(info);
    if (c.staysValid) {
      EXPECT_EQ(info.CurrentKey(), "red");
      EXPECT_NO_THROW(info.Prev());
    } else {
      EXPECT_EQ(info.CurrentKey(), "");
      EXPECT_EQ(info.Value(), "");
      EXPECT_FALSE(info.Next());
      try {
        info.Prev();
        ADD_FAILURE() << "Prev did not raise";
      } catch (const EHashError &e) {
        EXPECT_EQ(e.ClassName(), "EHashIterateError");
        EXPECT_EQ(e.Message(), "Cannot get Next as the hash has been modified since Restart was called");
      }
    }
  }
}

TEST(HashIteration, OverwriteIsSeenByValue) {
  TInfo info;
  info.SetItems("red", "old");
  info.ReStart();
  ASSERT_TRUE(info.Next());
  info.SetItems("Red", "new");
  EXPECT_EQ(info.Value(), "new");
  EXPECT_EQ(info.CurrentKey(), "red");  // the letter case first stored
}

TEST(HashIteration, ClearKeepsIterationButFindsNothing) {
  TInfo info;
  for (const char *key : {"red", "blue", "white"}) {
    info.SetItems(key, "v");
  }
  info.ReStart();
  ASSERT_TRUE(info.Next());
  ASSERT_TRUE(info.Next());
  info.Clear();
  EXPECT_EQ(info.Count(), 0);
  EXPECT_FALSE(info.Prev());  // no stale position is read
  EXPECT_FALSE(info.Next());
}

TEST(HashKeys, AsciiCaseOnly) {
  TInfo info;
  info.SetItems("Key", "1");
  info.SetItems("KEY", "2");
  info.SetItems(QStringLiteral("Ä"), "upper");
  info.SetItems(QStringLiteral("ä"), "lower");
  EXPECT_EQ(info.Count(), 3);
  EXPECT_EQ(info.Items("key"), "2");
  EXPECT_EQ(info.Items(QStringLiteral("Ä")), "upper");
  EXPECT_EQ(info.Items(QStringLiteral("ä")), "lower");
  info.ReStart();
  QStringList keys;
  while (info.Next()) {
    keys << info.CurrentKey();
  }
  EXPECT_TRUE(keys.contains("Key"));
  EXPECT_FALSE(keys.contains("KEY"));

  TStringHash exact(false);
  exact.SetItems("Key", "1");
  exact.SetItems("KEY", "2");
  EXPECT_EQ(exact.Count(), 2);
  EXPECT_EQ(exact.Items("key"), "");
  EXPECT_EQ(exact.Items("KEY"), "2");
}

TEST(HashKeys, KeyWhoseHashIsZeroIsAnOrdinaryKey) {
  const QString zero = QString(QChar(0xFFFC)) + QLatin1Char(' ');
  ASSERT_EQ(THash::HashOf(zero), 0u);
  TInfo info;
  info.SetItems(zero, "one");
  info.SetItems(zero, "two");
  EXPECT_EQ(info.Count(), 1);
  EXPECT_TRUE(info.Isset(zero));
  EXPECT_EQ(info.Items(zero), "two");
  EXPECT_TRUE(info.ReName(zero, "moved"));
  EXPECT_EQ(info.Items("moved"), "two");
  EXPECT_TRUE(info.ReName("moved", zero));
  EXPECT_TRUE(info.Delete(zero));
  EXPECT_EQ(info.Count(), 0);
}

TEST(HashKeys, EmptyKeyIsNeverStored) {
  TInfo info;
  info.SetItems(QString(), "lost");
  EXPECT_EQ(info.Count(), 0);
  EXPECT_FALSE(info.Isset(QString()));
  EXPECT_EQ(info.ValueSlotCount(), 0);
  EXPECT_FALSE(info.Delete(QString()));

  info.SetItems("a", "kept");
  EXPECT_FALSE(info.ReName("a", QString()));
  EXPECT_EQ(info.Items("a"), "kept");
  EXPECT_EQ(info.Count(), 1);

  TIntegerHash numbers;
  numbers.SetItems(QString(), 5);
  EXPECT_EQ(numbers.Count(), 0);
  EXPECT_EQ(numbers.Items(QString()), -1);

  TObjectHash objects;
  objects.SetItems(QString(), std::make_unique<TCounted>());
  EXPECT_EQ(objects.Count(), 0);
  EXPECT_EQ(TCounted::Live, 0);
}

// k208, k403 and k683 all fall into bucket 92.
TEST(HashDelete, LastRecordOfTheBucketFillsTheHole) {
  for (const char *key : {"k208", "k403", "k683"}) {
    ASSERT_EQ(THash::BucketOf(key), 92) << key;
  }
  TInfo info;
  info.SetItems("k208", "A");
  info.SetItems("k403", "B");
  info.SetItems("k683", "C");
  EXPECT_EQ(IterateKeys(info), (QStringList{"k208", "k403", "k683"}));
  EXPECT_TRUE(info.Delete("K208"));
  EXPECT_EQ(IterateKeys(info), (QStringList{"k683", "k403"}));
  EXPECT_EQ(info.Items("k683"), "C");
  EXPECT_EQ(info.Items("k403"), "B");
  EXPECT_FALSE(info.Delete("k208"));
}

TEST(HashDelete, LastFreedSlotIsReusedFirst) {
  TProbeHash hash;
  for (const char *key : {"a", "b", "c", "d"}) {
    hash.SetItems(key, key);
  }
  const int slotB = hash.FindIndex("b");
  const int slotD = hash.FindIndex("d");
  hash.Delete("b");
  hash.Delete("d");
  hash.SetItems("e", "e");
  EXPECT_EQ(hash.FindIndex("e"), slotD);
  hash.SetItems("f", "f");
  EXPECT_EQ(hash.FindIndex("f"), slotB);
  EXPECT_EQ(hash.ValueSlotCount(), 4);
  EXPECT_EQ(hash.Items("b"), "");
  EXPECT_EQ(hash.Items("e"), "e");
}

TEST(HashCompaction, HundredthDeletionCompacts) {
  TInfo info;
  for (int i = 0; i < 200; ++i) {
    info.SetItems(QStringLiteral("key%1").arg(i), QStringLiteral("value%1").arg(i));
  }
  for (int i = 0; i < 99; ++i) {
    info.Delete(QStringLiteral("key%1").arg(i * 2));
  }
  EXPECT_EQ(info.ValueSlotCount(), 200);
  EXPECT_EQ(info.FreeSlotCount(), 99);
  info.Delete(QStringLiteral("key198"));
  EXPECT_EQ(info.ValueSlotCount(), 100);
  EXPECT_EQ(info.FreeSlotCount(), 0);
  for (int i = 1; i < 200; i += 2) {
    EXPECT_EQ(info.Items(QStringLiteral("KEY%1").arg(i)), QStringLiteral("value%1").arg(i));
  }
  for (int i = 1; i < 100; i += 2) {
    info.Delete(QStringLiteral("key%1").arg(i));
  }
  EXPECT_EQ(info.Count(), 50);
  EXPECT_EQ(info.ValueSlotCount(), 100);
  EXPECT_EQ(info.FreeSlotCount(), 50);
  for (int i = 101; i < 200; i += 2) {
    EXPECT_EQ(info.Items(QStringLiteral("key%1").arg(i)), QStringLiteral("value%1").arg(i));
  }
  // New keys take the free slots again.
  info.SetItems("fresh", "x");
  EXPECT_EQ(info.ValueSlotCount(), 100);
}

TEST(HashCompaction, CompactsObjectsWithoutLosingThem) {
  {
    TObjectHash objects;
    std::vector<TObject *> raw;
    for (int i = 0; i < 150; ++i) {
      auto object = std::make_unique<TCounted>();
      raw.push_back(object.get());
      objects.SetItems(QStringLiteral("o%1").arg(i), std::move(object));
    }
    for (int i = 0; i < 100; ++i) {
      objects.Delete(QStringLiteral("o%1").arg(i));
    }
    EXPECT_EQ(TCounted::Live, 50);
    EXPECT_EQ(objects.ValueSlotCount(), 50);
    for (int i = 100; i < 150; ++i) {
      EXPECT_EQ(objects.Items(QStringLiteral("o%1").arg(i)), raw[i]);
    }
  }
  EXPECT_EQ(TCounted::Live, 0);
}

TEST(HashCompaction, CanBeSwitchedOff) {
  TInfo info;
  info.SetAllowCompact(false);
  for (int i = 0; i < 200; ++i) {
    info.SetItems(QStringLiteral("k%1").arg(i), "v");
  }
  for (int i = 0; i < 150; ++i) {
    info.Delete(QStringLiteral("k%1").arg(i));
  }
  EXPECT_EQ(info.ValueSlotCount(), 200);
  EXPECT_EQ(info.FreeSlotCount(), 150);
}

TEST(HashRename, Cases) {
  TInfo info;
  info.SetItems("old", "1");
  info.SetItems("other", "2");
  EXPECT_FALSE(info.ReName("absent", "created"));
  EXPECT_FALSE(info.Isset("created"));
  EXPECT_EQ(info.Count(), 2);

  EXPECT_TRUE(info.ReName("OLD", "new"));
  EXPECT_FALSE(info.Isset("old"));
  EXPECT_EQ(info.Items("new"), "1");

  EXPECT_TRUE(info.ReName("new", "OTHER"));  // onto a present key: its value goes
  EXPECT_EQ(info.Count(), 1);
  EXPECT_EQ(info.Items("other"), "1");
  EXPECT_EQ(IterateKeys(info), QStringList{"other"});  // one record, the letter case it had

  EXPECT_TRUE(info.ReName("other", "Other"));  // to itself in another case
  EXPECT_EQ(IterateKeys(info), QStringList{"Other"});
  EXPECT_EQ(info.Items("other"), "1");
}

TEST(HashRename, OntoPresentObjectFreesIt) {
  TObjectHash objects;
  auto first = std::make_unique<TCounted>();
  TObject *kept = first.get();
  objects.SetItems("a", std::move(first));
  objects.SetItems("b", std::make_unique<TCounted>());
  ASSERT_EQ(TCounted::Live, 2);
  EXPECT_TRUE(objects.ReName("a", "b"));
  EXPECT_EQ(TCounted::Live, 1);
  EXPECT_EQ(objects.Items("b"), kept);
  EXPECT_EQ(objects.Items("a"), nullptr);
  EXPECT_EQ(objects.Count(), 1);
  objects.Clear();
  EXPECT_EQ(TCounted::Live, 0);
}

TEST(HashObjects, Ownership) {
  {
    TObjectHash objects;
    auto object = std::make_unique<TCounted>();
    TObject *raw = object.get();
    objects.SetItems("x", std::move(object));
    // The very object already stored under the key stays alive and stored.
    objects.SetItems("X", std::unique_ptr<TObject>(objects.Items("x")));
    EXPECT_EQ(TCounted::Live, 1);
    EXPECT_EQ(objects.Items("x"), raw);

    objects.SetItems("x", std::make_unique<TCounted>());  // replaced: the old one goes
    EXPECT_EQ(TCounted::Live, 1);
    EXPECT_NE(objects.Items("x"), raw);

    objects.SetItems("y", std::make_unique<TCounted>());
    objects.SetItems("z", nullptr);
    EXPECT_TRUE(objects.Isset("z"));
    EXPECT_EQ(objects.Items("z"), nullptr);
    EXPECT_EQ(objects.Items("absent"), nullptr);
    EXPECT_EQ(TCounted::Live, 2);
    EXPECT_TRUE(objects.Delete("y"));
    EXPECT_EQ(TCounted::Live, 1);
  }
  EXPECT_EQ(TCounted::Live, 0);  // the destructor frees the rest
}

TEST(HashObjects, DestructorMayChangeTheTable) {
  struct Case {
    const char *name;
    std::function<void(TObjectHash &)> release;
  };
  const Case cases[] = {
      {"delete", [](TObjectHash &h) { h.Delete("a"); }},
      {"overwrite", [](TObjectHash &h) { h.SetItems("a", std::make_unique<TCounted>()); }},
      {"rename onto it", [](TObjectHash &h) { h.ReName("c", "a"); }},
      {"clear", [](TObjectHash &h) { h.Clear(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      TObjectHash objects;
      objects.SetItems("a", std::make_unique<TReentrant>(&objects, "b"));
      for (int i = 0; i < 20; ++i) {  // grow the bucket arrays so stale references would show
        objects.SetItems(QStringLiteral("b%1").arg(i), std::make_unique<TCounted>());
      }
      objects.SetItems("b", std::make_unique<TCounted>());
      objects.SetItems("c", std::make_unique<TCounted>());
      c.release(objects);
      EXPECT_FALSE(objects.Isset("b"));
    }
    EXPECT_EQ(TCounted::Live, 0);
  }
}

TEST(HashIntegers, AbsentReadsMinusOne) {
  TIntegerHash numbers;
  numbers.SetItems("stored", -1);
  numbers.SetItems("zero", 0);
  EXPECT_EQ(numbers.Items("stored"), -1);
  EXPECT_EQ(numbers.Items("absent"), -1);
  EXPECT_EQ(numbers.Items("ZERO"), 0);

  numbers.ReStart();
  ASSERT_TRUE(numbers.Next());
  const QString current = numbers.CurrentKey();
  numbers.SetValue(42);
  EXPECT_EQ(numbers.Items(current), 42);
  EXPECT_EQ(numbers.Value(), 42);
  EXPECT_EQ(numbers.Count(), 2);
}

TEST(HashStrings, CopyTo) {
  TStringHash source;
  source.SetItems("a", "1");
  source.SetItems("b", "2");
  TStringHash target;
  target.SetItems("B", "old");
  target.SetItems("c", "3");
  source.CopyTo(target);
  EXPECT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Items("a"), "1");
  EXPECT_EQ(target.Items("b"), "2");
  EXPECT_EQ(target.Items("c"), "3");
}

TEST(HashStrings, KeysAndCopyPairsLeaveTheIterationAlone) {
  TStringHash source;
  for (const char *key : {"red", "Cyan", "green", "a"}) {
    source.SetItems(key, QString::fromLatin1(key).toUpper());
  }
  source.ReStart();
  ASSERT_TRUE(source.Next());
  const QString current = source.CurrentKey();
  const TStringHash &readOnly = source;
  EXPECT_EQ(readOnly.Keys(), IterateKeys(source));
  source.ReStart();
  ASSERT_TRUE(source.Next());
  TStringHash target;
  target.SetItems("RED", "old");
  readOnly.CopyPairsTo(target);
  EXPECT_EQ(source.CurrentKey(), current);  // still where it was
  ASSERT_TRUE(source.Next());
  EXPECT_EQ(target.Count(), 4);
  EXPECT_EQ(target.Items("red"), "RED");
  EXPECT_EQ(target.Items("cyan"), "CYAN");
}

TEST(HashStrings, ClassNames) {
  EXPECT_EQ(TInfo().ClassName(), "TInfo");
  EXPECT_EQ(TStringHash().ClassName(), "TStringHash");
  EXPECT_EQ(TIntegerHash().ClassName(), "TIntegerHash");
  EXPECT_EQ(TObjectHash().ClassName(), "TObjectHash");
  TInfo info;
  EXPECT_EQ(HandleTable::LookupAs<TInfo>(info.Handle()).get(), &info);
}
