/*
 * Photographs the desktop, lets the user mark a rectangle on the photo and writes the cut as a
 * picture file. StartCatchScreen makes the window and starts its timer; when that fires, the photo
 * is taken and the window shown. The mouse events then lead to ChildImageMouseDown, whose first
 * call sets the anchor and whose second hands the rectangle to Cut. Cut asks for a name, saves
 * through SaveCapture and closes the window, which deletes itself. Mouse positions are in window
 * units and are scaled to photo pixels before cutting. The open window, the save dialog and the
 * test platform are kept in function-local statics.
 */
#include "shell/fCacthScreen.h"

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"
#include "shell/fMain.h"

// Captions and patterns alternate between the bars, and semicolons part the patterns of one entry.
// DialogFilterToQt converts this form for Qt's dialog, while an installed dialog receives it as it
// stands. It holds non-ASCII text, so it is read with QString::fromUtf8.
const char *const CaptureSaveFilter =
    "图片(*.jpg; *.png; *.gif; *.bmp; *.tif)|*.jpg;*.png;*.bmp;*.tif|Jpg(*.jpg)|*.jpg|Png(*.png)|*.png|"
    "Bmp(*.bmp)|*.bmp|Gif(*.gif)|*.gif|Tif(*.tif)|*.tif|所有文件(*.*)|*.*";

// --- The picture formats ---

TCaptureFormat CaptureFormatFor(const QString &Extension) {
  const QString ext = Extension.toLower();
  // A search within the text, not a comparison, so ".jp", ".jpg" and ".JPEG" all end up as ".jpg".
  if (ext.contains(QLatin1String(".jp"))) {
    return {"jpg", 60, QStringLiteral(".jpg")};
  }
  for (const char *known : {"png", "bmp", "gif", "tif"}) {
    // These must match as a whole: ".PNG" gives ".png", but ".webp" matches none of them and ends
    // as BMP.
    if (ext == QLatin1Char('.') + QLatin1String(known)) {
      return {known, -1, ext};
    }
  }
  return {"bmp", -1, QStringLiteral(".bmp")};
}

namespace {

// The extension of a file name with its dot; empty when the name has none.
QString ExtensionOf(const QString &Name) {
  // A dot counts only behind the first character of the last path part. In "/a/x.png" the slash is
  // at 2 and the dot at 4, giving ".png". In "/a/.png" the dot at 3 is not beyond 3, so there is
  // no extension, and neither is there one in "/a.b/c".
  const qsizetype slash = Name.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
  return dot > slash + 1 ? Name.mid(dot) : QString();
}

}  // namespace

QString CaptureFileName(const QString &Chosen) {
  QString name = Chosen.trimmed();
  if (name.isEmpty()) {
    return name;
  }
  QString ext = ExtensionOf(name);
  if (ext.isEmpty()) {
    name += QLatin1String(".jp");
    ext = QStringLiteral(".jp");
  }
  // Swaps the extension instead of adding one: "shot" becomes "shot.jp" and then "shot.jpg",
  // "a.PNG" becomes "a.png", "a.webp" becomes "a.bmp".
  return name.left(name.size() - ext.size()) + CaptureFormatFor(ext).Extension;
}

namespace {

// GIF: one image, a global table of 256 colours, LZW of 8-bit codes.
class TGifBits {
 public:
  // Packs codes with the lowest bit first, as GIF wants them. At most 7 bits are left over from
  // the last call and a code has at most 12, so the 32-bit buffer cannot overflow. Code must fit
  // in Size bits, or it would spill into the next code. Put(256, 9) on an empty buffer writes the
  // byte 0 and keeps a single 1 bit.
  void Put(int Code, int Size) {
    FBuffer |= static_cast<quint32>(Code) << FCount;
    FCount += Size;
    while (FCount >= 8) {
      FBytes.append(static_cast<char>(FBuffer & 0xff));
      FBuffer >>= 8;
      FCount -= 8;
    }
  }
  // Fills the last byte up with zero bits. The leftover bits stay in the buffer, so this is to be
  // called once, after the last code.
  QByteArray Finish() {
    if (FCount > 0) {
      FBytes.append(static_cast<char>(FBuffer & 0xff));
    }
    return FBytes;
  }

