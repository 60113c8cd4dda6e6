// The skin data module (see mPublic.h).
#include "controls/mPublic.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

#include "common/uPublicDef.h"
#include "controls/uDialogProviders.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"

// Holds the background shared by the skinned windows and registers the module that owns it. In
// TqdSkinData a valid FColor replaces the picture, and FPath with its time and size records which
// file the picture came from. Each real change emits Changed, while Paint scales the picture
// lazily into FSpread. TPublicModule makes itself current first, then loads the skin and the
// language.
TqdSkinData::TqdSkinData(QObject *Parent) : QObject(Parent), FPicture(BuiltInPicture()) {}

QImage TqdSkinData::BuiltInPicture() {
  QImage picture(64, 256, QImage::Format_RGB32);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 0, picture.height());
  gradient.setColorAt(0, QColor(0xE8, 0xF0, 0xF7));
  gradient.setColorAt(1, QColor(0xF7, 0xF9, 0xFB));
  painter.fillRect(picture.rect(), gradient);
  return picture;
}

bool TqdSkinData::LoadPicture(const QString &File) {
  const QFileInfo info(File);
  if (!Path::IsRegularFile(File)) {
    return false;
  }
  // A plain colour set since the last load fails HasPicture, so the same file is then read again.
  if (HasPicture() && File == FPath && info.lastModified() == FPathTime && info.size() == FPathSize) {
    return true;
  }
  QByteArray bytes;
  if (!Path::ReadRegularFile(File, MaxPictureFileSize, &bytes)) {
    return false;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) {
    return false;
  }
  // SetPicture forgets the path, so the file's details are recorded after it.
  SetPicture(picture);
  FPath = File;
  FPathTime = info.lastModified();
  FPathSize = info.size();
  return true;
}

void TqdSkinData::SetPicture(const QImage &Picture) {
  FPicture = Picture;
  // Paint compares only sizes, so a stale copy of the same size would go on being shown.
  FSpread = QImage();
  FColor = QColor();
  FPath.clear();
  FPathSize = -1;
  Q_EMIT Changed();
}

void TqdSkinData::SetColor(const QColor &Color) {
  // Setting the same colour again emits nothing, which spares the windows a repaint.
  if (!Color.isValid() || Color == FColor) {
    return;
  }
  FColor = Color;
  FPath.clear();
  FPathSize = -1;
  Q_EMIT Changed();
}

void TqdSkinData::Paint(QPainter &Painter, const QRect &Rect) const {
  if (!HasPicture() || FPicture.isNull()) {
    Painter.fillRect(Rect, FColor.isValid() ? FColor : QColor(Qt::white));
    return;
  }
  // Windows repaint often (a button's hover); the picture is scaled once per size.
  if (FSpread.size() != Rect.size()) {
    FSpread = FPicture.scaled(Rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  Painter.drawImage(Rect.topLeft(), FSpread);
}

namespace {

QPointer<TPublicModule> &CurrentModule() {
  static QPointer<TPublicModule> module;
  return module;
}

}  // namespace

TPublicModule::TPublicModule(QObject *Parent) : QObject(Parent) {
  CurrentModule() = this;
  DataModuleCreate();
}

TPublicModule::~TPublicModule() {
  // A module made later may have taken the place; it must stay registered.
  if (CurrentModule() == this) {
    CurrentModule() = nullptr;
  }
}

void TPublicModule::DataModuleCreate() {
  const QString name = SettingValue(QString(), QStringLiteral("SKIN"), QStringLiteral("default"), false);
  if (!QdTheme().LoadSkin(name)) {
    QdTheme().LoadDefaultSkin();
  }
  ApplyInterfaceLanguage(InterfaceLanguage());
}

TPublicModule *PublicModule() {
  return CurrentModule().data();
}
