// The process-wide script cache: for each resolved script path, the text a
// thread read there and, after its first compile, the intermediate form,
// with whether the file was a template, the language of the form and the
// plug-in libraries its uses clause named. Every entry remembers the file's
// stamp (size, modification time, file id) when it was read; a lookup whose
// file no longer has that stamp finds nothing, so a rewritten file runs its
// new text.
//
// While the file noscriptcache.lock exists in the program folder, lookups
// find nothing (stores still happen). Thread-safe: one lock of its own,
// held for each lookup, store and clearing, and no other lock taken under it.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// The identity of one version of a file; invalid for a missing file.
struct TFileStamp {
  qint64 Size = -1;
  qint64 ModifiedNs = 0;
  quint64 Device = 0;
  quint64 Inode = 0;
  bool Valid() const { return Size >= 0; }
  bool operator==(const TFileStamp &other) const = default;
  static TFileStamp Of(const QString &path);
};

struct TScriptCacheEntry {
  QString Text;       // source or template text, or intermediate form
  bool IsIL = false;  // Text is the intermediate form
  bool IsTemplate = false;
  QString Language;       // of the intermediate form
  QStringList Libraries;  // plug-in libraries named by uses, resolved
  TFileStamp Stamp;
};

class TScriptCache {
 public:
  // The entry of path when the file still has the entry's stamp and the
  // switch file is absent; false otherwise (a stale entry is dropped).
  bool Lookup(const QString &path, TScriptCacheEntry &entry);
  // Stores the text read from path with the stamp the file had then.
  void StoreText(const QString &path, const QString &text, const TFileStamp &stamp);
  // Replaces the entry's text by the compiled form, unless the entry is
  // gone or belongs to another version of the file (stamp).
  void StoreCompiled(const QString &path, const TScriptCacheEntry &compiled);
  void Clear();
  int Count() const;
  // The switch file: AppDir + "noscriptcache.lock".
  static bool Disabled();

 private:
  mutable QMutex FLock;
  QHash<QString, TScriptCacheEntry> FEntries;
};

// The one cache of the process.
TScriptCache &ScriptCache();
