// The program's size limits in one table: how much of a file, an answer or
// an inflated stream is ever held in memory at once. Every reader of outside
// data takes its bound from here, so that a small hostile input (a gzip bomb,
// an endless answer, /dev/zero named as a file) fails with a clear error
// instead of exhausting the memory.
#pragma once

#include <QtGlobal>

namespace Limits {

// A whole file read into memory: readfile, gzreadfile, zip archives, string
// lists, the Base64 file forms, cache entries.
constexpr qint64 MaxFileRead = qint64(256) << 20;
// The output of one inflate: gzip files and texts, gzip answers.
constexpr qint64 MaxInflated = qint64(256) << 20;
// One extracted zip entry; the inflate of an entry stops at its own size.
constexpr qint64 MaxZipEntry = qint64(1) << 30;
// An HTTP body kept in memory (bodies written to a file are not bounded
// here; downloads have their own total).
constexpr qint64 MaxHttpBody = qint64(256) << 20;
// A memory stream of scripts.
constexpr qint64 MaxMemoryStream = qint64(1) << 30;
// The length of one script string, in UTF-16 code units.
constexpr qint64 MaxScriptText = qint64(128) << 20;
// A file the qd: provider reads on the main thread: a page, a template, a
// hook, a picture.
constexpr qint64 MaxQdFile = qint64(8) << 20;
// The characters the template and hook expansion of one qd: page writes,
// every level counted, and the markers it replaces.
constexpr qint64 MaxQdExpandedText = qint64(8) << 20;
constexpr int MaxQdExpansions = 4096;

}  // namespace Limits
