// Screen-area capture: the dimmed photo of the desktop, the cut and the save (see fCacthScreen.h).
#include "shell/capture/fCacthScreen.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "common/uPictureFile.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"

// Lets the user mark a rectangle on a still photo of all screens and save it as a picture file.
// StartCatchScreen creates a hidden window and starts its timer; when that fires, the window takes
// the photo, covers the desktop and handles the mouse and Escape. The finished rectangle goes to
// Cut, which hides the window, asks for a name and passes the pixels to SaveCapture. Mouse
// positions are window coordinates and the cut is in photo pixels, with PhotoPoint converting
// between them. The window deletes itself on closing, and a guarded pointer to it allows one
// capture at a time.
QString CaptureSaveFilter() {
  return GetUIText(QStringLiteral("pictures")) +
         QStringLiteral(
             "(*.jpg; *.png; *.gif; *.bmp; *.tif)|*.jpg;*.png;*.gif;*.bmp;*.tif|Jpg(*.jpg)|*.jpg|"
             "Png(*.png)|*.png|Bmp(*.bmp)|*.bmp|Gif(*.gif)|*.gif|Tif(*.tif)|*.tif|") +
         GetUIText(QStringLiteral("all files")) + QStringLiteral("(*.*)|*.*");
}

// --- The picture formats ---

TCaptureFormat CaptureFormatFor(const QString &Extension) {
  const QString ext = Extension.toLower();
  // A substring test, so ".jp", ".jpg" and ".jpeg" all become ".jpg". The other formats must match
  // exactly: ".tiff" is not ".tif" and falls through to BMP.
  if (ext.contains(QLatin1String(".jp"))) {
    return {"jpg", 60, QStringLiteral(".jpg")};
  }
  for (const char *known : {"png", "bmp", "gif", "tif"}) {
    if (ext == QLatin1Char('.') + QLatin1String(known)) {
      return {known, -1, ext};
    }
  }
  return {"bmp", -1, QStringLiteral(".bmp")};
}

namespace {

// The extension of a file name with its dot; empty when the name has none.
QString ExtensionOf(const QString &Name) {
  const qsizetype slash = Name.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
  // The dot must follow at least one character of the name itself: "/a/.profile" has no extension,
  // and neither has "a.b/c", whose dot belongs to the folder.
  return dot > slash + 1 ? Name.mid(dot) : QString();
}

}  // namespace

// Makes the extension agree with the format that will be written: "shot" first becomes "shot.jp"
// and then "shot.jpg", "a.jpeg" becomes "a.jpg" and "a.webp" becomes "a.bmp". A name already
// changed this way comes back the same, so Cut can call it again for its message.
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
  return name.left(name.size() - ext.size()) + CaptureFormatFor(ext).Extension;
}

// An empty result stands for every failure: a null image, a format missing from the table or an
// encoder that gave up.
QByteArray EncodeCapture(const QImage &Image, const TCaptureFormat &Format) {
  // The program's one picture writer, by the format's name there.
  static const QHash<QByteArray, const char *> writerFormats = {
      {"jpg", "JPEG"}, {"png", "PNG"}, {"bmp", "BMP"}, {"gif", "GIF"}, {"tif", "TIFF"}};
  const char *format = writerFormats.value(Format.Format, nullptr);
  QByteArray bytes;
  if (Image.isNull() || format == nullptr || !EncodePicture(Image, format, Format.Quality, bytes)) {
    return {};
  }
  return bytes;
}

// Takes the name as the user typed it. Error may be null. Encoding comes before the file is
// touched, so a picture that cannot be encoded leaves an existing file alone.
bool SaveCapture(const QImage &Image, const QString &FileName, QString *Error) {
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
  return Path::WriteWholeFile(file, bytes, Error);
}

// The corners may come in either order. The size is the plain difference, so (10,40) and (30,20)
// give a 20 by 20 rectangle at (10,20), and two equal points give an empty one.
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

// QPointer turns null when the window is deleted, so nobody has to reset it after a capture.
QPointer<TCatchScreenFrm> &OpenFrm() {
  static QPointer<TCatchScreenFrm> frm;
  return frm;
}

QRect VirtualDesktop() {
  QRect all;
  for (QScreen *screen : QGuiApplication::screens()) {
    // Uniting with the empty start rectangle gives the first screen's own. The left or top can be
    // negative when a screen lies left of or above the primary one.
    all |= screen->geometry();
  }
  return all;
}

}  // namespace

