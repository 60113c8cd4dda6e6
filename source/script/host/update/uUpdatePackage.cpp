// Unpacking the bundles over their folders: whether a bundle is due (its
// stamp), the mirror of the folder that the entries go into, and the swap
// that replaces the folder only when every entry landed.
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "common/uAppInfo.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uZipFile.h"
#include "platform/uPath.h"
#include "script/host/update/uUpdateThread.h"

namespace {

// Stamp files are one short line; anything longer is not one.
constexpr qint64 MaxStampFile = 64;

bool ReadDecimal(const QByteArray &text, qint64 &value) {
  if (text.isEmpty() || text.size() > 19) {
    return false;
  }
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10) {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  return true;
}

// Exchanges two folders of one file system at once; where the system
// cannot, the old one steps aside first and comes back if the new cannot
// take its place. After success, mirror holds the old folder.
bool SwapFolders(const QString &mirror, const QString &folder) {
  const QByteArray from = QFile::encodeName(mirror);
  const QByteArray to = QFile::encodeName(folder);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
    return true;
  }
  const QByteArray aside = QFile::encodeName(mirror + QStringLiteral(".old"));
  Path::RemoveTree(QFile::decodeName(aside));
  if (::rename(to.constData(), aside.constData()) != 0) {
    return false;
  }
  if (::rename(from.constData(), to.constData()) != 0) {
    ::rename(aside.constData(), to.constData());
    return false;
  }
  return ::rename(aside.constData(), from.constData()) == 0 || Path::RemoveTree(QFile::decodeName(aside));
}

}  // namespace

// ---- the stamp ----

std::optional<TBundleStamp> TBundleStamp::Of(const QString &path) {
  struct stat st;
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
    return std::nullopt;
  }
  return TBundleStamp{static_cast<qint64>(st.st_size),
                      static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<TBundleStamp> TBundleStamp::Parse(const QByteArray &text) {
  QByteArray line = text;
  if (line.endsWith('\n')) {
    line.chop(1);
  }
  const qsizetype blank = line.indexOf(' ');
  TBundleStamp stamp;
  if (blank < 0 || !ReadDecimal(line.left(blank), stamp.Size) || !ReadDecimal(line.mid(blank + 1), stamp.ModifiedNs)) {
    return std::nullopt;
  }
  return stamp;
}

QByteArray TBundleStamp::Text() const {
  return QByteArray::number(Size) + ' ' + QByteArray::number(ModifiedNs) + '\n';
}

// ---- unpacking ----

bool TUpdateManage::UnpackPackage(const QString &bundle, const QString &folder) {
  bool fatal = false;
  return Unpack(bundle, folder, fatal);
}

bool TUpdateManage::UnpackPackages() {
  const struct {
    const char *Bundle;
    const char *Folder;
  } bundles[] = {{"data/_extension.cfg", "extension"}, {"data/_system.cfg", "system"}, {"data/_skin.cfg", "skin"}};
  for (const auto &b : bundles) {
    bool fatal = false;
    Unpack(QLatin1String(b.Bundle), QLatin1String(b.Folder), fatal);
    if (fatal) {
      return false;
    }
  }
  return true;
}

bool TUpdateManage::Unpack(const QString &bundle, const QString &folder, bool &fatal) {
  const QString bundlePath = LocateAppPath(bundle);
  const std::optional<TBundleStamp> now = TBundleStamp::Of(bundlePath);
  if (!now || !Path::IsRegularFile(bundlePath)) {
    return false;
  }
  QString target = Path::Resolve(folder, AppDir());
  while (target.size() > 1 && target.endsWith(QLatin1Char('/'))) {
    target.chop(1);
  }
  if (target.isEmpty() || !Path::IsInside(target, AppDir()) || target == Path::Resolve(AppDir())) {
    return false;
  }
  // A linked folder is unpacked where it points.
  if (QFileInfo(target).isSymLink() && QFileInfo(target).isDir()) {
    target = QFileInfo(target).canonicalFilePath();
  }

  // Due when the folder is missing, or the bundle is not the one last
  // unpacked; without a stamp (a folder from before stamps), when the bundle
  // is newer than the folder.
  const QString stampFile = bundlePath + QStringLiteral(".stamp");
  const bool exists = QFileInfo(target).isDir();
  const qint64 folderTime = exists ? getdirtime(target, 1) : 0;
  QByteArray stampText;
  const std::optional<TBundleStamp> kept =
      Path::ReadWholeFile(stampFile, stampText, MaxStampFile) ? TBundleStamp::Parse(stampText) : std::nullopt;
  const bool due = !exists || (kept ? *kept != *now : getfiletime(bundlePath, 1) > folderTime);
  if (!due) {
    return false;
  }
  if (folderTime > 0) {
    QThread::msleep(100);
  }
  if (!Path::MakeDirs(target)) {
    const QString message = QStringLiteral("Unable to create directory ") + target;
    WriteLog(message, QStringLiteral("error"));
    fatal = true;
    Report(QStringLiteral("Error:") + message, QString(), true);
    return false;
  }

  // The entries go into a mirror of the folder; only a whole unpack
  // replaces it.
  const QString mirror = target.left(target.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1Char('.') +
                         target.mid(target.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".unpack");
  Path::RemoveTree(mirror);
  Path::RemoveTree(mirror + QStringLiteral(".old"));
  if (!Path::LinkTree(target, mirror)) {
    WriteLog(QStringLiteral("unpack ") + bundlePath + QStringLiteral(": the folder ") + target +
                 QStringLiteral(" could not be mirrored"),
             QStringLiteral("error"));
    Path::RemoveTree(mirror);
    return false;  // the bundle is not to blame: it stays for the next start
  }
  bool whole = false;
  try {
    TZipFile zip;
    zip.LoadFromFile(bundlePath);
    whole = zip.Damage().isEmpty() && zip.Unpack(mirror, QStringLiteral("*.*"));
  } catch (const Exception &) {
    whole = false;
  } catch (const std::bad_alloc &) {
    whole = false;
  }
  if (!whole) {
    WriteLog(QStringLiteral("zipFileError:") + bundlePath, QStringLiteral("error"));
    QFile::remove(bundlePath);
    Path::RemoveTree(mirror);
    return false;
  }
  if (!SwapFolders(mirror, target)) {
    WriteLog(QStringLiteral("unpack ") + bundlePath + QStringLiteral(": ") + target +
                 QStringLiteral(" could not be replaced: ") + QString::fromLocal8Bit(std::strerror(errno)),
             QStringLiteral("error"));
    Path::RemoveTree(mirror);
    return false;
  }
  Path::RemoveTree(mirror);  // the old folder
  Path::SetModifiedTime(target, TIMESTAMP());
  QString error;
  if (!Path::WriteWholeFile(stampFile, now->Text(), &error)) {
    WriteLog(QStringLiteral("unpack ") + bundlePath + QStringLiteral(": the stamp could not be written: ") + error,
             QStringLiteral("error"));
  }
  return true;
}
