// Path confinement of extensions (see uExtensionPaths.h).
#include "script/host/extension/uExtensionPaths.h"

#include <QFileInfo>

#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"

// The plain path is compared first, then the one with links resolved. When either side is missing,
// the first comparison alone decides, so a path created later needs a new check.
bool PathInsideFolder(const QString &Path, const QString &Folder) {
  if (!Path::IsInside(Path, Folder)) {
    return false;
  }
  const QFileInfo path(Path::Resolve(Path));
  const QFileInfo folder(Path::Resolve(Folder));
  if (!path.exists() || !folder.exists()) {
    return true;  // nothing there to follow
  }
  return Path::IsInside(path.canonicalFilePath(), folder.canonicalFilePath());
}

bool ExtensionEntryEscapes(const QString &Folder, const QString &Entry) {
  if (Entry.isEmpty()) {
    return false;
  }
  const QString full = Path::Resolve(Folder + Entry);
  return !full.isEmpty() && !PathInsideFolder(full, Folder);
}

QString ExtensionFileInside(const QString &Folder, const QString &Entry, const QString &Owner) {
  if (Entry.isEmpty() || Folder.isEmpty()) {
    return QString();
  }
  const QString full = Path::Resolve(Folder + Entry);
  if (full.isEmpty()) {
    return QString();
  }
  // Checked again after FindExisting, because the spelling found on disk can be another entry than
  // the one checked, such as a link leading elsewhere.
  const QString found = PathInsideFolder(full, Folder) ? Path::FindExisting(full) : QString();
  if (found.isEmpty() || !PathInsideFolder(found, Folder)) {
    WriteLog(QStringLiteral("extension file outside its folder:") + Owner + QStringLiteral(":") + Entry,
             QStringLiteral("error"));
    return QString();
  }
  // A folder gives an empty text as well, but without a log entry.
  return QFileInfo(found).isFile() ? found : QString();
}
