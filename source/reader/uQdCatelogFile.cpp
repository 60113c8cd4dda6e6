// Catalogue files, book ids, the per-book lock and the file names of a book.
#include "reader/uQdCatelogFile.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "common/umd5.h"
#include "platform/uPath.h"

void TQdCateLogFile::Open(const QString &fileName) {
  TqdDataFile::Open(fileName);
  if (!Exists(QStringLiteral("version"))) {
    WriteInteger(QStringLiteral("version"), 1);
  }
}

bool IsBookId(const QString &Id) {
  if (Id.size() != 16) {
    return false;
  }
  for (const QChar c : Id) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
      return false;
    }
  }
  return true;
}

QString BookIdOf(const QString &Text) {
  return md5(Text, 16);
}

// ---- the lock of a book ----

namespace {

std::mutex &TableLock() {
  static auto *lock = new std::mutex;  // outlives every static object
  return *lock;
}

}  // namespace

// A re-entrant lock of one id, counted by its holders and waiters. Built on
// a mutex and a condition so that thread checkers follow every hand-over.
struct TBookLock::TEntry {
  std::condition_variable Free;
  std::thread::id Owner;
  int Depth = 0;
  int Users = 0;
};

namespace {

std::map<QString, TBookLock::TEntry *> &Table() {
  static auto *table = new std::map<QString, TBookLock::TEntry *>;
  return *table;
}

}  // namespace

TBookLock::TBookLock(const QString &Id) : FId(Id) {
  std::unique_lock<std::mutex> lock(TableLock());
  TEntry *&slot = Table()[FId];
  if (!slot) {
    slot = new TEntry;
  }
  FEntry = slot;
  ++FEntry->Users;
  const std::thread::id self = std::this_thread::get_id();
  FEntry->Free.wait(lock, [&] { return FEntry->Depth == 0 || FEntry->Owner == self; });
  FEntry->Owner = self;
  ++FEntry->Depth;
}

TBookLock::~TBookLock() {
  std::lock_guard<std::mutex> lock(TableLock());
  if (--FEntry->Depth == 0) {
    FEntry->Owner = std::thread::id();
    FEntry->Free.notify_all();
  }
  if (--FEntry->Users == 0) {
    Table().erase(FId);
    delete FEntry;
  }
}

int TBookLock::LockCount() {
  std::lock_guard<std::mutex> lock(TableLock());
  return static_cast<int>(Table().size());
}

// ---- file names ----

bool IsBareFileName(const QString &Name) {
  return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
         !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) && Path::IsAcceptable(Name);
}

bool IsStoreFileName(const QString &Name) {
  if (Name.compare(QLatin1String("book.json"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  constexpr qsizetype IdSize = 16;
  return Name.size() == IdSize + 4 && Name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) &&
         IsBookId(Name.left(IdSize).toLower());
}

QString FitFileName(const QString &Name) {
  return Path::FitName(Name);
}

QString ChapterFileName(int Index, const QString &Title) {
  return FitFileName(QString::number(Index + 1) + QLatin1Char('-') + Title + QStringLiteral(".txt"));
}
