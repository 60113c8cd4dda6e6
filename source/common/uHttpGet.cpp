// THttpGet over libcurl: one easy handle per client (its cookie jar and
// connections live as long as the client), redirects followed here so that
// every hop is seen, read time-outs and stop requests checked from the
// progress callback.
#include "common/uHttpGet.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUrl>
#include <mutex>

#include "common/uCookieJar.h"
#include "common/uHashes.h"
#include "common/uHttpUrl.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uCodePage.h"

namespace {

// Info is the lowest level on by default, so the debug lines of Get, Post and Head show only once
// a logging rule enables this category.
Q_LOGGING_CATEGORY(lcHttp, "quenda.http", QtInfoMsg)

void GlobalInit() {
  // Both the client and the connection share come through here, possibly on different threads. The
  // once flag lets exactly one of them run libcurl's global set-up, and the others wait until it
  // is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Guards the default CA path, a QString that cannot be read and assigned from two threads at once.
// The jar pointer below is atomic and needs no lock.
QMutex &DefaultsLock() {
  static QMutex lock;
  return lock;
}
// A plain pointer with no ownership. It is read when a client is constructed, so a new default
// reaches only clients made afterwards.
std::atomic<TCookieJar *> &DefaultJar() {
  static std::atomic<TCookieJar *> jar{nullptr};
  return jar;
}

QString &DefaultCaPath() {
  static QString path;
  return path;
}

// Other 3xx codes are ordinary answers here. 304 in particular counts as a success in
// ResponseSuccess.
bool IsRedirectCode(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// "scheme:" at the start, but not "host:port".
bool HasScheme(const QString &url) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|$))"));
  return scheme.match(url).hasMatch();
}

// Writes each byte as two upper-case digits: the UTF-8 bytes C3 A9 become "%C3%A9". The cast to
// uchar matters because a signed char above 0x7F would be negative and index outside the table.
void AppendPercent(QString &out, const QByteArray &bytes) {
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto b = static_cast<uchar>(ch);
    out += QLatin1Char('%');
    out += QLatin1Char(hex[b >> 4]);
    out += QLatin1Char(hex[b & 15]);
  }
}

// The URL without its user info, for the debug log.
QString LoggableUrl(const QString &url) {
  QUrl parsed(url);
  if (!parsed.isValid()) {
    // Text that does not parse cannot have its user info found and cut out, so none of it is
    // logged.
    return QStringLiteral("<url>");
  }
  return parsed.adjusted(QUrl::RemoveUserInfo).toString();
}

struct TEnvironmentProxy {
  bool Found = false;
  TProxySetting Setting;
};

// The lower-case name wins; an empty variable counts the same as one that is not set.
QString EnvironmentValue(const char *lower, const char *upper) {
  QString value = QString::fromLocal8Bit(qgetenv(lower));
  if (value.isEmpty()) {
    value = QString::fromLocal8Bit(qgetenv(upper));
  }
  return Trim(value);
}

// http_proxy / https_proxy of the environment ("[http://][user:pass@]host[:port][/]").
TEnvironmentProxy ReadEnvironmentProxy(const QString &scheme) {
  TEnvironmentProxy result;
  QString value;
  if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
    value = EnvironmentValue("https_proxy", "HTTPS_PROXY");
  }
  // An https request without a proxy of its own uses the http one.
  if (value.isEmpty()) {
    value = EnvironmentValue("http_proxy", "HTTP_PROXY");
  }
  result.Setting.Bypass = EnvironmentValue("no_proxy", "NO_PROXY");
  if (value.isEmpty()) {
    return result;
  }
  // Without a scheme QUrl would take the host of "proxy:3128" for the scheme. With the prefix it
  // reads host "proxy" and port 3128.
  if (!value.contains(QLatin1String("://"))) {
    value.prepend(QLatin1String("http://"));
  }
  const QUrl url(value);
  if (!url.isValid() || url.host().isEmpty() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
    return result;  // only HTTP proxies are spoken to
  }
  result.Found = true;
  result.Setting.Server = url.host();
  // QUrl gives -1 for a port that is not named, which becomes "80" here.
  result.Setting.Port = url.port() > 0 ? QString::number(url.port()) : QStringLiteral("80");
  // Decoded, because libcurl takes these two options as raw text: a password written "a%40b" in
  // the variable is sent as "a@b".
  result.Setting.UserName = url.userName(QUrl::FullyDecoded);
  result.Setting.Password = url.password(QUrl::FullyDecoded);
  return result;
}

std::function<bool()> &OnlineProvider() {
  static std::function<bool()> provider;
  return provider;
}
QMutex &OnlineLock() {
  static QMutex lock;
  return lock;
}

// QString::number ignores the locale, so the separator is a point in every language. SpeedText
// relies on that when it looks for "0." at the start.
QString FormatTwoDecimals(double value) {
  return QString::number(value, 'f', 2);
}

}  // namespace

// --- connection share ------------------------------------------------------

struct THttpConnectionShare::TLocks {
  // One mutex for each kind of data libcurl can share, indexed by the curl_lock_data value it
  // hands to the callbacks.
  std::mutex Locks[CURL_LOCK_DATA_LAST];
};

