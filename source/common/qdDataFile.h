// The keyed data-file store: named values in one binary file (settings,
// HTTP cache entries, extension settings, book stores and catalogues, pages'
// data files), and the process-wide registry that gives every user of one
// file the same store.
//
// File layout (little-endian, text UTF-16LE):
//   header  0: u16 0x0071, u16 0x0064, i32 version (1 when created)
//   record  0: i32 marker 293
//           4: key, 36 code units, NUL-terminated when shorter, zero-filled
//          76: i32 data size in bytes
//          80: f64 write time (TDateTime, local time)
//          88: the data
//
// Keys ignore ASCII letter case. A key is cut at its first NUL and after 36
// code units everywhere, so what is found now is what is found after
// reopening; the empty key is never stored.
//
// A TqdDataFile has no lock and belongs to one thread at a time. Stores that
// several threads use come from SharedDataFile(), whose lock is held around
// every use.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
#include <QRecursiveMutex>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "common/uHashes.h"
#include "platform/uException.h"
#include "platform/uRtl.h"

class TqdDataFile {
 public:
  static constexpr qint32 RecordMarker = 293;
  static constexpr int HeaderSize = 8;
  static constexpr int RecordHeaderSize = 88;
  static constexpr int MaxKeyLength = 36;

  // Callbacks of ForEach and ForEachValue; setting stop ends the walk after
  // the call.
  using TForEachCallback = std::function<void(const QString &key, bool &stop, TDateTime time)>;
  using TForEachValueCallback =
      std::function<void(const QString &key, const QString &value, bool &stop, TDateTime time)>;
  // The time stamped on written records; Now() unless replaced.
  using TClock = std::function<TDateTime()>;

  // Opens fileName when it is not empty (see Open). A descendant that
  // overrides Open constructs with an empty name and calls Open itself.
  explicit TqdDataFile(const QString &fileName = QString());
  virtual ~TqdDataFile();
  TqdDataFile(const TqdDataFile &) = delete;
  TqdDataFile &operator=(const TqdDataFile &) = delete;

  // Opens the file for reading and writing, creating it with the 8-byte
  // header when missing (an existing empty file is initialised the same way).
  // Raises Exception "Error DataFile Format" for a wrong magic or a file of 1
  // to 7 bytes, EFOpenError / EFCreateError when the file cannot be opened or
  // created. A store that already has a file open closes it first.
  virtual void Open(const QString &fileName);
  // Closes the file and forgets the index.
  void Close();
  bool IsOpen() const { return FStream != nullptr; }
  const QString &FileName() const { return FFileName; }
  qint32 Version() const { return FVersion; }

  // Reads. The index is loaded on first access; a record marker other than
  // 293 or a negative data size raises EInvalidOperation "Invalid file
  // format." (and the next access tries again). A record cut off by the end
  // of the file, and everything after it, is ignored.
  int IndexOf(const QString &key);  // position in file order, -1 when absent
  bool Exists(const QString &key) { return IndexOf(key) >= 0; }
  // The record's write time; the current time when the key is absent.
  TDateTime GetTime(const QString &key);
  // Writes the data into target from its position 0 without truncating it
  // (pass a fresh or empty target, or use the count); returns the number of
  // bytes read from the file, -1 when the key is absent.
  qint64 ReadStream(const QString &key, QIODevice *target);
  // The data as UTF-16LE up to the first NUL; def when the key is absent.
  QString ReadString(const QString &key, const QString &def = QString());
  // The string parsed as a date-time; def when absent or unreadable.
  TDateTime ReadDateTime(const QString &key, TDateTime def);

  // Writes. WriteRecord appends the key's record or rewrites it in its
  // place, moving the records after it when the size changes, and returns
  // the number of data bytes written; -1 when nothing was written (empty
  // key, no file open, data over 2 GiB). updateTime false keeps a present
  // record's time; a new record always gets the current time. A new record
  // goes after the last complete record, over a cut-off tail. A rewrite that
  // moves records (and a Delete) writes the new file beside the old one and
  // renames it into place (the path layer's save), so a failure never leaves
  // the store with fewer records than before; an append or a rewrite of the
  // same size goes in place, and a failed one puts back the bytes it changed
  // (the records after a rewritten one are never touched). Failures raise
  // EWriteError "Stream write error" (EReadError "Stream read error" when the
  // records to copy cannot be read).
  qint64 WriteRecord(const QString &key, QByteArrayView data, bool updateTime = true);
  // The whole content of source, read from its position 0.
  qint64 WriteStream(const QString &key, QIODevice *source, bool updateTime = true);
  // Returns value, or an empty text when nothing was written.
  QString WriteString(const QString &key, const QString &value, bool updateTime = true);
  void WriteInteger(const QString &key, qint64 number, bool updateTime = true);
  // The value's default date-and-time text (DateTimeToStr).
  void WriteDateTime(const QString &key, TDateTime value, bool updateTime = true);
  // Removes every record of the key (a damaged file may hold one key twice);
  // nothing happens when it is absent. Failures raise as for writes.
  void Delete(const QString &key);

