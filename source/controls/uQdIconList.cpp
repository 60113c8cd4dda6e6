// The shared icon list (see uQdIconList.h).
#include "controls/uQdIconList.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <memory>

#include "common/uPublicFuncFile.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

// Each replacement prepares the next. Underscores that belong to the name are parked as "$$$"
// first, since later steps use "_" for separators and merge doubled ones. "a_b//c.png" becomes
// "a$$$b//c.png", then "a$$$b__c.png", then "a$$$b_c.png" and at last "a_b_c.png".
QString IconKeyOf(const QString &FileName) {
  QString key = FileName;
  key.replace(QLatin1String("_"), QLatin1String("$$$"));
  key.replace(QLatin1Char('/'), QLatin1Char('\\'));
  key.replace(QLatin1Char('\\'), QLatin1Char('_'));
  key.replace(QLatin1String("__"), QLatin1String("_"));
  key.replace(QLatin1String("$$$"), QLatin1String("_"));
  return replacefilenamechars(key);
}

bool IsPlainIconName(const QString &Name) {
  if (Name.isEmpty() || !Path::IsAcceptable(Name) || Path::IsAbsolute(Name)) {
    return false;
  }
  // Whole components are compared, so "a..b.png" passes this test while a component that is
  // exactly ".." fails.
  const QStringList parts = Path::Normalize(Name).split(QLatin1Char('/'));
  return !parts.contains(QStringLiteral(".."));
}

TqdIconList::TqdIconList(QSize Size, QObject *Parent) : QObject(Parent), FSize(Size) {}

QString TqdIconList::Name(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].Key : QString();
}

QString TqdIconList::FilePath(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].Path : QString();
}

QImage TqdIconList::Image(int Index) const {
  return Index >= 0 && Index < Count() ? FItems[Index].Picture : QImage();
}

QPixmap TqdIconList::Pixmap(int Index) const {
  const QImage image = Image(Index);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon TqdIconList::Icon(int Index) const {
  const QPixmap pixmap = Pixmap(Index);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

int TqdIconList::IndexOfName(const QString &Key) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(FItems[i].Key, Key)) {
      return i;
    }
  }
  return -1;
}

int TqdIconList::IndexOfPath(const QString &File) const {
  for (int i = 0; i < Count(); ++i) {
    if (FItems[i].Path == File) {
      return i;
    }
  }
  return -1;
}

int TqdIconList::AddFile(const QString &Key, const QString &File) {
  if (Count() >= MaxItems) {
    return -1;
  }
  // The buffer reads from these bytes without copying them, so they are declared before the buffer
  // and the reader and outlive both.
  QByteArray bytes;
  if (!Path::ReadRegularFile(File, MaxFileSize, &bytes)) {
    return -1;
  }
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // An .ico holds several sizes: take the one nearest the list's size.
  QImage best;
  // A frame that fails to decode ends the loop but keeps the best one found so far; the file is
  // refused when no frame decoded.
  do {
    QImage frame = reader.read();
    if (frame.isNull()) {
      break;
    }
    // For a 16x16 list a 48x48 frame is at distance 64 and a 24x24 frame at 16, so the smaller one
    // wins. On a tie the earlier frame stays.
    const auto distance = [this](const QImage &image) {
      return std::abs(image.width() - FSize.width()) + std::abs(image.height() - FSize.height());
    };
    if (best.isNull() || distance(frame) < distance(best)) {
      best = std::move(frame);
    }
  } while (reader.jumpToNextImage());
  if (best.isNull()) {
    return -1;
  }
  QImage picture(FSize, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    // The aspect ratio is kept and the rest stays transparent: a 64x32 picture becomes 16x8 and is
    // drawn at (0, 4) of a 16x16 item.
    const QImage scaled =
        best.size() == FSize ? best : best.scaled(FSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The inner block ends the painter before the picture it draws on is moved into the list.
    QPainter painter(&picture);
    painter.drawImage((FSize.width() - scaled.width()) / 2, (FSize.height() - scaled.height()) / 2, scaled);
  }
  FItems.append(TItem{Key, File, std::move(picture)});
  Q_EMIT Changed();
  return Count() - 1;
}

namespace {

std::unique_ptr<TqdIconList> &SharedList() {
  static std::unique_ptr<TqdIconList> list;
  return list;
}

}  // namespace

// The list keeps ownership of itself here; after Recreate or FreeIconList a pointer kept from an
// earlier call is dead.
TqdIconList *GetIconList(bool Recreate) {
  std::unique_ptr<TqdIconList> &list = SharedList();
  if (Recreate) {
    list.reset();
  }
  if (!list) {
    list = std::make_unique<TqdIconList>();
  }
  return list.get();
}

void FreeIconList() {
  SharedList().reset();
}

// The path depends on the current skin, so after a skin change the same name can resolve to
// another file and is added as a new item. The older item keeps its index, and IndexOfName still
// finds that older one first.
int GetIconIndex(const QString &FileName, TqdIconList *List) {
  TqdIconList *list = List != nullptr ? List : GetIconList();
  const QString path = QdTheme().ResolvePath(FileName);
  if (path.isEmpty()) {
    return -1;
  }
  const int known = list->IndexOfPath(path);
  if (known >= 0) {
    return known;
  }
  return list->AddFile(IconKeyOf(FileName), path);
}