THttpConnectionShare::THttpConnectionShare() : FLocks(std::make_unique<TLocks>()) {
  GlobalInit();
  CURLSH *share = curl_share_init();
  FHandle = share;
  // Without a handle there is nothing to configure. FHandle stays null, which the destructor
  // checks before its clean-up.
  if (share == nullptr) {
    return;
  }
  // The unary plus turns the lambda into a plain function pointer, which a variadic C function can
  // take. The requested access mode is ignored: a shared read locks as exclusively as a write,
  // since std::mutex knows only one mode.
  curl_share_setopt(
      share, CURLSHOPT_LOCKFUNC, +[](CURL *, curl_lock_data data, curl_lock_access, void *user) {
        static_cast<TLocks *>(user)->Locks[data].lock();
      });
  curl_share_setopt(
      share, CURLSHOPT_UNLOCKFUNC,
      +[](CURL *, curl_lock_data data, void *user) { static_cast<TLocks *>(user)->Locks[data].unlock(); });
  // The callbacks get this pointer back as their user argument, so the locks have to stay at this
  // address as long as the share handle exists.
  curl_share_setopt(share, CURLSHOPT_USERDATA, FLocks.get());
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

THttpConnectionShare::~THttpConnectionShare() {
  if (FHandle != nullptr) {
    // Runs in the destructor body, while FLocks still exists, because the clean-up itself calls
    // the lock callbacks. libcurl refuses to free a share that an easy handle still uses, so the
    // share has to outlive its clients.
    curl_share_cleanup(static_cast<CURLSH *>(FHandle));
  }
}

// --- request and response fields ----------------------------------------------

QString THttpRequestInfo::CustomHeaderValue(const QString &name) const {
  // The raw lines are parsed afresh on each call, so changes made directly to CustomHeaders are
  // seen at once.
  THttpHeaderList list;
  for (const QString &line : CustomHeaders) {
    list.AddLine(line);
  }
  return list.Values(name);
}

void THttpRequestInfo::AddCustomHeader(const QString &name, const QString &value) {
  // Appends without looking for an earlier line of that name. BuildHeaders later splits the line
  // again at its first colon.
  CustomHeaders << name + QStringLiteral(": ") + value;
}

QString THttpRequestInfo::CustomHeaderText() const {
  QString text;
  for (const QString &line : CustomHeaders) {
    text += line + QStringLiteral("\r\n");
  }
  return text;
}

void THttpResponseInfo::Assign(const QString &statusLine, const THttpHeaderList &headers) {
  // Called for each hop, so everything from the previous answer goes first. Fields the new answer
  // does not carry then hold their cleared values.
  Clear();
  ResponseText = Trim(statusLine);
  ResponseCode = ParseStatusCode(ResponseText);
  RawHeaders = headers;
  ContentType = headers.Values(QStringLiteral("Content-Type"));
  CharSet = HeaderParameter(ContentType, QStringLiteral("charset"));
  ContentEncoding = headers.Values(QStringLiteral("Content-Encoding"));
  ContentLanguage = headers.Values(QStringLiteral("Content-Language"));
  Location = headers.Values(QStringLiteral("Location"));
  bool ok = false;
  const qint64 length = headers.Values(QStringLiteral("Content-Length")).toLongLong(&ok);
  // -1 means the length is unknown: the header is absent, not a number ("12a") or negative ("-5").
  // HeadersComplete relies on this, as -1 can never exceed the size bound.
  ContentLength = ok && length >= 0 ? length : -1;
  TDateTime value = 0;
  // A missing or malformed date leaves the field as Clear left it.
  if (ParseHttpDate(headers.Values(QStringLiteral("Date")), value)) {
    Date = value;
  }
  if (ParseHttpDate(headers.Values(QStringLiteral("Last-Modified")), value)) {
    LastModified = value;
  }
}

// --- the transfer ---------------------------------------------------------------

struct THttpGet::TTransfer {
  // The reason one of our callbacks ended the transfer. libcurl only reports that a callback
  // failed, so PerformOnce builds the error text from this value, and from libcurl's own text when
  // it is abNone.
  enum TAbort { abNone, abStop, abReadTimeout, abTarget, abWrite, abTooLarge, abCallback };

  THttpGet *Owner = nullptr;
  TMethod Method = TMethod::Get;
  QString StatusLine;
  THttpHeaderList Headers;
  int Code = -1;
  // True from the blank line that ends the final headers. Lines after it are trailers, and a new
  // status line sets it back to false.
  bool HeadersDone = false;
  bool FollowRedirect = false;
  // The body is read but thrown away, as for a redirect that is to be followed.
  bool Discard = false;
  // Set just before OnWorkBegin, so that OnWorkEnd is called only for a transfer whose work was
  // begun.
  bool WorkBegun = false;
  // Where the body goes; null means into Body. It comes from the caller's body target and is not
  // closed or deleted here.
  QIODevice *Device = nullptr;
  QByteArray Body;
  qint64 Count = 0;
  bool Connected = false;
  QElapsedTimer Clock;
  // Milliseconds on Clock at the last sign of life. Header, Write, Progress and PreRequest all
  // move it forward, and Progress measures the read time-out from it.
  qint64 LastActivity = 0;
  curl_off_t LastUp = 0;
  curl_off_t LastDown = 0;
  TAbort Abort = abNone;
  // What a callback raised: kept while libcurl runs (nothing may unwind
  // through it), raised again once the transfer has ended cleanly.
  std::exception_ptr Error;
};

// The libcurl callbacks, friends of THttpGet. Each runs its body through
// Guarded: an exception (a handler of the caller, a body target, no memory)
// is caught and kept, and the callback answers so that libcurl ends the
// transfer; libcurl itself is never unwound.
struct THttpGetCallbacks {
  // TResult is deduced from the abort value, which is why callers cast it to the exact type
  // libcurl expects: size_t(0) for headers, int for the pre-request hook.
  template <typename TResult, typename TBody>
  static TResult Guarded(THttpGet::TTransfer &t, TResult abort, TBody &&body) {
    try {
      return body();
    } catch (...) {
      // The first exception is the one kept. libcurl may still call another callback before it
      // winds down, and a later failure must not hide the cause.
      if (!t.Error) {
        t.Error = std::current_exception();
      }
      t.Abort = THttpGet::TTransfer::abCallback;
      return abort;
    }
  }

  static size_t Header(char *buffer, size_t size, size_t count, void *user) {
    auto &t = *static_cast<THttpGet::TTransfer *>(user);
    const size_t length = size * count;
    // Zero differs from the line's length, and libcurl treats that as a failed write and ends the
    // transfer.
    return Guarded(t, size_t(0), [&]() -> size_t { return HeaderLine(t, buffer, length); });
  }

  static size_t HeaderLine(THttpGet::TTransfer &t, const char *buffer, size_t length) {
    QByteArray bytes(buffer, static_cast<qsizetype>(length));
    // The blank line that closes the headers arrives as a bare CR LF; stripped, it is empty, which
    // is how the code below recognises it.
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) {
      bytes.chop(1);
    }
    t.LastActivity = t.Clock.elapsed();
    // One transfer can bring several header blocks, such as "HTTP/1.1 100 Continue" followed by
    // "HTTP/1.1 200 OK". Each status line starts over, so only the last block's headers remain.
    if (bytes.startsWith("HTTP/")) {
      t.StatusLine = DecodeHeaderBytes(bytes);
      t.Code = ParseStatusCode(t.StatusLine);
      t.Headers.Clear();
      t.HeadersDone = false;
      return length;
    }
    if (!bytes.isEmpty()) {
      if (!t.HeadersDone) {
        t.Headers.AddLine(DecodeHeaderBytes(bytes));
      }
      return length;
    }
    if (t.HeadersDone || (t.Code >= 100 && t.Code < 200)) {
      return length;  // trailers, or the end of an interim answer
    }
    return HeadersComplete(t) ? length : 0;
  }

  static bool HeadersComplete(THttpGet::TTransfer &t) {
    THttpGet &owner = *t.Owner;
    t.HeadersDone = true;
    // Filled in before any handler runs, so that the body target and OnWorkBegin can already read
    // the code, type and length of this answer.
    owner.FResponse.Assign(t.StatusLine, t.Headers);
    // A redirect code without a Location cannot be followed and is treated as an ordinary answer,
    // body included.
    t.FollowRedirect = owner.HandleRedirects && IsRedirectCode(t.Code) && !owner.FResponse.Location.isEmpty();
    if (t.FollowRedirect) {
      // This is decided before Transfer looks at the hop limit and the target's scheme. If it then
      // stops at this answer, the headers stand but the body is empty.
      t.Discard = true;
      return true;
    }
    // A HEAD answer may state the length of a body that never comes, so neither the size bound nor
    // the body target applies, and no work events are raised.
    if (t.Method == THttpGet::TMethod::Head) {
      return true;
    }
    if (owner.FBodyTarget) {
      bool abort = false;
      // The target may return null to have the body kept in memory, or set abort to refuse the
      // answer. It runs again for each answer that gets this far, but not for redirects being
      // followed.
      t.Device = owner.FBodyTarget(owner, abort);
      if (abort) {
        t.Abort = THttpGet::TTransfer::abTarget;
        return false;
      }
    }
    // A body kept in memory is bounded: a size past the bound is refused
    // before a byte of it comes.
    if (t.Device == nullptr && owner.FResponse.ContentLength > owner.MaxBodySize) {
      t.Abort = THttpGet::TTransfer::abTooLarge;
      return false;
    }
    t.WorkBegun = true;
    if (owner.OnWorkBegin) {
      // An unknown length (-1) is reported to the handler as 0.
      owner.OnWorkBegin(owner.FResponse.ContentLength > 0 ? owner.FResponse.ContentLength : 0);
    }
    return true;
  }

  static size_t Write(char *data, size_t size, size_t count, void *user) {
    auto &t = *static_cast<THttpGet::TTransfer *>(user);
    const size_t length = size * count;
#ifdef CURL_WRITEFUNC_ERROR
    const size_t failed = CURL_WRITEFUNC_ERROR;
#else
    // Any value other than length signals failure. For an empty block 0 would mean success, so 1
    // is returned instead.
    const size_t failed = length == 0 ? 1 : 0;
#endif
    return Guarded(t, failed, [&]() -> size_t {
      // Checked with each block as well as in Progress, so that a fast download stops without
      // waiting for the next progress call.
      if (t.Owner->StopRequested()) {
        t.Abort = THttpGet::TTransfer::abStop;
        return failed;
      }
      t.LastActivity = t.Clock.elapsed();
      // Comes before the counting, so the body of a followed redirect never shows up in OnWork.
      if (t.Discard) {
        return length;
      }
      if (t.Device != nullptr) {
        // A short write counts as a failure just like -1, because the rest of the block would be
        // lost.
        if (t.Device->write(data, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
          t.Abort = THttpGet::TTransfer::abWrite;
          return failed;
        }
      } else {
        // Bounds bodies whose length was not announced. With a bound of 1000 and 900 bytes held, a
        // block of 100 still fits and one of 200 is refused whole. A body written to a device is
        // not bounded.
        if (t.Body.size() + static_cast<qint64>(length) > t.Owner->MaxBodySize) {
          t.Abort = THttpGet::TTransfer::abTooLarge;  // an endless answer
          return failed;
        }
        t.Body.append(data, static_cast<qsizetype>(length));
      }
      t.Count += static_cast<qint64>(length);
      if (t.Owner->OnWork) {
        t.Owner->OnWork(t.Count);
      }
      return length;
    });
  }

  // libcurl calls this regularly, also while nothing arrives, which is what lets a silent
  // connection time out. A non-zero result ends the transfer.
  static int Progress(void *user, curl_off_t, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto &t = *static_cast<THttpGet::TTransfer *>(user);
    return Guarded(t, 1, [&] {
      if (t.Owner->StopRequested()) {
        t.Abort = THttpGet::TTransfer::abStop;
        return 1;
      }
      const qint64 now = t.Clock.elapsed();
      // Must come before LastUp is updated below, as the comparison is what keeps an unchanged
      // upload count from being reported again.
      if (upNow != t.LastUp && upTotal > 0 && t.Owner->OnUploadWork) {
        t.Owner->OnUploadWork(static_cast<qint64>(upNow), static_cast<qint64>(upTotal));
      }
      if (downNow != t.LastDown || upNow != t.LastUp) {
        t.LastDown = downNow;
        t.LastUp = upNow;
        t.LastActivity = now;
      }
      const int limit = t.Owner->ReadTimeout;
      // Limits silence, not total time: with ReadTimeout at 30000, a server sending something
      // every 20 seconds goes on for ever, and one silent for 30001 ms is cut off. Zero or less
      // turns the limit off. Until Connected is set, only ConnectTimeout applies.
      if (t.Connected && limit > 0 && now - t.LastActivity > limit) {
        t.Abort = THttpGet::TTransfer::abReadTimeout;
        return 1;
      }
      return 0;
    });
  }

  static int PreRequest(void *user, char *, char *, int, int) {
    auto &t = *static_cast<THttpGet::TTransfer *>(user);
    return Guarded(t, int(CURL_PREREQFUNC_ABORT), [&]() -> int {
      // Runs once the connection is ready and before the request goes out. The silence is counted
      // from here, so slow name lookups and handshakes do not use up the read time-out.
      t.Connected = true;
      t.LastActivity = t.Clock.elapsed();
      if (t.Owner->OnConnected) {
        t.Owner->OnConnected();
      }
      // Abort stays abNone on this path, so PerformOnce sees the failure in the result code and
      // takes libcurl's own text as the error.
      return t.Owner->StopRequested() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    });
  }
};

// What one request sets on the reused handle and owns meanwhile: the header
// list, the error buffer and the pointers into this request's frame. Its
// destructor takes them all back from the handle, however the request ends.
struct THttpRequestOptions {
  CURL *Curl;
  curl_slist *Headers = nullptr;
  // libcurl writes into this buffer through the pointer set in the constructor, so the object must
  // stay where it is; copying is deleted for that reason.
  char ErrorText[CURL_ERROR_SIZE] = {0};

  explicit THttpRequestOptions(CURL *curl) : Curl(curl) { curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorText); }
  ~THttpRequestOptions() {
    // The handle has to let go of the list before it is freed at the end, as libcurl keeps the
    // pointer and not a copy.
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
    curl_easy_setopt(Curl, CURLOPT_PREREQDATA, static_cast<void *>(nullptr));
    curl_slist_free_all(Headers);
  }
  THttpRequestOptions(const THttpRequestOptions &) = delete;
  THttpRequestOptions &operator=(const THttpRequestOptions &) = delete;
};

