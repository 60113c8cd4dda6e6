// The URL-scheme handler, its registrar and the request interceptor (see
// uQdHandler.h).
#include "shell/web/uQdHandler.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QtDebug>
#include <algorithm>

#include "common/uDetectCharset.h"
#include "common/uPublicFuncEncode.h"
#include "platform/uException.h"

namespace {

// Decides what becomes of each browser request: refused, answered from the program's callbacks, or
// left to the engine. interceptRequest applies the options and the rules for program addresses
// first, then lets DecideWebRequest ask the filter about a web address. Claimed bytes wait in the
// registrar's table FClaimed under a random token until requestStarted takes them out for the
// redirected request. Other private addresses must pass the initiator and address checks before
// requestStarted asks the filter and then the content callback. The remaining functions work on
// plain values and keep no request state, so both entry points can share them.
constexpr int MaxClaimedWaiting = 256;  // stashed answers the engine has not fetched yet

// Padding gives each word 16 digits, so the token has 32 and the border between the words is
// fixed. Without it the pairs (1, 23) and (12, 3) would both read "123".
QString RandomToken() {
  quint64 words[2];
  QRandomGenerator::system()->fillRange(words);
  return QString::number(words[0], 16).rightJustified(16, QLatin1Char('0')) +
         QString::number(words[1], 16).rightJustified(16, QLatin1Char('0'));
}

bool IsTextType(const QString &type) {
  return type.startsWith(QLatin1String("text/")) || type == QLatin1String("application/javascript") ||
         type == QLatin1String("application/json") || type == QLatin1String("application/xml") ||
         type == QLatin1String("image/svg+xml");
}

// The numbers are Windows code pages, apart from -1, which stands here for UTF-16LE. A code page
// without a case becomes "gbk", so an HTML answer with content is labelled with some charset in
// every case.
QString CharsetName(int codePage) {
  switch (codePage) {
    case 65001:
      return QStringLiteral("utf-8");
    case 950:
      return QStringLiteral("big5");
    case 932:
      return QStringLiteral("shift_jis");
    case -1:
      return QStringLiteral("utf-16le");
    default:
      return QStringLiteral("gbk");
  }
}

// Worker scripts count as scripts, so DontExecuteScripts stops them too. Types without a case,
// style sheets among them, become Other: no download option blocks those, but
// RefusedProgramRequest still judges them.
TResourceKind KindOf(QWebEngineUrlRequestInfo::ResourceType type) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
      return TResourceKind::MainFrame;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
      return TResourceKind::SubFrame;
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeSharedWorker:
    case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
      return TResourceKind::Script;
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
      return TResourceKind::Image;
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
      return TResourceKind::Media;
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
      return TResourceKind::Object;
    default:
      return TResourceKind::Other;
  }
}

