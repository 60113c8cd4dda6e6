// Text-keyed hash tables: a fixed array of 128 buckets of key records, and a
// dense value array addressed by value index, so that deleting a key only
// frees a value slot for reuse. Scripts see TInfo, including its iteration
// order (bucket by bucket, then position in the bucket), so both the hash
// function and the bucket layout are part of the contract.
//
// A table has no lock and belongs to one thread at a time; shared tables are
// guarded by their owners.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "platform/uException.h"
#include "platform/uHandleTable.h"

QD_DECLARE_EXCEPTION(EHashError, Exception)
QD_DECLARE_EXCEPTION(EHashIterateError, EHashError)

// One key of a bucket.
struct THashRecord {
  quint32 Hash;       // SuperFastHash of the lower-cased key (a quick filter only)
  qint32 ValueIndex;  // slot of the key's value in the concrete class's value array
  QString Key;        // the key in the letter case it was first stored with
};

class THash : public TObject {
 public:
  static constexpr int BucketBits = 7;
  static constexpr int BucketCount = 1 << BucketBits;  // 128, never resized
  static constexpr int BucketMask = BucketCount - 1;
  static constexpr int HighBucket = BucketCount - 1;
  // Compaction runs only once this many value slots are free.
  static constexpr int CompactThreshold = 100;

  explicit THash(bool caseInsensitive = true);
  ~THash() override;
  QString ClassName() const override { return QStringLiteral("THash"); }

  // SuperFastHash (Paul Hsieh) over the UTF-16LE bytes of the key after
  // lower-casing A..Z only, seeded with the byte count; 0 for the empty key.
  static quint32 HashOf(const QString &key);
  static int BucketOf(const QString &key) { return static_cast<int>(HashOf(key) & BucketMask); }

  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool AllowCompact() const { return FAllowCompact; }
  void SetAllowCompact(bool allow) { FAllowCompact = allow; }

  // The empty key is never present.
  bool Isset(const QString &key) const { return FindRecord(key) != nullptr; }
  // Removes the key and frees its value; true when it was present. Always
  // invalidates the iteration.
  bool Delete(const QString &key);
  // Moves OldKey's value to NewKey, discarding a value NewKey already had.
  // False (and nothing moved) when OldKey is absent or NewKey is empty.
  // Always invalidates the iteration.
  bool ReName(const QString &oldKey, const QString &newKey);
  // Removes every key and value; the iteration state is left as it is.
  void Clear();
  int Count() const;

  // Iteration: bucket 0 to 127, then position within the bucket. Adding a
  // key, Delete and ReName invalidate it; reads, overwrites and Clear do not.
  void ReStart();
  // False at the end, and false at once when the iteration is not valid.
  bool Next();
  // False before the first key; raises EHashIterateError when the iteration
  // is not valid.
  bool Prev();
  // The key the iteration stands on; empty when the iteration is not valid.
  QString CurrentKey() const { return FIterValid ? FCurrentKey : QString(); }
  // Every key in iteration order, without touching the iteration (so a
  // table that several threads only read can be walked by all of them).
  QStringList Keys() const;

  // Slots of the value array in use or free (tests and benchmarks).
  int ValueSlotCount() const { return HighValueIndex() + 1; }
  int FreeSlotCount() const { return static_cast<int>(FFreeList.size()); }

 protected:
  // The value array of the concrete class.
  virtual void FreeValue(int index) = 0;
  virtual void MoveValue(int fromIndex, int toIndex) = 0;
  virtual void SetValueCount(int count) = 0;
  virtual void ClearValues() = 0;
  virtual int HighValueIndex() const = 0;

  // The value index of the key, -1 when absent.
  int FindIndex(const QString &key) const;
  // The value index for storing under the key: the existing one (isNew
  // false) or a fresh slot with a new record appended to the key's bucket
  // (isNew true; the value array is already long enough). -1 for the empty
  // key, which is never stored.
  int IndexForWrite(const QString &key, bool &isNew);

 private:
  using TBucket = std::vector<THashRecord>;