// --- THttpGet --------------------------------------------------------------------

THttpGet::THttpGet() : CaFile(DefaultCaFile()) {
  // The pointer is kept for the life of the client and used on each request, so the jar has to
  // outlive the client.
  FCookieJar = DefaultJar().load();
  GlobalInit();
  CURL *curl = curl_easy_init();
  FCurl = curl;
  if (curl != nullptr) {
    // The cookie engine, in memory, for the life of the client. It is
    // switched on once: libcurl keeps it across requests.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    char *systemCa = nullptr;
    // Remembers the CA file libcurl uses by default. PerformOnce sets CAINFO on each request, so
    // without this copy the default could not be restored once a client had used its own CaFile.
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemCa) == CURLE_OK && systemCa != nullptr) {
      FSystemCaFile = systemCa;
    }
  }
}

void THttpGet::Reset() {
  // The fields come from a new client, so a reset can never drift from
  // what a new client is; what stays is taken over from this one.
  THttpGet fresh;
  // Connections and libcurl's own cookies belong to the handle, so they go with it when fresh is
  // destroyed.
  std::swap(FCurl, fresh.FCurl);  // the old handle goes with fresh
  std::swap(FSystemCaFile, fresh.FSystemCaFile);
  // Records which share is set on the handle, so it must move together with the handle. Otherwise
  // PerformOnce would believe the share was already set on the new handle and skip it.
  std::swap(FAppliedShare, fresh.FAppliedShare);
  // Only the fields copied from here on are reset. The proxy, the cookie jar, the connection
  // share, the stop flag, CaFile and the event handlers are not among them and stay as they are.
  FRequest = fresh.FRequest;
  FResponse = fresh.FResponse;
  FURL = fresh.FURL;
  FTimedOut = fresh.FTimedOut;
  FHTML = fresh.FHTML;
  FFormat = fresh.FFormat;
  FCookies = fresh.FCookies;
  FLastError = fresh.FLastError;
  FBodyBuffer = fresh.FBodyBuffer;
  FDisconnect = false;
  ConnectTimeout = fresh.ConnectTimeout;
  ReadTimeout = fresh.ReadTimeout;
  HandleRedirects = fresh.HandleRedirects;
  RedirectMaximum = fresh.RedirectMaximum;
  MaxBodySize = fresh.MaxBodySize;
  ProtocolVersion = fresh.ProtocolVersion;
}

