// The page API's window methods and the page interface: window (a pop-up
// browser window), windowclose (a pop-up's page closing its window),
// popwindow (script notices: shown from a page object, closed by their
// id), the balloon tip, the page menu, full screen, the skin, and the runs
// in other windows (topwindowrun, backgroundrun).
//
// The page menu is a pop-up menu of its own: the window's other menus
// (tabs, settings, apps) neither drop nor receive its items. Its items keep
// their page functions until the next "init"; a function whose page has
// gone is let go at the next menu call and does nothing when clicked.
#pragma once

#include <QString>

struct TPageApiCall;

namespace PageApiWindow {
void Window(TPageApiCall &C);
void WindowClose(TPageApiCall &C);
void PopWindow(TPageApiCall &C);
void Tip(TPageApiCall &C);
void Menu(TPageApiCall &C);
void FullScreen(TPageApiCall &C);
void SkinChange(TPageApiCall &C);
void TopWindowRun(TPageApiCall &C);
void BackgroundRun(TPageApiCall &C);
}  // namespace PageApiWindow

// The background browser shows the program's background page.
bool IsProgramBackgroundPage(const QString &Url);
