// The browser control (see QdWeb.h).
#include "shell/web/QdWeb.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <utility>

#include "common/uGlobalJS.h"
#include "shell/web/QdWebPage.h"
#include "shell/web/QdWebScripts.h"
#include "shell/web/QdWebWire.h"

// Wraps a web engine view as the program's browser control and turns the engine's signals into
// calls of the host's handlers, which may be unset. Navigate leaves its request in FStarted and
// starts the load; BeforeNavigate matches it, asks the host and may stop it, and DocumentCompleted
// ends the busy state. Scripts run in the page's main world or in the program's application world,
// and their answers come back as Variants through PageValue. One browser at a time is Active, and
// only its DOM events reach the host.
Variant PageNumber(double Value) {
  // Only a value inside the range may be cast: outside it the cast is undefined.
  if (Value >= -2147483648.0 && Value <= 2147483647.0 && Value == static_cast<double>(static_cast<int>(Value))) {
    // A whole number in range becomes an int: 3.0 gives 3, while 2.5 and 3000000000.0 stay
    // doubles. NaN fails the comparisons and stays a double too.
    return Variant(static_cast<int>(Value));
  }
  return Variant(Value);
}

// Lists and maps are converted by recursion with Depth one higher per level, and what lies deeper
// than MaxWriteDepth becomes null. Dropped, when not empty, names a member left out of the objects
// at each level. A type not listed here becomes null as well.
Variant PageValue(const QVariant &Value, const QString &Dropped, int Depth) {
  if (!Value.isValid() || Value.isNull() || Depth > QdWire::MaxWriteDepth) {
    return Variant::NullValue();
  }
  switch (Value.typeId()) {
    case QMetaType::Bool:
      return Variant(Value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return PageNumber(Value.toDouble());
    case QMetaType::QString:
      return Variant(Value.toString());
    case QMetaType::QVariantList: {
      TVariantList items;
      for (const QVariant &item : Value.toList()) {
        items.append(PageValue(item, Dropped, Depth + 1));
      }
      return Variant::FromList(items);
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = Value.toMap();
      QList<TJSObject::TMember> members;
      for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (Dropped.isEmpty() || it.key() != Dropped) {
          members.append({it.key(), PageValue(it.value(), Dropped, Depth + 1)});
        }
      }
      return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(members))));
    }
    default:
      return Variant::NullValue();
  }
}

namespace {

QPointer<TQdWB> Active;
// Set while SetActiveBrowser switches, so that a call made from inside the switch returns at once.
bool Activating = false;

const QString ExternalMainScript = QStringLiteral("qd-external-main");
const QString ExternalProgramScript = QStringLiteral("qd-external-program");
const QString UserAgentScript = QStringLiteral("qd-useragent");

QString UrlText(const QUrl &Url) {
  return Url.toString();
}

// Two addresses of one request as the engine sends it (no fragment, a root
// path for none).
bool SameTarget(const QUrl &A, const QUrl &B) {
  const auto target = [](const QUrl &url) {
    // Dot segments are resolved too, so "/a/../b" and "/b" count as one target.
    QUrl t = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (t.path().isEmpty()) {
      t.setPath(QStringLiteral("/"));
    }
    return t;
  };
  return target(A) == target(B);
}

QWebEngineScript MakeScript(const QString &Name, const QString &Source, quint32 World) {
  QWebEngineScript script;
  script.setName(Name);
  script.setSourceCode(Source);
  script.setWorldId(World);
  // At document creation the script is there before the page's own scripts run, which may use what
  // it defines.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(true);
  return script;
}

// The collection may hold several scripts of one name, so the old ones are removed first or both
// would run. An empty Source only removes.
void ReplaceScript(QWebEngineScriptCollection &Scripts, const QString &Name, const QString &Source, quint32 World) {
  for (const QWebEngineScript &old : Scripts.find(Name)) {
    Scripts.remove(old);
  }
  if (!Source.isEmpty()) {
    Scripts.insert(MakeScript(Name, Source, World));
  }
}

// Downloads of every browser go to the browser that started them.
void RouteDownloads(QWebEngineProfile *Profile) {
  // The profile is shared by the browsers, and each constructor comes through here. The mark on
  // the profile keeps the connection to one; a second would handle the same download twice.
  if (Profile->property("qdDownloads").toBool()) {
    return;
  }
  Profile->setProperty("qdDownloads", true);
  QObject::connect(Profile, &QWebEngineProfile::downloadRequested, [](QWebEngineDownloadRequest *Download) {
    // A page saved by SaveAs arrives as a download as well; it was asked for by the program, so
    // the host is not asked about it.
    if (Download->isSavePageDownload()) {
      Download->accept();
      return;
    }
    bool cancel = false;
    TQdWB *browser = TQdWB::FromPage(Download->page());
    // With no browser or no handler, cancel stays false and the download is accepted.
    if (browser && browser->OnFileDownload) {
      browser->OnFileDownload(browser, Download->url().toString(), cancel);
    }
    if (cancel) {
      Download->cancel();
    } else {
      Download->accept();
    }
  });
}

}  // namespace