THttpGet::~THttpGet() {
  if (FCurl != nullptr) {
    curl_easy_cleanup(static_cast<CURL *>(FCurl));
  }
}

QString THttpGet::DefaultCaFile() {
  QMutexLocker lock(&DefaultsLock());
  return DefaultCaPath();
}

TCookieJar *THttpGet::DefaultCookieJar() {
  return DefaultJar().load();
}

void THttpGet::SetDefaultCookieJar(TCookieJar *jar) {
  DefaultJar().store(jar);
}

void THttpGet::SetDefaultCaFile(const QString &path) {
  QMutexLocker lock(&DefaultsLock());
  DefaultCaPath() = path;
}

bool THttpGet::IsAllowedScheme(const QString &url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString THttpGet::WireUrl(const QString &url) {
  QString source = Trim(url);
  // An empty address stays empty and is then refused by IsAllowedScheme.
  if (!source.isEmpty() && !HasScheme(source)) {
    source.prepend(QLatin1String("http://"));
  }
  QString out;
  out.reserve(source.size());
  for (qsizetype i = 0; i < source.size(); ++i) {
    const QChar c = source[i];
    // Printable ASCII passes unchanged, the percent sign included, so escapes already present are
    // not escaped twice and a second WireUrl changes nothing. Spaces, line breaks and all else are
    // escaped: a blank inside becomes "%20".
    if (c.unicode() > 0x20 && c.unicode() < 0x7F) {
      out += c;
    } else if (c.isHighSurrogate() && i + 1 < source.size() && source[i + 1].isLowSurrogate()) {
      // Both halves have to be converted together, as a lone surrogate has no UTF-8 form: U+1F600
      // becomes "%F0%9F%98%80".
      AppendPercent(out, source.mid(i, 2).toUtf8());
      ++i;
    } else {
      AppendPercent(out, QString(c).toUtf8());
    }
  }
  return out;
}

bool THttpGet::StopRequested() const {
  // FDisconnect belongs to this client and is cleared as each request starts. The external flag is
  // never cleared here, so while it is set it stops later requests too.
  return FDisconnect.load() || (FStopFlag != nullptr && FStopFlag->load());
}

bool THttpGet::ResponseSuccess() const {
  const int code = FResponse.ResponseCode;
  // An answer cut off part-way has its code set to -1 by PerformOnce and so never counts as a
  // success.
  return code == 200 || code == 206 || code == 304;
}

QString THttpGet::GetResponseCookies() const {
  TStringHash cookies;
  for (const TCookiePair &pair : ParseSetCookies(FResponse.RawHeaders.AllValues(QStringLiteral("Set-Cookie")))) {
    cookies.SetItems(pair.Name, pair.Value);
  }
  QString result;
  cookies.ReStart();
  while (cookies.Next()) {
    // Each pair ends with "; ", the last one too, as in "a=1; b=2; ", so that Transfer can simply
    // append the cookies of one hop to those of another.
    result += cookies.CurrentKey() + QLatin1Char('=') + cookies.Value() + QStringLiteral("; ");
  }
  return result;
}

void THttpGet::SetProxy(const QString &scheme, const QString &server, const QString &user, const QString &password) {
  // Server, user and password are taken over in this mode only; in the others ApplyProxy works out
  // the setting itself and the arguments have no effect.
  if (FProxy.Mode == PROXY_USER) {
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    FProxy.Setting.Server = Trim(colon < 0 ? server : server.left(colon));
    // "proxy:8080" gives port "8080". Without a colon the port is empty, ApplyProxy turns that
    // into 0, and no port is passed on, leaving libcurl to use its default.
    FProxy.Setting.Port = colon < 0 ? QString() : Trim(server.mid(colon + 1));
    FProxy.Setting.UserName = user;
    FProxy.Setting.Password = password;
  }
  ApplyProxy(scheme);
}

void THttpGet::ApplyProxy(const QString &scheme) {
  TProxySetting &setting = FProxy.Setting;
  if (FProxy.Mode == PROXY_IE) {
    // The environment is read again on each call, and setting is a reference, so the result
    // replaces the stored setting.
    const TEnvironmentProxy system = ReadEnvironmentProxy(scheme);
    setting = system.Setting;
  } else if (FProxy.Mode != PROXY_USER) {
    setting = TProxySetting();
  }
  // These fields are what the requests use. They are cleared first, so any mode that yields no
  // server leaves FProxyHost empty, which ApplyProxyOptions reads as a direct connection.
  FProxyHost.clear();
  FProxyPort = 0;
  FProxyUser.clear();
  FProxyPassword.clear();
  FProxyBypass.clear();
  if (FProxy.Mode != PROXY_NONE && !setting.Server.isEmpty()) {
    FProxyHost = setting.Server;
    FProxyPort = StrToIntDef(setting.Port, 0);
    FProxyUser = setting.UserName;
    FProxyPassword = setting.Password;
    // libcurl separates the hosts by commas: "a.local;b.local" becomes "a.local,b.local". The
    // stored setting keeps its own form.
    FProxyBypass = QString(setting.Bypass).replace(QLatin1Char(';'), QLatin1Char(','));
  }
}

void THttpGet::ApplyProxyOptions() const {
  CURL *curl = static_cast<CURL *>(FCurl);
  // Every option is set on every request: the handle is reused, never reset.
  curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, static_cast<char *>(nullptr));
  curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, static_cast<char *>(nullptr));
  if (FProxyHost.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // also keeps the environment's proxy out
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    return;
  }
  // An IPv6 address contains colons and needs brackets, or its last group would be read as the
  // port.
  QString proxy = FProxyHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + FProxyHost + QLatin1Char(']') : FProxyHost;
  if (FProxyPort > 0) {
    proxy += QLatin1Char(':') + QString::number(FProxyPort);
  }
  // The temporary may die at the end of the statement because libcurl copies string options.
  // CURLOPT_POSTFIELDS is the exception.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.toUtf8().constData());
  curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (!FProxyUser.isEmpty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, FProxyUser.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, FProxyPassword.toUtf8().constData());
  }
  curl_easy_setopt(curl, CURLOPT_NOPROXY, FProxyBypass.toUtf8().constData());
}

