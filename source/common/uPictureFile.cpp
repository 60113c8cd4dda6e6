#include "common/uPictureFile.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <algorithm>
#include <vector>

#include "platform/uPath.h"

namespace {

void SetError(QString *Error, const QString &Text) {
  if (Error) {
    *Error = Text;
  }
}

int WriteToBytes(GifFileType *Gif, const GifByteType *Data, int Length) {
  static_cast<QByteArray *>(Gif->UserData)->append(reinterpret_cast<const char *>(Data), Length);
  return Length;
}

}  // namespace

bool EncodeGif(const QImage &Image, QByteArray &Bytes, QString *Error) {
  if (Image.isNull()) {
    SetError(Error, QStringLiteral("no picture"));
    return false;
  }
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  const int height = rgb.height();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<GifByteType> pixels(count);
  std::vector<GifColorType> palette;
  // Exact when the picture has at most 256 colours.
  QHash<QRgb, int> index;
  bool exact = true;
  for (int y = 0; y < height && exact; ++y) {
    const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb colour = line[x] & 0xFFFFFF;
      auto it = index.constFind(colour);
      if (it == index.constEnd()) {
        if (index.size() == 256) {
          exact = false;
          break;
        }
        it = index.insert(colour, static_cast<int>(palette.size()));
        palette.push_back({static_cast<GifByteType>(qRed(colour)), static_cast<GifByteType>(qGreen(colour)),
                           static_cast<GifByteType>(qBlue(colour))});
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<GifByteType>(it.value());
    }
  }
  int paletteSize = 256;
  if (!exact) {
    std::vector<GifByteType> red(count), green(count), blue(count);
    for (int y = 0; y < height; ++y) {
      const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        red[i] = static_cast<GifByteType>(qRed(line[x]));
        green[i] = static_cast<GifByteType>(qGreen(line[x]));
        blue[i] = static_cast<GifByteType>(qBlue(line[x]));
      }
    }
    palette.assign(256, GifColorType{0, 0, 0});
    if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &paletteSize, red.data(),
                          green.data(), blue.data(), pixels.data(), palette.data()) == GIF_ERROR) {
      SetError(Error, QStringLiteral("GIF quantisation failed"));
      return false;
    }
  }
  // A colour map holds a power of two entries.
  int mapSize = 2;
  while (mapSize < static_cast<int>(exact ? palette.size() : static_cast<size_t>(paletteSize))) {
    mapSize *= 2;
  }
  palette.resize(static_cast<size_t>(mapSize), GifColorType{0, 0, 0});

  QByteArray out;
  int error = 0;
  GifFileType *gif = EGifOpen(&out, WriteToBytes, &error);
  if (!gif) {
    SetError(Error, QString::fromLatin1(GifErrorString(error)));
    return false;
  }
  ColorMapObject *map = GifMakeMapObject(mapSize, palette.data());
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < height; ++y) {
    ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) != GIF_ERROR;
  }
  const QString reason = ok ? QString() : QString::fromLatin1(GifErrorString(gif->Error));
  if (EGifCloseFile(gif, &error) == GIF_ERROR && ok) {
    ok = false;
  }
  GifFreeMapObject(map);
  if (!ok) {
    SetError(Error, reason.isEmpty() ? QStringLiteral("GIF writing failed") : reason);
    return false;
  }
  Bytes = out;
  return true;
}

bool EncodePicture(const QImage &Image, const char *Format, int Quality, QByteArray &Bytes, QString *Error) {
  if (Image.isNull()) {
    SetError(Error, QStringLiteral("no picture"));
    return false;
  }
  if (Format == nullptr) {
    SetError(Error, QStringLiteral("no picture format"));
    return false;
  }
  if (qstrcmp(Format, "GIF") == 0) {
    return EncodeGif(Image, Bytes, Error);
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, Format);
  if (!writer.canWrite()) {
    SetError(Error, QStringLiteral("no writer for ") + QString::fromLatin1(Format));
    return false;
  }
  if (Quality >= 0) {  // else the writer's own default
    writer.setQuality(std::min(Quality, 100));
  }
  if (!writer.write(Image)) {
    SetError(Error, writer.errorString());
    return false;
  }
  Bytes = out;
  return true;
}

bool SavePictureFile(const QImage &Image, const QString &FileName, const char *Format, int Quality, QString *Error) {
  QByteArray bytes;
  if (!EncodePicture(Image, Format, Quality, bytes, Error)) {
    return false;
  }
  Path::MakeDirs(QFileInfo(FileName).absolutePath());
  return Path::WriteWholeFile(FileName, bytes, Error);
}