namespace {

int LiveBrowsers = 0;

}  // namespace

TQdWB::TQdWB(QWidget *Owner) : QWebEngineView(Owner), FExternal(*this) {
  ++LiveBrowsers;
  QWebEngineProfile *profile = ProgramProfile();
  RouteDownloads(profile);
  FPage = new TQdWebPage(profile, this);
  // The interceptor and the scripts are in place before anything is loaded, so the first document
  // already has them.
  FPage->setUrlRequestInterceptor(&FInterceptor);
  setPage(FPage);
  InstallScripts();

  connect(FPage, &QWebEnginePage::loadStarted, this, [this] {
    FBusy = true;
    FReadyState = QStringLiteral("loading");
    // Command -1 tells of the busy state, true here and false in DocumentCompleted; CommandStates
    // uses 1 for forward and 2 for back.
    if (OnCommandStateChange) {
      OnCommandStateChange(this, -1, true);
    }
  });
  connect(FPage, &QWebEnginePage::loadProgress, this, [this](int progress) {
    if (OnProgressChange) {
      OnProgressChange(this, progress, 100);
    }
  });
  connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { DocumentCompleted(ok); });
  connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && OnNavigateError) {
      OnNavigateError(this, TQdFrame(), UrlText(info.url()), info.errorCode());
    }
  });
  connect(FPage, &QWebEnginePage::urlChanged, this, [this] { CommandStates(); });
  connect(FPage, &QWebEnginePage::titleChanged, this, [this](const QString &title) {
    if (OnTitleChange) {
      OnTitleChange(this, title);
    }
  });
  connect(FPage, &QWebEnginePage::linkHovered, this, [this](const QString &url) {
    if (OnStatusTextChange) {
      OnStatusTextChange(this, url);
    }
  });
  connect(FPage, &QWebEnginePage::windowCloseRequested, this, [this] {
    bool canClose = true;
    if (OnCloseQuery) {
      OnCloseQuery(this, canClose);
    }
  });
  connect(FPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
    // The host supplies the browser for the new window; while target stays null, nothing is opened
    // here.
    TQdWB *target = nullptr;
    if (OnNewWindow3) {
      OnNewWindow3(this, UrlText(request.requestedUrl()), UrlText(CommittedUrl()), request.isUserInitiated(), target);
    }
    if (target) {
      FWindowsOpenedUnasked += request.isUserInitiated() ? 0 : 1;
      // Judged by the page that opens the window, not by the address asked for. The new browser
      // has no committed page of its own yet, so QdNavigationAllowed relies on this flag while it
      // is blank.
      target->FOpenedForProgram = IsProgramOrigin(CommittedUrl());
      request.openIn(target->page());
    }
  });
}

