// The script cache and the file stamps it validates its entries with.
#include "script/host/thread/uScriptCache.h"

#include <sys/stat.h>
#include <QFile>

#include "common/uAppInfo.h"

// Keeps the text of script files in memory and gives it out only while the file on disk still
// looks like the one that was read. Of turns the path of a regular file into a stamp, and Lookup
// compares a fresh stamp with the stored one. StoreText makes an entry, and StoreCompiled can only
// replace one that is already there.
TFileStamp TFileStamp::Of(const QString &path) {
  TFileStamp stamp;
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return stamp;
  }
  stamp.Size = static_cast<qint64>(st.st_size);
  stamp.ModifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.Device = static_cast<quint64>(st.st_dev);
  stamp.Inode = static_cast<quint64>(st.st_ino);
  return stamp;
}

bool TScriptCache::Disabled() {
  return QFile::exists(AppDir() + QStringLiteral("noscriptcache.lock"));
}

bool TScriptCache::Lookup(const QString &path, TScriptCacheEntry &entry) {
  if (path.isEmpty() || Disabled()) {
    return false;
  }
  const TFileStamp now = TFileStamp::Of(path);  // outside the lock
  QMutexLocker lock(&FLock);
  auto it = FEntries.find(path);
  if (it == FEntries.end()) {
    return false;
  }
  // An entry with empty text counts as a miss too, so an empty file is read anew each time.
  if (!now.Valid() || !(it->Stamp == now) || it->Text.isEmpty()) {
    FEntries.erase(it);
    return false;
  }
  entry = *it;
  return true;
}

void TScriptCache::StoreText(const QString &path, const QString &text, const TFileStamp &stamp) {
  if (path.isEmpty() || !stamp.Valid()) {
    return;
  }
  TScriptCacheEntry entry;
  entry.Text = text;
  entry.Stamp = stamp;
  QMutexLocker lock(&FLock);
  FEntries.insert(path, entry);
}

void TScriptCache::StoreCompiled(const QString &path, const TScriptCacheEntry &compiled) {
  QMutexLocker lock(&FLock);
  auto it = FEntries.find(path);
  // If the file was rewritten and stored again while the old text compiled, the stamps differ and
  // the newer text stays.
  if (it == FEntries.end() || !(it->Stamp == compiled.Stamp) || compiled.Text.isEmpty()) {
    return;
  }
  *it = compiled;
}

void TScriptCache::Clear() {
  QMutexLocker lock(&FLock);
  FEntries.clear();
}

int TScriptCache::Count() const {
  QMutexLocker lock(&FLock);
  return static_cast<int>(FEntries.size());
}

TScriptCache &ScriptCache() {
  static auto *cache = new TScriptCache;  // outlives every static object
  return *cache;
}
