// Hash tables: bucket records, the free-slot stack, compaction and the
// bucket-order iteration; the concrete kinds keep only their value arrays.
#include "common/uHashes.h"

#include "platform/uRtl.h"

namespace {

inline char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

}  // namespace

THash::THash(bool caseInsensitive) : FCaseInsensitive(caseInsensitive) {}

THash::~THash() = default;

// The published SuperFastHash walks the bytes in 16-bit halves; on the
// UTF-16LE bytes of a key each half is one code unit, and the byte count is
// always even, so only the 4-byte blocks and one trailing half occur.
quint32 THash::HashOf(const QString &key) {
  const qsizetype length = key.size();
  if (length == 0) {
    return 0;
  }
  const char16_t *units = reinterpret_cast<const char16_t *>(key.utf16());
  quint32 hash = static_cast<quint32>(length * 2);
  qsizetype i = 0;
  for (; i + 1 < length; i += 2) {
    hash += AsciiLower(units[i]);
    const quint32 tmp = (quint32(AsciiLower(units[i + 1])) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    hash += hash >> 11;
  }
  if (i < length) {
    hash += AsciiLower(units[i]);
    hash ^= hash << 11;
    hash += hash >> 17;
  }
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

bool THash::KeysEqual(const QString &a, const QString &b) const {
  return FCaseInsensitive ? SameText(a, b) : a == b;
}

// Only the empty key is absent by definition; a real key whose hash happens
// to be 0 is stored and found like any other.
const THashRecord *THash::FindRecord(const QString &key) const {
  return const_cast<THash *>(this)->FindRecord(key, nullptr, nullptr);
}

THashRecord *THash::FindRecord(const QString &key, int *bucket, int *position) {
  if (key.isEmpty()) {
    return nullptr;
  }
  // Keys that are equal (ignoring ASCII case where the table does) have equal
  // hashes, so a different stored hash rules a record out without changing
  // which record matches first.
  const quint32 hash = HashOf(key);
  const int b = static_cast<int>(hash & BucketMask);
  TBucket &records = FBuckets[b];
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].Hash == hash && KeysEqual(records[i].Key, key)) {
      if (bucket) {
        *bucket = b;
      }
      if (position) {
        *position = static_cast<int>(i);
      }
      return &records[i];
    }
  }
  return nullptr;
}

int THash::FindIndex(const QString &key) const {
  const THashRecord *record = FindRecord(key);
  return record ? record->ValueIndex : -1;
}

int THash::IndexForWrite(const QString &key, bool &isNew) {
  isNew = false;
  if (key.isEmpty()) {
    return -1;
  }
  if (const THashRecord *record = FindRecord(key)) {
    return record->ValueIndex;
  }
  qint32 index;
  if (!FFreeList.empty()) {
    index = FFreeList.back();
    FFreeList.pop_back();
  } else {
    index = HighValueIndex() + 1;
  }
  if (index > HighValueIndex()) {
    SetValueCount(index + 1);
  }
  const quint32 hash = HashOf(key);
  FBuckets[hash & BucketMask].push_back(THashRecord{hash, index, key});
  FIterValid = false;
  isNew = true;
  return index;
}

// The bucket's last record fills the hole, so the order of a bucket changes
// only here.
void THash::RemoveRecord(int bucket, int position) {
  TBucket &records = FBuckets[bucket];
  if (position != static_cast<int>(records.size()) - 1) {
    records[position] = std::move(records.back());
  }
  records.pop_back();
}

bool THash::Delete(const QString &key) {
  FIterValid = false;
  int bucket = 0;
  int position = 0;
  bool found = false;
  if (THashRecord *record = FindRecord(key, &bucket, &position)) {
    // The table is consistent again before a value (an object's destructor)
    // is released.
    const qint32 index = record->ValueIndex;
    RemoveRecord(bucket, position);
    FFreeList.push_back(index);
    FreeValue(index);
    found = true;
  }
  CheckCompact();
  return found;
}