// The page is a child of the view, and the base class deletes children only after this class's
// members are gone. It is therefore deleted by hand, while the interceptor and FExternal still
// exist.
TQdWB::~TQdWB() {
  if (Active == this) {
    Active = nullptr;
  }
  // The page goes first: it uses the interceptor and the channel members.
  FPage->setUrlRequestInterceptor(nullptr);
  delete FPage;
  FPage = nullptr;
  FExternal.NewDocument();
  --LiveBrowsers;
}

int TQdWB::LiveCount() {
  return LiveBrowsers;
}

// Puts off deleting Owner while a call from the page is still on the stack, since it would return
// into a destroyed browser. TPageCall counts those calls: with two nested ones the count goes 2,
// 1, 0, and the owners are released at 0.
void TQdWB::FreeWhenIdle(QObject *Owner) {
  if (FPageCalls == 0) {
    Owner->deleteLater();
    return;
  }
  FFreeWhenIdle.append(Owner);
}

TQdWB::TPageCall::TPageCall(TQdWB &Browser) : FBrowser(Browser) {
  ++Browser.FPageCalls;
}

// The owners wait for the call's return to the engine: deleteLater runs
// them only once the event that brought the call has been handled.
TQdWB::TPageCall::~TPageCall() {
  if (--FBrowser.FPageCalls > 0) {
    return;
  }
  // The list is emptied before the loop, and an owner deleted in the meantime reads as null and is
  // skipped.
  for (const QPointer<QObject> &owner : std::exchange(FBrowser.FFreeWhenIdle, {})) {
    if (owner) {
      owner->deleteLater();
    }
  }
}

// Null for a null page and for one that is not a TQdWebPage, so callers must test the result.
TQdWB *TQdWB::FromPage(QWebEnginePage *Page) {
  auto *page = dynamic_cast<TQdWebPage *>(Page);
  return page ? page->Browser() : nullptr;
}

// The two worlds share the document but not their script globals, so each needs its own copy of
// the external object; the true variant goes to the program's world.
void TQdWB::InstallScripts() {
  QWebEngineScriptCollection &scripts = FPage->scripts();
  scripts.insert(MakeScript(ExternalMainScript, FExternal.Script(false), QWebEngineScript::MainWorld));
  scripts.insert(MakeScript(ExternalProgramScript, FExternal.Script(true), QWebEngineScript::ApplicationWorld));
}

// --- window.external ---------------------------------------------------------------------------

void TQdWB::AddMethodNames(const QStringList &MethodNames) {
  for (const QString &name : MethodNames) {
    const QString key = name.toCaseFolded();
    if (!FNameIndex.contains(key)) {  // the first of twins answers, as the list reads
      // The size before the append is the position the name is about to take. Adding "Open" and
      // then "open" to an empty list leaves both in Names, and the index gives 0 for either
      // spelling.
      FNameIndex.insert(key, static_cast<int>(Names.size()));
    }
    Names.append(name);
  }
}

int TQdWB::FindName(const QString &Name) const {
  return FNameIndex.value(Name.toCaseFolded(), -1);
}

void TQdWB::Lock() {
  FLock.lock();
}

void TQdWB::Unlock() {
  FLock.unlock();
}

// Calls a method of a page object for the page call being handled now. The object must come from
// the same frame and from the current session of the same script world; otherwise nothing is
// called and the result is false.
bool TQdWB::ReturnPageCall(const TPageObjectRef &Object, const QString &Name, const TVariantList &Args) {
  const auto own = std::dynamic_pointer_cast<TQdPageObject>(Object);
  const TQdCallContext *call = CurrentCall();
  if (!own || !call || own->FrameKey() != call->FrameKey) {
    return false;
  }
  const auto session = own->Session();
  if (!session || session != FExternal.Session(call->ProgramWorld)) {
    return false;
  }
  return session->CallForResult(own, Name, Args);
}

