// Fuzz target: extension manifests. The bytes are a manifest.xml read into
// an extension whose folder holds a few files (so that entries that name
// them, and entries that try to leave the folder, are both exercised); every
// file path the records keep must lie inside that folder, the skin or the
// shared library. Input: manifest bytes (the reader's XML).
// Links: quenda_script_host
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "script/host/extension/uExtension.h"

namespace {

QString Folder() {
  // The program folder too, so that the log of refused entries stays there.
  static QTemporaryDir *root = [] {
    auto *dir = new QTemporaryDir;
    SetProgramFolder(dir->path() + QLatin1Char('/'));
    for (const char *name : {"ext/a.css", "ext/b.js", "ext/icon.png", "ext/hooks/h.htm", "ext/s.js", "secret.txt"}) {
      const QString path = dir->path() + QLatin1Char('/') + QLatin1String(name);
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write("x");
    }
    return dir;
  }();
  return root->path() + QStringLiteral("/ext/");
}

void CheckInside(const QString &path, const QString &folder) {
  if (!path.isEmpty() && !Path::IsInside(path, folder) && !path.contains(QLatin1String("/skin/")) &&
      !path.contains(QLatin1String("/system/lib/")))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const QString folder = Folder();
  TqdExtension extension(QStringLiteral("fuzz"), folder);
  extension.ReadManifest(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
  CheckInside(extension.Info.Items(QStringLiteral("icon16")), folder);
  CheckInside(extension.Info.Items(QStringLiteral("icon72")), folder);
  for (const TExecuteRecord &e : extension.Executes) {
    for (const QString &f : e.Css) CheckInside(f, folder);
    for (const QString &f : e.Js) CheckInside(f, folder);
  }
  for (const THookRecord &h : extension.Hooks) CheckInside(h.FileName, folder);
  for (const TSearchRecord &s : extension.Searches) CheckInside(s.Icon, folder);
  for (const TAppRecord &a : extension.Apps) {
    for (const QString &pattern : a.Match)
      (void)TqdExtensionManage::MatchUrl(QStringLiteral("http://a.com/x"), pattern);
    (void)TqdExtensionManage::GetPropValue(a.Prop, QStringLiteral("menu"));
  }
  for (const TFilterRecord &f : extension.Filters)
    for (const QString &pattern : f.Urls)
      (void)TqdExtensionManage::MatchUrl(QStringLiteral("http://a.com/ads/x"), pattern);
  return 0;
}
