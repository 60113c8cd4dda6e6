// A book's catalogue file (TQdCateLogFile, a data file with a version
// entry), the book ids that name books, the lock that keeps the catalogue
// work on one book apart, and the names of the files in a book's folder.
//
// Book ids are 16 lower-case hexadecimal digits (the start of an MD5); ids
// arrive from pages and from URL texts and become folder and file names,
// so every routine that takes one checks it with IsBookId first.
//
// Locking. Every open, write and close of a book's catalogue (its
// book.json and its temporary catalogue alike) happens while holding
// TBookLock for the book's id: one process-wide re-entrant lock per id,
// made on first use and dropped with its last holder. Network work never
// happens under it.
#pragma once

#include <QString>

#include "common/qdDataFile.h"

class TQdCateLogFile : public TqdDataFile {
 public:
  TQdCateLogFile() = default;
  explicit TQdCateLogFile(const QString &fileName) { Open(fileName); }
  // TqdDataFile::Open, then the key "version" is written with 1 (and the
  // current time) when the file has none.
  void Open(const QString &fileName) override;
};

// 16 characters, each 0-9 or a-f.
bool IsBookId(const QString &Id);
// The first 16 digits of the MD5 (of the UTF-8 bytes) of Text: the id of a
// web book (Text: its URL in lower case) or of an imported file (its
// expanded path).
QString BookIdOf(const QString &Text);

class TBookLock {
 public:
  explicit TBookLock(const QString &Id);
  ~TBookLock();
  TBookLock(const TBookLock &) = delete;
  TBookLock &operator=(const TBookLock &) = delete;
  // Ids whose lock exists (tests).
  static int LockCount();
  struct TEntry;  // the lock of one id (internal)

 private:
  QString FId;
  TEntry *FEntry;
};

// A bare file name: not empty, not "." or "..", without "/" and "\", and
// acceptable to the path layer. What pages may name inside a book's folder.
bool IsBareFileName(const QString &Name);
// A name the store gives its own files in a book's folder and in data/url/:
// the catalogue "book.json" and the images (16 hexadecimal digits and
// ".jpg"), without regard to case. A page may not name them.
bool IsStoreFileName(const QString &Name);
// The name cut (before its extension, at a character boundary) so that its
// UTF-8 form has at most 255 bytes, the limit of a file name here.
QString FitFileName(const QString &Name);
// The chapter file of an imported book: (Index + 1) "-" Title ".txt", fitted.
QString ChapterFileName(int Index, const QString &Title);