// Two answers in one: Channel tells whether the text was a channel message at all, the return
// value whether it was answered. False with Channel set is a channel message that got no answer,
// not an ordinary prompt to show.
bool TQdWB::Prompt(const QUrl &Origin, const QString &Text, QString *Result, bool &Channel) {
  Channel = TQdExternal::IsChannelText(Text);
  if (!Channel) {
    return false;
  }
  QString answer;
  if (!FExternal.Answer(Origin, Text, answer)) {
    return false;
  }
  *Result = answer;
  return true;
}

// --- navigation -----------------------------------------------------------------------------------

QUrl NavigationTarget(const QString &Text) {
  const QString text = Text.trimmed();
  if (text.isEmpty()) {
    return QUrl();
  }
  // An existing folder is preferred to an address of the same text, and a relative one is made
  // absolute for the file URL.
  if (QFileInfo(text).isDir()) {
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
  }
  const QUrl url(text);
  if (text.startsWith(QdScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
    // A private address is never guessed at: one that does not parse, or
    // whose text names another place than it shows, goes nowhere.
    return url.isValid() && !UnsafeQdAddress(url) ? url : QUrl();
  }
  if (url.scheme().isEmpty() || !url.isValid()) {
    return QUrl::fromUserInput(text);
  }
  return url;
}

// Decides whether the main frame may enter a program page. A redirect is judged by the address
// being loaded, because the committed one is still the page before; a link, a form and the other
// kinds are judged by the committed page. A window opened by a program page passes only while it
// is empty or at about:blank.
bool QdNavigationAllowed(QWebEnginePage::NavigationType Type, const QUrl &Committed, const QUrl &Loading,
                         bool OpenedForProgram) {
  switch (Type) {
    case QWebEnginePage::NavigationTypeTyped:
    case QWebEnginePage::NavigationTypeBackForward:
    case QWebEnginePage::NavigationTypeReload:
      return true;
    case QWebEnginePage::NavigationTypeRedirect:
      return IsProgramOrigin(Loading);
    default:
      return IsProgramOrigin(Committed) ||
             (OpenedForProgram && (Committed.isEmpty() || Committed.toString() == QLatin1String("about:blank")));
  }
}

bool TQdWB::BeforeNavigate(const QUrl &Url, QWebEnginePage::NavigationType Type, bool MainFrame) {
  // The old engine raised no event for redirects. A redirect into a program
  // page raises one all the same, so that the host hears of every way into
  // them that goes on.
  const bool intoQd = IsQdTarget(Url);
  if (Type == QWebEnginePage::NavigationTypeRedirect && !intoQd) {
    return true;
  }
  if (MainFrame && intoQd) {
    if (!QdNavigationAllowed(Type, CommittedUrl(), QUrl(FLoadingUrl), FOpenedForProgram)) {
      return false;  // before anything changes: the page that asked stays as it was
    }
  }
  // The next document has not had the unlock script, so UnlockCopy must run again there.
  FCopyUnlocked = false;
  if (MainFrame) {
    FLoadingUrl = UrlText(Url);
    // DOM events stop here and start again in DocumentCompleted, so the host gets none from a
    // document on its way out.
    DetachDomListeners();
  }
  if (!OnNewBeforeNavigate2) {
    return true;
  }
  TQdFrame frame;
  frame.Top = MainFrame;
  QByteArray postData;
  QString headers;
  // Navigate's post data and headers are reported once and then cleared. A later link to the same
  // address is another request and is reported without them.
  if (MainFrame && !FStarted.Url.isEmpty() && SameTarget(Url, FStarted.Url)) {
    postData = FStarted.PostData;
    headers = FStarted.Headers;
    FStarted = TStarted();
  }
  bool cancel = false;
  OnNewBeforeNavigate2(this, frame, UrlText(Url), static_cast<int>(Type), QString(), postData, headers, cancel);
  return !cancel;
}

void TQdWB::NavigateUrl(const QString &Url) {
  // Tested before FLoadingUrl is set, so a refused text leaves the former address there.
  if (NavigationTarget(Url).isEmpty()) {
    return;  // a blank text, or a refused one
  }
  FLoadingUrl = Url;
  Navigate(Url);
}

void TQdWB::NavigateWithReferer(const QString &Url, const QString &Referer, const QByteArray &PostData) {
  // Without a referer a plain navigation: no post data, no headers.
  if (Referer.isEmpty()) {
    Navigate(Url);
    return;
  }
  Navigate(Url, PostData, QStringLiteral("Referer: ") + Referer + QStringLiteral("\r\n"));
}

void TQdWB::Navigate(const QString &Url, const QByteArray &PostData, const QString &Headers) {
  const QString text = Url.trimmed();
  if (text.isEmpty()) {
    return;
  }
  if (text.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
    // The engine runs script addresses without asking; the host decides first.
    if (BeforeNavigate(QUrl(text), QWebEnginePage::NavigationTypeTyped, true)) {
      // Skips the 11 characters of "javascript:", so "javascript:go()" runs "go()".
      RunScript(text.mid(11));
    }
    return;
  }
  const QUrl url = NavigationTarget(text);
  if (url.isEmpty()) {
    return;
  }
  QWebEngineHttpRequest request(url, PostData.isEmpty() ? QWebEngineHttpRequest::Get : QWebEngineHttpRequest::Post);
  bool typed = false;
  QString referer;
  for (const QString &line : Headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
      continue;
    }
    const QString name = line.left(colon).trimmed();
    const QString value = line.mid(colon + 1).trimmed();
    if (name.compare(QLatin1String("Referer"), Qt::CaseInsensitive) == 0) {
      referer = value;  // the engine drops it from the request; the interceptor adds what it allows
      continue;
    }
    typed = typed || name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
    request.setHeader(name.toLatin1(), value.toUtf8());
  }
  if (!PostData.isEmpty()) {
    request.setPostData(PostData);
    // Form encoding is assumed only when the caller's headers named no Content-Type.
    if (!typed) {
      request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
  }
  // Both records must be in place before load, since the interceptor and BeforeNavigate use them
  // for the request it starts. An empty referer is passed on too, so that one set for an earlier
  // navigation does not stay pending.
  FInterceptor.SetPendingReferer(url, referer);
  FStarted = {url, PostData, Headers};
  FOpenedForProgram = false;
  FPage->load(request);
}

void TQdWB::Stop() {
  FPage->triggerAction(QWebEnginePage::Stop);
}

void TQdWB::Refresh() {
  if (OnRefresh) {
    OnRefresh(this);
  }
  FPage->triggerAction(QWebEnginePage::Reload);
}

void TQdWB::GoBack() {
  FPage->triggerAction(QWebEnginePage::Back);
}

void TQdWB::GoForward() {
  FPage->triggerAction(QWebEnginePage::Forward);
}

bool TQdWB::CanGoBack() const {
  return FPage->history()->canGoBack();
}

bool TQdWB::CanGoForward() const {
  return FPage->history()->canGoForward();
}

// The engine runs this as a download; RouteDownloads accepts it without asking the host.
void TQdWB::SaveAs(const QString &Path) {
  FPage->save(Path, QWebEngineDownloadRequest::CompleteHtmlSaveFormat);
}

void TQdWB::CommandStates() {
  const bool back = CanGoBack();
  const bool forward = CanGoForward();
  if (forward != FCanGoForward) {
    // Stored before the handler is called, so a CommandStates call from inside it does not report
    // the same change again.
    FCanGoForward = forward;
    if (OnCommandStateChange) {
      OnCommandStateChange(this, 1, forward);
    }
  }
  if (back != FCanGoBack) {
    FCanGoBack = back;
    if (OnCommandStateChange) {
      OnCommandStateChange(this, 2, back);
    }
  }
}

void TQdWB::DocumentCompleted(bool Ok) {
  if (Ok) {
    FWindowsOpenedUnasked = 0;  // another document: its own count
  }
  // The state is set before the handlers run, so a handler that looks at the browser finds it
  // finished.
  FBusy = false;
  FReadyState = QStringLiteral("complete");
  CommandStates();
  if (OnCommandStateChange) {
    OnCommandStateChange(this, -1, false);
  }
  if (OnProgressChange) {
    OnProgressChange(this, 0, 0);
  }
  const QString url = LocationURL();
  // Undoes the detaching of BeforeNavigate, but only for the active browser; on about: pages the
  // DOM events stay off.
  if (!url.isEmpty() && !url.contains(QLatin1String("about:"), Qt::CaseInsensitive) && Active == this) {
    FDomConnected = true;
  }
  if (OnDocComplete) {
    OnDocComplete(this, TQdFrame(), url);
  }
  FLoadingUrl = LocationURL();
}

// --- properties ---------------------------------------------------------------------------------------

QString TQdWB::LocationURL() const {
  return UrlText(FPage->url());
}

QUrl TQdWB::CommittedUrl() const {
  const QWebEngineHistoryItem item = FPage->history()->currentItem();
  // Without a history entry the address is empty, which QdNavigationAllowed treats like
  // about:blank: a window that is still blank.
  return item.isValid() ? item.url() : QUrl();
}

QString TQdWB::DocumentTitle() const {
  return FPage->title();
}

bool TQdWB::HasDocument() const {
  return !FPage->url().isEmpty();
}

// --- page scripts ---------------------------------------------------------------------------------------

void TQdWB::RunInWorld(const QString &Script, quint32 World, std::function<void(const QVariant &)> Done) {
  // The answer comes later, so Done is copied into the callback, and what it captures must still
  // be valid then.
  FPage->runJavaScript(Script, World, [Done](const QVariant &value) {
    if (Done) {
      Done(value);
    }
  });
}

void TQdWB::RunScript(const QString &Code, std::function<void(const Variant &)> Done) {
  RunInWorld(Code, QWebEngineScript::MainWorld, [Done](const QVariant &value) {
    if (Done) {
      Done(PageValue(value));
    }
  });
}

void TQdWB::RunProgramScript(const QString &Code, std::function<void(const Variant &)> Done) {
  RunInWorld(Code, QWebEngineScript::ApplicationWorld, [Done](const QVariant &value) {
    if (Done) {
      Done(PageValue(value));
    }
  });
}

void TQdWB::AskPainted() {
  static const QString entry = PageScript(QStringLiteral("qdentry.js"));
  RunInWorld(PageScriptCall(entry, {FExternal.EntryName(), QStringLiteral("{\"op\":\"paint\"}")}),
             QWebEngineScript::ApplicationWorld, {});
}

void TQdWB::Painted() {
  // A copy: the handler may replace itself.
  if (const auto painted = OnPainted) {
    painted(this);
  }
}

bool TQdWB::RunProgramScript(const TQdFrame &Frame, const QString &Code) {
  // RunInWorld reaches the top document only; a subframe is found by its key through FExternal.
  if (Frame.Top) {
    RunProgramScript(Code);
    return true;
  }
  return FExternal.RunInLoadingFrame(Frame.Key, Code);
}

void TQdWB::CallPageFunction(const QString &Name, const TVariantList &Args, TPageObject::TCallDone Done) {
  QJsonArray args;
  for (const Variant &a : Args) {
    args.append(QdWire::WriteValue(a, QdWire::TObjectIdOf()));
  }
  // The arguments are data, parsed in the page.
  static const QString call = PageScript(QStringLiteral("qdpagecall.js"));
  const QString script = PageScriptCall(call, {Name, args});
  RunInWorld(script, QWebEngineScript::MainWorld, [Done](const QVariant &value) {
    TPageObject::TCallResult result;
    const QVariantMap map = value.toMap();
    // The page answers with a map: {"v": 5} is success with the value 5, {"e": "text"} the error
    // of a call that threw, and any other non-empty map without "gone" a call that returned no
    // value. No map, or an empty one, counts as Gone.
    if (!value.isValid() || map.contains(QStringLiteral("gone")) || map.isEmpty()) {
      result.Gone = true;
    } else if (map.contains(QStringLiteral("e"))) {
      result.Error = map.value(QStringLiteral("e")).toString();
    } else {
      result.Ok = true;
      result.Value = map.contains(QStringLiteral("v")) ? PageValue(map.value(QStringLiteral("v"))) : Variant();
    }
    if (Done) {
      Done(result);
    }
  });
}

void TQdWB::UnlockCopy() {
  if (FCopyUnlocked) {
    return;
  }
  static const QString script = PageScript(QStringLiteral("qdunlock.js"));
  // The answer may come after the browser was deleted, hence the guarded pointer. The flag is set
  // only when the script returns true, so a failed attempt can be repeated.
  QPointer<TQdWB> self(this);
  RunInWorld(script, QWebEngineScript::MainWorld, [self](const QVariant &value) {
    if (self && value.toBool()) {
      self->FCopyUnlocked = true;
    }
  });
}

// --- settings -------------------------------------------------------------------------------------------

void TQdWB::SetUserAgent(const QString &UserAgent) {
  FUserAgent = UserAgent;
  // The interceptor has the text for the requests, the script has it for what the page's own code
  // reads. An empty text removes the script.
  FInterceptor.UserAgent = UserAgent.toUtf8();
  static const QString script = PageScript(QStringLiteral("qduseragent.js"));
  const QString source = UserAgent.isEmpty() ? QString() : PageScriptCall(script, {UserAgent});
  ReplaceScript(FPage->scripts(), UserAgentScript, source, QWebEngineScript::MainWorld);
}

void TQdWB::SetDownloadOptions(TDownloadOptions Options) {
  FInterceptor.Options = Options;
  QWebEngineSettings *settings = FPage->settings();
  // This flag forbids while the other two allow: with DownloadImages alone, scripts run, images
  // load and the sound is muted.
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, !(Options & DontExecuteScripts));
  settings->setAttribute(QWebEngineSettings::AutoLoadImages, (Options & DownloadImages) != 0);
  FPage->setAudioMuted(!(Options & DownloadBGSounds));
}

