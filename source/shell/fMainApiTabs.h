// The page API's page-interface methods that drive the main window's own
// parts (the balloon tip, the page menu), the extension packages through
// their dialogs, the URL history, and the runs in other windows.
//
// The page menu is a pop-up menu of its own: the window's other menus
// (tabs, settings, apps) neither drop nor receive its items. Its items keep
// their page functions until the next "init"; a function whose page has
// gone is let go at the next menu call and does nothing when clicked.
#pragma once

#include <QString>

#include "script/host/extension/uExtension.h"

struct TPageApiCall;

namespace PageApiTabs {
void Tip(TPageApiCall &C);
void Menu(TPageApiCall &C);
void ImportExtension(TPageApiCall &C);
void ExportExtension(TPageApiCall &C);
void UrlHistory(TPageApiCall &C);
void TopWindowRun(TPageApiCall &C);
void BackgroundRun(TPageApiCall &C);
void UserAgent(TPageApiCall &C);
}  // namespace PageApiTabs

// The installed user extension of that bare name (no separators, no "."
// or ".."); raises "Name: not an installed user extension: " + Name
// otherwise (system extensions included).
TqdExtensionRef InstalledUserExtension(const QString &Name);

// The background browser shows the program's background page.
bool IsProgramBackgroundPage(const QString &Url);
