// The data-file store writing and reading back 10,000 records, and the hash
// tables against QHash on the same keys.
#include <benchmark/benchmark.h>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include "common/qdDataFile.h"
#include "common/uHashes.h"

namespace {

constexpr int RecordCount = 10000;

QStringList MakeKeys(int count) {
  QStringList keys;
  keys.reserve(count);
  for (int i = 0; i < count; ++i) {
    keys << QStringLiteral("chapter_%1").arg(i);
  }
  return keys;
}

// Key lists are built once per count and kept for the life of the process, so the benchmarks that
// share a count run on identical keys. The reference points into the QHash itself, and inserting
// another count may move its entries: use it up before asking for a different count.
const QStringList &Keys(int count) {
  static QHash<int, QStringList> cache;
  auto found = cache.find(count);
  if (found == cache.end()) {
    found = cache.insert(count, MakeKeys(count));
  }
  return *found;
}

// The one argument fills both %1 places, so record 7 names page 7.html and carries index:7.
QString ValueOf(int i) {
  return QStringLiteral("url:\"http://example.com/book/%1.html\",index:%1").arg(i);
}

// Made on first use and deleted with its files when the process exits. Both file benchmarks share
// it, so each needs a file name of its own.
QTemporaryDir &Folder() {
  static QTemporaryDir folder;
  return folder;
}

// Writes 10,000 new records into a fresh file, then reopens it and reads
// every value back.
void BM_DataFileWriteThenRead(benchmark::State &state) {
  const QStringList &keys = Keys(RecordCount);
  const QString path = Folder().path() + QStringLiteral("/bench.cfg");
  for (auto _ : state) {
    // Every iteration has to start without the file, or from the second one on the writes would
    // meet records that already exist. The removal is part of the measured time.
    QFile::remove(path);
    {
      // The inner block destroys the writing store before the second one opens the same path, so
      // the reads go through a newly opened object.
      TqdDataFile store(path);
      for (int i = 0; i < RecordCount; ++i) {
        store.WriteString(keys[i], ValueOf(i));
      }
    }
    TqdDataFile store(path);
    qint64 total = 0;
    for (int i = 0; i < RecordCount; ++i) {
      total += store.ReadString(keys[i]).size();
    }
    benchmark::DoNotOptimize(total);
  }
  // Each record counts twice, once written and once read: 20,000 items per iteration.
  state.SetItemsProcessed(state.iterations() * RecordCount * 2);
}
BENCHMARK(BM_DataFileWriteThenRead)->Unit(benchmark::kMillisecond);

// Opening an existing file of 10,000 records and walking them with values.
void BM_DataFileLoadAndWalk(benchmark::State &state) {
  const QStringList &keys = Keys(RecordCount);
  const QString path = Folder().path() + QStringLiteral("/walk.cfg");
  // The library may call this function several times while it settles the iteration count, so a
  // file from an earlier call can still be there.
  QFile::remove(path);
  {
    TqdDataFile store(path);
    for (int i = 0; i < RecordCount; ++i) {
      store.WriteString(keys[i], ValueOf(i));
    }
  }
  for (auto _ : state) {
    // Constructed inside the loop so that opening the file is timed along with the walk.
    TqdDataFile store(path);
    qint64 total = 0;
    store.ForEachValue([&](const QString &, const QString &value, bool &, TDateTime) { total += value.size(); });
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * RecordCount);
}
BENCHMARK(BM_DataFileLoadAndWalk)->Unit(benchmark::kMillisecond);

// Insert every key, then look every key up.
void BM_TStringHash(benchmark::State &state) {
  const QStringList &keys = Keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new table per iteration, so growth from empty and destruction are timed too.
    TStringHash hash(true);
    for (const QString &key : keys) {
      hash.SetItems(key, key);
    }
    qint64 total = 0;
    for (const QString &key : keys) {
      total += hash.Items(key).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_TStringHash)->Arg(100)->Arg(1000)->Arg(10000);

// The same steps and sizes as BM_TStringHash, so the rates compare directly at equal arguments.
void BM_QHash(benchmark::State &state) {
  const QStringList &keys = Keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QHash<QString, QString> hash;
    for (const QString &key : keys) {
      hash.insert(key, key);
    }
    qint64 total = 0;
    for (const QString &key : keys) {
      total += hash.value(key).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_QHash)->Arg(100)->Arg(1000)->Arg(10000);

// Key lookups alone, on a table filled once.
void BM_TIntegerHashLookup(benchmark::State &state) {
  const QStringList &keys = Keys(static_cast<int>(state.range(0)));
  TIntegerHash hash(true);
  for (int i = 0; i < keys.size(); ++i) {
    // Each key maps to its index, so with 1,000 keys every pass sums to 499,500.
    hash.SetItems(keys[i], i);
  }
  for (auto _ : state) {
    qint64 total = 0;
    for (const QString &key : keys) {
      total += hash.Items(key);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TIntegerHashLookup)->Arg(1000)->Arg(10000);

void BM_QHashLookup(benchmark::State &state) {
  const QStringList &keys = Keys(static_cast<int>(state.range(0)));
  QHash<QString, int> hash;
  for (int i = 0; i < keys.size(); ++i) {
    hash.insert(keys[i], i);
  }
  for (auto _ : state) {
    qint64 total = 0;
    for (const QString &key : keys) {
      total += hash.value(key);
    }
    benchmark::DoNotOptimize(total);
  }
  // One lookup per key and no inserts in the loop, hence no factor of two here.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QHashLookup)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