void TQdWB::SetHostCSS(const QString &Css) {
  if (Css == FHostCSS) {
    return;
  }
  FHostCSS = Css;
  // Until a top document has reported its frame key there is nothing to restyle.
  if (FHostStyleFrame.isEmpty()) {
    return;
  }
  const QJsonObject op{{QStringLiteral("op"), QStringLiteral("hostStyle")},
                       {QStringLiteral("f"), FHostStyleFrame},
                       {QStringLiteral("css"), Css}};
  static const QString entry = PageScript(QStringLiteral("qdentry.js"));
  RunInWorld(PageScriptCall(
                 entry, {FExternal.EntryName(), QString::fromUtf8(QJsonDocument(op).toJson(QJsonDocument::Compact))}),
             QWebEngineScript::ApplicationWorld, {});
}

QString TQdWB::HostStyleOfNewDocument(const QString &Url, bool Top, const QString &FrameKey) {
  // The top document asks the host and stores the answer; subframes get the stored text, including
  // a change made by SetHostCSS in between. The top document must therefore come first.
  if (Top) {
    FHostCSS = OnHostStyle ? OnHostStyle(this, Url) : QString();
    FHostStyleFrame = FrameKey;
  }
  return FHostCSS;
}

void TQdWB::SetZoomPercent(int Percent) {
  // 10 is raised to 25 and gives the factor 0.25; 800 is lowered to 500 and gives 5.0.
  setZoomFactor(qBound(25, Percent, 500) / 100.0);
}