  bool KeysEqual(const QString &a, const QString &b) const;
  const THashRecord *FindRecord(const QString &key) const;
  THashRecord *FindRecord(const QString &key, int *bucket, int *position);
  void RemoveRecord(int bucket, int position);
  void CheckCompact();
  void Compact();

  std::array<TBucket, BucketCount> FBuckets;
  std::vector<qint32> FFreeList;  // a stack: the last freed slot is reused first
  bool FIterValid = false;
  QString FCurrentKey;
  bool FAllowCompact = true;
  qint32 FIterBucket = -1;
  qint32 FIterPos = 0;
  bool FCaseInsensitive;
};

class TStringHash : public THash {
 public:
  explicit TStringHash(bool caseInsensitive = true) : THash(caseInsensitive) {}
  QString ClassName() const override { return QStringLiteral("TStringHash"); }

  // Empty text when the key is absent.
  QString Items(const QString &key) const;
  // Adds the key or overwrites its value; the empty key is ignored.
  void SetItems(const QString &key, const QString &value);
  // The value under CurrentKey, looked up again by that text.
  QString Value() const { return Items(CurrentKey()); }
  // Stores every key of this table into target (adding or overwriting).
  // Restarts this table's iteration.
  void CopyTo(TStringHash &target);
  // The same without touching this table's iteration.
  void CopyPairsTo(TStringHash &target) const;

 protected:
  void FreeValue(int index) override;
  void MoveValue(int fromIndex, int toIndex) override;
  void SetValueCount(int count) override;
  void ClearValues() override;
  int HighValueIndex() const override { return static_cast<int>(FValues.size()) - 1; }

 private:
  std::vector<QString> FValues;
};

// The key/value store scripts see.
class TInfo : public TStringHash {
 public:
  explicit TInfo(bool caseInsensitive = true) : TStringHash(caseInsensitive) {}
  QString ClassName() const override { return QStringLiteral("TInfo"); }
};

class TIntegerHash : public THash {
 public:
  explicit TIntegerHash(bool caseInsensitive = true) : THash(caseInsensitive) {}
  QString ClassName() const override { return QStringLiteral("TIntegerHash"); }

  // -1 when the key is absent (the same as a stored -1).
  qint32 Items(const QString &key) const;
  void SetItems(const QString &key, qint32 value);
  qint32 Value() const { return Items(CurrentKey()); }
  // Stores under CurrentKey, adding it when it is gone.
  void SetValue(qint32 value) { SetItems(CurrentKey(), value); }

 protected:
  void FreeValue(int index) override;
  void MoveValue(int fromIndex, int toIndex) override;
  void SetValueCount(int count) override;
  void ClearValues() override;
  int HighValueIndex() const override { return static_cast<int>(FValues.size()) - 1; }

 private:
  std::vector<qint32> FValues;
};

// Owns its objects: an overwritten, deleted or cleared value is destroyed
// with the table's key. Each object belongs to exactly one key.
class TObjectHash : public THash {
 public:
  explicit TObjectHash(bool caseInsensitive = true) : THash(caseInsensitive) {}
  ~TObjectHash() override;
  QString ClassName() const override { return QStringLiteral("TObjectHash"); }

  // nullptr when the key is absent. The table keeps owning the object.
  TObject *Items(const QString &key) const;
  // Takes ownership. Overwriting destroys the object stored before, unless
  // it is the very same object, which stays stored. With the empty key the
  // object is destroyed and nothing is stored.
  void SetItems(const QString &key, std::unique_ptr<TObject> value);
  TObject *Value() const { return Items(CurrentKey()); }

 protected:
  void FreeValue(int index) override;
  void MoveValue(int fromIndex, int toIndex) override;
  void SetValueCount(int count) override;
  void ClearValues() override;
  int HighValueIndex() const override { return static_cast<int>(FValues.size()) - 1; }

 private:
  static void Destroy(std::unique_ptr<TObject> &slot) noexcept;
  std::vector<std::unique_ptr<TObject>> FValues;
};
