// The windows that pages open through the page API: the pop-up browser
// window (TWindowFrm, a skinned window with one browser that reports back
// to the page that opened it) and the script notice (TqdPopWindow, a
// sliding alert whose links call back into the page's object).
//
// The pop-up's page is made by the host, never through the engine's
// new-window request: it has no opener relation and a renderer of its own,
// so a modal pop-up never waits on the renderer of the page that waits for
// it. Calls between the two pages go through window proxies (values, never
// shared objects); a pop-up showing another origin than its opener gets "_".
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "controls/fNormal.h"
#include "controls/qdAlertWindow.h"
#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdWeb.h"

class QEventLoop;
class TPopupHost;
class TQdWB;

// --- Plain values, tested without a display ---

// The members of the page's window object; absent or Null members stay unset.
struct TPopupWindowOptions {
  std::optional<int> Width, Height, Left, Top;
  std::optional<QString> Url, Position;
  bool Modal = false;
  // The page object holding closeCallback (the options object).
  TPageObjectRef Options;
};
// Reads the options from the page's object; a member of the wrong type is
// not applied.
TPopupWindowOptions PopupWindowOptionsFrom(const TPageObjectRef &Options);

// Where a pop-up of Size goes in WorkArea: by Position ("tl" ... "br", any
// case), else by Left and Top (the unknown one centred); nullopt keeps the
// default place (neither known, or an unknown code). Centring rounds halves
// to even. The place is kept inside the work area.
std::optional<QPoint> PopupWindowPlace(const std::optional<QString> &Position, std::optional<int> Left,
                                       std::optional<int> Top, QSize Size, const QRect &WorkArea);
// A size the page asks for, kept between 100 x 60 and the work area.
QSize PopupWindowSize(QSize Wanted, const QRect &WorkArea);

// The page's answer to onClose lets the window close: true, null, a
// failure, a missing function or an answer that does not convert do; false
// and undefined (an empty answer counts as false) keep it.
bool CloseAnswerLetsClose(const TPageObject::TCallResult &Answer);

// Notice options (the page object of popwindow); members that are absent or
// do not convert keep these defaults.
struct TScriptNoticeOptions {
  QString Title, Content, OptionText, Location;
  int Timeout = 5000;
  int Sound = 0;
  int Width = 200;
  int Height = 150;
};
TScriptNoticeOptions ScriptNoticeOptionsFrom(const TPageObjectRef &Options);
// 0 none, 1 exclamation, 2 hand, 3 OK, 4 question, 5 asterisk; others none.
TMessageBeepSound NoticeSound(int Sound);

// --- The pop-up browser window ---

class TWindowFrm : public TqdForm {
  Q_OBJECT

 public:
  // What the modal call answers when the window has closed.
  static constexpr int ClosedModalResult = 2;
  // A page that does not answer onClose within this time lets it close.
  static constexpr int CloseAnswerMs = 2000;

  // Host: the window it belongs to, or null.
  explicit TWindowFrm(TPopupHost *Host);
  ~TWindowFrm() override;

  TQdWB *Browser() const { return FBrowser; }
  TQdWB *Opener() const { return FOpener; }
  const TPageObjectRef &Options() const { return FOptions; }
  void SetOpener(TQdWB *Opener, const TPageObjectRef &Options);

  // A close request (close button, Esc, windowclose, the page's own
  // close): onClose is asked and its answer decides; a request while one
  // is pending is ignored.
  void RequestClose();
  // Closes without asking the page (the main window closes, the program ends).
  void ForceClose();
  bool ClosePending() const { return FClosePending; }

  // A page's request to resize its window.
  void WBResizeBy(int Width, int Height);
  // A title without "://" becomes the caption.
  void PopupTitleChange(const QString &Title);

  // The open pop-up windows (the menus apply user agents and page options).
  static QList<TWindowFrm *> Windows();
  // The renderer process of a browser's page; unset: the engine's own.
  // Tests make a pop-up share its opener's.
  static std::function<qint64(const TQdWB *Browser)> RendererOf;

  // Runs the window modally: answers ClosedModalResult after the close, or
  // -1 at once (the window staying open, not modal) when its page shares
  // the opener's renderer.
  int ExecModal();
  // Shows the window modally without waiting: a page's call waits in the
  // page (PollModal), so that the engine serves every other page meanwhile
  // (its work does not run inside a page's call). The handle to poll.
  int ShowModalNoWait();
  // The answer of the modal window of Handle: nullopt while it is open, 2
  // once it has closed, -1 (the window staying open, not modal) when its
  // page shares the opener's renderer.
  // Only the opener's page learns it; others get 2.
  static std::optional<int> PollModal(int Handle, const TQdWB *Caller);

 protected:
  void closeEvent(QCloseEvent *Event) override;

 private:
  void FinishClose();
  // The window proxy of Page for Holder's page; "_" without an opener or
  // when the two show different origins.
  Variant ProxyFor(TQdWB *Page, TQdWB *Holder, bool Closed = false) const;
  bool SameOrigin() const;

  TPopupHost *FHost;
  TQdWB *FBrowser = nullptr;
  QPointer<TQdWB> FOpener;
  TPageObjectRef FOptions;
  bool FClosePending = false;
  bool FCloseAllowed = false;
  bool FModal = false;
  QPointer<QEventLoop> FModalLoop;
  int FModalResult = -1;
  int FModalHandle = 0;
  bool SharesOpenersRenderer() const;
  quint64 FAskSerial = 0;
};

// Opens the pop-up window of a page's window call; the modal result, else
// -1. With Handle, a modal window does not wait: *Handle is set for
// TWindowFrm::PollModal (0 for a window that is not modal).
int OpenPopupWindow(TPopupHost *Host, const TPopupWindowOptions &Options, TQdWB *Opener, int *Handle = nullptr);

// --- Script notices ---

class TqdPopWindow : public TqdAlertWindow {
  Q_OBJECT

 public:
  explicit TqdPopWindow(QWidget *Parent = nullptr);
  TPageObjectRef Options;
  int Id = 0;
};

// Creates and pops up one notice; its identifier for CloseScriptNotice.
int ShowScriptNotice(const QString &Title, const QString &Content, const QString &OptionText,
                     const TPageObjectRef &Options, int Height, int Width, int Sound, int Timeout,
                     const QString &Location);
// The notice of a page's popwindow call; -1 when Options is no page object.
int ScriptNoticeFromOptions(const TPageObjectRef &Options);
// "close" starts closing the notice Id; anything else does nothing.
void CloseScriptNotice(int Id, const QString &Command);
// The open notice of that identifier, or nullptr.
TqdPopWindow *FindScriptNotice(int Id);
// Identifiers of notices lie above this number.
constexpr int ScriptNoticeIdBase = 1000000;