int TQdWB::ZoomPercent() const {
  // Rounded because a factor such as 1.1 is not exact in binary; truncation could lose one
  // percent.
  return qRound(zoomFactor() * 100);
}

// --- DOM events -------------------------------------------------------------------------------------------

void TQdWB::DetachDomListeners() {
  FDomConnected = false;
}

void TQdWB::PageDomEvent(const QString &EventName, const Variant &Event, bool TopFrame) {
  // The ready state is kept for inactive browsers as well; only the handler call below needs this
  // browser to be active and connected.
  if (TopFrame && EventName == QLatin1String("readystatechange")) {
    if (const TPageObjectRef copy = VarToDispatchEx(Event)) {
      Variant state;
      if (copy->ReadMember(QStringLiteral("readyState"), state)) {
        FReadyState = state.ToString();
      }
    }
  }
  if (Active == this && FDomConnected && OnDomEvent) {
    OnDomEvent(this, EventName, Event);
  }
}

namespace {
bool GCatchingWords = false;
// One counter for all browsers, so of two reports from different browsers the higher serial is the
// later one.
qint64 GCatchWordSerial = 0;
}  // namespace

void TQdWB::SetCatchingWords(bool On) {
  GCatchingWords = On;
}

bool TQdWB::CatchingWords() {
  return GCatchingWords;
}

