// The path layer: Windows path rules kept on Linux. "\" is accepted and
// becomes "/"; absolute means a leading "/"; drive letters ("c:") and UNC
// forms ("\\host") are refused; the characters Windows forbids in names
// (: * ? " < > |) and NUL are refused; relative paths resolve against the
// program folder, never the current folder; a name missing in its exact case
// is found case-insensitively; listings are sorted by name; recursive copies
// and deletes never follow symbolic links.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include "platform/uLimits.h"

class QIODevice;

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
// Makes target (which must not exist yet) a mirror of the tree of source:
// folders are made with their modes, regular files become hard links to
// source's (copies where the file system refuses a link), symbolic links are
// made again with the same text (never followed), other entries are
// skipped. A writer that replaces files by renaming (the saves below, zip
// unpacking) changes the mirror and leaves source as it was. True when every
// entry was mirrored.
bool LinkTree(const QString &source, const QString &target);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const QString &folder);
// Sets the last-write time of a file or folder (a link: what it points to)
// to Unix seconds; the access time stays. False when the system refuses.
bool SetModifiedTime(const QString &path, qint64 unixSeconds);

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

// The longest file name the file systems here take: 255 bytes of its UTF-8
// form.
constexpr qsizetype MaxNameBytes = 255;
// Text cut at its end, by whole characters (a surrogate pair goes
// together), so that its UTF-8 form has at most maxBytes bytes.
QString CutToBytes(const QString &text, qsizetype maxBytes);
// The extension a name keeps when it is cut: from its last "." (not its
// first character) when that part has at most 16 characters; else empty.
QString NameExtension(const QString &name);
// Name cut so that its UTF-8 form has at most maxBytes bytes: the part
// before its extension (NameExtension) is cut, the extension stays. A name
// that fits is returned as it is.
QString FitName(const QString &name, qsizetype maxBytes = MaxNameBytes);

// The one resolver of file names: the path resolved as Resolve does (base
// empty: the program folder), then as much of it as exists spelt as it is on
// disk, each missing component found ignoring case, so that "Data/x.txt"
// names the file in an existing "data/". Empty for a path that is not
// acceptable. A trailing "/" is dropped.
QString Locate(const QString &path, const QString &base = QString());

// --- Whole-file saves --------------------------------------------------------
//
// The one way the program replaces a file. A regular (or missing) file is
// written to a temporary file in the same folder, every write checked (a
// short write, EFBIG, ENOSPC fail the save), flushed to the disk, and
// renamed over the old name, so the old content stays whole until the new
// is safe; an existing file keeps its mode (and, where the system allows,
// its owner). A name that is a symbolic link saves into the file it points
// to. A FIFO or device is opened without blocking and written in place,
// never replaced: a FIFO without a reader fails at once, and a reader that
// stops taking bytes fails the save after SpecialWriteTimeoutMs.
// Thread-safe; no lock is taken.

struct TSaveOptions {
  // The mode a new file is made with, before the process's umask.
  unsigned NewFileMode = 0666;
  // False: a FIFO, device or socket in the way is refused, not written.
  bool SpecialFiles = true;
  // False: a symbolic link in the way is refused, not followed.
  bool FollowLink = true;
  // False: the new content is not flushed to the disk before the rename; for
  // callers that write many files and sync them once (an unpack), since a
  // flush per file costs about half a millisecond. Every write is still
  // checked.
  bool Sync = true;
};
constexpr int SpecialWriteTimeoutMs = 5000;

// A save written in pieces (large or streamed content): Open, Write as often
// as needed, Commit. Nothing replaces the old file before Commit; a saver
// destroyed without Commit leaves no temporary file behind. Each call after
// a failure fails too; Error() holds the first reason.
class TFileSaver {
 public:
  explicit TFileSaver(const QString &path, const TSaveOptions &options = TSaveOptions());
  // Saves relative to an open folder (name without "/"), never through a
  // link in the folder's own path.
  TFileSaver(int dirFd, const QString &name, const TSaveOptions &options = TSaveOptions());
  ~TFileSaver();
  TFileSaver(const TFileSaver &) = delete;
  TFileSaver &operator=(const TFileSaver &) = delete;

  bool Open();
  bool Write(QByteArrayView bytes);
  // Writes over bytes already written (a header whose sizes are known only
  // at the end); the write position stays at the end. Refused for a FIFO or
  // device, and past what was written.
  bool WriteAt(qint64 offset, QByteArrayView bytes);
  bool Commit();
  // Drops what was written; the old file stays as it was.
  void Discard();
  // The target is a FIFO or device, written in place.
  bool IsSpecial() const { return FSpecial; }
  const QString &Error() const { return FError; }

 private:
  bool Fail(const QString &reason);
  bool FailErrno(const QString &what);
  bool OpenSpecial(const QByteArray &name);
  bool WriteSpecial(QByteArrayView bytes);

  QString FPath;
  QString FName;
  int FGivenDirFd = -1;
  TSaveOptions FOptions;
  int FDirFd = -1;
  bool FOwnDirFd = false;
  int FFd = -1;
  QByteArray FTargetName;  // in the folder
  QByteArray FTempName;    // in the folder, empty for special files
  bool FSpecial = false;
  bool FExisting = false;
  unsigned FMode = 0;
  unsigned FUid = 0;
  unsigned FGid = 0;
  bool FFailed = false;
  bool FDone = false;
  qint64 FWritten = 0;
  QString FError;
};

// Replaces a file's whole content (see above). False, with the reason in
// *error, unless every byte landed.
bool WriteWholeFile(const QString &path, QByteArrayView bytes, QString *error = nullptr);
bool WriteWholeFile(const QString &path, QByteArrayView bytes, const TSaveOptions &options, QString *error);
// The same for a name in an open folder.
bool WriteWholeFileAt(int dirFd, const QString &name, QByteArrayView bytes, const TSaveOptions &options,
                      QString *error);

// Appends bytes to a file (made when missing, with NewFileMode before the
// umask), every write checked; an append that fails part-way is cut back to
// the old end, so the file never keeps half of it. A FIFO or device is
// written without blocking, as saves do. This is the one append (logs).
bool AppendToFile(const QString &path, QByteArrayView bytes, const TSaveOptions &options = TSaveOptions(),
                  QString *error = nullptr);

// --- Bounded reads ------------------------------------------------------------
//
// The one way the program reads a whole file into memory. A FIFO is opened
// without blocking (no writer: an empty read). False, with the reason, when
// the file cannot be opened or read, or holds more than limit bytes (the
// reason then says so, and bytes is left empty).
bool ReadWholeFile(const QString &path, QByteArray &bytes, qint64 limit = Limits::MaxFileRead,
                   QString *error = nullptr);
// Opens a regular file (open(2) flags; mode for O_CREAT) without blocking
// and answers its descriptor, in blocking mode again, for the caller to
// close. A FIFO, device, socket or folder in its place is refused at once
// (-1 with the reason), so no open of a script's file can hang.
int OpenRegularFile(const QString &path, int flags, mode_t mode = 0666, QString *error = nullptr);
// The rest of an open device, from its position, bounded the same way.
bool ReadDevice(QIODevice &device, QByteArray &bytes, qint64 limit = Limits::MaxFileRead, QString *error = nullptr);
// The reason ReadWholeFile and ReadDevice give for data past the limit.
QString TooLargeReason(qint64 limit);

}  // namespace Path