bool THash::ReName(const QString &oldKey, const QString &newKey) {
  FIterValid = false;
  int bucket = 0;
  int position = 0;
  THashRecord *record = newKey.isEmpty() ? nullptr : FindRecord(oldKey, &bucket, &position);
  if (!record) {
    CheckCompact();
    return false;
  }
  const qint32 index = record->ValueIndex;
  RemoveRecord(bucket, position);
  if (THashRecord *target = FindRecord(newKey, nullptr, nullptr)) {
    const qint32 discarded = target->ValueIndex;
    target->ValueIndex = index;
    FFreeList.push_back(discarded);
    FreeValue(discarded);
  } else {
    const quint32 hash = HashOf(newKey);
    FBuckets[hash & BucketMask].push_back(THashRecord{hash, index, newKey});
  }
  CheckCompact();
  return true;
}

void THash::Clear() {
  FFreeList.clear();
  for (TBucket &records : FBuckets) {
    records.clear();
  }
  ClearValues();
}

int THash::Count() const {
  size_t count = 0;
  for (const TBucket &records : FBuckets) {
    count += records.size();
  }
  return static_cast<int>(count);
}

void THash::CheckCompact() {
  const qint64 freeCount = static_cast<qint64>(FFreeList.size());
  if (FAllowCompact && freeCount >= CompactThreshold && freeCount < 2 * qint64(HighValueIndex())) {
    Compact();
  }
}

// Moves the highest used values down into the free slots, then cuts the value
// array after the last used slot and renumbers the records.
void THash::Compact() {
  const int slots = HighValueIndex() + 1;
  std::vector<bool> isFree(slots, false);
  std::vector<qint32> remap(slots);
  for (int k = 0; k < slots; ++k) {
    remap[k] = k;
  }
  for (qint32 index : FFreeList) {
    if (index >= 0 && index < slots) {
      isFree[index] = true;
    }
  }
  int j = 0;
  int i = slots - 1;
  while (j < i) {
    if (isFree[j]) {
      while (i > j && isFree[i]) {
        --i;
      }
      if (j < i) {
        MoveValue(i, j);
        isFree[j] = false;
        isFree[i] = true;
        remap[i] = j;
      }
    } else {
      ++j;
    }
  }
  int highest = slots - 1;
  while (highest >= 0 && isFree[highest]) {
    --highest;
  }
  SetValueCount(highest + 1);
  FFreeList.clear();
  for (TBucket &records : FBuckets) {
    for (THashRecord &record : records) {
      record.ValueIndex = remap[record.ValueIndex];
    }
  }
}

void THash::ReStart() {
  FIterBucket = -1;
  FIterPos = 0;
  FIterValid = true;
}

bool THash::Next() {
  if (!FIterValid) {
    return false;
  }
  if (FIterBucket == -1) {
    FIterBucket = 0;
    FIterPos = 0;
  }
  while (FIterBucket <= HighBucket) {
    const TBucket &records = FBuckets[FIterBucket];
    if (FIterPos < static_cast<qint32>(records.size())) {
      FCurrentKey = records[FIterPos].Key;
      ++FIterPos;
      return true;
    }
    ++FIterBucket;
    FIterPos = 0;
  }
  return false;
}

QStringList THash::Keys() const {
  QStringList keys;
  for (const TBucket &records : FBuckets) {
    for (const THashRecord &record : records) {
      keys.append(record.Key);
    }
  }
  return keys;
}

bool THash::Prev() {
  if (!FIterValid) {
    // The text is the one scripts have always been shown.
    throw EHashIterateError(QStringLiteral("Cannot get Next as the hash has been modified since Restart was called"));
  }
  if (FIterBucket < 0) {
    return false;
  }
  // Clear keeps the iteration valid while emptying the buckets: never step
  // from a position beyond the current bucket's end.
  if (FIterBucket <= HighBucket) {
    FIterPos = std::min<qint32>(FIterPos, static_cast<qint32>(FBuckets[FIterBucket].size()));
  }
  for (;;) {
    --FIterPos;
    if (FIterPos < 0) {
      --FIterBucket;
      if (FIterBucket < 0) {
        return false;
      }
      FIterPos = static_cast<qint32>(FBuckets[FIterBucket].size());
      continue;
    }
    FCurrentKey = FBuckets[FIterBucket][FIterPos].Key;
    return true;
  }
}

