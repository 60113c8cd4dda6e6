// The main window's caption strip as plain values: which zone of the
// window's own area a point is in, and where each zone's glyph is drawn
// (fMainCaption.cpp paints and runs them).
#pragma once

#include <QPoint>
#include <QRect>

// A left button on the window's own area outside its client panel.
enum class TCaptionZone { None, Drag, Tray, LeaveFullScreen, Close };
// Point in window co-ordinates; UserPanel is the client panel's rectangle.
// Outside the caption strip (y 0..17) a point above the panel and left of
// its right edge, or left of it and above its bottom, drags. In the strip,
// 65..88 pixels from the right edge sends the window to the tray, 42..64
// leaves full screen (in full screen only), the last 41 close the window
// as its close button does.
TCaptionZone CaptionStripZone(QPoint Point, int WindowWidth, QRect UserPanel, bool FullScreen);
// The strip's rectangle of a zone that has a glyph (Tray, LeaveFullScreen,
// Close) in a window WindowWidth wide; empty for the others.
QRect CaptionZoneRect(TCaptionZone Zone, int WindowWidth);