void SetCapturePlatformForTests(const QString &Platform) {
  PlatformForTests() = Platform;
}

bool ScreenPhotoAvailable() {
  const QString platform = PlatformForTests().isEmpty() ? QGuiApplication::platformName() : PlatformForTests();
  // A prefix test, so variants such as "wayland-egl" are caught too.
  return !platform.startsWith(QLatin1String("wayland"));
}

QImage TakeScreenPhoto() {
  const QList<QScreen *> screens = QGuiApplication::screens();
  if (!ScreenPhotoAvailable() || screens.isEmpty()) {
    return {};
  }
  const QRect desktop = VirtualDesktop();
  // The first screen's ratio serves the whole photo: a desktop 3840 wide at 1.5 makes a photo 5760
  // pixels wide.
  const qreal ratio = screens.first()->devicePixelRatio();
  QImage photo((QSizeF(desktop.size()) * ratio).toSize(), QImage::Format_RGB32);
  // Screens of unequal size leave parts of the bounding rectangle uncovered; without the fill
  // those pixels would be uninitialised.
  photo.fill(Qt::black);
  {
    QPainter painter(&photo);
    for (QScreen *screen : screens) {
      const QImage part = screen->grabWindow(0).toImage();
      painter.drawImage(QPointF(screen->geometry().topLeft() - desktop.topLeft()) * ratio, part);
    }
  }
  // Set after the painter has ended, so the positions above count in photo pixels. From here on
  // the photo draws at the desktop's logical size, and PhotoPoint uses the same ratio to get back
  // to pixels.
  photo.setDevicePixelRatio(ratio);
  return photo;
}

void SetCaptureSaveDialog(TCaptureSaveDialog Dialog) {
  SaveDialog() = std::move(Dialog);
}

// --- The capture window ---

TCatchScreenFrm::TCatchScreenFrm(std::function<void(const QString &)> Status)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FStatus(std::move(Status)) {
  // close() therefore ends the window's life, also when it is already hidden as in Cut; pointers
  // to it must not be kept beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, moves would arrive only while a button is held and the cross hair could not
  // follow the pointer.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setFocusPolicy(Qt::StrongFocus);
  FChildTimer.setSingleShot(true);
  FChildTimer.setInterval(500);
  connect(&FChildTimer, &QTimer::timeout, this, &TCatchScreenFrm::ChildTimerTimer);
}

TCatchScreenFrm::~TCatchScreenFrm() = default;

void TCatchScreenFrm::ChildTimerTimer() {
  FChildTimer.stop();
  FPhoto = TakeScreenPhoto();  // before the window shows, so it is not in it
  // One window spans all screens, so its origin is the photo's origin and a window position needs
  // only scaling.
  setGeometry(VirtualDesktop());
  show();
  // Escape must reach the overlay.
  activateWindow();
  setFocus(Qt::OtherFocusReason);
  QApplication::beep();
  // A negative x means that no mouse position is known yet; paintEvent draws no cross until the
  // first move.
  FCrossPos = QPoint(-1, -1);
  FCrossHair = true;
}

