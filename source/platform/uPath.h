// The path layer: Windows path rules kept on Linux. "\" is accepted and
// becomes "/"; absolute means a leading "/"; drive letters ("c:") and UNC
// forms ("\\host") are refused; the characters Windows forbids in names
// (: * ? " < > |) and NUL are refused; relative paths resolve against the
// program folder, never the current folder; a name missing in its exact case
// is found case-insensitively; listings are sorted by name; recursive copies
// and deletes never follow symbolic links.
#pragma once

#include <QString>
#include <QStringList>

namespace Path {

// "\" -> "/", runs of "/" collapsed (a leading "//" too).
QString Normalize(const QString &path);
// A leading "/" after normalising.
bool IsAbsolute(const QString &path);
// False for drive letters, UNC forms, forbidden characters or NUL.
bool IsAcceptable(const QString &path);
// Joins a relative path to base (the program folder when base is empty),
// resolving "." and ".."; an absolute path is returned normalised. Empty for
// a path that is not acceptable.
QString Resolve(const QString &path, const QString &base = QString());
// True when path (resolved) lies inside folder (resolved), folder itself
// included. Symbolic links are not resolved; ".." is.
bool IsInside(const QString &path, const QString &folder);
// The existing file or folder of that name: the exact name when it exists,
// else the first entry of each component that matches ignoring case, else the
// path unchanged.
QString FindExisting(const QString &path);

enum TListKind { lkFiles = 1, lkDirs = 2, lkAll = 3 };
// Names (no folder) in folder matching the wildcard mask ("*", "?", any case),
// sorted by name (ordinal, ignoring case first, then exact); "." and ".."
// never listed. Empty for a missing folder.
QStringList List(const QString &folder, const QString &mask = QStringLiteral("*"), TListKind kind = lkAll);

// Deletes folder with everything in it; a symbolic link inside is removed as
// a link, never followed. True only when the folder itself is gone.
bool RemoveTree(const QString &folder);
// Moves the file or folder (a link as the link) to the desktop's trash, the
// freedesktop.org home trash of the user ($XDG_DATA_HOME/Trash, made when
// missing), with its record in Trash/info so that it can be restored. Only a
// path on the trash's own file system moves; false for any other, for a
// missing path, and when the trash cannot be made.
bool MoveToTrash(const QString &path);
// Copies the tree of source into target (created when missing); symbolic
// links are skipped. True when every entry was copied.
bool CopyTree(const QString &source, const QString &target);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const QString &folder);

// True for an existing regular file (links followed); FIFOs, devices,
// sockets and folders are not.
bool IsRegularFile(const QString &path);
// Reads a regular file of at most maxBytes bytes. The file is opened without
// blocking and checked after opening, so a FIFO or device in its place never
// stalls the caller. False (and *bytes empty) for anything else, a larger
// file, or a read error.
bool ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes);
// Reads at most maxBytes from the start of a regular file (the same checks);
// a longer file gives its first maxBytes bytes.
bool ReadRegularFilePrefix(const QString &path, qint64 maxBytes, QByteArray *bytes);

// Replaces a file's whole content. A regular (or missing) file is written to
// a temporary file beside it and renamed into place, so a failed write keeps
// the old content; a device or other special file is written in place and
// never replaced. False, with the reason in *error, unless every byte landed.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

}  // namespace Path
