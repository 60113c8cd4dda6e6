// The browser control of every page of the program (TQdWB): a web view on
// the program profile with the page-callable object window.external (a list
// of names and one dispatcher, serialised by a lock), the URL it is loading
// (LoadingUrl), the host's before-navigate and document-complete events,
// the DOM events of the active browser, navigation with a referer and post
// data, the copy unlock, and the engine services the shell relies on
// (settings, navigation, page scripts, events).
//
// Everything runs on the main thread. Events are plain callbacks; an
// unset one does nothing. A browser is never deleted from inside one of its
// own events or its dispatcher (the engine is still using its page then):
// use deleteLater(), and FreeWhenIdle while a call of its page may still be
// on the stack. The frame of an event is a TQdFrame: the top
// frame, or a sub-frame with the key its program-world script chose (empty
// where the engine reports sub-frames without one).
//
// Differences from the old engine that callers see:
// - The main world of web pages gets no window.external interface (see
//   QdWebExternal.h); the program's scripts reach it in the program world
//   (RunProgramScript).
// - Page objects are copies (see the bridge, script/host/QdWebBridge.h);
//   calls into a page are asynchronous, or run right after the page's own
//   pending call when the dispatcher calls into the calling frame.
// - Before-navigate events carry post data and headers only for
//   navigations the control starts itself; redirects raise none, except
//   those into a program page (qd:), which raise one with the flag
//   QWebEnginePage::NavigationTypeRedirect.
// - A top-level navigation into qd: that neither the program nor one of its
//   pages started (QdNavigationAllowed: a web page's link, script, form,
//   meta refresh or redirect, a web server's redirect) is refused before it
//   starts and raises no event: the page stays as it was. The handler
//   refuses the rest that a web document asks for (uQdHandler.h).
// - Page-made events (dispatchEvent, element.click()) are not forwarded.
// - The engine sends a Referer only where its policy allows it: all of it
//   within one origin, the origin across origins, nothing from https to
//   http.
// - Java and ActiveX do not exist; their download options act on nothing.
//   Background sounds off mutes the page; videos off blocks media requests.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRecursiveMutex>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "common/uPublicDefTypes.h"
#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdWebExternal.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

class TQdWB;
class TQdWebPage;

struct TQdFrame {
  bool Top = true;
  QString Key;  // the sub-frame's key; empty for the top frame
};

// The latest catch-word report of a browser's frames: the selection's HTML
// or the text of the element under the mouse (numbered by its frame), with
// the frame's title and address. Serial 0: none yet.
constexpr qsizetype CatchWordMaxText = 1 << 20;
// A report's JSON: the text escaped, with the rest of the report.
constexpr qsizetype CatchWordMaxJson = 8 * CatchWordMaxText;
struct TCatchWordReport {
  qint64 Serial = 0;
  QString FrameKey;
  qint64 Element = 0;
  bool Selection = false;
  QString Text;
  QString Tag;
  QString Title;
  QString Url;
};

// Reads a frame's report (the JSON object the listener sends); false, and
// Report untouched, when it is not one. Texts are cut to their bounds.
bool ParseCatchWordReport(const QString &FrameKey, const QString &Json, TCatchWordReport &Report);

// A page's number as the program's: a whole number in the 32-bit range as
// an integer, any other (huge, fractional, not a number) as a double.
Variant PageNumber(double Value);

// A value of a page (a script's result as the engine hands it over, or the
// JSON a page sent, by QJsonValue::toVariant) as the program's variant:
// texts, numbers, Booleans, arrays and plain objects (as snapshots, without
// a member named Dropped); anything else, and what lies deeper than the
// wire's depth, Null.
Variant PageValue(const QVariant &Value, const QString &Dropped = QString(), int Depth = 0);

class TQdWB : public QWebEngineView {
 public:
  explicit TQdWB(QWidget *Owner = nullptr);
  ~TQdWB() override;
  TQdWB(const TQdWB &) = delete;
  TQdWB &operator=(const TQdWB &) = delete;

  // The browser control of a page, or nullptr.
  static TQdWB *FromPage(QWebEnginePage *Page);

