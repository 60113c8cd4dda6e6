// The picture functions of script threads (popen, pdrawtext, psave,
// pclose) over QImage and QPainter. Pictures are read as BMP or JPEG by
// their first bytes and written in the format of the file name's extension,
// as far as the image plug-ins of the system can write it (Qt writes no
// GIF; TIFF needs the TIFF plug-in).
#include <algorithm>

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>

#include "common/uPictureFile.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/host/thread/uDoFile.h"
#include "script/host/thread/uDoScriptHost.h"

// Gives scripts pictures they can open, write text on, save and close by an integer handle.
// RegisterPictureFunctions binds the declarations to one callback, CallPictureFunction, which
// tells the functions apart by name. popen decodes the file's bytes into a TScriptPicture and
// hands it to the handle table; the other functions look that object up again and work on its
// Image in place, so drawn text stays for a later psave. Failures, exceptions included, reach the
// script as 0 or false.
const char *PictureReader(const QByteArray &head) {
  if (head.startsWith("BM")) {
    return "BMP";
  }
  if (head.startsWith("\xFF\xD8")) {
    return "JPEG";
  }
  return nullptr;
}

// The extension starts at the last dot of the bare file name, so dots in folder names do not
// count: "a.b/pic.JPEG" gives ".jpeg", which contains ".jp", hence "JPEG".
const char *PictureWriter(const QString &fileName) {
  const QString name = QFileInfo(fileName).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
  if (ext.contains(QLatin1String(".jp"))) {
    return "JPEG";
  }
  if (ext == QLatin1String(".png")) {
    return "PNG";
  }
  if (ext == QLatin1String(".gif")) {
    return "GIF";
  }
  if (ext == QLatin1String(".bmp")) {
    return "BMP";
  }
  if (ext.contains(QLatin1String(".tif"))) {
    return "TIFF";
  }
  return nullptr;
}

namespace {

// Positions far outside any picture draw nothing; they are held here so
// that the offsets and the text's ascent added later cannot overflow.
constexpr qint64 kFarOutside = qint64(1) << 28;

// One part of the position: its start and then its "+n" or "-n" offset,
// added wide and clamped.
int PositionPart(const QString &part, int start) {
  qint64 value = start;
  const qsizetype plus = part.indexOf(QLatin1Char('+'));
  const qsizetype minus = part.indexOf(QLatin1Char('-'));
  if (plus >= 0) {
    value += StrToIntDef(Trim(part.mid(plus + 1)), 0);
  } else if (minus >= 0) {
    value -= StrToIntDef(Trim(part.mid(minus + 1)), 0);
  }
  return static_cast<int>(std::clamp(value, -kFarOutside, kFarOutside));
}

// An odd space rounds to the even neighbour: 5 gives 2.5 and so 2, 7 gives 3.5 and so 4. The space
// is negative when the text is larger than the picture.
int Half(int space) {
  return static_cast<int>(RoundHalfEven(space / 2.0));
}

}  // namespace

QPoint PictureTextPosition(const QString &alignOrXY, const QSize &picture, const QSize &text) {
  const qsizetype comma = alignOrXY.indexOf(QLatin1Char(','));
  if (comma < 0) {
    return QPoint(0, 0);
  }
  const QString xPart = Trim(alignOrXY.left(comma));
  const QString yPart = Trim(alignOrXY.mid(comma + 1));
  int x = 0;
  // Looked for inside the part, so that "right-10" still starts from the right edge; PositionPart
  // then applies the -10.
  if (xPart.contains(QLatin1String("right"))) {
    x = picture.width() - text.width();
  } else if (xPart.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0) {
    x = Half(picture.width() - text.width());
  } else {
    // Words that are not numbers, such as "left+2", start at 0, and the offset is added below:
    // "left+2,top-2" ends at (2, -2).
    x = StrToIntDef(xPart, 0);
  }
  int y = 0;
  if (yPart.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0) {
    y = picture.height() - text.height();
  } else if (yPart.compare(QLatin1String("middle"), Qt::CaseInsensitive) == 0) {
    y = Half(picture.height() - text.height());
  } else {
    y = StrToIntDef(yPart, 0);
  }
  return QPoint(PositionPart(xPart, x), PositionPart(yPart, y));
}

