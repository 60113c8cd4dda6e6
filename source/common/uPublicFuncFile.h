// File functions of the public function unit: the process-wide public lock,
// the log writer, whole-file reads and writes in the scripts' charset codes,
// gzip files, sorted folder listings, file times, name-stamped cache files,
// file kinds by their first bytes, folder and file pickers (provided by the
// shell) and processes started without a shell.
//
// Paths follow the path layer (platform/uPath.h): "\" is "/", relative paths
// resolve against the program folder, drive letters, UNC forms and the
// characters Windows forbids are refused, and a missing name is looked up
// ignoring case. Unless a function says otherwise it is thread-safe and
// takes no lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

#include "common/uPublicDefTypes.h"

class QIODevice;

// The scripts' charset codes of the file functions.
constexpr int CHARSET_UTF8 = 0;
constexpr int CHARSET_ANSI = 1;     // the system code page
constexpr int CHARSET_UNICODE = 2;  // UTF-16LE
constexpr int CHARSET_DETECT = -1;  // reading only

// The public lock: one re-entrant lock of the process. It serialises every
// savefile (so every log line), the scripts' readfile and savefile, the
// script-thread registry and the main window's echo calls. Never raises.
void EnterPublicLock();
void LeavePublicLock();
class TPublicLockGuard {
 public:
  TPublicLockGuard() { EnterPublicLock(); }
  ~TPublicLockGuard() { LeavePublicLock(); }
  TPublicLockGuard(const TPublicLockGuard &) = delete;
  TPublicLockGuard &operator=(const TPublicLockGuard &) = delete;
};

// Appends "[yyyy-mm-dd hh:nn:ss]" + Text + CR LF in UTF-8 to
// <program folder>/logs/<LogName>.log (LogName may hold "/"; folders are
// made). A log above 10 MiB is first moved to
// <program folder>/data/log_<LogName>_<n>.log, n the first free number; at
// most MaxRotatedLogs such files are kept per log, the oldest giving way.
// Runs wholly under the public lock and never raises: a log that cannot be
// written is dropped. A LogName that leaves the logs folder is dropped too.
void WriteLog(const QString &Text, const QString &LogName);
constexpr qint64 MaxLogSize = 10485760;
constexpr int MaxRotatedLogs = 10;

// Path resolved against the program folder by the path layer; empty when the
// path layer refuses it (a drive, UNC, "http://...", "a|b").
QString ExpandAppPath(const QString &Path);
// The path a file function uses for Name: resolved by the path layer, with
// as much of it as exists spelt as on disk (an existing name found ignoring
// case); empty when the path layer refuses Name.
QString FilePathOf(const QString &Name);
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
QString readfile(const QString &FilePath, int Charset = CHARSET_DETECT);
// Writes Body, under the public lock, to the file (its folder is made).
// Replace: charset 1 Body in the system code page + CR LF; 2 FF FE + UTF-16LE
// + CR LF; otherwise EF BB BF + UTF-8; an empty Body writes the mark alone
// (nothing for charset 1). Append: the bytes of Body in that encoding, no
// mark. True when written; a failure raises EFCreateError (after the lock
// was left).
bool savefile(const QString &SaveFile, const QString &Body, bool Append = false, int Charset = CHARSET_ANSI);
inline bool save(const QString &SaveFile, const QString &Body, bool Append = false, int Charset = CHARSET_ANSI) {
  return savefile(SaveFile, Body, Append, Charset);
}
// The file's bytes gunzipped; the bytes as they are when they are not gzip;
// empty when the file is missing or unreadable.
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