  // --- life ---------------------------------------------------------------------------------------
  // A call of the page into the program (window.external, alert, confirm)
  // may wait in a local event loop, where anything may run, the program's
  // exit too; the browser must outlive it. Owners free a browser, or the
  // widget that holds it, through FreeWhenIdle, never directly.
  bool InPageCall() const { return FPageCalls > 0; }
  // Frees Owner (this browser or a widget that holds it) by deleteLater: at
  // once when no call of the page is in progress, else as soon as the last
  // one has returned. Nothing else may free Owner meanwhile.
  void FreeWhenIdle(QObject *Owner);
  // The browser controls that exist (main thread).
  static int LiveCount();
  // One call of the page into the program, for the scope.
  class TPageCall {
   public:
    explicit TPageCall(TQdWB &Browser);
    ~TPageCall();
    TPageCall(const TPageCall &) = delete;
    TPageCall &operator=(const TPageCall &) = delete;

   private:
    TQdWB &FBrowser;
  };

  // --- window.external -------------------------------------------------------------------
  // The page-callable names, added through AddMethodNames only; a name's
  // position is its dispatch id.
  TArrStr Names;
  void AddMethodNames(const QStringList &MethodNames);
  // The position of Name in Names, ignoring letter case; -1 when absent.
  int FindName(const QString &Name) const;
  // The dispatcher: the registered name upper-cased, the result (Empty
  // reads as undefined in the page), the count and the arguments in the
  // page's order. An exception it raises reaches the page as a script error
  // with the exception's message. Runs inside Lock.
  using TCallMethod =
      std::function<void(TQdWB *Sender, const QString &Name, Variant &Result, int Count, const TArrVar &Args)>;
  TCallMethod OnCallMethod;
  void Lock();
  void Unlock();
  // The call being served (origin, world, frame), or nullptr.
  const TQdCallContext *CurrentCall() const { return FExternal.CurrentCall(); }
  // Inside the dispatcher: the result of the current call becomes what
  // member Name of Object (an object of the calling frame) returns when the
  // frame calls it right after the answer. False (nothing done) when Object
  // does not belong to the calling frame.
  bool ReturnPageCall(const TPageObjectRef &Object, const QString &Name, const TVariantList &Args);

  // --- navigation -----------------------------------------------------------------------------
  // The URL of the top frame's latest navigation.
  const QString &LoadingUrl() const { return FLoadingUrl; }
  // Sets LoadingUrl and navigates: a blank text, or one NavigationTarget
  // refuses, does nothing; an existing folder opens as "file:///" + the path.
  void NavigateUrl(const QString &Url);
  // Without a referer a plain navigation; with one, the referer (as far as
  // the engine allows) and the post data (a POST when there are bytes).
  void NavigateWithReferer(const QString &Url, const QString &Referer, const QByteArray &PostData);
  // Navigates with optional post data and header lines ("Name: value" CR LF).
  void Navigate(const QString &Url, const QByteArray &PostData = QByteArray(), const QString &Headers = QString());
  void Stop();
  // Reloads; raises OnRefresh first.
  void Refresh();
  void GoBack();
  void GoForward();
  bool CanGoBack() const;
  bool CanGoForward() const;
  // Saves the page (complete, with its files) under Path.
  void SaveAs(const QString &Path);

  // --- properties ---------------------------------------------------------------------------------
  QString LocationURL() const;
  // The address of the top document shown, as the history has it (a
  // navigation on its way is not there yet); empty before the first.
  QUrl CommittedUrl() const;
  bool Busy() const { return FBusy; }
  QString DocumentTitle() const;
  // "loading", "interactive" or "complete" (the top frame's document).
  QString ReadyState() const { return FReadyState; }

  // --- catch word ---
  // While on, the frames of every browser report what lies under the mouse
  // (the program world's listener); the flag is the process's.
  static void SetCatchingWords(bool On);
  static bool CatchingWords();
  const TCatchWordReport &CatchWordReport() const { return FCatchWordReport; }
  // A frame's report: Json holds s (selection), k (element number), x (text),
  // g (tag), t (title), u (address). A report that does not read is dropped.
  void CatchWordReported(const QString &FrameKey, const QString &Json);
  bool HasDocument() const;

