// Drops on the main window and the page drag. A drop of files, a link or
// text opens what it names; the drag listener of every frame hands the walk
// from the element under the mouse to the host, which decides on plain
// values whether the window moves, resizes or maximises. The page's
// listener is scripts/qdpagedrag.js.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/uVariant.h"

class QWidget;
class TQDMainFrm5;

// "INPUT", "SELECT" and "BUTTON", in any case.
bool IsFormControlTag(const QString &TagName);

// One element of the walk from the element under the mouse to the root, as
// the page's listener reports it.
struct TPageElement {
  QString Tag;
  bool HasMove = false;  // the element has the attribute "move"
  QString Move;          // its value
  QString Cursor;        // its style's cursor
};
enum class TPageDrag { None, Move, Resize };
// Left button down: a form control ends the walk with nothing; move="0"
// stops it, move="1" stops it with a drag; the cursor of the last element
// with "move" decides a resize ("se-resize", "nw-resize") when no drag.
TPageDrag DecidePageDrag(const QList<TPageElement> &Chain);
// Double click: the same walk; true for move="1" (maximise or restore).
bool DecidePageMaximize(const QList<TPageElement> &Chain);

// A dropped file that is imported as a book: ".txt" in any case.
bool IsBookTextFile(const QString &Path);
// Dropped text opens a tab unless it holds "version:" (any case).
bool DroppedTextOpensTab(const QString &Text);
// What a dropped text or link opens in a new tab, as if typed into the
// address box (line breaks dropped): the address, or the search page for a
// word. Empty when DroppedTextOpensTab says no, and for an address of any
// scheme but http, https, qd and about: a page can hand the user a data:,
// file: or javascript: address to drop, which must not open.
QString DroppedTextTarget(const QString &Text);

// A dropped file, link or text (the window, the tab strip or the address
// box; links before text, since a link dragged from a page carries its
// words as text): text files are imported as books and the reader page of
// each opens in a new tab, a link or text opens its DroppedTextTarget in a
// new tab. An unreadable file shows a status message.
void DropFilesOnMain(TQDMainFrm5 *Main, const QStringList &Files);
void DropTextOnMain(TQDMainFrm5 *Main, const QString &Text);
// The window, its tab strip and the address box take drops (ahead of the
// edit's own drop, which would insert the text).
void InstallDrops(TQDMainFrm5 *Main);

// The walk as the page handed it (an array of {tag, hasMove, move, cursor}).
QList<TPageElement> PageElementsFrom(const Variant &Chain);
// The host's answer to the listener: a drag moves Window by the window
// system while the button is held, a resize takes its bottom-right corner,
// a double click on move="1" maximises or restores it. The decision taken.
TPageDrag WindowDragByPage(QWidget *Window, const Variant &Chain, bool DoubleClick);