 private:
  QByteArray FBytes;
  quint32 FBuffer = 0;
  int FCount = 0;
};

// Grows prefix, the code of the longest known run, pixel by pixel. When the run with the next
// pixel is unknown, prefix is written, the longer run gets the next free code and the search
// restarts at that pixel. The pixels 5, 5, 5 give 256 (clear), 5, 258 and 257 (end), where 258
// stands for the pair 5, 5.
QByteArray LzwEncode(const std::vector<uchar> &Pixels) {
  constexpr int ClearCode = 256, EndCode = 257, MaxCode = 4095, HashSize = 8191;
  // Open addressing: key (prefix << 8 | pixel) + 1, 0 free.
  std::vector<int> keys(HashSize), codes(HashSize);
  TGifBits bits;
  int size = 9, next = 258;
  bits.Put(ClearCode, size);
  if (Pixels.empty()) {
    bits.Put(EndCode, size);
    return bits.Finish();
  }
  int prefix = Pixels[0];
  for (size_t i = 1; i < Pixels.size(); ++i) {
    const int pixel = Pixels[i];
    const int key = (prefix << 8 | pixel) + 1;
    int slot = key % HashSize;
    // Ends because the table is never full: codes 258 to 4095 make at most 3838 entries in 8191
    // slots before it is cleared.
    while (keys[slot] != 0 && keys[slot] != key) {
      slot = (slot + 1) % HashSize;
    }
    if (keys[slot] == key) {
      prefix = codes[slot];
      continue;
    }
    bits.Put(prefix, size);
    keys[slot] = key;
    codes[slot] = next++;
    // next - 1 is the code just given out. Codes up to 511 fit in 9 bits, so the width goes to 10
    // when 512 is given out. The reader of the file widens by the same count, so a shift by one
    // here would garble everything after it.
    if (next - 1 >= (1 << size) && size < 12) {
      ++size;
    }
    // 4095 is the last code that fits in 12 bits. The clear code is still written at the old
    // width; only then do the table, the width and the numbering start again.
    if (next - 1 >= MaxCode) {
      bits.Put(ClearCode, size);
      std::fill(keys.begin(), keys.end(), 0);
      size = 9;
      next = 258;
    }
    prefix = pixel;
  }
  bits.Put(prefix, size);
  bits.Put(EndCode, size);
  return bits.Finish();
}

// Low byte first, as GIF stores its numbers: 800 is written as the bytes 32 and 3. Values above
// 65535 would lose their upper bits.
void PutWord(QByteArray &Out, int Value) {
  Out.append(static_cast<char>(Value & 0xff));
  Out.append(static_cast<char>((Value >> 8) & 0xff));
}

QByteArray EncodeGif(const QImage &Source) {
  const QImage image = Source.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  // GIF keeps width and height in 16 bits each. The empty result makes SaveCapture report a
  // failure.
  if (w > 0xffff || h > 0xffff) {
    return {};
  }
  // Its own colours when they fit, else a 6x6x6 cube.
  QHash<QRgb, int> index;
  std::vector<QRgb> palette;
  bool exact = true;
  for (int y = 0; y < h && exact; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      // The top byte of an RGB32 pixel carries no colour. Setting it to a fixed value keeps one
      // colour from being counted twice, and the lookup further down must do the same to find its
      // key.
      const QRgb c = line[x] | 0xff000000u;
      if (!index.contains(c)) {
        // Met only by the 257th different colour; a picture with exactly 256 keeps them all. The
        // break leaves the row, and exact in the outer condition ends the rest.
        if (palette.size() == 256) {
          exact = false;
          break;
        }
        index.insert(c, static_cast<int>(palette.size()));
        palette.push_back(c);
      }
    }
  }
  // The order of the loops fixes a colour's place at r * 36 + g * 6 + b, which the pixel loop
  // below computes again. Change both together.
  if (!exact) {
    palette.clear();
    for (int r = 0; r < 6; ++r) {
      for (int g = 0; g < 6; ++g) {
        for (int b = 0; b < 6; ++b) {
          palette.push_back(qRgb(r * 51, g * 51, b * 51));
        }
      }
    }
  }
  std::vector<uchar> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  size_t at = 0;
  for (int y = 0; y < h; ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb c = line[x] | 0xff000000u;
      // Adding 25 before dividing by 51 rounds each channel to the nearest of the six levels. The
      // colour (255,128,0) gives the levels 5, 3 and 0, so index 5 * 36 + 3 * 6 = 198, which is
      // (255,153,0) in the cube.
      pixels[at++] = static_cast<uchar>(exact ? index.value(c) : (qRed(c) + 25) / 51 * 36 + (qGreen(c) + 25) / 51 * 6 +
                                                                     (qBlue(c) + 25) / 51);
    }
  }
  // The header below announces 256 colours whatever the picture uses, so the table is padded with
  // black; the cube, for one, fills just 216.
  palette.resize(256, qRgb(0, 0, 0));

  QByteArray out("GIF89a");
  PutWord(out, w);
  PutWord(out, h);
  out.append(static_cast<char>(0xf7));  // global table of 256 colours, 8 bits
  out.append('\0');
  out.append('\0');
  for (const QRgb c : palette) {
    out.append(static_cast<char>(qRed(c)));
    out.append(static_cast<char>(qGreen(c)));
    out.append(static_cast<char>(qBlue(c)));
  }
  // The comma opens the image block: position (0,0), full size, then a zero byte for no table of
  // its own and no interlacing.
  out.append(',');
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, w);
  PutWord(out, h);
  out.append('\0');
  out.append(static_cast<char>(8));  // the minimum code size
  const QByteArray data = LzwEncode(pixels);
  // The codes go out in blocks of at most 255 bytes, each led by its length: 600 bytes become 255,
  // 255 and 90. The zero length after the loop marks the end of the data, and the semicolon the
  // end of the file.
  for (qsizetype i = 0; i < data.size(); i += 255) {
    const qsizetype n = std::min<qsizetype>(255, data.size() - i);
    out.append(static_cast<char>(n));
    out.append(data.constData() + i, n);
  }
  out.append('\0');
  out.append(';');
  return out;
}

}  // namespace

