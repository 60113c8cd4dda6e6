// The URL-scheme handler: puts the program between the web engine and the
// private scheme qd:, http and https. The registrar TDynamicProtocol holds
// the filter and content callbacks that the main window installs; the
// handler TqdNameSpace serves qd: requests; the request interceptor of each
// browser (TqdRequestInterceptor) asks the filter about every http and https
// request and applies the browser's download options.
//
// A request the filter claims is answered from the content callback: a qd:
// address is served by the handler; a web address is redirected to a qd:
// address under ClaimedContentHost that serves the callback's bytes once,
// or blocked when the callback has none (so extension filters block
// content). Requests not claimed go to the engine unchanged. Only the
// scheme decides which requests the filter sees (qd, http, https; never
// about:, file:, data: and the like, whatever their text holds). A qd:
// request that a document other than a program page asked for is answered
// as aborted (RefusedInitiator) before the filter is asked. Everything runs
// on the main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <memory>

#include "shell/web/uWebEngine.h"

class TqdNameSpace;

class TDynamicProtocol {
 public:
  using TFilterCallback = std::function<void(const QString &Url, bool &Claimed)>;
  // Writes the bytes of Url into Content (empty on entry). True when Url
  // names something to serve, also when it is empty; false when there is
  // nothing. ContentType holds the type the handler would answer with (from
  // the address); the callback may set the type of what it served.
  using TContentCallback = std::function<bool(const QString &Url, QString &ContentType, QByteArray &Content)>;

  TDynamicProtocol();
  ~TDynamicProtocol();
  TDynamicProtocol(const TDynamicProtocol &) = delete;
  TDynamicProtocol &operator=(const TDynamicProtocol &) = delete;

  TFilterCallback OnFilter;
  TContentCallback OnContent;

  // The private scheme (default "qd"); changes only while inactive. The
  // engine knows only schemes registered before the application object
  // existed (PrepareWebEngine registers "qd").
  void SetScheme(const QString &Scheme);
  QString GetScheme() const { return FScheme; }
  // Installs (true) or removes (false) the handler on the program profile;
  // web requests reach the filter only while active. Deactivate before the
  // program profile is freed.
  void SetActive(bool Value);
  bool Active() const { return FActive; }

  // The filter's answer; false without a filter callback.
  bool Filter(const QString &Url) const;
  // The content callback's answer; false without one. A failing callback
  // is reported to the debug output and answers false.
  bool GetContent(const QString &Url, QString &ContentType, QByteArray &Content) const;

  // Claimed web content on its way from the interceptor to the handler:
  // kept under a random token, served once.
  QUrl StashClaimedContent(const QByteArray &Content, const QString &ContentType);
  bool TakeClaimedContent(const QUrl &Url, QByteArray &Content, QString &ContentType);

 private:
  QString FScheme = QdScheme;
  bool FActive = false;
  std::unique_ptr<TqdNameSpace> FHandler;
  struct TClaimed {
    QByteArray Content;
    QString ContentType;
  };
  QHash<QString, TClaimed> FClaimed;
};

// The one registrar of the process.
TDynamicProtocol &DynamicProtocol();

// Serves the private scheme: filter, content callback, answer.
class TqdNameSpace : public QWebEngineUrlSchemeHandler {
 public:
  explicit TqdNameSpace(TDynamicProtocol &Protocol) : FProtocol(Protocol) {}
  void requestStarted(QWebEngineUrlRequestJob *Job) override;

 private:
  TDynamicProtocol &FProtocol;
};

// --- decisions on plain values (tested without an engine) ------------------------

