// Files, folders, ini files and time of the script library. Paths go
// through the path layer: "\" and "/" both separate, relative paths resolve
// against the program folder, drive letters and UNC forms are refused, and
// an empty path fails. Whole-file reads and writes hold the public lock.
// Folder deletes go to the desktop's trash and never follow links.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "common/uIniFile.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptValues.h"

namespace fs_idoscriptrtti {

namespace {

// The path of argument i, empty when it is empty or refused.
QString PathArg(const TfsMethodCall &c, int i) {
  const QString name = ScriptText(c, i);
  return Trim(name).isEmpty() ? QString() : LocateAppPath(name);
}

bool Lstat(const QString &path, struct stat *st) {
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

bool EntryExists(const QString &path) {
  struct stat st;
  return Lstat(path, &st);
}

// ---- whole files ----

Variant ReadFile(TfsMethodCall &c) {
  const QString name = ScriptText(c, 0);
  if (Trim(name).isEmpty()) {
    return Variant(QString());
  }
  try {
    const TPublicLockGuard lock;
    return Variant(readfile(name, IntArg(c, 1)));
  } catch (const Exception &) {
    return Variant(QString());
  }
}

// The thread's own script: where a failed save leaves its message.
TfsScript *ThreadScript(TfsScript *script) {
  while (script && script->Parent() && !script->Parent()->IsShared()) {
    script = script->Parent();
  }
  return script;
}

// A failed write does not stop the script: its message (with the call's
// position) becomes the script's error text and the value stays 0. Text that
// the system code page cannot hold is written as "?", and logged.
Variant SaveFile(TfsMethodCall &c) {
  const QString name = ScriptText(c, 0);
  try {
    if (Trim(name).isEmpty()) {
      throw EFCreateError(QStringLiteral("Cannot create file \"\"."));
    }
    const QString body = VarToStr(c.GetParamValue(1));
    const int charset = IntArg(c, 3);
    if (charset == CHARSET_ANSI) {
      bool lossy = false;
      TextToAnsi(body, &lossy);
      if (lossy) {
        WriteLog(QStringLiteral("savefile: characters the system code page cannot hold were written as \"?\": ") + name,
                 QStringLiteral("script"));
      }
    }
    const TPublicLockGuard lock;
    return Variant(savefile(name, body, c.GetParamValue(2).ToBool(), charset));
  } catch (const Exception &e) {
    if (TfsScript *script = ThreadScript(c.Script())) {
      script->SetError(e.Message(), c.SourcePos());
    }
    return Variant(0);
  }
}

// ---- folders and names ----

Variant GetDirs(TfsMethodCall &c) {
  return Variant(Trim(ScriptText(c, 0)).isEmpty() ? QString() : getdirs(ScriptText(c, 0)));
}

Variant GetFiles(TfsMethodCall &c) {
  return Variant(Trim(ScriptText(c, 0)).isEmpty() ? QString() : getfiles(ScriptText(c, 0), ScriptText(c, 1)));
}

Variant GetFileSize(TfsMethodCall &c) {
  return Variant(Trim(ScriptText(c, 0)).isEmpty() ? qint64(-1) : getfilesize(ScriptText(c, 0)));
}

Variant ReplaceFileNameChars(TfsMethodCall &c) {
  return Variant(replacefilenamechars(ScriptText(c, 0)));
}

Variant IsDir(TfsMethodCall &c) {
  const QString path = PathArg(c, 0);
  if (path.isEmpty()) {
    return Variant(false);
  }
  if (c.GetParamValue(1).ToBool()) {
    Path::MakeDirs(path);
  }
  return Variant(QFileInfo(path).isDir());
}

Variant IsFile(TfsMethodCall &c) {
  const QFileInfo info(PathArg(c, 0));
  return Variant(!info.filePath().isEmpty() && info.exists() && !info.isDir());
}

// Copied beside the target and renamed over it, so a failed copy leaves an
// existing target whole.
Variant CopyFile(TfsMethodCall &c) {
  const QString source = PathArg(c, 0);
  const QString target = PathArg(c, 1);
  if (source.isEmpty() || target.isEmpty() || !Path::IsRegularFile(source) || QFileInfo(target).isDir()) {
    return Variant(false);
  }
  if (c.GetParamValue(2).ToBool() && EntryExists(target)) {
    return Variant(false);
  }
  const QString part = target + QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
  if (!QFile::copy(source, part)) {
    return Variant(false);
  }
  if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
    QFile::remove(part);
    return Variant(false);
  }
  return Variant(true);
}

// A file or a link (to anything, folders too) is removed; a folder is not.
Variant DeleteFile(TfsMethodCall &c) {
  const QString path = PathArg(c, 0);
  struct stat st;
  if (!Lstat(path, &st) || S_ISDIR(st.st_mode)) {
    return Variant(false);
  }
  return Variant(::unlink(QFile::encodeName(path).constData()) == 0);
}

// Moves a file or folder to a path that does not exist yet; a file moves
// across file systems by copying.
bool MoveEntry(const QString &source, const QString &target, bool folders) {
  struct stat st;
  if (target.isEmpty() || !Lstat(source, &st) || EntryExists(target) || S_ISDIR(st.st_mode) != folders) {
    return false;
  }
  if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
    return true;
  }
  if (errno != EXDEV || !S_ISREG(st.st_mode) || !QFile::copy(source, target)) {
    return false;
  }
  return QFile::remove(source);
}

Variant RenameFile(TfsMethodCall &c) {
  return Variant(MoveEntry(PathArg(c, 0), PathArg(c, 1), false));
}

// The folders a delete or a move must never reach: the root, the program
// folder, the home folder, and every folder that holds one of them. Compared
// by name, and a folder by device and inode too, so that a link on the way
// (an alias of the program folder or of a folder above it) reaches nothing
// protected.
bool IsProtectedName(const QString &path) {
  return path == QLatin1String("/") || Path::IsInside(ProgramFolder(), path) || Path::IsInside(QDir::homePath(), path);
}

// The folder itself and every folder above it, as device and inode.
void AddFolderAndParents(const QString &folder, QSet<QPair<dev_t, ino_t>> &ids) {
  QString path = QFileInfo(folder).canonicalFilePath();
  while (!path.isEmpty()) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
      ids.insert({st.st_dev, st.st_ino});
    }
    if (path == QLatin1String("/")) {
      break;
    }
    path = QFileInfo(path).path();
  }
}

