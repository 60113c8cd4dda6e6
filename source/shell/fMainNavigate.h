// The navigation events of the window's browsers as plain values: a page
// title's icon markers and the verdict on a page's new window
// (fMainNavigate.cpp, where the window answers its browsers' navigations).
#pragma once

#include <QString>

// --- A page title's icon markers (plain values) ---

// The name the first "[icon:NAME]" of Title gives (empty when none) and
// Title without every such marker.
struct TTitleIcon {
  QString Name;
  QString Title;
};
TTitleIcon SplitTitleIcon(const QString &Title);

// --- A page's new window (plain values) ---

// A page asks for a new window.
struct TNewWindowAsk {
  QString Url;     // the address it asks for
  QString Opener;  // the address of the asking top document
  bool UserAction = false;
  bool CtrlHeld = false;
  bool Filtered = false;  // an extension filter claims Url
  int OpenedUnasked = 0;  // windows the opener's document opened so far without a user action
};
// The windows a program page's document opens without a user action.
constexpr int MaxUnaskedWindows = 4;
enum class TNewWindowVerdict {
  Open,
  Blocked,  // a pop-up without a user action, or one a filter claims: the status line says so
  Refused,  // a qd: window for anything but a program page: nothing opens it
};
// Refused into qd: (IsQdTarget) for anything but a program page, a user's
// click or Ctrl notwithstanding; blocked when a filter claims the address;
// else open on a user action or with Ctrl held, and without them only a
// program page's qd: window, MaxUnaskedWindows per document.
TNewWindowVerdict NewWindowVerdict(const TNewWindowAsk &Ask);
