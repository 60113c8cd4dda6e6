// Script files of a thread: finding them in the include folders, reading
// them through the script cache, the unit loader, and packaging folders of
// scripts.
//
// Nothing here depends on the process's current folder: relative names and
// relative include folders (the first, empty one included) resolve against
// the program folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/uAppInfo.h"
#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptText.h"

namespace {

// The file's bytes, refusing files past the bound before reading them.
QByteArray ReadScriptBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
  }
  if (file.size() > MaxScriptFileSize) {
    throw EScriptFileError(QStringLiteral("Invalid script file \"%1\": larger than %2 bytes")
                               .arg(path, QString::number(MaxScriptFileSize)));
  }
  return file.read(MaxScriptFileSize + 1);
}

bool IsFile(const QString &path) {
  return !path.isEmpty() && QFileInfo(path).isFile();
}

QString InFolder(const QString &name, const QString &folder) {
  const QString base = folder.isEmpty() ? AppDir() : Path::Resolve(folder);
  if (base.isEmpty()) {
    return QString();
  }
  const QString path = Path::Resolve(name, base);
  return path.isEmpty() ? QString() : Path::FindExisting(path);
}

}  // namespace

bool TDoScript::IsLibraryName(const QString &name) {
  return name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive) ||
         name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive);
}

QString TDoScript::LibraryFile(const QString &unitName, const QStringList &folders) {
  // Scripts written for Windows name "x.dll"; the library here is "x.so".
  if (unitName.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) {
    return ResolveScriptName(unitName.left(unitName.size() - 4) + QStringLiteral(".so"), folders, true);
  }
  return ResolveScriptName(unitName, folders, true);
}

QString TDoScript::ResolveScriptName(const QString &name, const QStringList &folders, bool searchColon) {
  const QString direct = Path::Resolve(name).isEmpty() ? QString() : Path::FindExisting(Path::Resolve(name));
  if (IsFile(direct)) {
    return direct;
  }
  if (searchColon || !name.contains(QLatin1Char(':'))) {
    for (const QString &folder : folders) {
      const QString path = InFolder(name, folder);
      if (IsFile(path)) {
        return path;
      }
    }
  }
  // A name the path rules refuse resolves to nothing (never against the
  // current folder).
  return direct;
}

void TDoScript::LoadScript(const QString &path) {
  const QString resolved = ResolveScriptName(path, FScript ? FScript->IncludePath : QStringList(), false);
  FScriptPath = resolved;
  FFromCache = ScriptCache().Lookup(resolved, FLoaded);
  if (FFromCache) {
    FScriptText = FLoaded.Text;
    return;
  }
  if (!IsFile(resolved)) {
    return;  // the text stays as it was
  }
  const TFileStamp before = TFileStamp::Of(resolved);
  const QByteArray bytes = ReadScriptBytes(resolved);
  TScriptFileText text;
  try {
    text = DecodeScriptFile(bytes);
  } catch (const EScriptFileError &e) {
    throw EScriptFileError(QStringLiteral("Invalid script file \"%1\": %2").arg(resolved, e.Message()));
  }
  FScriptText = text.Text;
  FLoaded = TScriptCacheEntry();
  FLoaded.Stamp = TFileStamp::Of(resolved) == before ? before : TFileStamp();
  ScriptCache().StoreText(resolved, FScriptText, FLoaded.Stamp);
}

void TDoScript::GetUnit(TfsScript *script, const QString &unitName, QString &unitText) {
  unitText.clear();
  if (IsLibraryName(unitName)) {
    LoadLibraryUnit(LibraryFile(unitName, script ? script->IncludePath : QStringList()));
    return;
  }
  const QString path = ResolveScriptName(unitName, script ? script->IncludePath : QStringList(), true);
  if (!IsFile(path)) {
    Output(unitName + QStringLiteral("：file not exists"), true);
    Stop();
    return;
  }
  QByteArray bytes;
  try {
    bytes = ReadScriptBytes(path);
  } catch (const Exception &e) {
    Output(unitName + QStringLiteral("：") + e.Message(), true);
    Stop();
    return;
  }
  QString text = IsValidUtf8(bytes) ? QString::fromUtf8(bytes) : AnsiToText(bytes);
  text = Trim(text);
  if (text.startsWith(QChar(0xFEFF))) {
    text.remove(0, 1);
  }
  unitText = text;
}