// The caller owns the returned list; PerformOnce hands it to THttpRequestOptions, which frees it
// after the transfer.
void *THttpGet::BuildHeaders(TMethod method, bool credentials) const {
  curl_slist *list = nullptr;
  THttpHeaderList custom;
  for (const QString &line : FRequest.CustomHeaders) {
    custom.AddLine(line);
  }
  auto add = [&list](const QByteArray &line) { list = curl_slist_append(list, line.constData()); };
  auto field = [&](const char *name, const QString &value) {
    // A custom header of the same name replaces the standard field, so that the header is not sent
    // twice.
    if (!value.isEmpty() && !custom.Has(QLatin1String(name))) {
      QString clean = value;
      // A line break inside a value would end the header and turn the rest into another one, so
      // both characters are dropped.
      clean.remove(QLatin1Char('\r'));
      clean.remove(QLatin1Char('\n'));
      add(QByteArray(name) + ": " + clean.toUtf8());
    }
  };
  field("Accept", FRequest.Accept);
  field("Accept-Charset", FRequest.AcceptCharSet);
  // Sent as a plain header without switching on libcurl's decoding, so a compressed body arrives
  // compressed, and its size is counted that way.
  field("Accept-Encoding", FRequest.AcceptEncoding);
  field("Accept-Language", FRequest.AcceptLanguage);
  field("User-Agent", FRequest.UserAgent);
  field("Referer", FRequest.Referer);
  field("From", FRequest.From);
  field("Connection", FRequest.Connection);
  if (FRequest.IfModifiedSince > 0) {
    field("If-Modified-Since", FormatHttpDate(FRequest.IfModifiedSince));
  }
  if (!FRequest.Range.isEmpty()) {
    // Range holds only the numbers: "0-499" is sent as "bytes=0-499".
    field("Range", QStringLiteral("bytes=") + FRequest.Range);
  }
  if (method == TMethod::Post) {
    field("Content-Type", FRequest.ContentType);
  }
  for (const QString &line : custom.Lines()) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Skips lines without a colon and lines with an empty name.
    if (colon <= 0) {
      continue;
    }
    const QString name = Trim(line.left(colon));
    const QString value = Trim(line.mid(colon + 1));
    // A script's session goes to the origin it was meant for only.
    if (!credentials && (name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 ||
                         name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0)) {
      continue;
    }
    // "Name;" is libcurl's form of a header sent with an empty value.
    add(value.isEmpty() ? name.toUtf8() + ';' : name.toUtf8() + ": " + value.toUtf8());
  }
  // A name with nothing after the colon removes a header libcurl would add itself. Otherwise it
  // may announce a larger POST with "Expect: 100-continue" and wait for a reply before sending the
  // body.
  add("Expect:");
  return list;
}