bool IsProtectedFolder(const struct stat &folder) {
  QSet<QPair<dev_t, ino_t>> ids;
  AddFolderAndParents(ProgramFolder(), ids);
  AddFolderAndParents(QDir::homePath(), ids);
  return ids.contains({folder.st_dev, folder.st_ino});
}

// A protected name, or a folder (not a link to one) that is protected.
bool IsProtectedPath(const QString &path) {
  struct stat st;
  return IsProtectedName(path) || (Lstat(path, &st) && S_ISDIR(st.st_mode) && IsProtectedFolder(st));
}

// Both ends of a folder move are guarded as a delete is: moving a folder
// away takes it from where it was.
Variant RenameDir(TfsMethodCall &c) {
  const QString source = PathArg(c, 0);
  const QString target = PathArg(c, 1);
  if (source.isEmpty() || target.isEmpty() || IsProtectedPath(source) || IsProtectedPath(target)) {
    return Variant(false);
  }
  return Variant(MoveEntry(source, target, true));
}

// To the trash; what the trash does not take is deleted file by file. A
// link goes as a link. True when the folder is gone.
Variant DeleteDir(TfsMethodCall &c) {
  const QString path = PathArg(c, 0);
  struct stat st;
  if (path.isEmpty() || IsProtectedName(path) || !Lstat(path, &st)) {
    return Variant(false);
  }
  if (S_ISLNK(st.st_mode)) {
    Path::RemoveTree(path);
    return Variant(!EntryExists(path));
  }
  if (!S_ISDIR(st.st_mode) || IsProtectedFolder(st)) {
    return Variant(false);
  }
  if (!Path::MoveToTrash(path) || EntryExists(path)) {
    Path::RemoveTree(path);
  }
  return Variant(!EntryExists(path));
}

Variant GetFileTime(TfsMethodCall &c) {
  return Variant(getfiletime(ScriptText(c, 0), IntArg(c, 1), IntArg(c, 2)));
}
Variant GetDirTime(TfsMethodCall &c) {
  return Variant(getdirtime(ScriptText(c, 0), IntArg(c, 1), IntArg(c, 2)));
}

// The Windows form of a path's folder: "\" separators, the last one kept.
Variant GetFileDir(TfsMethodCall &c) {
  QString path = ScriptText(c, 0);
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return Variant(path.left(path.lastIndexOf(QLatin1Char('\\')) + 1));
}

qsizetype NameStart(const QString &path) {
  return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

Variant GetFileExt(TfsMethodCall &c) {
  const QString path = ScriptText(c, 0);
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return Variant(dot >= NameStart(path) ? path.mid(dot) : QString());
}

Variant GetFileName(TfsMethodCall &c) {
  const QString path = ScriptText(c, 0);
  return Variant(path.mid(NameStart(path)));
}

Variant ExpandFileName(TfsMethodCall &c) {
  return Variant(Trim(ScriptText(c, 0)).isEmpty() ? QString() : ExpandAppPath(ScriptText(c, 0)));
}

Variant GetImageType(TfsMethodCall &c) {
  QByteArray magic;
  if (!Path::ReadRegularFilePrefix(PathArg(c, 0), 2, &magic)) {
    return Variant(QString());
  }
  return Variant(ImageTypeFromMagic(magic));
}

// ---- ini files ----

Variant ReadIni(TfsMethodCall &c) {
  return Variant(ReadIniString(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2), ScriptText(c, 3)));
}

