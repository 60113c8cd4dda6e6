// The page API's window methods: window (a pop-up browser window),
// windowclose (a pop-up's page closing its window) and popwindow (script
// notices: shown from a page object, closed by their id).
#pragma once

#include "shell/fMainApi.h"

namespace PageApiWindow {
void Window(TPageApiCall &C);
void WindowClose(TPageApiCall &C);
void PopWindow(TPageApiCall &C);
}  // namespace PageApiWindow
