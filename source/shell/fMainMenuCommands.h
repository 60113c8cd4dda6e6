// The commands of the main window's menus (fMainMenuCommands.cpp): the one
// path a menu model is shown by. The window's menu members (ShowMenuModel,
// RunMenuCommand and the commands they run) are declared in fMain.h.
#pragma once

#include <functional>

#include "shell/fMainMenus.h"

class QMenu;
// Adds the items of Model to Menu (submenus for children); a click runs
// Run with its item. The one path every menu model is shown by.
void AddMenuModelItems(QMenu *Menu, const TMenuModel &Model, const std::function<void(const TMenuModelItem &)> &Run);