QPoint TCatchScreenFrm::PhotoPoint(QPoint Pos) const {
  // At a ratio of 1.5 the window point (100,50) is the photo pixel (150,75).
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

void TCatchScreenFrm::ChildImageMouseDown(QPoint Pos) {
  // The save dialog runs its own event loop inside Cut, so input can still arrive then; FCutting
  // keeps it from starting a second cut. Without a photo there is nothing to mark, and only Cancel
  // is left.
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
  // Clipped to the photo, since a corner may lie outside it. The dragging flag is already off, so
  // a repaint shows no marked area.
  FCutRect = CaptureRect(PhotoPoint(FAnchor), PhotoPoint(Pos)) & FPhoto.rect();
  Cut();
}

void TCatchScreenFrm::Cut() {
  FCutting = true;
  QImage cut = FPhoto.copy(FCutRect);
  // The saved picture counts real pixels and should not carry the screen's scaling.
  cut.setDevicePixelRatio(1);
  // The window stays on top of all others and would cover the dialog.
  hide();
  // A press and release at one point cut nothing: nothing to ask for.
  if (!FCutRect.isEmpty()) {
    const TCaptureSaveDialog &dialog = SaveDialog();
    const QString name = dialog ? dialog(this, CaptureSaveFilter(), QStringLiteral("jpg"))
                                : DefaultSaveDialog(this, CaptureSaveFilter(), QStringLiteral("jpg"));
    QString error;
    // An empty name means that the dialog was cancelled and is passed over in silence. Only a
    // failed save reaches the status function, which may itself be empty.
    if (!name.trimmed().isEmpty() && !SaveCapture(cut, name, &error) && FStatus) {
      FStatus(GetUIText(QStringLiteral("save failed")) + QStringLiteral(": ") + CaptureFileName(name) +
              QStringLiteral(": ") + error);
    }
  }
  close();
}

void TCatchScreenFrm::Cancel() {
  // Cut closes the window itself once the dialog returns; closing it here would delete it while
  // Cut still runs.
  if (FCutting) {
    return;
  }
  FDragging = false;
  FCrossHair = false;
  close();
}

void TCatchScreenFrm::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), FPhoto);
  // Dimmed, so that the overlay shows that it is there; the marked area
  // stays as it is.
  const QRect marked = FDragging ? CaptureRect(FAnchor, FCorner) : QRect();
  QRegion dim(rect());
  if (!marked.isEmpty()) {
    // Only the shade is left out here. The photo beneath was drawn whole, so the marked area shows
    // in full brightness.
    dim -= QRegion(marked);
  }
  painter.setClipRegion(dim);
  painter.fillRect(rect(), QColor(0, 0, 0, 100));
  painter.setClipping(false);
  // The line that says what to do, on a dark plate of its own at the top of
  // the first screen.
  const QString hint = GetUIText(QStringLiteral("capture hint"));
  const QFont font = QdUIFont(QStringLiteral("Tahoma"), 11);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QSize text(metrics.horizontalAdvance(hint), metrics.height());
  const QScreen *first = QGuiApplication::screens().value(0);
  // The screen's place is given in desktop coordinates. With a window that starts at x = -1280, a
  // first screen at 0 begins at 1280 inside the window.
  const QRect screen = first ? first->geometry().translated(-geometry().topLeft()) : rect();
  // The text gets 14 pixels on each side and 7 above and below. On a screen 1920 wide at 0, a text
  // of 300 gives a plate from 796 with a width of 328.
  const QRect plate(screen.left() + (screen.width() - text.width()) / 2 - 14, screen.top() + 16, text.width() + 28,
                    text.height() + 14);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 20, 20, 220));
  painter.drawRoundedRect(plate, 6, 6);
  painter.setPen(Qt::white);
  painter.drawText(plate, Qt::AlignCenter, hint);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The marks over everything.
  if (FCrossHair && FCrossPos.x() >= 0) {
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawLine(FCrossPos.x(), 0, FCrossPos.x(), height());
    painter.drawLine(0, FCrossPos.y(), width(), FCrossPos.y());
  }
  if (FDragging) {
    painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(marked);
  }
}

void TCatchScreenFrm::mouseMoveEvent(QMouseEvent *Event) {
  ChildImageMouseMove(Event->position().toPoint());
}

void TCatchScreenFrm::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) {
    ChildImageMouseDown(Event->position().toPoint());
  } else if (Event->button() == Qt::RightButton) {
    Cancel();
  }
}

void TCatchScreenFrm::keyPressEvent(QKeyEvent *Event) {
  if (Event->key() == Qt::Key_Escape) {
    Cancel();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TCatchScreenFrm::mouseReleaseEvent(QMouseEvent *Event) {
  // A release counts only while a drag is on, so one that follows a cancelled drag is ignored.
  if (Event->button() == Qt::LeftButton && FDragging) {
    ChildImageMouseUp(Event->position().toPoint());
  }
}

// Returns null without a message when a capture is already open, and with a status text when the
// platform gives no photo. The returned window owns itself, so the caller must not delete it.
TCatchScreenFrm *StartCatchScreen(std::function<void(const QString &)> Status) {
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
  // Registered before the timer fires, so a second call during the half second of waiting is
  // refused as well.
  OpenFrm() = frm;
  frm->ChildTimer()->start();
  return frm;
}

TCatchScreenFrm *OpenCatchScreenFrm() {
  return OpenFrm();
}