bool IsWebScheme(const QString &scheme) {
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

// --- TDynamicProtocol ---------------------------------------------------------------

TDynamicProtocol::TDynamicProtocol() = default;
TDynamicProtocol::~TDynamicProtocol() = default;

TDynamicProtocol &DynamicProtocol() {
  static TDynamicProtocol protocol;
  return protocol;
}

void TDynamicProtocol::SetScheme(const QString &Scheme) {
  // The handler is installed under the scheme held at activation, and StashClaimedContent builds
  // its addresses from the same field. A change in between would send redirects to a scheme the
  // handler was not installed for.
  if (!FActive) {
    FScheme = Scheme;
  }
}

void TDynamicProtocol::SetActive(bool Value) {
  // Repeated calls with the same value end here, so the handler is not installed or removed twice.
  if (Value == FActive) {
    return;
  }
  FActive = Value;
  QWebEngineProfile *profile = ProgramProfile();
  if (Value) {
    // The handler is made at the first activation and kept when the protocol is switched off; a
    // later activation installs the same object again.
    if (!FHandler) {
      FHandler = std::make_unique<TqdNameSpace>(*this);
    }
    profile->installUrlSchemeHandler(FScheme.toLatin1(), FHandler.get());
  } else if (FHandler) {
    profile->removeUrlSchemeHandler(FHandler.get());
  }
}

bool TDynamicProtocol::Filter(const QString &Url) const {
  if (!OnFilter) {
    return false;
  }
  // A callback that leaves the flag alone claims nothing, since it starts as false.
  bool claimed = false;
  OnFilter(Url, claimed);
  return claimed;
}

bool TDynamicProtocol::GetContent(const QString &Url, QString &ContentType, QByteArray &Content) const {
  // Only the bytes are reset. ContentType keeps the caller's guess from the address, which stands
  // unless the callback replaces it.
  Content.clear();
  if (!OnContent) {
    return false;
  }
  try {
    return OnContent(Url, ContentType, Content);
  } catch (const std::exception &e) {
    qDebug().noquote() << "NameSpace-Start" << e.what();
  }
  // A callback may have written part of its bytes before it threw; they are dropped so that no
  // half answer is left with the caller.
  Content.clear();
  return false;
}

QUrl TDynamicProtocol::StashClaimedContent(const QByteArray &Content, const QString &ContentType) {
  // Bounds the memory held for answers nobody fetches. With 256 waiting, the next stash empties
  // the table and leaves one entry; a request still on its way to a dropped entry is then answered
  // as not found.
  if (FClaimed.size() >= MaxClaimedWaiting) {
    FClaimed.clear();  // answers the engine never fetched (cancelled requests)
  }
  const QString token = RandomToken();
  FClaimed.insert(token, {Content, ContentType});
  QUrl url;
  url.setScheme(FScheme);
  url.setHost(ClaimedContentHost);
  url.setPath(QLatin1Char('/') + token);
  return url;
}

bool TDynamicProtocol::TakeClaimedContent(const QUrl &Url, QByteArray &Content, QString &ContentType) {
  // The path is a slash and the token, so one character is skipped: "/ab12" looks up "ab12".
  const auto it = FClaimed.constFind(Url.path().mid(1));
  if (Url.host() != ClaimedContentHost || it == FClaimed.constEnd()) {
    return false;
  }
  Content = it->Content;
  ContentType = it->ContentType;
  // Erasing comes after both copies because it invalidates the iterator. A second request for the
  // same address finds no entry and fails.
  FClaimed.erase(it);
  return true;
}

// --- TqdNameSpace ------------------------------------------------------------------------

void TqdNameSpace::requestStarted(QWebEngineUrlRequestJob *Job) {
  const QUrl url = Job->requestUrl();
  QByteArray content;
  QString type;
  // Claimed web content skips the filter and the initiator check: DecideWebRequest has already
  // asked the filter about the original web address, and the document asking is normally a web
  // page, which RefusedInitiator would let through for this host anyway.
  if (url.host() == ClaimedContentHost) {
    if (!FProtocol.TakeClaimedContent(url, content, type)) {
      Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
  } else {
    if (RefusedInitiator(url, Job->initiator())) {
      Job->fail(QWebEngineUrlRequestJob::RequestAborted);
      return;
    }
    if (UnsafeQdAddress(url)) {
      Job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    // The filter and the content callback get the same decoded text, so what was claimed is what
    // is looked up. The address check above has to come first, because decoding hides which
    // separators were encoded.
    const QString text = QdUrlText(url);
    if (!FProtocol.Filter(text)) {
      Job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    type = ContentTypeOfUrl(text);
    if (!FProtocol.GetContent(text, type, content)) {
      Job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
  }
  // The engine reads the reply after this function has returned, so the buffer must outlive it. As
  // a child of the job it is deleted together with the job.
  auto *buffer = new QBuffer(Job);
  buffer->setData(content);
  buffer->open(QIODevice::ReadOnly);
  // Empty content is still a valid answer for a private address, whereas DecideWebRequest blocks a
  // web address whose content is empty.
  Job->reply(LabelledContentType(type, content), buffer);
}

// --- decisions --------------------------------------------------------------------------------

QString QdUrlText(const QUrl &Url) {
  QString text = Url.toString(QUrl::PrettyDecoded);
  text.replace(QLatin1String("%20"), QLatin1String(" "));
  return text;
}

QString ContentTypeOfUrl(const QString &UrlText) {
  QString path = UrlText;
  // The query and fragment go before the last slash is sought, since they may hold slashes and
  // dots themselves: "/a.png?x=/b.css" is judged by "a.png", not by "b.css".
  const qsizetype cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) {
    path.truncate(cut);
  }
  const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  // An address names a page unless its last part has a known extension: a
  // web address without one ("/html", "/") is a page far more often than not.
  const bool control = std::any_of(file.cbegin(), file.cend(), [](QChar c) { return c.unicode() < 0x20; });
  if (!file.contains(QLatin1Char('.')) || control) {
    return QStringLiteral("text/html");
  }
  return ContentTypeOfFile(file);
}

QString ContentTypeOfFile(const QString &FileName) {
  // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole name is kept.
  const QString file = FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
  // Qt's type lookup fails hard on names with control characters (NUL);
  // no file the program serves has one.
  const bool control = std::any_of(file.cbegin(), file.cend(), [](QChar c) { return c.unicode() < 0x20; });
  if (!file.contains(QLatin1Char('.')) || control) {
    return QStringLiteral("text/plain");
  }
  static const QMimeDatabase mimes;
  // MatchExtension judges by the name alone, so the file need not exist on disk and its content is
  // not read.
  const QMimeType type = mimes.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) {
    return QStringLiteral("text/html");
  }
  const QString name = type.name();
  // The type database may call JavaScript by different names; they are brought to the one that
  // IsTextType lists, so scripts get a charset label whichever name it reports.
  if (name == QLatin1String("text/javascript") || name == QLatin1String("application/x-javascript")) {
    return QStringLiteral("application/javascript");
  }
  return name;
}

QString PictureContentType(const QByteArray &Bytes) {
  static const struct {
    QByteArrayView Signature;
    const char *Type;
  } pictures[] = {
      {QByteArrayView("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {QByteArrayView("\xFF\xD8\xFF", 3), "image/jpeg"},
      {QByteArrayView("GIF87a", 6), "image/gif"},
      {QByteArrayView("GIF89a", 6), "image/gif"},
      {QByteArrayView("BM", 2), "image/bmp"},
  };
  // No signature is the start of another, so the order of the table does not matter.
  for (const auto &picture : pictures) {
    if (Bytes.startsWith(picture.Signature)) {
      return QLatin1String(picture.Type);
    }
  }
  // RIFF is a container that sound and video files use too. Bytes 0 to 3 hold "RIFF", 4 to 7 a
  // size and 8 to 11 the format, so twelve bytes are needed to tell.
  if (Bytes.size() >= 12 && Bytes.startsWith("RIFF") && Bytes.mid(8, 4) == "WEBP") {
    return QStringLiteral("image/webp");
  }
  return QString();
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsWholeUtf8(const QByteArray &Content) {
  // The lead byte sets how many bytes follow and narrows the second one where the full range would
  // admit a forbidden form: E0 80 is overlong, ED A0 starts a surrogate and F4 90 lies past
  // U+10FFFF. Empty content passes.
  const auto *p = reinterpret_cast<const unsigned char *>(Content.constData());
  const qsizetype n = Content.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Tests the length before reading the second byte. A lead byte C2 at index 2 of 3 bytes gives
    // 2 + 1 >= 3, so a sequence cut off at the end is refused.
    if (i + more >= n || p[i + 1] < low || p[i + 1] > high) {
      return false;
    }
    // Starts at 2 because the second byte was tested above against its narrower range; the others
    // need only the form 10xxxxxx.
    for (int k = 2; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        return false;
      }
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

QByteArray LabelledContentType(const QString &ContentType, const QByteArray &Content) {
  // Pictures and other binary types carry no charset, and empty content offers nothing to detect
  // one from.
  if (!IsTextType(ContentType) || Content.isEmpty()) {
    return ContentType.toLatin1();
  }
  QString charset;
  if (ContentType == QLatin1String("text/html")) {
    charset = CharsetName(DetectHtmlCodePage(Content, QString()));
  } else if (IsWholeUtf8(Content)) {
    // A script or sheet of the program's own is UTF-8 as a rule; a guess
    // from a few bytes would read "·" (C2 B7) as GBK.
    charset = QStringLiteral("utf-8");
  } else {
    switch (DetectCharset(Content, true)) {
      case Charsets::Utf8:
        charset = QStringLiteral("utf-8");
        break;
      case Charsets::Utf16LE:
        charset = QStringLiteral("utf-16le");
        break;
      case Charsets::Utf16BE:
        charset = QStringLiteral("utf-16be");
        break;
      case Charsets::Big5:
        charset = QStringLiteral("big5");
        break;
      default:
        charset = QStringLiteral("gbk");
        break;
    }
  }
  return (ContentType + QStringLiteral(";charset=") + charset).toLatin1();
}

bool BlockedByOptions(TResourceKind Kind, TDownloadOptions Options) {
  // The flags work in opposite directions: images and media need their flag set, while frames and
  // scripts are refused when theirs is. Options of 0 therefore blocks images and media but lets
  // frames and scripts through.
  switch (Kind) {
    case TResourceKind::Image:
      return !(Options & DownloadImages);
    case TResourceKind::Media:
      return !(Options & DownloadVideos);
    case TResourceKind::SubFrame:
      return (Options & DontDownloadFrame) != 0;
    case TResourceKind::Script:
      return (Options & DontExecuteScripts) != 0;
    default:
      return false;
  }
}

QString AllowedReferer(const QUrl &Target, const QString &Referer) {
  const QUrl from(Referer, QUrl::StrictMode);
  const QString scheme = from.scheme().toLower();
  if (Referer.isEmpty() || !from.isValid() || !IsWebScheme(scheme) || !IsWebScheme(Target.scheme().toLower())) {
    return QString();
  }
  const QString targetScheme = Target.scheme().toLower();
  if (targetScheme == QLatin1String("http") && scheme != QLatin1String("http")) {
    return QString();  // from a secure page to a plain one
  }
  // Ports are compared with the scheme's default filled in, so an https address without a port and
  // one with :443 are one origin. A step from http to https differs in scheme and gets the short
  // form below.
  const bool sameOrigin = scheme == targetScheme && from.host().compare(Target.host(), Qt::CaseInsensitive) == 0 &&
                          from.port(scheme == QLatin1String("https") ? 443 : 80) ==
                              Target.port(targetScheme == QLatin1String("https") ? 443 : 80);
  if (sameOrigin) {
    return from.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
  }
  // Removing the path takes its leading slash as well, so one is added back to give the usual form
  // of a bare origin: scheme, host, port if given, and "/".
  return from.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
             .toString(QUrl::FullyEncoded) +
         QLatin1Char('/');
}

bool IsQdTarget(const QUrl &Url) {
  return Url.scheme().compare(QdScheme, Qt::CaseInsensitive) == 0 &&
         Url.host().compare(ClaimedContentHost, Qt::CaseInsensitive) != 0;
}

bool IsProgramOrigin(const QUrl &Url) {
  // An empty URL, or the "null" of a document without origin, has no scheme equal to the private
  // one and so is no program page.
  if (Url.scheme().compare(QdScheme, Qt::CaseInsensitive) != 0) {
    return false;
  }
  const QString host = Url.host();
  return !host.isEmpty() && host.compare(ClaimedContentHost, Qt::CaseInsensitive) != 0 &&
         host.compare(CachedBodyHost, Qt::CaseInsensitive) != 0;
}

bool UnsafeQdAddress(const QUrl &Url) {
  // The encoded form is examined because decoding would turn "%2F" into a slash that looks like a
  // real separator.
  const QString host = Url.host(QUrl::FullyEncoded);
  const QString path = Url.path(QUrl::FullyEncoded);
  for (const QString &part : {host, path}) {
    for (const QLatin1String bad : {QLatin1String("%2f"), QLatin1String("%5c"), QLatin1String("%00")}) {
      if (part.contains(bad, Qt::CaseInsensitive)) {
        return true;
      }
    }
  }
  if (host == QLatin1String("..") || host.contains(QLatin1Char('%'))) {
    return true;
  }
  // Each segment is decoded and compared as a whole: "/a/%2E%2e/b" is caught by its third piece,
  // while a name such as "a..b" passes.
  for (const QString &segment : path.split(QLatin1Char('/'))) {
    if (QUrl::fromPercentEncoding(segment.toLatin1()) == QLatin1String("..") || segment.contains(QLatin1Char('\\'))) {
      return true;
    }
  }
  return false;
}

bool RefusedProgramRequest(TResourceKind Kind, const QUrl &Url, const QUrl &FirstParty, const QUrl &Initiator,
                           bool Redirect) {
  if (!IsQdTarget(Url)) {
    return false;  // not the program's, or web content the program serves for a web request
  }
  // Example of the last test in this branch: the browser opens a web address and the server
  // redirects to a program page. Initiator is empty and FirstParty is still the web address, so it
  // is refused. Opened directly, FirstParty equals Url apart from the fragment, and it passes.
  if (Kind == TResourceKind::MainFrame) {
    // A top-level navigation the host hears of in its before-navigate event;
    // a redirect into a program page only when a program page made it.
    if (Redirect && !IsProgramOrigin(Initiator)) {
      return true;
    }
    // A navigation the browser started (no initiator) that arrives at
    // another address than it started at: a web server redirected it.
    return Initiator.isEmpty() && !FirstParty.isEmpty() &&
           FirstParty.adjusted(QUrl::RemoveFragment) != Url.adjusted(QUrl::RemoveFragment) &&
           !IsProgramOrigin(FirstParty);
  }
  // Both the top document and the asking one must be program pages. A web page embedding a program
  // picture fails here; a web frame inside a program page passes here and fails on its Initiator
  // below.
  if (!IsProgramOrigin(FirstParty)) {
    return true;
  }
  // A frame the browser loads itself (history) has no initiator; any other
  // request without one comes from a document of no origin (data:, sandboxed).
  return Initiator.isEmpty() ? Kind != TResourceKind::SubFrame : !IsProgramOrigin(Initiator);
}

bool RefusedInitiator(const QUrl &Url, const QUrl &Initiator) {
  return IsQdTarget(Url) && !Initiator.isEmpty() && !IsProgramOrigin(Initiator);
}

TWebDecision DecideWebRequest(TDynamicProtocol &Protocol, const QUrl &Url) {
  TWebDecision decision;
  if (!IsWebScheme(Url.scheme())) {
    return decision;
  }
  // Web addresses reach the callbacks fully encoded, unlike private ones, which QdUrlText decodes.
  // A callback that compares addresses has to allow for both forms.
  const QString text = Url.toString(QUrl::FullyEncoded);
  if (!Protocol.Filter(text)) {
    return decision;
  }
  QString type = ContentTypeOfUrl(text);
  QByteArray content;
  if (!Protocol.GetContent(text, type, content) || content.isEmpty()) {
    decision.Action = TWebDecision::Block;
    return decision;
  }
  decision.Action = TWebDecision::Redirect;
  // The type is stored as the callback left it; the charset is added when requestStarted answers
  // the redirected request.
  decision.Target = Protocol.StashClaimedContent(content, type);
  return decision;
}

// --- TqdRequestInterceptor ------------------------------------------------------------------------

namespace {

// A request URL as the engine sends it: no fragment, a root path for none.
QUrl RequestTarget(const QUrl &Url) {
  // Both sides of the Referer comparison go through this, so an address set as host and "#top"
  // still equals the request for "/" on that host.
  QUrl target = Url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
  if (target.path().isEmpty()) {
    target.setPath(QStringLiteral("/"));
  }
  return target;
}

}  // namespace

void TqdRequestInterceptor::SetPendingReferer(const QUrl &Url, const QString &Referer) {
  // A new call replaces a Referer still waiting, and an empty one cancels it.
  FRefererTarget = RequestTarget(Url);
  FReferer = Referer;
}

void TqdRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &Info) {
  const QUrl url = Info.requestUrl();
  const TResourceKind kind = KindOf(Info.resourceType());
  // Refusals come before the filter, so a request the options block does not run the program's
  // callbacks.
  if (BlockedByOptions(kind, Options) ||
      RefusedProgramRequest(kind, url, Info.firstPartyUrl(), Info.initiator(),
                            Info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect)) {
    Info.block(true);
    return;
  }
  // Private addresses leave here without the filter, since requestStarted asks it for them, and
  // without the HTTP headers set below.
  if (!IsWebScheme(url.scheme())) {
    return;
  }
  if (DynamicProtocol().Active()) {
    const TWebDecision decision = DecideWebRequest(DynamicProtocol(), url);
    if (decision.Action == TWebDecision::Block) {
      Info.block(true);
      return;
    }
    if (decision.Action == TWebDecision::Redirect) {
      Info.redirect(decision.Target);
      return;
    }
  }
  if (!UserAgent.isEmpty()) {
    Info.setHttpHeader(QByteArrayLiteral("User-Agent"), UserAgent);
  }
  // Requests for frames, pictures or another address leave the waiting Referer in place for the
  // navigation it was set for.
  if (kind == TResourceKind::MainFrame && !FReferer.isEmpty() && RequestTarget(url) == FRefererTarget) {
    const QString referer = AllowedReferer(url, FReferer);
    // Cleared before the result is looked at, so the Referer is used up even when AllowedReferer
    // yields nothing, and a later load of the same address does not carry it.
    FReferer.clear();
    if (!referer.isEmpty()) {
      Info.setHttpHeader(QByteArrayLiteral("Referer"), referer.toUtf8());
    }
  }
}
