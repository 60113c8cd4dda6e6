// The skin data module: the picture (or plain colour) behind every skinned
// window. The browser shell creates one TPublicModule at start, before the
// main window; skinned windows paint its skin data and repaint when it
// changes, so a picture set while theming one window shows in all of them.
//
// Main thread only.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

class QPainter;
class QRect;

class TqdSkinData : public QObject {
  Q_OBJECT

 public:
  // The largest background picture file that is loaded.
  static constexpr qint64 MaxPictureFileSize = 64 * 1024 * 1024;

  // Starts with the built-in picture.
  explicit TqdSkinData(QObject *Parent = nullptr);

  // Loads the picture of a regular file. The same file unchanged since the
  // last load is not read again. False (nothing changes) for a file that is
  // missing, not regular, too large, or does not decode.
  bool LoadPicture(const QString &File);
  void SetPicture(const QImage &Picture);
  // A plain colour in place of the picture.
  void SetColor(const QColor &Color);

  bool HasPicture() const { return !FColor.isValid(); }
  QImage Picture() const { return FPicture; }
  QColor Color() const { return FColor; }
  QString PicturePath() const { return FPath; }

  // Paints the skin over Rect: the picture spread (stretched) over it, or the
  // colour.
  void Paint(QPainter &Painter, const QRect &Rect) const;

  // The picture the module starts with: a soft vertical gradient.
  static QImage BuiltInPicture();

 Q_SIGNALS:
  void Changed();

 private:
  QImage FPicture;
  mutable QImage FSpread;  // FPicture spread over the last size painted
  QColor FColor;           // valid: the colour replaces the picture
  QString FPath;
  QDateTime FPathTime;
  qint64 FPathSize = -1;
};

class TPublicModule : public QObject {
  Q_OBJECT

 public:
  // Registers itself as the module that PublicModule() answers (the last one
  // made wins) and runs DataModuleCreate.
  explicit TPublicModule(QObject *Parent = nullptr);
  ~TPublicModule() override;

  TqdSkinData *SkinData() { return &FSkinData; }

  // Loads the skin named by the setting "SKIN" (default "default") into the
  // global theme; a name that is not a plain name of a skin folder loads
  // "default". Then the interface language of the setting "language"
  // (ApplyInterfaceLanguage).
  void DataModuleCreate();

 private:
  TqdSkinData FSkinData;
};

// The module made by the shell; null before it exists (skinned windows then
// paint the window colour).
TPublicModule *PublicModule();