// --- TStringHash ---------------------------------------------------------

QString TStringHash::Items(const QString &key) const {
  const int index = FindIndex(key);
  return index >= 0 ? FValues[index] : QString();
}

void TStringHash::SetItems(const QString &key, const QString &value) {
  bool isNew = false;
  const int index = IndexForWrite(key, isNew);
  if (index >= 0) {
    FValues[index] = value;
  }
}

void TStringHash::CopyTo(TStringHash &target) {
  ReStart();
  while (Next()) {
    target.SetItems(CurrentKey(), Value());
  }
}

void TStringHash::CopyPairsTo(TStringHash &target) const {
  for (const QString &key : Keys()) {
    target.SetItems(key, Items(key));
  }
}

void TStringHash::FreeValue(int index) {
  FValues[index] = QString();
}
void TStringHash::MoveValue(int fromIndex, int toIndex) {
  FValues[toIndex] = std::move(FValues[fromIndex]);
}
void TStringHash::SetValueCount(int count) {
  FValues.resize(count);
}
void TStringHash::ClearValues() {
  FValues.clear();
}

// --- TIntegerHash --------------------------------------------------------

qint32 TIntegerHash::Items(const QString &key) const {
  const int index = FindIndex(key);
  return index >= 0 ? FValues[index] : -1;
}

void TIntegerHash::SetItems(const QString &key, qint32 value) {
  bool isNew = false;
  const int index = IndexForWrite(key, isNew);
  if (index >= 0) {
    FValues[index] = value;
  }
}

void TIntegerHash::FreeValue(int index) {
  FValues[index] = 0;
}
void TIntegerHash::MoveValue(int fromIndex, int toIndex) {
  FValues[toIndex] = FValues[fromIndex];
}
void TIntegerHash::SetValueCount(int count) {
  FValues.resize(count, 0);
}
void TIntegerHash::ClearValues() {
  FValues.clear();
}

// --- TObjectHash ---------------------------------------------------------

TObjectHash::~TObjectHash() {
  ClearValues();
}

void TObjectHash::Destroy(std::unique_ptr<TObject> &slot) noexcept {
  try {
    slot.reset();
  } catch (...) {
    // A failing destructor must not stop the table from releasing the rest.
  }
}

TObject *TObjectHash::Items(const QString &key) const {
  const int index = FindIndex(key);
  return index >= 0 ? FValues[index].get() : nullptr;
}

void TObjectHash::SetItems(const QString &key, std::unique_ptr<TObject> value) {
  bool isNew = false;
  const int index = IndexForWrite(key, isNew);
  if (index < 0) {
    Destroy(value);
    return;
  }
  std::unique_ptr<TObject> &slot = FValues[index];
  if (slot.get() == value.get()) {
    // Storing the object this key already owns: it stays, and the second
    // owner that the caller built is given up without destroying it.
    (void)value.release();
    return;
  }
#ifndef NDEBUG
  for (const std::unique_ptr<TObject> &other : FValues) {
    Q_ASSERT_X(!value || other.get() != value.get(), "TObjectHash::SetItems", "object already owned under another key");
  }
#endif
  std::unique_ptr<TObject> replaced = std::move(slot);
  slot = std::move(value);
  Destroy(replaced);
}

// Objects are taken out of the array before they are destroyed, so that a
// destructor never runs on a slot the table is still changing.
void TObjectHash::FreeValue(int index) {
  std::unique_ptr<TObject> doomed = std::move(FValues[index]);
  Destroy(doomed);
}
void TObjectHash::MoveValue(int fromIndex, int toIndex) {
  Destroy(FValues[toIndex]);
  FValues[toIndex] = std::move(FValues[fromIndex]);
}
void TObjectHash::SetValueCount(int count) {
  for (size_t k = static_cast<size_t>(count); k < FValues.size(); ++k) {
    Destroy(FValues[k]);
  }
  FValues.resize(count);
}
void TObjectHash::ClearValues() {
  std::vector<std::unique_ptr<TObject>> doomed = std::move(FValues);
  FValues.clear();
  for (std::unique_ptr<TObject> &slot : doomed) {
    Destroy(slot);
  }
}