// The text of a qd: URL as the content callback sees it: decoded, and every
// "%20" left in it a blank.
QString QdUrlText(const QUrl &Url);
// The type an answer is sent with when its content callback names none, from
// the last part of the URL's path: HTML for a folder or a part without a dot
// (or with control characters), else as ContentTypeOfFile.
QString ContentTypeOfUrl(const QString &UrlText);
// The type a file is served with, from its name: its extension's type (an
// unknown extension is HTML), plain text for a name without a dot or with
// control characters, so that a file the program did not name as a page is
// never one.
QString ContentTypeOfFile(const QString &FileName);
// The picture type of Bytes judged by their signature: PNG, JPEG, GIF, BMP
// or WebP; empty for anything else (documents, scripts, style sheets and
// SVG, which holds script, among them).
QString PictureContentType(const QByteArray &Bytes);
// ContentType with the charset of Content added for text types (HTML by
// its meta tags, else by the bytes).
QByteArray LabelledContentType(const QString &ContentType, const QByteArray &Content);

enum class TResourceKind { MainFrame, SubFrame, Script, Image, Media, Object, Other };

// Whether a browser's download options refuse this kind of request.
bool BlockedByOptions(TResourceKind Kind, TDownloadOptions Options);
// The Referer the engine lets a top-frame navigation to Target carry for
// the wanted Referer: all of it within one origin, only its origin across
// origins, nothing from https to http, and nothing between other
// schemes than http and https.
QString AllowedReferer(const QUrl &Target, const QString &Referer);
// A qd: address other than claimed web content: the program's pages and the
// cached bodies of web sites.
bool IsQdTarget(const QUrl &Url);
// One of the program's own pages: the private scheme, except two hosts
// that serve web content from the program and so get no more than a web
// page: claimed web content (ClaimedContentHost) and the cached bodies of
// web sites ("qd:cache:" followed by a path arrives as host CachedBodyHost).
bool IsProgramOrigin(const QUrl &Url);
// A qd: address whose host or path holds an encoded separator ("%2F",
// "%5C"), an encoded NUL or a ".." segment, encoded or not: its text would
// name another file than its path shows. The handler never hands it to the
// content callback. The query and fragment are data and are not looked at.
bool UnsafeQdAddress(const QUrl &Url);
// A request for a qd: address (claimed web content aside) that the program
// refuses, so that web pages can neither read, run nor embed what the
// program serves: every request but a top-level navigation unless a program
// page asked for it inside a program page (Initiator, the asking document's
// origin when the engine knows it; FirstParty, the top document); and a
// top-level navigation that is a redirect (Redirect: a script during the
// load or a meta refresh) unless a program page made it, or a navigation the
// browser started (no Initiator) that a web server redirected (FirstParty
// then is the address it started at). Top-level navigations that a web
// document starts are the browser control's to refuse before they start
// (QdNavigationAllowed), and the handler's (RefusedInitiator) for those the
// control cannot tell apart (a web frame, pop-up or opener moving a program
// page): both leave the page that asked as it was, where a refusal here
// would show an error page in its place.
bool RefusedProgramRequest(TResourceKind Kind, const QUrl &Url, const QUrl &FirstParty, const QUrl &Initiator,
                           bool Redirect);
// A qd: request (claimed web content aside) that the handler answers as
// aborted: one that a document other than a program page asked for, by the
// origin the engine reports for the request (Initiator: empty when the
// browser asked itself, for the program's own interface or the history;
// "null" for a document of no origin). An aborted navigation does not
// happen at all: the page that asked stays, and no error page shows.
bool RefusedInitiator(const QUrl &Url, const QUrl &Initiator);

struct TWebDecision {
  enum TAction { Pass, Block, Redirect } Action = Pass;
  QUrl Target;  // Redirect
};
// An http or https request: not claimed passes; claimed with content is
// redirected to the stashed content, claimed without content is blocked.
TWebDecision DecideWebRequest(TDynamicProtocol &Protocol, const QUrl &Url);

// The interceptor of one browser.
class TqdRequestInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo &Info) override;

  TDownloadOptions Options = DefaultDownloadOptions;
  QByteArray UserAgent;  // empty: the engine's own
  // The Referer of the next top-frame request for Url (a navigation the
  // browser control starts); used once.
  void SetPendingReferer(const QUrl &Url, const QString &Referer);

 private:
  QUrl FRefererTarget;
  QString FReferer;
};
