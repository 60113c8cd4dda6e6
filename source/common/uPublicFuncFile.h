// File functions of the public function unit: names, whole-file reads and
// writes in the scripts' charset codes, and gzip files. The lock and the log
// (uPublicFuncLog.h), folders (uPublicFuncFolder.h) and processes
// (uPublicFuncProcess.h) have headers of their own, included here.
//
// Paths follow the path layer (platform/uPath.h): "\" is "/", relative paths
// resolve against the program folder, drive letters, UNC forms and the
// characters Windows forbids are refused, and a missing name is looked up
// ignoring case. Unless a function says otherwise it is thread-safe and
// takes no lock.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/uPublicDefTypes.h"
#include "common/uPublicFuncFolder.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncProcess.h"

class QIODevice;

// The scripts' charset codes of the file functions.
constexpr int CHARSET_UTF8 = 0;
constexpr int CHARSET_ANSI = 1;     // the system code page
constexpr int CHARSET_UNICODE = 2;  // UTF-16LE
constexpr int CHARSET_DETECT = -1;  // reading only

// Path resolved against the program folder by the path layer; empty when the
// path layer refuses it (a drive, UNC, "http://...", "a|b").
QString ExpandAppPath(const QString &Path);
// The one resolver of the names the file functions are given: ExpandAppPath,
// then what exists of it spelt as on disk (Path::Locate), so that
// "Data\x.txt" names the file in an existing "data/". Empty when refused.
QString LocateAppPath(const QString &Path);
// True for a rooted path (a leading "/" or "\").
bool IsAbsolutePath(const QString &Path);
// Creates the folder of Path (Path's own folder when IsFile) with its
// parents; an existing folder of another letter case is used as it is.
void EnsureDirectory(const QString &Path, bool IsFile);

// The size in bytes of the file, -1 when there is none.
qint64 getfilesize(const QString &FilePath);

// The text of a file.
// - Charset -1: the encoding is detected (TqdTextFileReader); the text runs
//   up to a first NUL character, CR LF pairs become LF. A file that cannot be
//   opened raises EFOpenError.
// - 0 UTF-8, 1 system code page, 2 UTF-16LE (other values: UTF-8): the whole
//   file; a byte-order mark decides on a simplified-Chinese system
//   (StreamToText) and is skipped. A missing file gives an empty text.
// A file larger than Limits::MaxFileRead raises EReadError (with either
// charset), rather than filling the memory.
QString readfile(const QString &FilePath, int Charset = CHARSET_DETECT);
// The text of Bytes as readfile with charset -1 reads a file that holds them.
QString DetectedText(const QByteArray &Bytes);
// Writes Body to the file (its folder is made) through the path layer's
// save (Path::WriteWholeFile: the old content stays whole unless every byte
// of the new landed) or append (Path::AppendToFile: a failed append takes
// its bytes back), under the public lock. A FIFO or device is written
// without the lock and without blocking: one without a reader fails at once.
// Replace: charset 1 Body in the system code page + CR LF; 2 FF FE + UTF-16LE
// + CR LF; otherwise EF BB BF + UTF-8; an empty Body writes the mark alone
// (nothing for charset 1). Append: the bytes of Body in that encoding, no
// mark. True when written; a failure raises EFCreateError (EFOpenError for
// an append to an existing file) after the lock was left.
bool savefile(const QString &SaveFile, const QString &Body, bool Append = false, int Charset = CHARSET_ANSI);
inline bool save(const QString &SaveFile, const QString &Body, bool Append = false, int Charset = CHARSET_ANSI) {
  return savefile(SaveFile, Body, Append, Charset);
}
// The file's bytes gunzipped; the bytes as they are when they are not gzip
// (or damaged gzip); empty when the file is missing or unreadable, larger
// than Limits::MaxFileRead, or inflates past Limits::MaxInflated.
QByteArray gzreadfile(const QString &FilePath);
// Writes Body gzip-compressed; when compressing fails the raw bytes are
// written and the result is false. False when the file cannot be written.
bool gzsavefile(const QString &FilePath, const QByteArray &Body);
// The text of all bytes of Stream (from position 0) in the code page
// Encoding (-1: none given). On a simplified-Chinese system with an Encoding,
// a UTF-8, UTF-16LE or UTF-16BE byte-order mark overrides it and is skipped.
// Otherwise the bytes are decoded with Encoding (UTF-8 when none), skipping
// its own mark; bytes that are not valid UTF-8 fall back to the system page.
QString StreamToText(QIODevice *Stream, int Encoding = -1);
QString StreamToText(const QByteArray &bytes, int Encoding = -1);
