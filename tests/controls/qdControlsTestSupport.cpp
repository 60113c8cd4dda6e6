// Helpers of the controls tests (see qdControlsTestSupport.h).
#include "qdControlsTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QWidget>

#include "common/uPublicDef.h"
#include "platform/uPath.h"
#include "support/qdTestSupport.h"

namespace qdtest {

void InstallDefaultSkin() {
  const QString target = ProgramDir() + QStringLiteral("skin/default");
  // Clearing the target first keeps files left by an earlier run or by MakeSkin out of the fresh
  // copy.
  Path::RemoveTree(target);
  // ASSERT_TRUE needs a void function and leaves only this one on failure, so the caller still
  // runs on.
  ASSERT_TRUE(Path::CopyTree(SourceDir() + QStringLiteral("/program/skin/default"), target));
}

QString MakeSkin(const QString &name, const QMap<QString, QByteArray> &files) {
  // The trailing slash lets file names be appended directly, here and to the returned path.
  const QString folder = ProgramDir() + QStringLiteral("skin/") + name + QLatin1Char('/');
  Path::RemoveTree(folder);
  QDir().mkpath(folder);
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    WriteBytes(folder + it.key(), it.value());
  }
  return folder;
}

void SetBackgroundSetting(const QString &value) {
  SettingValue(QString(), QStringLiteral("background"), value, true);
}

QByteArray SolidPng(QRgb color, int size) {
  // ARGB32 keeps the alpha of color, so translucent images can be made too.
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QString ScreenshotPath(const QString &name) {
  QString base = qEnvironmentVariable("QUENDA_BINARY_DIR");
  // An unset variable and an empty one both fall back to BinaryDir().
  if (base.isEmpty()) {
    base = BinaryDir();
  }
  QDir().mkpath(base + QStringLiteral("/screenshots"));
  return base + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
}

QImage SaveScreenshot(QWidget *widget, const QString &name) {
  const QImage image = widget->grab().toImage();
  // EXPECT_TRUE records a failed save yet still lets the grabbed image be returned.
  EXPECT_TRUE(image.save(ScreenshotPath(name), "PNG")) << name.toStdString();
  return image;
}

}  // namespace qdtest
