// Full screen with the toolbar sliding over the page, and the status line's
// next tip.
#include "shell/fMainFullScreen.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include "controls/qdAddress.h"
#include "shell/fMain.h"

namespace {

// Calls a handler on a double-click of the watched widget.
class TDoubleClickFilter : public QObject {
 public:
  TDoubleClickFilter(QObject *Parent, std::function<void()> Handler) : QObject(Parent), FHandler(std::move(Handler)) {}

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::MouseButtonDblClick) {
      FHandler();
      // Returning true ends the event here, so the watched widget never sees the double-click
      // itself.
      return true;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FHandler;
};

}  // namespace

// The filter and the timer are children of the window and are deleted with it. The timer is only
// prepared here: it repeats every SlidePauseMs once CreateFullScreenThread starts it, until
// SlideStep or ToggleFullScreen stops it.
void TQDMainFrm5::InitShellMenus() {
  if (FStatusTextPanel) {
    FStatusTextPanel->installEventFilter(new TDoubleClickFilter(this, [this] { NextStatusTip(); }));
  }
  FSlideTimer = new QTimer(this);
  FSlideTimer->setInterval(SlidePauseMs);
  connect(FSlideTimer, &QTimer::timeout, this, [this] { SlideStep(); });
}

void TQDMainFrm5::NextStatusTip() {
  FMainTimer.ShowNextTip();
}

void TQDMainFrm5::ToggleFullScreen() {
  if (FAddressEdit) {
    FAddressEdit->CloseDropDown();
  }
  if (FFullScreen) {
    FFullScreen = false;
    if (FSlideTimer) {
      FSlideTimer->stop();
    }
    FBarHidden = false;
    FSlideOffset = 0;
    // The full screen bit is masked out because the window may already have been full screen when
    // the state was saved.
    setWindowState(FSavedState & ~Qt::WindowFullScreen);
    // Only a normal window gets its rectangle back; for a maximized one the restored state decides
    // the size.
    if (!(FSavedState & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
      setGeometry(FSavedGeometry);
    }
    // Every panel back in its place, whether the size changed or not.
    AlignTopBar();
    return;
  }
  // Geometry and state must be read before showFullScreen() changes them, and FFullScreen must be
  // set before CreateFullScreenThread, which does nothing without it.
  FSavedGeometry = geometry();
  FSavedState = windowState();
  FFullScreen = true;
  showFullScreen();
  CreateFullScreenThread(1);
}

int TQDMainFrm5::FullScreenBarHeight() const {
  return (FTabPanel ? FTabPanel->height() : 0) + (FTopPanel ? FTopPanel->height() : 0) + 4;
}

// Starts a slide that SlideStep carries on from the timer: Mode 1 moves the toolbar out of sight,
// any other value brings it back.
void TQDMainFrm5::CreateFullScreenThread(int Mode) {
  if (!FFullScreen || !FSlideTimer) {
    return;
  }
  if (FAddressEdit) {
    FAddressEdit->CloseDropDown();
  }
  FSlideMode = Mode;
  FSlideStep = 0;
  // Out of sight: the rows above the page, up to the page's top.
  FSlideHeight = PageTop;
  AlignTopBar();
  FSlideTimer->start();
}

bool TQDMainFrm5::FullScreenSliding() const {
  return FSlideTimer && FSlideTimer->isActive();
}

void TQDMainFrm5::SlideStep() {
  if (!FFullScreen) {
    FSlideTimer->stop();
    return;
  }
  FSlideStep += SlideStepPixels;
  if (FSlideMode == 1) {
    // The last step is clamped to the full height. With a height of 72 the offsets run -5, -10 up
    // to -70, and the 15th step (75) ends at -72.
    if (FSlideStep >= FSlideHeight) {
      FSlideOffset = -FSlideHeight;
      FSlideTimer->stop();
    } else {
      FSlideOffset = -FSlideStep;
    }
  } else {
    // FSlideStep keeps growing while it is added, so the way back speeds up: from -72 the offsets
    // are -67, -57, -42, -22 and 0.
    FSlideOffset = std::min(0, FSlideOffset + FSlideStep);
    if (FSlideOffset >= 0) {
      FSlideTimer->stop();
    }
  }
  AlignTopBar();
}

void TQDMainFrm5::AutoHideFullScreenBar() {
  if (!FFullScreen) {
    return;
  }
  // A hidden toolbar needs the mouse within 10 pixels of the edge. A visible one stays while the
  // mouse is within its own height; the 4 taken off is the margin FullScreenBarHeight adds.
  const int threshold = FBarHidden ? 10 : FullScreenBarHeight() - 4;
  const QPoint mouse = CursorPos ? CursorPos() : QCursor::pos();
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int screenHeight = screen ? screen->geometry().height() : height();
  // The bottom edge of the screen counts as well as the top, with the same threshold.
  const bool atEdge = mouse.y() <= threshold || screenHeight - mouse.y() <= threshold;
  if (!FBarHidden && !atEdge) {
    // The hide delay is one tick.
    if (++FBarHideCount >= 1) {
      FBarHideCount = 0;
      CreateFullScreenThread(1);
      FBarHidden = true;
    }
  } else if (atEdge) {
    CreateFullScreenThread(0);
    FBarHidden = false;
  }
}