// Runs one hop. True means a complete answer came, whatever its status, so a 404 is true as well;
// on false FLastError holds the reason and the response code is -1 once libcurl has run.
bool THttpGet::PerformOnce(TMethod method, const QString &url, const QByteArray &body, bool credentials,
                           TTransfer &transfer) {
  CURL *curl = static_cast<CURL *>(FCurl);
  if (curl == nullptr) {
    FLastError = QStringLiteral("the HTTP library could not be initialised");
    return false;
  }
  THttpRequestOptions options(curl);
  const QByteArray wire = WireUrl(url).toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, wire.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Transfer follows redirects itself, so that cookies, credentials, scheme and method are decided
  // anew at each hop.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   ProtocolVersion == QLatin1String("1.0") ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout > 0 ? ConnectTimeout : 0));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const QByteArray caFile = CaFile.isEmpty() ? FSystemCaFile : CaFile.toLocal8Bit();
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.isEmpty() ? static_cast<const char *>(nullptr) : caFile.constData());
  // With https through a proxy, the proxy's answer to CONNECT would otherwise reach the header
  // callback and look like the server's status line.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  void *share = FShare != nullptr ? FShare->Handle() : nullptr;
  if (share != FAppliedShare) {
    curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH *>(share));
    FAppliedShare = share;
  }
  ApplyProxyOptions();
  options.Headers = static_cast<curl_slist *>(BuildHeaders(method, credentials));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, options.Headers);
  // Also switches NOBODY off, so a Get after a Head receives its body again. It has to stand
  // before the branches below, which select the other methods.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);  // back to GET after any earlier method
  if (method == TMethod::Head) {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == TMethod::Post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Given explicitly because the body may contain zero bytes, at which libcurl would otherwise
    // stop counting.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // libcurl keeps only this pointer, so body must live until the transfer ends; Transfer holds
    // it in payload.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THttpGetCallbacks::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THttpGetCallbacks::Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THttpGetCallbacks::Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &THttpGetCallbacks::PreRequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  // With a jar the jar is the one store: libcurl's own list stays empty,
  // so that no cookie goes twice.
  QByteArray jarCookies;
  if (FCookieJar != nullptr) {
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    jarCookies = FCookieJar->CookieText(QString::fromUtf8(wire), true).toUtf8();
  }
  curl_easy_setopt(curl, CURLOPT_COOKIE,
                   jarCookies.isEmpty() ? static_cast<const char *>(nullptr) : jarCookies.constData());

  transfer.Clock.start();
  const CURLcode code = curl_easy_perform(curl);
  // The buffer has the more detailed text but may be empty, in which case the general text for the
  // code is used.
  const QString curlError = QString::fromUtf8(options.ErrorText[0] != 0 ? options.ErrorText : curl_easy_strerror(code));
  // The handle is reused, so the jar's cookies for this address must not stay set on it.
  curl_easy_setopt(curl, CURLOPT_COOKIE, static_cast<const char *>(nullptr));

  // The connection ended before the blank line, so HeadersComplete never ran for this block. What
  // did arrive is still made readable.
  if (!transfer.HeadersDone && !transfer.StatusLine.isEmpty()) {
    FResponse.Assign(transfer.StatusLine, transfer.Headers);
  }
  if (FCookieJar != nullptr) {
    // This hop's own answer only (a hop without one sets nothing).
    for (const QString &value : transfer.Headers.AllValues(QStringLiteral("Set-Cookie"))) {
      FCookieJar->StoreResponseCookie(QString::fromUtf8(wire), value);
    }
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  }
  // Also called after a failure, so that a begun progress display is closed, but not after a
  // handler has thrown. libcurl has returned by now, so an exception from OnWorkEnd may go
  // straight to the caller.
  if (transfer.WorkBegun && OnWorkEnd && !transfer.Error) {
    OnWorkEnd();
  }
  if (code == CURLE_OK && transfer.Abort == TTransfer::abNone) {
    return true;
  }
  // libcurl's own code covers the connect time-out, so both kinds of time-out set the flag.
  if (transfer.Abort == TTransfer::abReadTimeout || code == CURLE_OPERATION_TIMEDOUT) {
    FTimedOut = true;
  }
  switch (transfer.Abort) {
    case TTransfer::abStop:
      FLastError = QStringLiteral("the transfer was stopped");
      break;
    case TTransfer::abReadTimeout:
      FLastError = QStringLiteral("read timed out");
      break;
    case TTransfer::abTarget:
      FLastError = QStringLiteral("the answer was refused");
      break;
    case TTransfer::abWrite:
      FLastError = QStringLiteral("the body could not be written");
      break;
    case TTransfer::abTooLarge:
      FLastError = QStringLiteral("the answer is larger than %1 bytes").arg(MaxBodySize);
      break;
    case TTransfer::abCallback:
      FLastError = QStringLiteral("a handler of the transfer failed");
      try {
        // Thrown again only to read its message. Error stays set, except for lack of memory, and
        // Transfer then passes the exception on to the caller.
        std::rethrow_exception(transfer.Error);
      } catch (const std::bad_alloc &) {
        FLastError = QStringLiteral("out of memory");
        transfer.Error = nullptr;  // a failed transfer like any other
      } catch (const std::exception &e) {
        FLastError = QStringLiteral("a handler of the transfer failed: ") + QString::fromUtf8(e.what());
      } catch (...) {
      }
      break;
    case TTransfer::abNone:
      FLastError = curlError;
      break;
  }
  // An answer cut off is no answer: its headers stay readable, its code is -1.
  FResponse.ResponseCode = -1;
  return false;
}

