// The address bar of the main window (fMainAddress.cpp): the address text,
// its icon, the reload button, back and forward, the address box's rows and
// the nav button's menu. The window's members are declared in fMain.h.
#pragma once

// The nav menu's history: at most this many web pages, newest first.
constexpr int NavHistoryMaxItems = 31;
