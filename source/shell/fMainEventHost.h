// The main window as the host of the application event filter
// (fMainEvents.h): its shortcuts' actions, the held context menu of the
// right strokes, the page properties, and the page events that every
// browser of the window and of its pop-ups is wired for.
#pragma once

class TAppEventFilter;
class TQDMainFrm5;
class TQdWB;

// The main window's events: its host of the filter, installed on the
// application; the window, its tab strip and the address box take drops.
TAppEventFilter *InstallAppEvents(TQDMainFrm5 *Main);
// Ctrl+I: a small window with the page's title, address, type, size and
// last change.
void ShowPageProperties(TQdWB *Browser);

// Wires a browser of the main window or a pop-up for the application
// events: the drag listener in the program world of every frame, the host
// names of the page events ("pagedrag", answered for program pages only;
// "windowcall" and "windowwait" of the window proxies and modal windows),
// and its context menu held from the right press to the release.
void WirePageEvents(TQdWB *Browser);