// ---- packaging ----

void TDoScript::PackageScripts(const QString &sourceDir, const QString &targetDir, int version) {
  QString source = Path::Resolve(sourceDir);
  QString target = Path::Resolve(targetDir);
  if (source.isEmpty() || target.isEmpty()) {
    throw Exception(QStringLiteral("complie dir is not a valid path: ") + (source.isEmpty() ? sourceDir : targetDir));
  }
  if (!source.endsWith(QLatin1Char('/'))) {
    source += QLatin1Char('/');
  }
  if (!target.endsWith(QLatin1Char('/'))) {
    target += QLatin1Char('/');
  }
  if (source == target) {
    throw Exception(QStringLiteral("complie dir cant same source dir") + target);
  }
  Path::MakeDirs(target);
  for (const QString &name : Path::List(source, QStringLiteral("*.dst"), Path::lkFiles)) {
    PackageScriptFile(source + name, target + name, version);
  }
  for (const QString &name : Path::List(source, QStringLiteral("*"), Path::lkDirs)) {
    const QString sub = source + name + QLatin1Char('/');
    // The target's own tree (the defaults put it inside the source) and
    // links are not walked, so the walk ends.
    if (Path::IsInside(sub, target) || QFileInfo(source + name).isSymLink()) {
      continue;
    }
    PackageScripts(sub, target + name + QLatin1Char('/'), version);
  }
}

void TDoScript::PackageScriptFile(const QString &source, const QString &target, int version) {
  if (version < 1 || version > 3) {
    return;
  }
  const TFileStamp sourceStamp = TFileStamp::Of(source);
  const TFileStamp targetStamp = TFileStamp::Of(target);
  if (sourceStamp.Valid() && targetStamp.Valid() &&
      targetStamp.ModifiedNs / 1000000000 >= sourceStamp.ModifiedNs / 1000000000) {
    return;  // not older than its source
  }
  TfsScript script(this);
  script.Clear();
  script.SetSyntaxType(QStringLiteral("js"));
  script.ExtendedCharset = true;
  script.SetText(DecodeScriptFile(ReadScriptBytes(source)).Text);
  script.SetParent(fsGlobalScript());
  script.IncludePath = QStringList{QFileInfo(source).absolutePath()} + (FScript ? FScript->IncludePath : QStringList());
  script.OnGetUnit = [this](TfsScript *s, const QString &unit, QString &text) { GetUnit(s, unit, text); };
  RegisterScriptItems(&script);
  QString il;
  if (!script.CompileToIL(il)) {
    QString location = source;
    if (!script.ErrorUnit().isEmpty()) {
      location += QStringLiteral("(") + script.ErrorUnit() + QLatin1Char(')');
    }
    throw Exception(location + QLatin1Char(':') + script.ErrorMsg() + QLatin1Char('-') + script.ErrorPos());
  }
  // Only format 3 is written: the older ones pass scrambled UTF-16 through
  // the code page and lose characters. What the file gives back must be the
  // compiled text itself.
  const QByteArray bytes = PackagedFileBytes(PackageScriptText(il, 3));
  if (DecodeScriptFile(bytes).Text != il) {
    throw Exception(
        source +
        QStringLiteral(":the packaged script would not give back its text (characters outside the system code page)"));
  }
  Path::MakeDirs(QFileInfo(target).absolutePath());
  Path::WriteWholeFile(target, bytes);  // a file that cannot be written is skipped
}
