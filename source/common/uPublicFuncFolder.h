// Folder functions of the public function unit: deleting trees, sorted
// listings, file and folder times, the expiry of name-stamped cache files,
// file-name cleaning, file kinds by their first bytes, the temporary folder,
// and the folder and file pickers (provided by the shell).
//
// Paths follow the path layer (platform/uPath.h), as the file functions do
// (uPublicFuncFile.h). Thread-safe; no lock is taken.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "common/uPublicDefTypes.h"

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