  // --- page scripts ---------------------------------------------------------------------------------
  // Runs Code in the page's own world of the top frame; Done gets its value.
  void RunScript(const QString &Code, std::function<void(const Variant &)> Done = {});
  // Runs Code in the program's world of the top frame, where window.external
  // reaches the dispatcher.
  void RunProgramScript(const QString &Code, std::function<void(const Variant &)> Done = {});
  // Runs Code in the program's world of Frame: the top frame's at once; a
  // sub-frame's only from that frame's document-complete event, after which
  // it runs there (the engine gives no other way into a frame of another
  // origin). False when the sub-frame cannot take it now.
  bool RunProgramScript(const TQdFrame &Frame, const QString &Code);
  // Asks the top document to tell once it has painted: OnPainted then runs,
  // reached through the program world's channel (a page cannot send it).
  // A document that goes before it paints tells nothing.
  void AskPainted();
  std::function<void(TQdWB *Sender)> OnPainted;
  // Calls the page's global function Name (main world) with Args.
  void CallPageFunction(const QString &Name, const TVariantList &Args, TPageObject::TCallDone Done);
  // Lifts the page's copy and selection blockers, once per page load.
  void UnlockCopy();

  // --- settings ------------------------------------------------------------------------------------------
  void SetUserAgent(const QString &UserAgent);
  QString UserAgent() const { return FUserAgent; }
  void SetDownloadOptions(TDownloadOptions Options);
  TDownloadOptions DownloadOptions() const { return FInterceptor.Options; }
  // The host's style sheet of the document showing (its sub-frames have the
  // same), in front of the document's own sheets.
  QString HostCSS() const { return FHostCSS; }
  // Replaces the host's style sheet of the document showing, at once (a
  // new skin); the next document asks OnHostStyle again.
  void SetHostCSS(const QString &Css);
  void SetZoomPercent(int Percent);
  int ZoomPercent() const;

  // --- events ------------------------------------------------------------------------------------------------
  // Before a navigation of the top frame or a sub-frame: Flags is the
  // engine's navigation type (QWebEnginePage::NavigationType); Cancel stops it.
  std::function<void(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int Flags,
                     const QString &TargetFrameName, const QByteArray &PostData, const QString &Headers, bool &Cancel)>
      OnNewBeforeNavigate2;
  // The host's style sheet of a new document of the top frame, asked with
  // its address as the document is created (before any of its own sheets
  // and scripts), so it follows the document that shows whatever way the
  // document came; unset, documents get none.
  std::function<QString(TQdWB *Sender, const QString &Url)> OnHostStyle;
  // A document of the top frame (also an error page) or of a sub-frame completed.
  std::function<void(TQdWB *Sender, const TQdFrame &Frame, const QString &Url)> OnDocComplete;
  // A DOM event of the active browser: "click", "selectstart", "contextmenu",
  // "copy", "keyup", "keydown", "blur" or "readystatechange", with a copy of
  // the event object (type, keys, buttons, positions, readyState of its
  // document, srcElement with tagName, id, className and href).
  std::function<void(TQdWB *Sender, const QString &EventName, const Variant &Event)> OnDomEvent;
  std::function<void(TQdWB *Sender, const QString &Title)> OnTitleChange;
  std::function<void(TQdWB *Sender, const QString &Text)> OnStatusTextChange;
  std::function<void(TQdWB *Sender, int Progress, int ProgressMax)> OnProgressChange;
  // Command -1 (busy changed; Enable is the busy state), 1 forward, 2 back.
  std::function<void(TQdWB *Sender, int Command, bool Enable)> OnCommandStateChange;
  std::function<void(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int StatusCode)> OnNavigateError;
  std::function<void(TQdWB *Sender)> OnRefresh;
  // The page asks for a new window: the host answers with a browser to load
  // it in (Target), or none to refuse it. UserInitiated when a user action
  // caused it; Opener is the address of the asking top document
  // (CommittedUrl).
  std::function<void(TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated, TQdWB *&Target)>
      OnNewWindow3;
  // Windows the top document shown opened without a user action (those the
  // host gave a browser for); 0 again when another top document has loaded.
  int WindowsOpenedUnasked() const { return FWindowsOpenedUnasked; }
  // The page asks to close its window.
  std::function<void(TQdWB *Sender, bool &CanClose)> OnCloseQuery;
  std::function<void(TQdWB *Sender, int Line, int Character, int Code, const QString &Message, const QString &Url)>
      OnScriptError;
  // A page's alert (Type 0x30) or confirm (0x21): Result 1 for OK; Handled
  // keeps the engine from showing its own box. The engine gives no caption
  // (empty): the host names the box in its own language.
  std::function<void(TQdWB *Sender, const QString &Text, const QString &Caption, int Type, int &Result, bool &Handled)>
      OnShowMessage;
  std::function<void(TQdWB *Sender, const QPoint &Position, bool &Handled)> OnShowContextMenu;
  // A download the page started; Cancel refuses it, else the engine saves
  // it in its download folder.
  std::function<void(TQdWB *Sender, const QString &Url, bool &Cancel)> OnFileDownload;