  // Visits the records in file order (last to first when backwards). The
  // store may be changed from the callback; records moved by it may then be
  // skipped or visited twice.
  void ForEach(const TForEachCallback &callback, bool backwards = false);
  // As ForEach, with each record's own value read as by ReadString.
  void ForEachValue(const TForEachValueCallback &callback, bool backwards = false);

  void SetClock(TClock clock) { FClock = std::move(clock); }

  // The key as it is stored and looked up: cut at the first NUL and after 36
  // code units.
  static QString NormalizeKey(const QString &key);

  // The bytes of a whole new store holding these records in order, each
  // stamped time, exactly as a fresh store would write them; for files that
  // are written whole through the path layer's save (cache entries).
  struct TRecordValue {
    QString Key;
    QByteArray Data;
  };
  static QByteArray EncodeFile(const std::vector<TRecordValue> &records, TDateTime time);
  // A string value as WriteString stores it (UTF-16LE and a NUL).
  static QByteArray EncodeString(const QString &value);

 protected:
  void LoadIndex();
  void EnsureIndex() {
    if (!FIndexLoaded) {
      LoadIndex();
    }
  }

 private:
  struct TRecordEntry {
    QString Key;
    qint32 Size;
    TDateTime Time;
    qint64 Offset;  // of the record's first byte
  };

  void ResetIndex();
  void RebuildKeyIndex();
  static QByteArray EncodeHeader(const QString &key, qint32 size, TDateTime time);
  QByteArray ReadAt(qint64 offset, qint64 length);
  bool WriteAt(qint64 offset, std::initializer_list<QByteArrayView> parts);
  void Rewrite(qint64 offset, qint64 oldLength, std::initializer_list<QByteArrayView> parts);
  void RestoreTail(qint64 offset, const QByteArray &saved, qint64 oldSize);
  void RestoreInPlace(qint64 offset, const QByteArray &saved);
  QByteArray ReadData(const TRecordEntry &entry);
  static QString DecodeString(const QByteArray &data);
  void DeleteEntry(int position);
  void ForEachEntry(const std::function<void(const TRecordEntry &, bool &)> &visit, bool backwards);

  std::unique_ptr<QFile> FStream;
  qint32 FVersion = 0;
  QString FFileName;
  std::vector<TRecordEntry> FRecordList;
  TIntegerHash FKeyIndex{true};
  bool FIndexLoaded = false;
  qint64 FValidEnd = HeaderSize;  // end of the last complete record
  TClock FClock;
};

// One store shared by every user of a file in this process, with the lock
// to hold while using it.
class TqdSharedDataFile {
 public:
  TqdSharedDataFile(QString path, std::unique_ptr<TqdDataFile> file);
  ~TqdSharedDataFile();
  // The absolute path the store is registered under.
  const QString &Path() const { return FPath; }
  // Use only while holding Lock() (a re-entrant lock).
  TqdDataFile &File() const { return *FFile; }
  QRecursiveMutex &Lock() const { return FLock; }

 private:
  QString FPath;
  std::unique_ptr<TqdDataFile> FFile;
  mutable QRecursiveMutex FLock;
};
using TqdDataFileRef = std::shared_ptr<TqdSharedDataFile>;
// Makes the store for a file that is not open yet; it must not open it.
using TqdDataFileFactory = std::function<std::unique_ptr<TqdDataFile>()>;

// The one store for the file: the open one when any user still holds it,
// else a new store (from factory, a plain TqdDataFile by default) opened on
// the file. The store closes when the last reference is dropped. Raises what
// Open raises; the store's class is that of the user that opened it first.
// To make a broken file anew, hold the lock and Close, remove the file and
// Open the same store again, so that no user is left with another index.
TqdDataFileRef SharedDataFile(const QString &fileName, const TqdDataFileFactory &factory = nullptr);
// Number of files open through SharedDataFile (tests).
int SharedDataFileCount();

// A store whose content cannot be read: a wrong magic when opening, a bad
// record when loading the index. Other failures (no room, no access) say
// nothing about the file's content.
bool IsUnreadableDataFile(const Exception &e);
// Renames an unreadable store file to "<name>.bad-<yyyymmdd-hhnnss>" (with
// "-<n>" added when that name exists), so it can be made anew without losing
// what it held; the new name, empty when the rename failed.
QString SetAsideDataFile(const QString &fileName);

// Holds a shared store's lock for its lifetime and gives access to the store.
class TqdDataFileLocker {
 public:
  explicit TqdDataFileLocker(TqdDataFileRef shared) : FShared(std::move(shared)), FLock(&FShared->Lock()) {}
  TqdDataFile *operator->() const { return &FShared->File(); }
  TqdDataFile &operator*() const { return FShared->File(); }

 private:
  TqdDataFileRef FShared;
  QMutexLocker<QRecursiveMutex> FLock;
};
