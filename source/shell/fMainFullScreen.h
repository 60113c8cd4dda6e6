// Full screen of the main window (fMainFullScreen.cpp): the toolbar slides
// over the page and out of sight, and back when the mouse reaches the top.
// The window's members are declared in fMain.h.
#pragma once

// The slide moves the toolbar this many pixels per step, a step every
// SlidePauseMs.
constexpr int SlideStepPixels = 5;
constexpr int SlidePauseMs = 3;
