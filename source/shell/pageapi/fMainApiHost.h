// What the page API needs of the main window: the tabs, the background
// browser, the balloon, the status line, dialogs, speech, full screen, the
// skin, the extensions, page sources, the page menu and the pop-up
// windows. The window implements it; the page-API branches reach the window
// only through it, so they run against a small double in tests. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"

class QAction;
class QMenu;
class QWidget;
class TQdHint;
class TQdWB;
class TWeb2Speech;

class TPageApiHost {
 public:
  virtual ~TPageApiHost() = default;

  // The tabs, by their current position. TabBrowser and TabUrl answer null
  // and empty outside 0 .. TabCount() - 1; TabOfBrowser answers -1 for a
  // browser without a tab (the background browser, a pop-up's).
  virtual int TabCount() const = 0;
  virtual TQdWB *TabBrowser(int Index) const = 0;
  virtual QString TabUrl(int Index) const = 0;
  virtual int ActiveTab() const = 0;
  virtual int TabOfBrowser(const TQdWB *Browser) const = 0;
  virtual void ActivateTab(int Index) = 0;
  // A new tab at the end of the row; TabData, unless Empty, is kept with its
  // tab. The tab's position, or -1 when none opened.
  virtual int OpenPageTab(const QString &Url, const QString &Referer, const QString &UserAgent,
                          const Variant &TabData) = 0;
  // The browser of the program's background page, or null.
  virtual TQdWB *BackgroundBrowser() const = 0;

  // The balloon of the window, null while there is none; the button of the
  // tool bar of that name, or null.
  virtual TQdHint *Hint() const = 0;
  virtual QWidget *ToolButton(const QString &Name) const = 0;
  // True once the window has begun to close.
  virtual bool Closing() const = 0;
  // The status line shows Text; the tips it rotates from now on.
  virtual void ShowStatusText(const QString &Text) = 0;
  virtual void SetStatusTips(const QStringList &Tips) = 0;
  // Back from the tray or from a minimised window.
  virtual void BringForward() = 0;
  // The parent of the page API's dialogs, and of what shows after a call.
  virtual QWidget *DialogParent() = 0;

  // The window's speech object, or null; InitSpeech readies it with the
  // window's notification (false, with the speech's ErrorText, when it
  // cannot speak). The speech's page callback of the last speak call with a
  // target (null lets it go).
  virtual TWeb2Speech *Speech() const = 0;
  virtual bool InitSpeech() = 0;
  virtual void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks) = 0;
  // A script thread of a page's run request for Browser (the extension's
  // when Extension is given): its handle, Empty when none started.
  virtual Variant RunScriptThread(const Variant &Request, const QString &Extension, TQdWB *Browser) = 0;

  virtual bool FullScreen() const = 0;
  virtual void ToggleFullScreen() = 0;
  // Name is a folder under skin/.
  virtual void ChangeSkin(const QString &Name) = 0;
  // The extensions are read again and the window's menus follow them.
  virtual void RefreshExtesnion() = 0;
  // The search page of Text and Kind, in a new tab or the current one.
  virtual void OpenSearchPage(const QString &Text, const QString &Kind, bool NewTab) = 0;
  // The text of a qd: page as the program serves it, decoded by the charset
  // its answer is labelled with; empty when nothing serves it.
  virtual QString PageSource(const QString &Url) = 0;

  // The page menu, its page functions of pages that have gone let go; a new
  // empty one when Fresh or when there is none yet.
  virtual QMenu *PageMenu(bool Fresh) = 0;
  // An item of the page menu in Siblings that runs Func (else Script) for
  // Browser when clicked; Siblings owns it, the caller adds it.
  virtual QAction *NewPageMenuItem(QMenu *Siblings, TQdWB *Browser, const TPageObjectRef &Func,
                                   const QString &Script) = 0;
  virtual void FillFavoritesMenu(QMenu *Menu) = 0;

  // The pop-up window of a page's window call from Opener: the modal
  // result, else -1; Handle is set for a modal window's wait (0 when not
  // modal).
  virtual int OpenPageWindow(const TPageObjectRef &Options, TQdWB *Opener, int &Handle) = 0;
};
