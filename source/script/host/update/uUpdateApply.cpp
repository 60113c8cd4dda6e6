// Applying a new version that waits in the update folder: the checks made
// before anything is touched, the plan of the files, and the POSIX shell
// script that swaps them once the program has ended.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "common/uAppInfo.h"
#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"
#include "script/host/update/uUpdateThread.h"

namespace {

QString RunningProgram() {
  // Resolving the link gives the real file even when the program was started through a symbolic
  // link. The result is empty when the link cannot be resolved; the fallback then needs an
  // application object, and without one ApplyUpdate gets an empty name and stops.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!exe.isEmpty()) {
    return exe;
  }
  return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString();
}

// A file can be made, renamed and removed in the folder: tried, since a
// read-only mount or an access list says no even where the mode says yes.
bool FolderWritable(const QString &folder) {
  // The process id keeps two running programs from colliding on the probe. The folder must end
  // with "/", since the name is simply appended. O_EXCL makes the open fail on an existing file,
  // so the unlink below removes only what was made here.
  const QByteArray probe =
      QFile::encodeName(folder + QStringLiteral(".quenda-write-test-") + QString::number(::getpid()));
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  ::unlink(probe.constData());
  return true;
}

// The nearest existing folder of path (with a trailing "/").
QString ExistingFolderOf(QString path) {
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    // Starting at -2 steps over a trailing slash, so each round drops one whole component. With
    // only "/opt/app/" present, "/opt/app/a/b/" becomes "/opt/app/a/" and then "/opt/app/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), path.endsWith(QLatin1Char('/')) ? -2 : -1);
    path = slash < 0 ? QString() : path.left(slash + 1);
  }
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

unsigned ModeOf(const QString &path, unsigned fallback) {
  struct stat st;
  // stat follows links, so a linked file gives the mode of the file it points to. The fallback
  // serves for a missing path and for anything that is not a regular file.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fallback;
  }
  return st.st_mode & 07777;
}

// The regular files under folder + relative, sorted; links and special
// files are not part of a version.
void CollectFiles(const QString &folder, const QString &relative, std::vector<TUpdateFile> &files) {
  // Paths are built relative to the starting folder: the file "x.so" in "lib" gets the name
  // "lib/x.so" and the folder "lib/". Empty folders leave no entry, so they are not created in the
  // program folder.
  for (const QString &name : Path::List(folder + relative, QStringLiteral("*"), Path::lkAll)) {
    const QString path = folder + relative + name;
    struct stat st;
    // lstat looks at the link itself. With stat, a link to a parent folder would be walked as a
    // folder, over and over.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      CollectFiles(folder, relative + name + QLatin1Char('/'), files);
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(TUpdateFile{relative + name, relative, st.st_mode & 07777});
    }
  }
}

// A single-quoted word of the shell: nothing inside is expanded.
QString Quote(const QString &text) {
  QString quoted = text;
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString Octal(unsigned mode) {
  // Base 8, padded to four digits, as chmod expects: the mode rw-r--r-- gives "0644".
  return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

// The helper's functions: copy into the stage, put in place, undo.
constexpr char kHelperFunctions[] = R"sh(
note() {
  printf '[%s]%s\r\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$log" 2>/dev/null
}
start() {
  if [ "$restart" = 1 ]; then
    (cd "$app" && exec "$exe" </dev/null >/dev/null 2>&1) &
  fi
}
copy() {  # file, its folder, mode
  mkdir -p "$stage$2" && cp "$upd$1" "$stage$1" && chmod "$3" "$stage$1"
}
put() {  # file, its folder
  if [ -d "$app$1" ] && [ ! -L "$app$1" ]; then
    return 1
  fi
  mkdir -p "$app$2" || return 1
  if [ -e "$app$1" ] || [ -L "$app$1" ]; then
    mkdir -p "$backup$2" && mv -f "$app$1" "$backup$1" || return 1
  fi
  mv -f "$stage$1" "$app$1"
}
undo() {  # file, 1 when its new version was put in place
  if [ -e "$backup$1" ] || [ -L "$backup$1" ]; then
    mv -f "$backup$1" "$app$1"
  elif [ "$2" = 1 ]; then
    rm -f "$app$1"
  fi
}
)sh";

// Giving up, and the wait for the old program.
constexpr char kHelperWait[] = R"sh(fail() {
  note "update failed: $1; the old version stays"
  restore
  rm -rf "$stage" "$backup"
  rm -rf "${upd%/}.failed"
  mv -f "${upd%/}" "${upd%/}.failed"
  start
  exit 1
}

# The old program ends first; one that does not end keeps everything as it is.
n=0
while [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
  n=$((n + 1))
  if [ "$n" -gt "$tries" ]; then
    note 'update: the program did not end, so the new version was not put in place'
    exit 1
  fi
  sleep "$delay"
done

rm -rf "$stage" "$backup"
)sh";

}  // namespace