QByteArray EncodeCapture(const QImage &Image, const TCaptureFormat &Format) {
  if (Image.isNull()) {
    return {};
  }
  if (Format.Format == "gif") {
    return EncodeGif(Image);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Qt knows this format as "tiff", while the table and the file name use "tif".
  QImageWriter writer(&buffer, Format.Format == "tif" ? QByteArray("tiff") : Format.Format);
  if (Format.Quality >= 0) {
    writer.setQuality(Format.Quality);
  }
  // canWrite fails when Qt has no writer for the format, for example because an image plugin is
  // not installed. Empty bytes stand for any failure here.
  if (!writer.canWrite() || !writer.write(Image)) {
    return {};
  }
  return bytes;
}

bool SaveCapture(const QImage &Image, const QString &FileName, QString *Error) {
  // The name is settled first and the format taken from it, so that the contents follow the
  // extension the file really gets.
  const QString file = CaptureFileName(FileName);
  const auto fail = [Error](const QString &Why) {
    if (Error) {
      *Error = Why;
    }
    return false;
  };
  if (file.isEmpty()) {
    return fail(QStringLiteral("no file name"));
  }
  if (Image.isNull() || Image.width() == 0 || Image.height() == 0) {
    return fail(QStringLiteral("the picture is empty"));
  }
  const QByteArray bytes = EncodeCapture(Image, CaptureFormatFor(ExtensionOf(file)));
  if (bytes.isEmpty()) {
    return fail(QStringLiteral("no encoder for %1").arg(ExtensionOf(file)));
  }
  // Encoding is complete before the disk is touched, so a failed encoder leaves an existing file
  // alone.
  return Path::WriteWholeFile(file, bytes, Error);
}

// The size is the plain difference, so the far corner's row and column are left out. (30,25) and
// (10,10) give a 20x15 rectangle at (10,10), in either order.
QRect CaptureRect(QPoint A, QPoint B) {
  return {QPoint(std::min(A.x(), B.x()), std::min(A.y(), B.y())),
          QSize(std::abs(A.x() - B.x()), std::abs(A.y() - B.y()))};
}

// --- The screen photo ---

namespace {

QString &PlatformForTests() {
  static QString platform;
  return platform;
}

TCaptureSaveDialog &SaveDialog() {
  static TCaptureSaveDialog dialog;
  return dialog;
}

QString DefaultSaveDialog(QWidget *Parent, const QString &Filter, const QString &DefaultExt) {
  QFileDialog dialog(Parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(DialogFilterToQt(Filter));
  dialog.setDefaultSuffix(DefaultExt);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// Empties itself when the window is destroyed, so closing needs no reset here and a later
// StartCatchScreen finds the place free.
QPointer<TCatchScreenFrm> &OpenFrm() {
  static QPointer<TCatchScreenFrm> frm;
  return frm;
}

// In Qt's logical units. The corner may be negative, as with a screen to the left of the first
// one, so positions within the photo must be taken relative to it.
QRect VirtualDesktop() {
  QRect all;
  for (QScreen *screen : QGuiApplication::screens()) {
    all |= screen->geometry();
  }
  return all;
}

}  // namespace

void SetCapturePlatformForTests(const QString &Platform) {
  PlatformForTests() = Platform;
}

bool ScreenPhotoAvailable() {
  const QString platform =
      PlatformForTests().isEmpty() ? QGuiApplication::platformName() : PlatformForTests();
  return !platform.startsWith(QLatin1String("wayland"));
}

QImage TakeScreenPhoto() {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (!ScreenPhotoAvailable() || screens.isEmpty()) {
    return {};
  }
  const QRect desktop = VirtualDesktop();
  const qreal ratio = screens.first()->devicePixelRatio();
  QImage photo((QSizeF(desktop.size()) * ratio).toSize(), QImage::Format_RGB32);
  // Screens of different sizes leave gaps in the bounding rectangle; these stay black instead of
  // holding random memory.
  photo.fill(Qt::black);
  {
    QPainter painter(&photo);
    for (QScreen *screen : screens) {
      const QImage part = screen->grabWindow(0).toImage();
      // With ratio 1 and screens starting at x -1280 and 0, the parts are drawn at 0 and 1280.
      painter.drawImage(QPointF(screen->geometry().topLeft() - desktop.topLeft()) * ratio, part);
    }
  }
  // Set only after the painter is gone: while painting, the photo has ratio 1 and the positions
  // above count in device pixels. From here on painting it uses logical units, and PhotoPoint
  // reads the ratio back.
  photo.setDevicePixelRatio(ratio);
  return photo;
}

void SetCaptureSaveDialog(TCaptureSaveDialog Dialog) {
  SaveDialog() = std::move(Dialog);
}

// --- The capture window ---

TCatchScreenFrm::TCatchScreenFrm(std::function<void(const QString &)> Status)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FStatus(std::move(Status)) {
  // Nobody else owns the window, so closing it is what frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, Qt sends moves only while a button is held, and the cross lines would not
  // follow the mouse before the press.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  FChildTimer.setSingleShot(true);
  FChildTimer.setInterval(500);
  connect(&FChildTimer, &QTimer::timeout, this, &TCatchScreenFrm::ChildTimerTimer);
}

TCatchScreenFrm::~TCatchScreenFrm() = default;

// Runs from the timer but may be called directly as well; stopping the timer first keeps a pending
// shot from taking a second photo.
void TCatchScreenFrm::ChildTimerTimer() {
  FChildTimer.stop();
  FPhoto = TakeScreenPhoto();  // before the window shows, so it is not in it
  // The window covers the same rectangle as the photo, which is why a window position needs only
  // scaling, and no shift, to become a photo position.
  setGeometry(VirtualDesktop());
  show();
  QApplication::beep();
  // Negative means no mouse position known yet, so paintEvent draws no cross lines until the first
  // move.
  FCrossPos = QPoint(-1, -1);
  FCrossHair = true;
}

QPoint TCatchScreenFrm::PhotoPoint(QPoint Pos) const {
  // At a ratio of 1.5 the window point (100,40) is the photo pixel (150,60).
  return (QPointF(Pos) * FPhoto.devicePixelRatio()).toPoint();
}

void TCatchScreenFrm::ChildImageMouseMove(QPoint Pos) {
  if (FDragging) {
    FCorner = Pos;
    update();
  } else if (FCrossHair) {
    FCrossPos = Pos;
    update();
  }
}

// Serves the press and the release alike: the first call starts the rectangle, the second ends it.
// FCutting turns further calls away while Cut waits in the save dialog, and a null photo has
// nothing to cut.
void TCatchScreenFrm::ChildImageMouseDown(QPoint Pos) {
  if (FCutting || FPhoto.isNull()) {
    return;
  }
  if (!FDragging) {
    FCrossHair = false;
    FAnchor = FCorner = Pos;
    FDragging = true;
    update();
    return;
  }
  FDragging = false;
  FCorner = Pos;
  // Clipped to the photo, because a drag can end beyond its edge.
  FCutRect = CaptureRect(PhotoPoint(FAnchor), PhotoPoint(Pos)) & FPhoto.rect();
  Cut();
}

void TCatchScreenFrm::Cut() {
  FCutting = true;
  QImage cut = FPhoto.copy(FCutRect);
  // The saved picture should count in plain pixels and not carry over the screen's scaling.
  cut.setDevicePixelRatio(1);
  // The window lies on top of the whole desktop and would cover the dialog. The cut is already
  // copied by now.
  hide();
  // A press and release at one point cut nothing: nothing to ask for.
  if (!FCutRect.isEmpty()) {
    const TCaptureSaveDialog &dialog = SaveDialog();
    const QString name = dialog ? dialog(this, QString::fromUtf8(CaptureSaveFilter), QStringLiteral("jpg"))
                                : DefaultSaveDialog(this, QString::fromUtf8(CaptureSaveFilter), QStringLiteral("jpg"));
    QString error;
    // A blank name means the user cancelled and is no error. The message names the file by
    // CaptureFileName, which is the name the save really used.
    if (!name.trimmed().isEmpty() && !SaveCapture(cut, name, &error) && FStatus) {
      FStatus(GetUIText(QStringLiteral("save failed")) + QStringLiteral(": ") + CaptureFileName(name) +
              QStringLiteral(": ") + error);
    }
  }
  // Leads to the deletion of this window, so it stays the last step.
  close();
}

void TCatchScreenFrm::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), FPhoto);
  // The cross lines and the drag rectangle exclude each other, as the press clears FCrossHair.
  // Both are drawn in window units, without PhotoPoint.
  if (FCrossHair && FCrossPos.x() >= 0) {
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawLine(FCrossPos.x(), 0, FCrossPos.x(), height());
    painter.drawLine(0, FCrossPos.y(), width(), FCrossPos.y());
  }
  if (FDragging) {
    painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
    painter.setBrush(QColor(0, 120, 215, 40));
    painter.drawRect(CaptureRect(FAnchor, FCorner));
  }
}

