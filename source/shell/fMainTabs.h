// The main window's tabs as plain values: the tab menu's items and the list
// of closed tabs (fMainTabs.cpp, where the window opens, wires and closes
// its tabs).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <map>

// --- The tab menu (plain values) ---

// Captions of more than 18 characters: the first 15 and "...".
QString ShortTabCaption(const QString &Caption);

enum class TTabCommand {
  NewTab,
  ListChapters,
  ReloadTab,
  CopyTab,
  UnpinTab,
  PinTab,
  CloseTab,
  CloseRight,
  CloseLeft,
  ReOpenTab
};

// One item of the tab menu: a command, a separator, or a tab. Tab items
// carry their tab's index and nothing else, so no index can be mistaken
// for a command.
struct TTabMenuItem {
  enum TKind { mkCommand, mkSeparator, mkTab } Kind = mkSeparator;
  TTabCommand Command = TTabCommand::NewTab;  // Command items
  int TabIndex = -1;                          // Tab items
  QString Caption;                            // the UI text's key for commands, the shortened caption for tabs
  QString ShortCut;
  bool Checked = false;  // only the active tab's item
};

struct TTabMenuInput {
  int MenuTab = -1;  // the tab under the mouse; -1 none
  QString MenuTabUrl;
  bool MenuTabPinned = false;
  bool HasClosedTabs = false;
  QStringList Captions;  // every tab's caption, in order
  int ActiveTab = -1;
};
QList<TTabMenuItem> TabMenuItems(const TTabMenuInput &Input);

// --- The closed-tab list (plain values) ---

// URLs under a growing counter; the same URL (ignoring case) is kept once,
// under its latest push. Pop gives the most recent and removes it.
class TClosedTabs {
 public:
  void Push(const QString &Url);
  QString Pop();
  int Count() const { return static_cast<int>(FItems.size()); }
  int Counter() const { return FCounter; }

 private:
  std::map<int, QString> FItems;
  int FCounter = 0;
};
