// The page control of the main window: the tab strip (TqdTabs) bound to a
// stack of tab sheets whose own tabs are never shown; each sheet owns one
// browser, each tab may keep one page object (its script value), and the
// strip's and browsers' events are re-raised to the owner.
//
// A sheet's tab is found by its current position (IndexOfSheet) at each
// use, never by a remembered index. A sheet that goes stops its browser and
// is deleted later (deleteLater), never waiting for the engine. Main thread
// only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "controls/qdTabs.h"
#include "platform/uVariant.h"

class TQdWB;
class TJScriptArray;
class QMouseEvent;

// The stack of sheets; it has no tab row of its own.
class TqdPageControl : public QStackedWidget {
 public:
  explicit TqdPageControl(QWidget *Parent = nullptr) : QStackedWidget(Parent) {}
};

class TqdTabSheet : public QWidget {
 public:
  // Puts itself on the page control; with a browser: a TQdWB owned by the
  // sheet, filling it, named "qdwb_" and the count of sheets made so far.
  TqdTabSheet(TqdPageControl *Owner, bool WithBrowser);
  ~TqdTabSheet() override;

  TQdWB *Browser() const { return FBrowser.data(); }
  // "URL": the location, or the URL being loaded while the location is
  // still "about:blank" (or empty); "TITLE": the document's title; anything
  // else: empty. Names ignore letter case.
  QString GetInfo(const QString &Name) const;
  // Stops the browser, hides it, clears the events it raises to the window
  // and deletes the sheet later. Safe to call more than once.
  void Release();
  bool Released() const { return FReleased; }

  bool CanGoBack = false;
  bool CanGoForward = false;
  bool Busy = false;
  int Progress = 0;  // 0..100
  int ImageIndex = -1;

  static int SheetCount();

 private:
  QPointer<TQdWB> FBrowser;
  bool FReleased = false;
};

class TqdMainPage : public QObject {
 public:
  // Makes the strip on TabParent and the page control on PageParent, each
  // filling its parent.
  TqdMainPage(QObject *Owner, QWidget *PageParent, QWidget *TabParent);
  ~TqdMainPage() override;

  // Events re-raised to the owner.
  std::function<void(TqdMainPage *Sender)> OnTabChange;
  // The strip wants to close tab Index; Close starts true.
  std::function<void(TqdMainPage *Sender, int Index, bool &Close)> OnCloseTab;
  std::function<void(TqdMainPage *Sender, QMouseEvent *Event)> OnMouseDown;
  std::function<void(TqdMainPage *Sender)> OnAddClick;
  std::function<void(TQdWB *Browser, QString &Title)> OnTitleChange;
  std::function<void(TqdMainPage *Sender, int From, int To, bool &CanMove)> OnTabDrag;
  std::function<void(TqdTabSheet *Sheet, const QString &Text)> OnStatusTextChange;

  TqdTabs *Tabs() const { return FTabs; }
  TqdPageControl *Pages() const { return FPages; }
  int Count() const { return FTabs ? FTabs->Count() : 0; }

  // The page object kept for the tab's sheet; null when none (or no sheet).
  TJScriptArray *GetTabData(int Index) const;
  // Keeps Value (wrapped) for the tab's sheet, replacing an earlier one;
  // nothing for an index without sheet.
  void SetTabData(int Index, const Variant &Value);
  void SetActiveTab(int Index);
  // Asks the strip to close the tab (the owner's close event may veto).
  void CloseTab(int Index);
  // A new sheet with browser; AfterIndex -1 appends its tab, another value
  // inserts it after that tab. The new tab becomes active.
  TqdTabSheet *NewTab(const QString &Url, int AfterIndex);
  // Forgets the tab's value and releases its sheet; CloseTab also removes
  // the tab from the strip (without asking the close event again).
  void RemoveTab(int Index, bool CloseTab);

  TqdTabSheet *ActiveSheet() const;
  TQdWB *ActiveBrowser() const;
  TqdTabSheet *GetSheet(int Index) const;
  TQdWB *GetBrowser(int Index) const;
  // The tab holding Sheet, searched from the last; -1 when none.
  int IndexOfSheet(const QObject *Sheet) const;
  // The sheet holding Browser; null when the browser is on no sheet.
  static TqdTabSheet *SheetOfBrowser(const TQdWB *Browser);

 private:
  void StripClose(int Index, bool &Close);
  void StripChanged();
  void Forget(const QObject *Sheet);

  // Widgets of the window, which may free them before this object.
  QPointer<TqdTabs> FTabs;
  QPointer<TqdPageControl> FPages;
  std::map<const QObject *, std::unique_ptr<TJScriptArray>> FValues;
  bool FRemoving = false;  // RemoveTab is deleting a tab through the strip
};
