// What a page's pop-up window needs of the main window. The window
// implements it. Main thread only.
#pragma once

class QWidget;
class TQdWB;

class TPopupHost {
 public:
  virtual ~TPopupHost() = default;

  // The window a pop-up belongs to: its parent, whose screen it opens on and
  // on which it is centred without a place of its own.
  virtual QWidget *PopupOwner() = 0;
  // Installs the window's handlers on the browser of a pop-up.
  virtual void WireBrowser(TQdWB *Browser) = 0;
};