bool DrawPictureText(QImage &image, QString text, const QString &alignOrXY, const QString &fontColor, int fontSize,
                     const QString &fontStyle, const QString &fontNames) {
  // Fonts need a QGuiApplication; a plain QCoreApplication is not enough, hence the cast.
  if (image.isNull() || qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
    return false;
  }
  // QPainter cannot paint on indexed images, such as an 8-bit BMP. The conversion replaces the
  // caller's image, so the picture keeps the new format afterwards.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  }
  // Stays in use when none of the listed names is installed.
  QFont font(QStringLiteral("ms sans serif"));
  const QStringList installed = QFontDatabase::families();
  for (const QString &name : fontNames.split(QLatin1Char(';'))) {
    if (installed.contains(Trim(name), Qt::CaseInsensitive)) {
      font = QFont(Trim(name));
      break;
    }
  }
  // Points at the 96 dots per inch of a screen, whatever the file says.
  font.setPixelSize(std::max(1, static_cast<int>(RoundHalfEven(std::clamp(fontSize, 1, 1000) * 96.0 / 72.0))));
  // The commas at both ends let one search find a letter at any place: "B,i" becomes ",b,i,".
  const QString styles = QLatin1Char(',') + fontStyle.toLower() + QLatin1Char(',');
  font.setBold(styles.contains(QLatin1String(",b,")));
  font.setItalic(styles.contains(QLatin1String(",i,")));
  font.setUnderline(styles.contains(QLatin1String(",u,")));
  font.setStrikeOut(styles.contains(QLatin1String(",s,")));
  // Taken after size and styles are set, since these change the widths measured below.
  const QFontMetrics metrics(font);
  if (image.width() > 1) {
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > image.width()) {
      text.chop(1);
    }
  }
  // Measured after the shortening, so that "right" and "center" align the text that is really
  // drawn.
  const QSize textSize(metrics.horizontalAdvance(text), metrics.height());
  const QPoint at = PictureTextPosition(alignOrXY, image.size(), textSize);
  QColor color = QColor::fromString(Trim(fontColor));
  if (!color.isValid()) {
    color = Qt::black;
  }
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(color);
  painter.setBrush(Qt::NoBrush);  // no background behind the text
  // drawText takes the baseline, while the position is the top left corner; the ascent leads from
  // one to the other.
  painter.drawText(at.x(), at.y() + metrics.ascent(), text);
  return painter.end();
}

namespace {

const char *const kPictureFunctions[] = {
    "function  popen(file:string):integer;",
    ("function  pdrawtext(phandle:integer;text:string;alignorXY:String='left+2,top-2';fontcolor:string='#000000';"
     "fontsize:Integer=12;fontstyle:String='';fontNames:String='微软雅黑;宋体;ms sans serif'):boolean;"),
    "function  psave(phandle:integer;filename:string;Quality:integer=80):boolean;",
    "function  pclose(phandle:integer):boolean;",
};

using doscripthost::Text;

// A value that is not numeric is looked up as handle 0. Callers must expect null.
TScriptPicture *PictureOf(const TfsMethodCall &call) {
  const Variant handle = call.GetParamValue(0);
  return dynamic_cast<TScriptPicture *>(
      call.Keep(HandleTable::LookupAs<TScriptPicture>(handle.IsNumeric() ? handle.ToInt() : 0)));
}

int OpenPicture(const QString &file) {
  QString path;
  QByteArray bytes;
  if (!fsTryScriptPath(file, TfsPathAccess::Read, path) || !Path::ReadWholeFile(path, bytes)) {
    return 0;
  }
  auto picture = std::make_unique<TScriptPicture>();
  // With unknown first bytes the script still gets a handle, but to an empty picture, for which
  // pdrawtext and psave return false.
  if (const char *reader = PictureReader(bytes.left(2))) {
    picture->Image.loadFromData(bytes, reader);  // a broken file leaves it empty
  }
  return HandleTable::Adopt(picture.release());
}

bool SavePicture(const QImage &image, const QString &file, int quality) {
  QString path;
  const char *format = PictureWriter(file);
  // An empty picture or an unknown extension ends here before the path is even resolved.
  if (image.isNull() || format == nullptr || !fsTryScriptPath(file, TfsPathAccess::Write, path)) {
    return false;
  }
  return SavePictureFile(image, path, format, quality);
}

Variant CallPictureFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  try {
    // Handled before the handle lookup, because its first parameter is a file name.
    if (name == QLatin1String("POPEN")) {
      return Variant(OpenPicture(Text(call, 0)));
    }
    TScriptPicture *picture = PictureOf(call);
    if (!picture) {
      return Variant(false);
    }
    if (name == QLatin1String("PDRAWTEXT")) {
      return Variant(DrawPictureText(picture->Image, Text(call, 1), Text(call, 2), Text(call, 3),
                                     call.GetParamValue(4).ToInt(), Text(call, 5), Text(call, 6)));
    }
    if (name == QLatin1String("PSAVE")) {
      return Variant(SavePicture(picture->Image, Text(call, 1), call.GetParamValue(2).ToInt()));
    }
    if (name == QLatin1String("PCLOSE")) {
      // PictureOf has already found a picture under this handle, so pclose does not free objects
      // of other kinds.
      return Variant(HandleTable::Free(call.GetParamValue(0).ToInt()));
    }
  } catch (const Exception &) {
  } catch (const std::bad_alloc &) {
  }
  // Reached after a caught exception or an unknown name; popen fails with the integer 0, as its
  // declaration returns a handle.
  return name == QLatin1String("POPEN") ? Variant(0) : Variant(false);
}

}  // namespace

void TDoScriptHost::RegisterPictureFunctions(TDoScript &, TfsScript *script) {
  // A function added to the table also needs its branch in CallPictureFunction. The text is read
  // as UTF-8 because a default value holds Chinese font names.
  for (const char *declaration : kPictureFunctions) {
    script->AddMethod(QString::fromUtf8(declaration), QStringLiteral("ctImage"), QString(), &CallPictureFunction);
  }
}