// The folder of a file under the program folder is made when missing.
Variant SaveIni(TfsMethodCall &c) {
  const QString path = PathArg(c, 0);
  if (!path.isEmpty() && Path::IsInside(path, ProgramFolder())) {
    EnsureDirectory(path, true);
  }
  WriteIniString(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2), ScriptText(c, 3));
  return Variant(0);
}

// ---- time ----

Variant TimeStamp(TfsMethodCall &c) {
  return Variant(TIMESTAMP(IntArg(c, 0)));
}

Variant DateTimeToUnixTime(TfsMethodCall &c) {
  return Variant(DateTimeToUnix(c.GetParamValue(0).ToDate()));
}

Variant UnixTimeToDateTime(TfsMethodCall &c) {
  return Variant::FromDate(UnixToDateTime(c.GetParamValue(0).ToInt64()));
}

const TLibraryFunction kFiles[] = {
    {u"function readfile(FilePath:string;Charset:Integer=-1):String", "ctFile", ReadFile},
    {u"function savefile(SaveFile:string;Body:variant;append:boolean=false;Charset:Integer=CHARSET_ANSI):Boolean",
     "ctFile", SaveFile},
    {u"function save(SaveFile,Body:string;Append:Boolean=false;Charset:Integer=CHARSET_ANSI):boolean;", "ctFile",
     SaveFile},
    {u"function getdirs(SourcePath:String):string;", "ctFile", GetDirs},
    {u"function getfiles(SourcePath:String;ext:string='*'):variant", "ctFile", GetFiles},
    {u"function selfile(const StartDir,Fitter:string;Mulit:boolean=false;CheckFileExists:boolean=true):string",
     "ctFile", nullptr},
    {u"function seldir(const StartDir:string):string", "ctFile", nullptr},
    {u"function getfilesize(const FilePath:string):integer", "ctFile", GetFileSize},
    {u"function replacefilenamechars(const FileName:string):String", "ctFile", ReplaceFileNameChars},
    {u"function isdir(DirPath:String;CreateDir:boolean=false):boolean;", "ctFile", IsDir},
    {u"function isfile(FilePath: String):boolean;", "ctFile", IsFile},
    {u"function fileexists(FilePath: String):boolean;", "ctFile", IsFile},
    {u"function copyfile(sourcePath, FilePath: String; FailIfExists:boolean=true):boolean;", "ctFile", CopyFile},
    {u"function deletefile(FilePath: String):boolean;", "ctFile", DeleteFile},
    {u"function renamefile(OldFile: String;NewFile:string):boolean;", "ctFile", RenameFile},
    {u"function deletedir(DirPath: String):boolean;", "ctFile", DeleteDir},
    {u"function renamedir(DirPath: String;NewDirPath: String):boolean;", "ctFile", RenameDir},
    {u"function movedir(DirPath: String;NewDirPath: String):boolean;", "ctFile", RenameDir},
    {u"function getfiletime(FilePath:string;TimeType:integer=1;timezone:integer=-999):integer", "ctFile", GetFileTime},
    {u"function getdirtime(FilePath:string;TimeType:integer=1;timezone:integer=-999):integer", "ctFile", GetDirTime},
    {u"function getfiledir(FilePath: String):string", "ctFile", GetFileDir},
    {u"function getfilePath(FilePath: String):string", "ctFile", GetFileDir},
    {u"function getfileext(FilePath: String):string", "ctFile", GetFileExt},
    {u"function getfilename(FilePath: String):string", "ctFile", GetFileName},
    {u"function expandfilename(FilePath: String):string", "ctFile", ExpandFileName},
    {u"function getimagetype(FilePath:string):String;", "ctImage", GetImageType},
    {u"function readini(FilePath:string;Section:string;KeyName:string;Default:string=''):String", "ctIni", ReadIni},
    {u"function saveini(FilePath:string;Section:string;KeyName:string;Value:string=''):String", "ctIni", SaveIni},
    {u"function TIMESTAMP(timezone:integer=-999):integer;", "ctDate", TimeStamp},
    {u"function DateTimeToUnix(const AValue: TDateTime):integer;", "ctDate", DateTimeToUnixTime},
    {u"function UnixToDateTime(const AValue: integer):TDateTime;", "ctDate", UnixTimeToDateTime},
};

}  // namespace

std::span<const TLibraryFunction> FileFunctions() {
  return kFiles;
}

}  // namespace fs_idoscriptrtti