  // --- DOM events of the active browser ---------------------------------------------------------------
  // Stops forwarding this browser's DOM events until its next document completes.
  void DetachDomListeners();

  // --- used by the page and the channel -----------------------------------------------------------------
  bool BeforeNavigate(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame);
  bool Prompt(const QUrl &Origin, const QString &Text, QString *Result, bool &Channel);
  void PageDomEvent(const QString &EventName, const Variant &Event, bool TopFrame);
  void SubFrameLoaded(const QString &Url, const QString &FrameKey);
  void Painted();
  // A document of the program world announced itself: the host's style
  // sheet it takes (a top frame's is asked of OnHostStyle).
  QString HostStyleOfNewDocument(const QString &Url, bool Top, const QString &FrameKey);
  void RunInWorld(const QString &Script, quint32 World, std::function<void(const QVariant &)> Done);
  TQdExternal &External() { return FExternal; }

 protected:
  void contextMenuEvent(QContextMenuEvent *Event) override;

 private:
  QHash<QString, int> FNameIndex;  // case-folded name -> its first position in Names
  friend void SetActiveBrowser(TQdWB *Browser);
  void InstallScripts();
  void DocumentCompleted(bool Ok);
  void CommandStates();

  TQdWebPage *FPage = nullptr;
  TqdRequestInterceptor FInterceptor;
  TQdExternal FExternal;
  QRecursiveMutex FLock;
  QString FLoadingUrl;
  bool FCopyUnlocked = false;
  bool FDomConnected = false;
  bool FBusy = false;
  QString FReadyState = QStringLiteral("complete");
  TCatchWordReport FCatchWordReport;
  QString FUserAgent;
  QString FHostCSS;
  QString FHostStyleFrame;  // the program-world key of the top frame that has FHostCSS
  // A navigation the control started: what its before-navigate event carries.
  struct TStarted {
    QUrl Url;
    QByteArray PostData;
    QString Headers;
  } FStarted;
  // A window the host opened for a program page, until the program takes it
  // elsewhere.
  bool FOpenedForProgram = false;
  int FWindowsOpenedUnasked = 0;
  bool FCanGoBack = false;
  bool FCanGoForward = false;
  int FPageCalls = 0;
  QList<QPointer<QObject>> FFreeWhenIdle;
};

// The address a navigation to Text goes to: an existing folder as a file
// URL, a text with a scheme as it is, anything else as the engine's guess
// (a web address). Empty, so nothing is loaded, for a blank text and for a
// qd: text that does not parse or that UnsafeQdAddress refuses.
QUrl NavigationTarget(const QString &Text);

// Whether a top-level navigation into a qd: address (IsQdTarget) may start.
// Only the program and its own pages lead there: a navigation the browser
// starts itself (Typed: the address box, a menu, a favourite, a dropped
// text, the reader button, a page method), the history (BackForward,
// Reload), and a link, form or script of a program page: of the top
// document shown (Committed), a redirect while a program page loads
// (Loading, the address being loaded), or one in a window the host opened
// for a program page while it shows nothing of its own yet
// (OpenedForProgram, with Committed empty or about:blank). Anything else
// is a web page's (its link, with a user's click or without, script, form,
// meta refresh or pop-up) or a web server's redirect.
bool QdNavigationAllowed(QWebEnginePage::NavigationType Type, const QUrl &Committed, const QUrl &Loading,
                         bool OpenedForProgram);

// The browser whose DOM events are forwarded; none at start.
TQdWB *ActiveBrowser();
// Makes Browser the active browser (nothing when it has no document or is
// already active): the previous one stops forwarding, Browser starts.
void SetActiveBrowser(TQdWB *Browser);
