// The path gate of scripts (see fs_ipathpolicy.h).
#include "script/engine/fs_ipathpolicy.h"

#include "platform/uException.h"
#include "platform/uPath.h"

namespace {

const char kSyntaxIncorrect[] = "The filename, directory name, or volume label syntax is incorrect";

}  // namespace

bool fsTryScriptPath(const QString &path, TfsPathAccess access, QString &resolved) {
  if (path.trimmed().isEmpty() || !Path::IsAcceptable(path)) {
    return false;
  }
  // The path layer's one resolver: what exists is spelt as on disk, a file
  // still to be made keeps its name in its (found) folder.
  const QString located = Path::Locate(path);
  if (located.isEmpty()) {
    return false;
  }
  resolved = located;
  return true;
}

QString fsScriptPath(const QString &path, TfsPathAccess access) {
  QString resolved;
  if (fsTryScriptPath(path, access, resolved)) {
    return resolved;
  }
  if (access == TfsPathAccess::Read) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, QLatin1String(kSyntaxIncorrect)));
  }
  throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, QLatin1String(kSyntaxIncorrect)));
}