bool ParseCatchWordReport(const QString &FrameKey, const QString &Json, TCatchWordReport &Report) {
  // Tested before parsing, so an oversized text costs no parse.
  if (Json.size() > CatchWordMaxJson) {
    return false;
  }
  const QJsonDocument document = QJsonDocument::fromJson(Json.toUtf8());
  if (!document.isObject()) {
    return false;
  }
  const QJsonObject o = document.object();
  // Filled apart and moved at the end, so Report is untouched when the result is false. A missing
  // member reads as false, 0 or an empty text.
  TCatchWordReport report;
  report.FrameKey = FrameKey;
  report.Selection = o.value(QLatin1String("s")).toBool();
  report.Element = o.value(QLatin1String("k")).toInteger();
  // The page caps its texts; a page that does not is cut here.
  report.Text = o.value(QLatin1String("x")).toString().left(CatchWordMaxText);
  report.Tag = o.value(QLatin1String("g")).toString().left(64);
  report.Title = o.value(QLatin1String("t")).toString().left(4096);
  report.Url = o.value(QLatin1String("u")).toString().left(1 << 16);
  Report = std::move(report);
  return true;
}

void TQdWB::CatchWordReported(const QString &FrameKey, const QString &Json) {
  TCatchWordReport report;
  // Only the latest report is kept; one that does not parse leaves the former in place and uses up
  // no serial.
  if (GCatchingWords && ParseCatchWordReport(FrameKey, Json, report)) {
    report.Serial = ++GCatchWordSerial;
    FCatchWordReport = std::move(report);
  }
}

void TQdWB::SubFrameLoaded(const QString &Url, const QString &FrameKey) {
  if (OnDocComplete) {
    TQdFrame frame;
    // Marks the event as a subframe's; the top document's completion comes from DocumentCompleted.
    frame.Top = false;
    frame.Key = FrameKey;
    OnDocComplete(this, frame, Url);
  }
}

void TQdWB::contextMenuEvent(QContextMenuEvent *Event) {
  bool handled = false;
  if (OnShowContextMenu) {
    OnShowContextMenu(this, Event->globalPos(), handled);
  }
  if (handled) {
    Event->accept();
    return;
  }
  QWebEngineView::contextMenuEvent(Event);
}

TQdWB *ActiveBrowser() {
  return Active.data();
}

void SetActiveBrowser(TQdWB *Browser) {
  // A browser without a document cannot become active, and naming the active one again changes
  // nothing.
  if (Activating || !Browser || !Browser->HasDocument() || Active == Browser) {
    return;
  }
  Activating = true;
  if (Active) {
    // The former browser is detached before the switch, so two browsers are never connected at
    // once by it. The new one already has a document and is connected without waiting for a load.
    Active->DetachDomListeners();
  }
  Active = Browser;
  Browser->FDomConnected = true;
  Activating = false;
}
