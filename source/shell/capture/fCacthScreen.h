// Screen-area capture: a photo of the whole desktop covers it in a frameless
// window on top, dimmed, with a line that says how to cut and how to cancel;
// the user marks a rectangle with the mouse (press, drag, release), which
// shows undimmed, and the cut is saved as a picture file in the format that
// the chosen name's extension names. Escape or a right click cancels.
//
// The photo comes from QScreen::grabWindow(0) of each screen, joined into the
// virtual desktop at device pixels. A Wayland session gives programs no
// photo of the screen, so there the source reports itself unavailable.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

// --- The picture formats (plain values) ---

struct TCaptureFormat {
  QByteArray Format;  // "jpg", "png", "bmp", "gif", "tif"
  int Quality = -1;   // JPEG only
  QString Extension;  // what the saved name ends with
};
// By the extension, with its dot, in any case: one containing ".jp" is JPEG
// at quality 60 under ".jpg"; ".png", ".bmp", ".gif", ".tif" their own;
// anything else BMP under ".bmp".
TCaptureFormat CaptureFormatFor(const QString &Extension);
// The name a chosen name is saved under: trimmed; empty when blank; one
// without extension takes ".jp"; then the extension the table gives.
QString CaptureFileName(const QString &Chosen);
// The bytes of Image in Format ("gif" by our own encoder, with a palette of
// its colours when it has at most 256, else quantised); empty on failure.
QByteArray EncodeCapture(const QImage &Image, const TCaptureFormat &Format);
// Encodes Image by the table for FileName and writes it under CaptureFileName
// through the save primitive (the old file stays whole on failure). False
// with the reason in *Error.
bool SaveCapture(const QImage &Image, const QString &FileName, QString *Error = nullptr);

// The rectangle between two corners, whichever they are; a press and release
// at the same point give an empty one.
QRect CaptureRect(QPoint A, QPoint B);

// --- The screen photo ---

// False on a Wayland session. The platform name is QGuiApplication's unless a
// test set one.
bool ScreenPhotoAvailable();
void SetCapturePlatformForTests(const QString &Platform);
// The virtual desktop at device pixels; its device pixel ratio is that of the
// first screen. Null when unavailable.
QImage TakeScreenPhoto();

// --- The save dialog ---

// Asks for the file name to save under: the filter in the program's form,
// the default extension; empty when cancelled. By default Qt's save dialog
// with an overwrite prompt. Tests install their own.
using TCaptureSaveDialog = std::function<QString(QWidget *Parent, const QString &Filter, const QString &DefaultExt)>;
void SetCaptureSaveDialog(TCaptureSaveDialog Dialog);
// The filter of the save dialog in the interface language: all the picture
// types first, then each type, then all files.
QString CaptureSaveFilter();

// --- The capture window ---

class TCatchScreenFrm : public QWidget {
  Q_OBJECT

 public:
  // Status receives the messages for the status line.
  explicit TCatchScreenFrm(std::function<void(const QString &)> Status);
  ~TCatchScreenFrm() override;

  // Takes the photo and shows the window over the desktop.
  void ChildTimerTimer();
  void ChildImageMouseMove(QPoint Pos);
  void ChildImageMouseDown(QPoint Pos);
  void ChildImageMouseUp(QPoint Pos) { ChildImageMouseDown(Pos); }
  // Ends the capture without a cut (Escape, a right click).
  void Cancel();

  const QImage &Photo() const { return FPhoto; }
  bool CrossHair() const { return FCrossHair; }
  bool Dragging() const { return FDragging; }
  // The last cut, in photo pixels.
  QRect CutRect() const { return FCutRect; }
  QTimer *ChildTimer() { return &FChildTimer; }

 protected:
  void paintEvent(QPaintEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

 private:
  // A point of the window in photo pixels.
  QPoint PhotoPoint(QPoint Pos) const;
  void Cut();

  std::function<void(const QString &)> FStatus;
  QTimer FChildTimer;
  QImage FPhoto;
  bool FCrossHair = false;
  QPoint FCrossPos{-1, -1};
  bool FDragging = false;
  QPoint FAnchor;
  QPoint FCorner;
  QRect FCutRect;
  bool FCutting = false;
};

// Opens the capture window when none is open (its photo is taken after half
// a second); else does nothing. On a Wayland session Status gets the UI text
// that capture needs an X11 session and nothing opens. The window, or null.
TCatchScreenFrm *StartCatchScreen(std::function<void(const QString &)> Status);
// The open capture window, or null.
TCatchScreenFrm *OpenCatchScreenFrm();