// Deletes the folder with everything in it; links inside are removed as
// links, never followed. True only when the folder itself is gone.
bool DeleteDirTree(const QString &Folder);
// Names of the files (getfiles) or sub-folders (getdirs) of the folder
// SourcePath matching Mask ("*", "?", any case), sorted by name and joined by
// ListSeparator; empty when the folder does not exist. SourcePath + Mask
// names the folder and the mask, so SourcePath normally ends with "/" or
// "\"; a SourcePath naming an existing folder counts as that folder.
QString getfiles(const QString &SourcePath, const QString &Mask = QStringLiteral("*"));
QString getdirs(const QString &SourcePath, const QString &Mask = QStringLiteral("*"));
// A file's or folder's creation (0), last-write (1) or last-access (2) time:
// the local time as Unix seconds plus the current time-zone bias (timezone
// -999: the true Unix time) or plus timezone * 3600. 0 on any failure. A
// file system without creation times gives the last-write time for 0.
qint64 getfiletime(const QString &FilePath, int TimeType = 1, int timezone = -999);
qint64 getdirtime(const QString &FilePath, int TimeType = 1, int timezone = -999);
// Deletes the expired cache files of dir matching ext. time <= 0: every such
// file. Otherwise a name "<stamp>_<lifetime>_rest.ext" expires when stamp is
// older than now - lifetime (lifetime = time when it does not read); a stamp
// that does not read, or 0, and a lifetime <= 0 count as expired. Links are
// removed as links.
void deletecache(const QString &dir, int time = 0, const QString &ext = QStringLiteral("*.*"));
// Trims, removes U+3000, CR, LF, TAB, \ / : * ? " | < > and then trailing
// dots.
QString replacefilenamechars(const QString &FileName);

// Kinds by the first two bytes: "PCX", "PSD", "GIF", "TIFF", "BMP", "PNG",
// "RAS", "JPG", "SGI"; archives "SWF", "ZIP"; empty otherwise.
QString ImageTypeFromMagic(const QByteArray &magic);
QString ArchiveTypeFromMagic(const QByteArray &magic);
// The system's temporary folder, with a trailing "/".
QString GetTempDirectory();

// The folder and file pickers belong to the user interface. The shell
// installs providers; without one the pickers answer as cancelled (an empty
// folder; one empty name). A provider runs on the calling thread and must
// hand the work to the UI thread itself.
using TSelectFolderProvider =
    std::function<QString(const QString &StartDir, const QString &Caption, const QString &OkLabel)>;
using TSelectFilesProvider = std::function<TArrStr(const QString &StartDir, const QString &Filter, bool MultiSelect)>;
void SetSelectFolderProvider(TSelectFolderProvider provider);
void SetSelectFilesProvider(TSelectFilesProvider provider);
QString SelectFolderDialog(const QString &StartDir, const QString &Caption, const QString &OkLabel);
TArrStr SelectFilesDialog(const QString &StartDir, const QString &Filter, bool MultiSelect);

// Processes. A command line is split into a program and its arguments by the
// Windows rules (quotes, backslashes before quotes) and started directly,
// never through a shell, with the program folder as its working folder. A
// program name without "/" is searched on PATH; one with "/" or "\" resolves
// against the program folder.
QStringList SplitCommandLine(const QString &CommandLine);
class TProcessHandle {
 public:
  explicit TProcessHandle(qint64 pid) : FPid(pid) {}
  // A process not waited for is reaped in the background when the handle
  // goes; it is never killed.
  ~TProcessHandle();
  TProcessHandle(const TProcessHandle &) = delete;
  TProcessHandle &operator=(const TProcessHandle &) = delete;
  qint64 ProcessId() const { return FPid; }
  // Waits without limit; the exit code, or 128 + the signal that ended it.
  int WaitFor();

 private:
  qint64 FPid;
  bool FWaited = false;
  int FExitCode = 0;
};
// Starts the command line; ShowCommand 0 starts it hidden (no input, output
// discarded), otherwise it shares the program's output. Null on failure.
std::unique_ptr<TProcessHandle> RunProcess(const QString &CommandLine, int ShowCommand);
// The same with the program and its arguments apart (Arguments[0] is the
// program, found as RunProcess finds it).
std::unique_ptr<TProcessHandle> RunProgram(const QStringList &Arguments, int ShowCommand);
// RunProcess, then waits without limit; the exit code, 0 when it did not
// start.
int RunAndWait(const QString &CommandLine, int ShowCommand);
