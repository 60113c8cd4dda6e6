// What the screen capture and catch word need of the main window: its status
// line and the browser under the mouse. The window implements it. Main
// thread only.
#pragma once

#include <QRect>
#include <QString>

class TQdWB;

class TCaptureHost {
 public:
  virtual ~TCaptureHost() = default;

  // The text on the status line.
  virtual void ShowStatusText(const QString &Text) = 0;
  // The status line's text on the screen, where the hints of catch word
  // show; empty while the window is hidden or minimised.
  virtual QRect StatusTextRect() const = 0;
  // The browser under the mouse cursor (one of the program's own), or null.
  virtual TQdWB *GetElementUnderMouse() = 0;
};