// Only builds text and touches no files. The order matters because the shell runs from top to
// bottom: the variables, the functions, restore with its file list, then fail and the wait loop,
// and after that the copies and the moves.
QString TUpdateManage::HelperScript(const TUpdateHelperPlan &plan) {
  QString s;
  const auto line = [&s](const QString &text) { s += text + QLatin1Char('\n'); };
  line(QStringLiteral("#!/bin/sh"));
  line(QStringLiteral("# Puts the new version of the program from the update folder in place and"));
  line(QStringLiteral("# starts the program again. Each file is first copied beside the program, then"));
  line(QStringLiteral("# moved over the file it replaces, which is kept until all are in. When a step"));
  line(QStringLiteral("# fails the kept files go back, the update folder is set aside as"));
  line(QStringLiteral("# \"_update.failed\" and the old program starts again. Written by the program."));
  // The helper's functions join folder and name directly, as in "$app$1", so the program, update,
  // stage and backup folders must all end with "/".
  line(QStringLiteral("app=") + Quote(plan.AppDir));
  line(QStringLiteral("upd=") + Quote(plan.UpdateDir));
  line(QStringLiteral("exe=") + Quote(plan.Program));
  line(QStringLiteral("stage=") + Quote(plan.StageDir));
  line(QStringLiteral("backup=") + Quote(plan.BackupDir));
  line(QStringLiteral("log=") + Quote(plan.LogFile));
  // Lines are joined, never made by "%N" substitution: a file name may
  // hold "%1" itself.
  line(QStringLiteral("pid=") + QString::number(plan.WaitForProcess));
  line(QStringLiteral("tries=") + QString::number(plan.WaitTries));
  // The padding keeps the fraction right: 50 ms becomes "0.050", where an unpadded "0.50" would
  // wait half a second. 1500 ms becomes "1.500".
  line(QStringLiteral("delay=") + QString::number(plan.WaitDelayMs / 1000) + QLatin1Char('.') +
       QString::number(plan.WaitDelayMs % 1000).rightJustified(3, QLatin1Char('0')));
  line(QStringLiteral("restart=") + (plan.Restart ? QLatin1Char('1') : QLatin1Char('0')));
  line(QStringLiteral("step=0"));
  s += QLatin1String(kHelperFunctions);
  line(QStringLiteral("restore() {"));
  // Files are undone in reverse. For file k, step >= k means its move was at least tried, and step
  // >= k + 1 that it succeeded. If file 2 fails, step is 2: file 2 is undone with 0, so only a
  // kept old file returns, while files 1 and 0 get 1, which also removes a new file that had
  // replaced nothing.
  for (size_t k = plan.Files.size(); k-- > 0;) {
    line(QStringLiteral("  [ \"$step\" -ge ") + QString::number(k) + QStringLiteral(" ] && undo ") +
         Quote(plan.Files[k].Name) + QStringLiteral(" $((step >= ") + QString::number(k + 1) + QStringLiteral("))"));
  }
  // Also gives the function a body when the plan has no files, since the shell rejects an empty
  // one.
  line(QStringLiteral("  return 0"));
  line(QStringLiteral("}"));
  // This part ends with commands that run at once: the wait for the old program and the removal of
  // leftover stage and backup folders. Whatever needs the old program gone has to come after it.
  s += QLatin1String(kHelperWait);
  // Every file is staged before the first one is replaced, so a full disk or an unreadable file
  // fails while the program folder still holds the complete old version.
  for (const TUpdateFile &file : plan.Files) {
    line(QStringLiteral("copy ") + Quote(file.Name) + QLatin1Char(' ') + Quote(file.Folder) + QLatin1Char(' ') +
         Octal(file.Mode) + QStringLiteral(" || fail ") + Quote(file.Name + QStringLiteral(" could not be copied")));
  }
  // Asks the system to write the staged copies to disk before any old file is moved away.
  line(QStringLiteral("sync"));
  for (size_t k = 0; k < plan.Files.size(); ++k) {
    line(QStringLiteral("put ") + Quote(plan.Files[k].Name) + QLatin1Char(' ') + Quote(plan.Files[k].Folder) +
         QStringLiteral(" || fail ") + Quote(plan.Files[k].Name + QStringLiteral(" could not be put in place")));
    // Raised only after put has succeeded, so step is the number of new files in place, which is
    // what restore compares against.
    line(QStringLiteral("step=") + QString::number(k + 1));
  }
  // The update folder must be gone before the program starts again, or the new program would find
  // the same version waiting.
  line(QStringLiteral("rm -rf \"$stage\" \"$backup\" \"$upd\""));
  line(QStringLiteral("start"));
  line(QStringLiteral("exit 0"));
  return s;
}