void TCatchScreenFrm::mouseMoveEvent(QMouseEvent *Event) {
  ChildImageMouseMove(Event->position().toPoint());
}

void TCatchScreenFrm::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) {
    ChildImageMouseDown(Event->position().toPoint());
  }
}

void TCatchScreenFrm::mouseReleaseEvent(QMouseEvent *Event) {
  // ChildImageMouseUp passes on to ChildImageMouseDown, so a release without a press before it
  // would start a rectangle if FDragging were not checked.
  if (Event->button() == Qt::LeftButton && FDragging) {
    ChildImageMouseUp(Event->position().toPoint());
  }
}

TCatchScreenFrm *StartCatchScreen(std::function<void(const QString &)> Status) {
  // Also true in the half second before the photo, when the window exists but is not shown yet.
  // The caller then gets null, not the open window; OpenCatchScreenFrm returns that one.
  if (OpenFrm()) {
    return nullptr;
  }
  if (!ScreenPhotoAvailable()) {
    if (Status) {
      Status(GetUIText(QStringLiteral("screen capture needs an X11 session")));
    }
    return nullptr;
  }
  auto *frm = new TCatchScreenFrm(std::move(Status));
  OpenFrm() = frm;
  // The window stays hidden until the timer fires; ChildTimerTimer shows it.
  frm->ChildTimer()->start();
  return frm;
}

TCatchScreenFrm *OpenCatchScreenFrm() {
  return OpenFrm();
}

// The capture window has no parent and may outlast the main window, so the callback holds a
// QPointer and drops the message once the main window is gone. The leading colons call the free
// function instead of this method.
void TQDMainFrm5::StartCatchScreen() {
  ::StartCatchScreen([Window = QPointer<TQDMainFrm5>(this)](const QString &Text) {
    if (Window) {
      Window->ShowStatusText(Text);
    }
  });
}