void THttpGet::Transfer(TMethod method, const QString &url, const QByteArray &body) {
  FTimedOut = false;
  FLastError.clear();
  // A disconnect asked for before this point is forgotten; it acts only on a request already
  // running.
  FDisconnect = false;
  FResponse.Clear();
  FBodyBuffer.clear();
  FCookies.clear();  // the redirect cookies of this request only
  FURL = url;
  // Stays the first address throughout. Credentials are compared with it and not with the previous
  // hop, so in a chain from A to B and back to A they are left out for B and sent again to A.
  const QString origin = WireUrl(url);
  QString current = url;
  QByteArray payload = body;
  for (int hop = 0;; ++hop) {
    if (!IsAllowedScheme(WireUrl(current))) {
      if (hop == 0) {
        FLastError =
            QStringLiteral("unsupported protocol: %1").arg(current.left(current.indexOf(QLatin1Char(':')) + 1));
      }
      return;
    }
    TTransfer transfer;
    transfer.Owner = this;
    transfer.Method = method;
    const bool credentials = hop == 0 || SameUrlOrigin(origin, WireUrl(current));
    const bool ok = PerformOnce(method, current, payload, credentials, transfer);
    // A transfer that failed part-way gives no body: half an answer must not
    // pass for a whole one.
    FBodyBuffer = ok ? std::move(transfer.Body) : QByteArray();
    if (transfer.Error) {
      // The transfer has ended and the handle is clean: the handler's own
      // error goes on to the caller.
      std::rethrow_exception(transfer.Error);
    }
    // RedirectMaximum counts redirects, not requests: with 5, up to six requests are made, and the
    // sixth answer stands even if it is another redirect. With 0 the first redirect is returned as
    // it is.
    if (!ok || !transfer.FollowRedirect || hop >= RedirectMaximum) {
      return;
    }
    // Location may be relative, so it is resolved against the hop that sent it, not against the
    // first address.
    const QString next = ResolveUrlReference(WireUrl(current), FResponse.Location);
    if (!IsAllowedScheme(next)) {
      return;  // the redirect's own answer stands
    }
    // Gathers cookies from followed redirects only; those of the final answer are read from
    // FResponse by GetResponseCookies.
    FCookies += GetResponseCookies();
    // Set before the handler runs, so that OnRedirect already finds the new address in the client.
    FURL = next;
    if (OnRedirect) {
      OnRedirect(next);
    }
    // The handler may have asked to stop. The redirect's answer then remains as the result.
    if (StopRequested()) {
      return;
    }
    const int code = FResponse.ResponseCode;
    // 303 turns everything but HEAD into GET, while 301 and 302 change only POST. 307 and 308
    // repeat the same method with the same body.
    if (method != TMethod::Head && (code == 303 || ((code == 301 || code == 302) && method == TMethod::Post))) {
      method = TMethod::Get;
      payload.clear();
    }
    current = next;
  }
}

QByteArray THttpGet::Get(const QString &url) {
  qCDebug(lcHttp) << "GET" << LoggableUrl(url);
  Transfer(TMethod::Get, url, QByteArray());
  // Moves the body out and leaves the buffer empty. A failed transfer gives an empty array, so the
  // caller tells it from an empty answer by the response code or the last error.
  return std::exchange(FBodyBuffer, QByteArray());
}