bool TUpdateManage::ApplyUpdate(bool restart, const TApplyUpdateOptions &options) {
  const QString app = AppDir();
  const QString helper = app + HelperFileName();
  const QString program = options.ProgramFile.isEmpty() ? RunningProgram() : options.ProgramFile;
  const QString programName = QFileInfo(program).fileName();
  const QString updateDir = UpdateFolder();
  QString candidate = Path::FindExisting(updateDir + ExeFileName);
  if (!Path::IsRegularFile(candidate) && !programName.isEmpty()) {
    candidate = Path::FindExisting(updateDir + programName);
  }
  // With no version waiting, this is also where the helper of an earlier run is cleared away,
  // since the script does not delete itself. Nothing is reported, as this is the ordinary case.
  if (programName.isEmpty() || !Path::IsRegularFile(candidate)) {
    QFile::remove(helper);
    return false;
  }
  // Both sides are made canonical, so a program folder reached through a symbolic link still
  // compares equal.
  if (QFileInfo(QFileInfo(program).absolutePath()).canonicalFilePath() != QFileInfo(app).canonicalFilePath()) {
    Report(QStringLiteral("update: the program %1 does not run from its program folder %2, so the new version was "
                          "not installed")
               .arg(program, app),
           QStringLiteral("update_error"), false);
    return false;
  }

  // Nothing is touched unless the whole version can be put in place.
  std::vector<TUpdateFile> files;
  CollectFiles(updateDir, QString(), files);
  QStringList folders{app};
  for (const TUpdateFile &file : files) {
    // A folder the new version adds does not exist yet, and the helper will create it with mkdir
    // -p, so its nearest existing parent is the one that must be writable.
    const QString folder = ExistingFolderOf(app + file.Folder);
    if (!folders.contains(folder)) {
      folders << folder;
    }
  }
  for (const QString &folder : folders) {
    if (!FolderWritable(folder)) {
      Report(QStringLiteral("The program folder %1 cannot be written, so the new version waiting in %2 was not "
                            "installed. Install it by hand, or run the program where it may change its own files.")
                 .arg(folder, updateDir),
             QStringLiteral("update_error"), false);
      return false;
    }
  }

  // The new executable takes the running one's name.
  const QString target = updateDir + programName;
  if (QFileInfo(candidate).fileName() != programName) {
    if (::rename(QFile::encodeName(candidate).constData(), QFile::encodeName(target).constData()) != 0) {
      Report(QStringLiteral("update: %1 could not be renamed to %2: %3")
                 .arg(candidate, target, QString::fromLocal8Bit(std::strerror(errno))),
             QStringLiteral("update_error"), false);
      return false;
    }
    // The list still holds the name from before the rename. Left as it was, the copy of that file
    // would fail and the loop below would not recognise the executable.
    files.clear();
    CollectFiles(updateDir, QString(), files);
  }

  // The executable goes first; files that replace others keep their modes,
  // and the new executable has the running one's (at least executable).
  TUpdateHelperPlan plan;
  plan.AppDir = app;
  plan.UpdateDir = updateDir;
  plan.Program = program;
  plan.StageDir = app + QStringLiteral(".update-stage/");
  plan.BackupDir = app + QStringLiteral(".update-backup/");
  plan.LogFile = app + QStringLiteral("logs/update_error.log");
  // A negative value stands for this process. Zero makes the script skip the wait, because its
  // loop runs only for a pid above 0.
  plan.WaitForProcess = options.WaitForProcess < 0 ? ::getpid() : options.WaitForProcess;
  plan.WaitTries = options.WaitTries;
  plan.WaitDelayMs = options.WaitDelayMs;
  plan.Restart = restart;
  for (TUpdateFile &file : files) {
    if (file.Name == programName) {
      // The owner's execute bit is added whatever the old mode was, so 0644 becomes 0744. As entry
      // 0 the executable is put in place first and, on a failure, restored last.
      file.Mode = ModeOf(program, 0755) | 0100;
      plan.Files.insert(plan.Files.begin(), file);
    } else {
      // A file the program folder already has passes its mode on to the new one; a file that is
      // new there keeps the mode it has in the update folder.
      file.Mode = ModeOf(app + file.Name, file.Mode);
      plan.Files.push_back(file);
    }
  }

  QString error;
  if (!Path::WriteWholeFile(helper, HelperScript(plan).toUtf8(), &error)) {
    Report(QStringLiteral("update: %1 could not be written: %2").arg(helper, error), QStringLiteral("update_error"),
           false);
    return false;
  }
  // The script is passed to /bin/sh as an argument, so the helper file needs no execute
  // permission.
  std::unique_ptr<TProcessHandle> started = StartDetachedProcess({QStringLiteral("/bin/sh"), helper});
  if (!started) {
    Report(QStringLiteral("update: %1 could not be started").arg(helper), QStringLiteral("update_error"), false);
    return false;
  }
  if (options.Helper != nullptr) {
    *options.Helper = std::move(started);
  }
  SettingValue(QString(), QStringLiteral("newversion"), AppVersion(), true);
  // True means only that the helper is running, not that files were replaced. It waits for the
  // process to end, and the caller has to see to that: once the tries are used up the helper gives
  // up and leaves the update folder for another attempt.
  return true;
}
