// The windows pages open through the page API: the pop-up browser window and the modal ones (see fWindow.h).
#include "shell/popup/fWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <cmath>

#include "common/uPublicFuncLog.h"
#include "shell/popup/uPopupHost.h"
#include "shell/popup/uQdWindowProxy.h"
#include "shell/web/QdWeb.h"

namespace {

// A member read as the page object holds it; nullopt when absent, Null or
// unreadable.
std::optional<Variant> Member(const TPageObjectRef &Object, const char *Name) {
  // A null object reads as one without members, so every option falls back to its default.
  if (!Object) {
    return std::nullopt;
  }
  Variant value;
  try {
    // A member the page set to null or undefined counts the same as one it never wrote.
    if (!Object->ReadMember(QString::fromLatin1(Name), value) || value.IsNull() || value.IsEmpty()) {
      return std::nullopt;
    }
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> IntMember(const TPageObjectRef &Object, const char *Name) {
  const std::optional<Variant> value = Member(Object, Name);
  if (!value) {
    return std::nullopt;
  }
  // A value that does not convert is dropped on its own; the other members of the same object
  // still apply.
  try {
    return value->ToInt();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<QString> TextMember(const TPageObjectRef &Object, const char *Name) {
  const std::optional<Variant> value = Member(Object, Name);
  // An object is refused before ToString, so a page object never turns into text for a url or a
  // title.
  if (!value || value->IsDispatch()) {
    return std::nullopt;
  }
  try {
    return value->ToString();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// Half the free space, halves to even.
int Centred(int Free) {
  // The double keeps the half that int division would drop: 5 free gives 2.5 and so 2, 7 gives 3.5
  // and so 4. Negative space stays negative; PopupWindowPlace raises it to 0.
  const double half = Free / 2.0;
  return static_cast<int>(std::nearbyint(half));
}

void CallMember(const TPageObjectRef &Object, const QString &Name, const TVariantList &Args) {
  if (!Object) {
    return;
  }
  Variant member;
  try {
    // The member is read first, so a callback the page left out costs no call and raises no error.
    if (!Object->ReadMember(Name, member) || member.IsEmptyOrNull()) {
      return;
    }
  } catch (const std::exception &) {
    return;
  }
  // Never awaited: the answer goes to nobody.
  Object->Call(Name, Args, {});
}

// The list holds raw pointers. They stay valid because the constructor appends the window and the
// destructor removes it.
QList<TWindowFrm *> &OpenWindows() {
  static QList<TWindowFrm *> windows;
  return windows;
}

// Handle to window, for windows shown by ShowModalNoWait. An entry ends when a poll reports the
// close or a shared renderer, when the opener goes, or when the window is destroyed.
QHash<int, QPointer<TWindowFrm>> &ModalWindows() {
  static QHash<int, QPointer<TWindowFrm>> windows;
  return windows;
}

QHash<int, QPointer<TqdPopWindow>> &OpenNotices() {
  static QHash<int, QPointer<TqdPopWindow>> notices;
  return notices;
}

}  // namespace

TPopupWindowOptions PopupWindowOptionsFrom(const TPageObjectRef &Options) {
  TPopupWindowOptions o;
  // The object itself is kept beside the values read now, because closeCallback is looked up on it
  // only when the window closes.
  o.Options = Options;
  o.Width = IntMember(Options, "width");
  o.Height = IntMember(Options, "height");
  o.Left = IntMember(Options, "left");
  o.Top = IntMember(Options, "top");
  o.Url = TextMember(Options, "url");
  o.Position = TextMember(Options, "position");
  if (const std::optional<Variant> modal = Member(Options, "modal")) {
    try {
      o.Modal = modal->ToBool();
    } catch (const std::exception &) {
      o.Modal = false;
    }
  }
  return o;
}

QSize PopupWindowSize(QSize Wanted, const QRect &WorkArea) {
  // The upper limit is never below the lower one, as qBound requires. In a 1920 x 1040 area, a
  // wish of 5000 x 10 becomes 1920 x 60; in an area 80 wide, the width is still 100.
  return QSize(qBound(100, Wanted.width(), qMax(100, WorkArea.width())),
               qBound(60, Wanted.height(), qMax(60, WorkArea.height())));
}

std::optional<QPoint> PopupWindowPlace(const std::optional<QString> &Position, std::optional<int> Left,
                                       std::optional<int> Top, QSize Size, const QRect &WorkArea) {
  // The free space is negative when the window is larger than the work area; the clamp at the end
  // deals with that.
  const int freeX = WorkArea.width() - Size.width();
  const int freeY = WorkArea.height() - Size.height();
  std::optional<int> x, y;
  if (Position) {
    const QString code = Position->toLower();
    static const char *const codes[] = {"tl", "tc", "tr", "ml", "mc", "mr", "bl", "bc", "br"};
    int index = -1;
    for (int i = 0; i < 9; ++i) {
      if (code == QLatin1String(codes[i])) {
        index = i;
      }
    }
    // An unknown code ends the search here: Left and Top are not consulted, even when they are
    // set.
    if (index < 0) {
      return std::nullopt;
    }
    // The codes are listed row by row, three to a row. "mr" has index 5, so row 1 and column 2:
    // centred vertically, at the right edge. Reordering the table breaks this.
    const int row = index / 3;
    const int column = index % 3;
    y = row == 0 ? 0 : row == 1 ? Centred(freeY) : freeY;
    x = column == 0 ? 0 : column == 1 ? Centred(freeX) : freeX;
  } else {
    if (!Left && !Top) {
      return std::nullopt;
    }
    // Left and Top are screen coordinates, while the codes count from the work area's corner. With
    // an area starting at x 1920, Left 2000 becomes 80, and the return line adds the 1920 back.
    x = Left ? *Left - WorkArea.left() : Centred(freeX);
    y = Top ? *Top - WorkArea.top() : Centred(freeY);
  }
  // Inside the work area, so that a page cannot hide its window.
  const int px = qBound(0, *x, qMax(0, freeX));
  // For a window taller than the area the range shrinks to 0..0, which puts its top edge at the
  // top of the area.
  const int py = qBound(0, *y, qMax(0, freeY));
  return WorkArea.topLeft() + QPoint(px, py);
}

bool CloseAnswerLetsClose(const TPageObject::TCallResult &Answer) {
  // This test must come first: a failed call carries no value, and the empty test below would take
  // it for a refusal.
  if (!Answer.Ok) {
    return true;
  }
  if (Answer.Value.IsEmpty()) {
    return false;
  }
  if (Answer.Value.IsNull()) {
    return true;
  }
  try {
    return Answer.Value.ToBool();
  } catch (const std::exception &) {
    return true;
  }
}

TMessageBeepSound NoticeSound(int Sound) {
  static const TMessageBeepSound sounds[] = {msNone, msIconExclamation, msIconHand,
                                             msOk,   msIconQuestion,    msIconAsterisk};
  // The range test guards the array index: 2 gives msIconHand, while -1 and 6 give msNone.
  return Sound >= 0 && Sound <= 5 ? sounds[Sound] : msNone;
}

TScriptNoticeOptions ScriptNoticeOptionsFrom(const TPageObjectRef &Options) {
  TScriptNoticeOptions o;
  // Each fallback is the field's own initial value, so the defaults are kept in one place, the
  // struct.
  o.Title = TextMember(Options, "title").value_or(o.Title);
  o.Content = TextMember(Options, "content").value_or(o.Content);
  o.OptionText = TextMember(Options, "optionText").value_or(o.OptionText);
  o.Location = TextMember(Options, "location").value_or(o.Location);
  o.Timeout = IntMember(Options, "timeout").value_or(o.Timeout);
  o.Sound = IntMember(Options, "sound").value_or(o.Sound);
  o.Width = IntMember(Options, "width").value_or(o.Width);
  o.Height = IntMember(Options, "height").value_or(o.Height);
  return o;
}

// --- TWindowFrm ---

TWindowFrm::TWindowFrm(TPopupHost *Host) : TqdForm(Host ? Host->PopupOwner() : nullptr, Qt::Window), FHost(Host) {
  // Closing deletes the window, so its members must not be relied on after close() once control is
  // back in the event loop.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(QFont(QStringLiteral("Tahoma")));
  SetCaption(QString());
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 30, 4, 4);
  FBrowser = new TQdWB(this);
  layout->addWidget(FBrowser);
  // The additions are the layout margins, 4 + 4 across and 30 + 4 down: a window of 387 x 253
  // leaves the browser 379 x 219.
  resize(379 + 8, 219 + 34);
  // The host installs its handlers first, so that the assignments below have the last word.
  if (FHost) {
    FHost->WireBrowser(FBrowser);
  }
  // The window's page runs no extension document scripts, and its own close
  // request closes this window, not a tab.
  FBrowser->OnDocComplete = nullptr;
  FBrowser->OnCloseQuery = [this](TQdWB *, bool &CanClose) {
    CanClose = false;
    // The request runs from the event loop, outside the browser's own callback. With this window
    // as context, the timer is dropped if the window goes first.
    QTimer::singleShot(0, this, [this] { RequestClose(); });
  };
  FBrowser->OnTitleChange = [this](TQdWB *, const QString &Title) { PopupTitleChange(Title); };
  connect(FBrowser->page(), &QWebEnginePage::geometryChangeRequested, this,
          [this](const QRect &Geometry) { WBResizeBy(Geometry.width(), Geometry.height()); });
  // Esc anywhere in the window, the page included, asks like the close button.
  auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { RequestClose(); });
  OpenWindows().append(this);
}

TWindowFrm::~TWindowFrm() {
  OpenWindows().removeAll(this);
  // Handles start at 1, so a window that never got one removes nothing with its 0.
  ModalWindows().remove(FModalHandle);
  // An ExecModal still waiting on this window must wake up; it then finds its guarded pointer null
  // and answers ClosedModalResult.
  if (FModalLoop) {
    FModalLoop->quit();
  }
}

QList<TWindowFrm *> TWindowFrm::Windows() {
  return OpenWindows();
}

void TWindowFrm::SetOpener(TQdWB *Opener, const TPageObjectRef &Options) {
  FOpener = Opener;
  FOptions = Options;
  if (Opener) {
    // A modal window whose opener went waits for nobody: it stops blocking
    // the other windows.
    connect(Opener, &QObject::destroyed, this, [this] {
      if (FModalHandle != 0) {
        ModalWindows().remove(FModalHandle);
        FModalHandle = 0;
        FModal = false;
        setWindowModality(Qt::NonModal);
        hide();
        show();
      }
    });
    // The tab's current user agent and page options.
    FBrowser->SetUserAgent(Opener->UserAgent());
    FBrowser->SetDownloadOptions(Opener->DownloadOptions());
  }
}

void TWindowFrm::WBResizeBy(int Width, int Height) {
  // A window without a screen is measured against an assumed 1920 x 1080 area.
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
  resize(PopupWindowSize(QSize(Width, Height), area));
}

void TWindowFrm::PopupTitleChange(const QString &Title) {
  if (!Title.contains(QLatin1String("://"))) {
    SetCaption(Title);
  }
}

bool TWindowFrm::SameOrigin() const {
  if (!FOpener) {
    return false;
  }
  // Scheme, host and port must all match. QUrl reports a port that is not written in the address
  // as -1.
  const QUrl mine(FBrowser->LocationURL());
  const QUrl theirs(FOpener->LocationURL());
  return mine.scheme() == theirs.scheme() && mine.host() == theirs.host() && mine.port() == theirs.port();
}

Variant TWindowFrm::ProxyFor(TQdWB *Page, TQdWB *Holder, bool Closed) const {
  if (!Page || !Holder || !SameOrigin()) {
    return Variant(QStringLiteral("_"));
  }
  return TQdWindowProxy::Of(Page, Holder, Closed);
}

void TWindowFrm::RequestClose() {
  // Once closing is allowed the page is not asked again; closeEvent accepts this close.
  if (FCloseAllowed) {
    close();
    return;
  }
  if (FClosePending) {
    return;
  }
  // Without a document there is no onClose to ask, so the window closes at once.
  if (!FBrowser->HasDocument()) {
    FinishClose();
    return;
  }
  FClosePending = true;
  // The page's answer and the timer both call decide, and the first one wins. The serial also
  // keeps an old timer off a newer request: request 1 is refused, which raises the serial to 2,
  // and a second request within two seconds takes 3. The first timer still carries 1 and is
  // ignored; by FClosePending alone it would close the window.
  const quint64 serial = ++FAskSerial;
  QPointer<TWindowFrm> self(this);
  auto decide = [self, serial](bool LetClose) {
    if (!self || self->FAskSerial != serial || !self->FClosePending) {
      return;
    }
    self->FClosePending = false;
    ++self->FAskSerial;
    if (LetClose) {
      self->FinishClose();
    }
  };
  CallPageFunctionWithProxies(
      FBrowser, QStringLiteral("onClose"), {ProxyFor(FOpener, FBrowser)},
      [decide](const TPageObject::TCallResult &Answer) { decide(CloseAnswerLetsClose(Answer)); });
  QTimer::singleShot(CloseAnswerMs, this, [decide] { decide(true); });
}

void TWindowFrm::ForceClose() {
  FinishClose();
}

void TWindowFrm::FinishClose() {
  // Set before close(), or closeEvent would refuse the event and ask the page once more.
  FCloseAllowed = true;
  FClosePending = false;
  // The options leave the member before the callback runs, so closeCallback is called at most once
  // even if this method is entered again.
  TPageObjectRef options = std::move(FOptions);
  FOptions.reset();
  if (options) {
    const Variant proxy = ProxyFor(FBrowser, FOpener, true);
    // The delayed call hangs on qApp with its own copies, because this window may be destroyed
    // before it runs.
    if (FModal) {
      // Right after the modal call has returned to the opener.
      QTimer::singleShot(0, qApp, [options, proxy] { CallMember(options, QStringLiteral("closeCallback"), {proxy}); });
    } else {
      CallMember(options, QStringLiteral("closeCallback"), {proxy});
    }
  }
  // The result must be in place before the loop quits, since ExecModal reads it right after.
  FModalResult = ClosedModalResult;
  if (FModalLoop) {
    FModalLoop->quit();
  }
  if (FBrowser->InPageCall()) {
    // The window goes once its page's call has returned, not on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    FBrowser->FreeWhenIdle(this);
  }
  close();
}

void TWindowFrm::closeEvent(QCloseEvent *Event) {
  // The close button and other outside closes arrive here first. The event is refused until the
  // page has answered, and FinishClose then closes again with FCloseAllowed set.
  if (FCloseAllowed) {
    Event->accept();
    return;
  }
  Event->ignore();
  RequestClose();
}

int TWindowFrm::ExecModal() {
  FModal = true;
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  FModalLoop = &loop;
  FModalResult = -1;
  QPointer<TWindowFrm> self(this);
  // Runs once directly and again at each change of the page's process id, because the id may not
  // be known yet when the window is shown.
  const auto checkRenderer = [self, &loop] {
    if (!self || !self->FOpener) {
      return;
    }
    if (self->SharesOpenersRenderer()) {
      WriteLog(QStringLiteral("modal window shares its opener's renderer: shown without waiting"),
               QStringLiteral("error"));
      self->FModal = false;
      self->setWindowModality(Qt::NonModal);
      self->FModalResult = -1;
      self->FModalLoop = nullptr;
      loop.quit();
    }
  };
  // The local loop is the connection's context: the lambda refers to it, so the connection must
  // end with it.
  connect(FBrowser->page(), &QWebEnginePage::renderProcessPidChanged, &loop, checkRenderer);
  checkRenderer();
  // The direct check may already have cleared FModalLoop. A quit() before exec() has no effect, so
  // starting the loop then would wait until the window closes.
  if (FModalLoop) {
    loop.exec();
  }
  // The window may have been destroyed while the loop ran; the guarded pointer is tested before
  // any member is read.
  return self ? (self->FModalLoop = nullptr, self->FModalResult) : ClosedModalResult;
}

std::function<qint64(const TQdWB *)> TWindowFrm::RendererOf;

bool TWindowFrm::SharesOpenersRenderer() const {
  if (!FOpener) {
    return false;
  }
  const auto renderer = [](const TQdWB *Browser) {
    return RendererOf ? RendererOf(Browser) : Browser->page()->renderProcessPid();
  };
  const qint64 mine = renderer(FBrowser);
  // A process id of 0 means no process yet. Without the first test, two pages that have not
  // started would pass for sharing one.
  return mine > 0 && mine == renderer(FOpener);
}

int TWindowFrm::ShowModalNoWait() {
  static int lastHandle = 0;
  FModal = true;
  // Handles count up from 1 and 0 stays free to mean "not modal", as OpenPopupWindow reports it.
  FModalHandle = ++lastHandle;
  ModalWindows().insert(FModalHandle, this);
  setWindowModality(Qt::ApplicationModal);
  show();
  return FModalHandle;
}

std::optional<int> TWindowFrm::PollModal(int Handle, const TQdWB *Caller) {
  TWindowFrm *window = ModalWindows().value(Handle);
  // Tested before anything else and without removing the entry, so a poll from another page cannot
  // spoil the opener's handle.
  if (window && window->FOpener != Caller) {
    return ClosedModalResult;
  }
  // FCloseAllowed covers a window that has finished closing but is not yet deleted, for instance
  // while FreeWhenIdle holds it. The entry goes, and later polls of the handle get the same
  // answer.
  if (!window || window->FCloseAllowed) {
    ModalWindows().remove(Handle);
    return ClosedModalResult;
  }
  if (window->SharesOpenersRenderer()) {
    WriteLog(QStringLiteral("modal window shares its opener's renderer: shown without waiting"),
             QStringLiteral("error"));
    // The entry goes with the first report, so -1 is answered once and a further poll would get 2.
    ModalWindows().remove(Handle);
    window->FModalHandle = 0;
    window->FModal = false;
    window->setWindowModality(Qt::NonModal);
    // A window already shown changes its modality when shown again.
    window->hide();
    window->show();
    return -1;
  }
  return std::nullopt;
}

int OpenPopupWindow(TPopupHost *Host, const TPopupWindowOptions &Options, TQdWB *Opener, int *Handle) {
  auto *window = TqdForm::Create<TWindowFrm>(Host);
  QWidget *owner = Host ? Host->PopupOwner() : nullptr;
  const QRect area =
      (owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())->availableGeometry();
  // A dimension the page left out keeps the window's own: only width 600 gives 600 x 253, within
  // the work area's limits.
  QSize size = window->size();
  if (Options.Width) {
    size.setWidth(*Options.Width);
  }
  if (Options.Height) {
    size.setHeight(*Options.Height);
  }
  size = PopupWindowSize(size, area);
  window->resize(size);
  // Comes before the navigation, so that the first load already uses the opener's user agent and
  // download options.
  window->SetOpener(Opener, Options.Options);
  if (Options.Url) {
    window->Browser()->NavigateWithReferer(*Options.Url, Opener ? Opener->LocationURL() : QString(), QByteArray());
  }
  // The place is worked out from the frame's size, borders included, not from the client size.
  if (const std::optional<QPoint> place =
          PopupWindowPlace(Options.Position, Options.Left, Options.Top, window->frameGeometry().size(), area)) {
    window->move(*place);
  } else if (owner) {
    // Centred on the main window.
    const QRect main = owner->frameGeometry();
    window->move(main.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  if (Handle) {
    *Handle = Options.Modal ? window->ShowModalNoWait() : 0;
    // ShowModalNoWait has already shown the window. A window that is not modal goes on to show()
    // below with handle 0.
    if (Options.Modal) {
      return -1;
    }
  } else if (Options.Modal) {
    return window->ExecModal();
  }
  window->show();
  return -1;
}

// --- Script notices ---

TqdPopWindow::TqdPopWindow(QWidget *Parent) : TqdAlertWindow(Parent) {
  connect(this, &TqdAlertWindow::Closed, this, [this] {
    if (Options) {
      CallMember(Options, QStringLiteral("onClose"), {});
    }
    // The identifier is dropped at once, while the object goes through deleteLater because its own
    // signal is still being handled.
    OpenNotices().remove(Id);
    deleteLater();
  });
  connect(this, &TqdAlertWindow::LinkClicked, this, [this](const QString &Href) {
    if (Options) {
      CallMember(Options, QStringLiteral("onClick"), {Variant(Href)});
    }
  });
  connect(this, &TqdAlertWindow::OptionsClicked, this, [this] {
    if (Options) {
      // Links and the option text share onClick; this fixed word in place of an address tells the
      // page which one was clicked.
      CallMember(Options, QStringLiteral("onClick"), {Variant(QStringLiteral("__option"))});
    }
  });
}

int ShowScriptNotice(const QString &Title, const QString &Content, const QString &OptionText,
                     const TPageObjectRef &Options, int Height, int Width, int Sound, int Timeout,
                     const QString &Location) {
  static int lastId = ScriptNoticeIdBase;
  auto *notice = new TqdPopWindow(nullptr);
  // The page's size is held to 50..2000 by 40..2000, so a width of 10 becomes 50.
  notice->resize(qBound(50, Width, 2000), qBound(40, Height, 2000));
  notice->SetWordWrap(true);
  notice->SetHeaderSize(30);
  TAlertOptions options = aoCloseButton | aoHtmlText | aoOptionsLink;
  if (!OptionText.isEmpty()) {
    notice->SetOptionsText(OptionText);
  } else {
    options &= ~aoOptionsLink;
  }
  notice->SetOptions(options);
  // Only the exact, lower-case "left" selects the left side; any other text, or none, means right.
  notice->SetPopupLocation(Location == QLatin1String("left") ? plLeft : plRight);
  notice->SetCaption(Title);
  notice->SetText(Content);
  if (Timeout > 0) {
    notice->SetCloseDelay(Timeout);
  }
  notice->SetPopupSound(NoticeSound(Sound));
  notice->Options = Options;
  // The first notice gets 1000001. Identifier and options are set before Popup, so the signal
  // handlers find them from the start.
  notice->Id = ++lastId;
  OpenNotices().insert(notice->Id, notice);
  if (!notice->Popup()) {
    // Too many open alerts: nothing shows and nothing calls back.
    notice->Options.reset();
    OpenNotices().remove(notice->Id);
    notice->deleteLater();
    return -1;
  }
  return notice->Id;
}

int ScriptNoticeFromOptions(const TPageObjectRef &Options) {
  if (!Options) {
    return -1;
  }
  const TScriptNoticeOptions o = ScriptNoticeOptionsFrom(Options);
  return ShowScriptNotice(o.Title, o.Content, o.OptionText, Options, o.Height, o.Width, o.Sound, o.Timeout, o.Location);
}

TqdPopWindow *FindScriptNotice(int Id) {
  // An unknown identifier and a notice already destroyed both give nullptr.
  return OpenNotices().value(Id);
}

void CloseScriptNotice(int Id, const QString &Command) {
  if (Command != QLatin1String("close")) {
    return;
  }
  if (TqdPopWindow *notice = FindScriptNotice(Id)) {
    // This only starts the closing; the entry is removed and onClose called when the Closed signal
    // arrives.
    notice->CloseAlert();
  }
}