QByteArray THttpGet::Post(const QString &url, const QByteArray &body) {
  qCDebug(lcHttp) << "POST" << LoggableUrl(url);
  Transfer(TMethod::Post, url, body);
  return std::exchange(FBodyBuffer, QByteArray());
}

void THttpGet::Head(const QString &url) {
  qCDebug(lcHttp) << "HEAD" << LoggableUrl(url);
  Transfer(TMethod::Head, url, QByteArray());
  FBodyBuffer.clear();
  // Throws only when no answer came. A 404 is an answer, and time-outs and stops return quietly
  // for the caller to check.
  if (FResponse.ResponseCode == -1 && !FTimedOut && !StopRequested()) {
    throw EHttpError(FLastError.isEmpty() ? QStringLiteral("no answer") : FLastError);
  }
}

// --- free functions -----------------------------------------------------------------

void SetOnlineProvider(TOnlineProvider provider) {
  QMutexLocker lock(&OnlineLock());
  OnlineProvider() = std::move(provider);
}

bool checkonline() {
  TOnlineProvider provider;
  {
    QMutexLocker lock(&OnlineLock());
    // Copied under the lock and called outside it, so a slow provider holds up nobody and one that
    // calls SetOnlineProvider does not deadlock.
    provider = OnlineProvider();
  }
  if (provider) {
    return provider();
  }
  // Asking the interfaces costs a round trip to the kernel; a cached answer
  // asks at most once a second.
  static std::atomic<qint64> askedAt{-1};
  static std::atomic<bool> online{false};
  // Starts with the first call, so times are milliseconds since then. The first may well be 0,
  // which is why -1 marks that nothing has been asked yet.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  const qint64 now = clock.elapsed();
  const qint64 last = askedAt.load();
  // After an enquiry at 5000, a call at 5999 gets the stored answer and one at 6000 asks again.
  if (last >= 0 && now - last < 1000) {
    return online.load();
  }
  bool found = false;
  for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
    const auto flags = face.flags();
    // One running interface with an address, other than loopback, is enough. No connection is
    // tried, so true does not prove that any server can be reached.
    if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
        !flags.testFlag(QNetworkInterface::IsLoopBack) && !face.addressEntries().isEmpty()) {
      found = true;
      break;
    }
  }
  // The answer is stored before its time, so a thread that sees the new time also sees the new
  // answer.
  online = found;
  askedAt = now;
  return found;
}

bool ContainsCJK(const QString &text) {
  for (QChar c : Trim(text)) {
    // The range is far wider than Chinese, Japanese and Korean: "é" (233) and Cyrillic letters
    // match too, while the full-width comma (65292) lies above it. EncodeRequestUrl uses the same
    // bounds.
    if (c.unicode() >= 177 && c.unicode() <= 62000) {
      return true;
    }
  }
  return false;
}

QString EncodeRequestUrl(const QString &url, const QString &charset) {
  QString result = url;
  bool wide = false;
  for (QChar c : url) {
    if (c.unicode() >= 177 && c.unicode() <= 62000) {
      wide = true;
      break;
    }
  }
  // Without a character in the range nothing is escaped here, and only the "&amp;" replacement
  // below applies.
  if (wide) {
    const bool chinese = charset.compare(QLatin1String("GB2312"), Qt::CaseInsensitive) == 0 ||
                         charset.compare(QLatin1String("GBK"), Qt::CaseInsensitive) == 0;
    QString encoded;
    encoded.reserve(url.size() * 3);
    for (qsizetype i = 0; i < url.size(); ++i) {
      const QChar c = url[i];
      if (chinese) {
        // Each character in the range goes through urlencode by itself and the rest is copied
        // unchanged. With any other charset the branches below escape as UTF-8.
        encoded += c.unicode() >= 177 && c.unicode() <= 62000 ? urlencode(QString(c)) : QString(c);
      } else if (c.unicode() < 0x80) {
        encoded += c;
      } else if (c.isHighSurrogate() && i + 1 < url.size() && url[i + 1].isLowSurrogate()) {
        AppendPercent(encoded, url.mid(i, 2).toUtf8());
        ++i;
      } else {
        AppendPercent(encoded, QString(c).toUtf8());
      }
    }
    result = encoded;
  }
  // Undoes HTML escaping in addresses taken from a page: "a=1&amp;b=2" becomes "a=1&b=2".
  return result.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QString SpeedText(qint64 bytes, double seconds) {
  if (seconds <= 0) {
    return QString();
  }
  const double b = static_cast<double>(bytes);
  QString text = FormatTwoDecimals(b / 1073741824.0 / seconds) + QStringLiteral("GB/S");
  // A leading "0." means less than one of this unit, so the next smaller one is tried: 1572864
  // bytes in one second give "0.00GB/S" and then "1.50MB/S". The test sees the rounded text, so
  // 0.9995 GB already shows as "1.00GB/S".
  if (text.startsWith(QLatin1String("0."))) {
    text = FormatTwoDecimals(b / 1048576.0 / seconds) + QStringLiteral("MB/S");
  }
  if (text.startsWith(QLatin1String("0."))) {
    text = FormatTwoDecimals(b / 1024.0 / seconds) + QStringLiteral("KB/S");
  }
  if (text.startsWith(QLatin1String("0."))) {
    const QString plain = FormatTwoDecimals(b / seconds);
    // Plain bytes are used only below about 100 per second: 50 gives "50.00", five characters, and
    // shows as "50.00Byte/S"; 512 gives "512.00", six characters, and stays "0.50KB/S".
    if (plain.size() < 6) {
      text = plain + QStringLiteral("Byte/S");
    }
  }
  return text;
}
