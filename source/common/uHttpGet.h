// The HTTP client of script threads (THttpGet): GET, HEAD and POST over
// HTTP/1.1 with redirects, cookies, proxies, time-outs and work events. The
// worker thread that owns one (THttpThread) is in uHttpThread.h.
//
// Transport: libcurl, limited to http and https (redirects too), TLS
// certificates always verified (against CaFile when set, else the system's
// store). Bodies arrive as they were sent: Accept-Encoding "gzip" is asked
// for, and the caller decodes gzip itself.
//
// A THttpGet belongs to one thread. Only Disconnect() and the stop flag
// (SetStopFlag) may be used from another thread. Get and Post never raise
// for the transfer: a failed transfer (no answer, a time-out, a body past
// MaxBodySize, no memory) leaves ResponseCode() -1 and LastError(). Head
// raises EHttpError for transport failures other than time-outs. What the
// caller's own handlers raise (the work events, the body target, a body
// device) ends the transfer and is raised again by Get, Post and Head once
// libcurl has returned, the client ready for the next request. Status codes
// of 400 and above are answers, not failures.
//
// Redirects are followed here, hop by hop: each Location resolves against
// the URL of its hop by RFC 3986 (uHttpUrl.h), and the custom Authorization
// and Cookie headers go only to hops of the first URL's origin.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "common/uAppInfo.h"
#include "common/uHttpHeaders.h"
#include "platform/uException.h"
#include "platform/uLimits.h"
#include "platform/uVariant.h"

QD_DECLARE_EXCEPTION(EHttpError, Exception)

class TCookieJar;

// Proxy modes of TDoscriptProxy.
constexpr qint32 PROXY_IE = 0;     // the system's proxy (on Linux the environment)
constexpr qint32 PROXY_USER = 1;   // the manual values
constexpr qint32 PROXY_NONE = -1;  // no proxy

struct TProxySetting {
  QString Server;  // host
  QString Port;
  QString Bypass;  // hosts that go direct, separated by "," or ";"
  QString UserName;
  QString Password;  // kept in memory only; never written to a log
};

struct TDoscriptProxy {
  TProxySetting Setting;
  qint32 Mode = PROXY_IE;
};

// The request fields that persist across requests of one client.
struct THttpRequestInfo {
  QString Accept = QStringLiteral("*/*");
  QString AcceptCharSet;
  QString AcceptEncoding = QStringLiteral("gzip");
  QString AcceptLanguage;
  QString UserAgent = DefaultUserAgent;
  QString Referer;
  QString From;
  QString ContentType;  // sent with POST bodies
  QString Connection = QStringLiteral("Keep-Alive");
  QStringList CustomHeaders;      // "Name: value" lines, sent after the fields
  TDateTime IfModifiedSince = 0;  // 0: not sent
  QString Range;                  // "first-last" for a byte range, empty: none

  // The value of the first custom header of that name (case ignored).
  QString CustomHeaderValue(const QString &name) const;
  void AddCustomHeader(const QString &name, const QString &value);
  // The custom header lines, each followed by CR LF.
  QString CustomHeaderText() const;
  // Back to the values of a new client.
  void Clear() { *this = THttpRequestInfo(); }
};

// The last response, and the fields read from its headers.
struct THttpResponseInfo {
  int ResponseCode = -1;  // -1: no response
  QString ResponseText;   // the status line
  THttpHeaderList RawHeaders;
  QString ContentType;
  QString CharSet;  // the charset parameter of Content-Type
  QString ContentEncoding;
  QString ContentLanguage;
  QString Location;
  qint64 ContentLength = -1;  // -1: not given
  TDateTime Date = 0;
  TDateTime LastModified = 0;  // 0: not given

  void Clear() { *this = THttpResponseInfo(); }
  // Takes the status line and the header lines and reads the fields above.
  void Assign(const QString &statusLine, const THttpHeaderList &headers);
};

// Connections shared by the clients of one thread, so that a series of
// requests (the ranges of a download) reuses sockets. Cookies are not
// shared. Thread-safe.
class THttpConnectionShare {
 public:
  THttpConnectionShare();
  ~THttpConnectionShare();
  THttpConnectionShare(const THttpConnectionShare &) = delete;
  THttpConnectionShare &operator=(const THttpConnectionShare &) = delete;
  void *Handle() const { return FHandle; }

 private:
  struct TLocks;
  void *FHandle;
  std::unique_ptr<TLocks> FLocks;
};

class THttpGet {
 public:
  // Where the body of a final response goes: called once its headers are
  // in (code and ResponseInfo() are set). Return a device to write the body
  // to, or nullptr to keep it in memory; set abort to end the transfer.
  using TBodyTarget = std::function<QIODevice *(THttpGet &client, bool &abort)>;

  THttpGet();
  ~THttpGet();
  THttpGet(const THttpGet &) = delete;
  THttpGet &operator=(const THttpGet &) = delete;

  // Back to the state of a new client in place, so that whoever holds this
  // client keeps holding the live one: request and response fields, cookies,
  // connections, time-outs and limits as a new client has them. The proxy
  // record, the certificate file, the stop flag, the connection share, the
  // body target and the event handlers stay. Not during a transfer.
  void Reset();

  // Transfers. The body of the final answer is the result (empty when it
  // went to the body target). URL() follows redirects.
  QByteArray Get(const QString &url);
  QByteArray Post(const QString &url, const QByteArray &body);
  void Head(const QString &url);

  // Aborts a transfer in progress (any thread).
  void Disconnect() { FDisconnect = true; }
  // A flag owned by the caller that ends every transfer while it is set
  // (a thread's terminate flag). The flag must outlive the client.
  void SetStopFlag(const std::atomic<bool> *flag) { FStopFlag = flag; }
  void SetShare(THttpConnectionShare *share) { FShare = share; }
  void SetBodyTarget(TBodyTarget target) { FBodyTarget = std::move(target); }

  // Request and response.
  THttpRequestInfo &Request() { return FRequest; }
  const THttpRequestInfo &Request() const { return FRequest; }
  THttpResponseInfo &Response() { return FResponse; }
  const THttpResponseInfo &Response() const { return FResponse; }
  int ResponseCode() const { return FResponse.ResponseCode; }
  void SetResponseCode(int code) { FResponse.ResponseCode = code; }
  // The last response code is 200, 206 or 304.
  bool ResponseSuccess() const;
  // Every name=value of the last response's Set-Cookie headers, the last
  // value per name, each followed by "; ", in TStringHash order.
  QString GetResponseCookies() const;

  // Fields of the client.
  const QString &URL() const { return FURL; }
  void SetURL(const QString &url) { FURL = url; }
  bool RequestTimedOut() const { return FTimedOut; }
  const Variant &HTML() const { return FHTML; }
  void SetHTML(const Variant &html) { FHTML = html; }
  const QString &Format() const { return FFormat; }
  void SetFormat(const QString &format) { FFormat = format; }
  // Cookies of the redirects of the last request, "name=value; " pairs.
  const QString &Cookies() const { return FCookies; }
  void SetCookies(const QString &cookies) { FCookies = cookies; }
  // The curl message of the last failed transfer; empty after a success.
  const QString &LastError() const { return FLastError; }

  // Settings.
  int ConnectTimeout = 300000;  // milliseconds
  int ReadTimeout = 300000;     // milliseconds without a byte
  bool HandleRedirects = true;
  int RedirectMaximum = 15;
  // A body kept in memory (no body target) larger than this fails the
  // transfer: refused at once when Content-Length says so, else ended when
  // the bytes pass it, with LastError saying why.
  qint64 MaxBodySize = Limits::MaxHttpBody;
  QString ProtocolVersion = QStringLiteral("1.1");  // "1.0" or "1.1"
  // Certificate authorities (PEM) to trust instead of the system's store;
  // new clients start with DefaultCaFile().
  QString CaFile;
  static QString DefaultCaFile();
  static void SetDefaultCaFile(const QString &path);

  // The cookie store shared with the browser (the program's jar), or none:
  // then the cookies live in this client alone, for its life. With a jar,
  // each hop sends the jar's cookies of its URL (HttpOnly ones too; a
  // custom Cookie header of the request takes their place) and every
  // Set-Cookie of its answer goes into the jar. It stays through Reset; new
  // clients start with DefaultCookieJar(). The jar must outlive the client.
  void SetCookieJar(TCookieJar *jar) { FCookieJar = jar; }
  TCookieJar *CookieJar() const { return FCookieJar; }
  static TCookieJar *DefaultCookieJar();
  static void SetDefaultCookieJar(TCookieJar *jar);

  // Proxy. The record survives THttpThread::Clear. SetProxy applies the
  // mode: PROXY_IE reads the environment's proxy for the scheme ("https"
  // falls back to "http"), PROXY_USER takes server ("host:port"), user and
  // password, any other mode clears the proxy.
  TDoscriptProxy &Proxy() { return FProxy; }
  const TDoscriptProxy &Proxy() const { return FProxy; }
  void SetProxy(const QString &scheme, const QString &server, const QString &user, const QString &password);
  // Applies the record as it stands (PROXY_IE: read again for the scheme).
  void ApplyProxy(const QString &scheme);
  // The proxy in use ("" for none) and its port (tests, displays).
  const QString &ProxyHost() const { return FProxyHost; }
  int ProxyPort() const { return FProxyPort; }

  // Work events: begin (expected bytes, 0 unknown), work (bytes so far),
  // end; connected; redirect (the new URL).
  std::function<void(qint64 expected)> OnWorkBegin;
  std::function<void(qint64 count)> OnWork;
  std::function<void()> OnWorkEnd;
  std::function<void()> OnConnected;
  std::function<void(const QString &newUrl)> OnRedirect;
  // Upload work: bytes of the request body sent so far and its size, as
  // they advance (POST bodies).
  std::function<void(qint64 sent, qint64 total)> OnUploadWork;

  // True for "http://..." and "https://..." (any case).
  static bool IsAllowedScheme(const QString &url);
  // The URL as sent: blanks, control characters and non-ASCII characters
  // percent-encoded (UTF-8); a URL without a scheme gets "http://".
  static QString WireUrl(const QString &url);

 private:
  struct TTransfer;
  enum class TMethod { Get, Head, Post };
  void Transfer(TMethod method, const QString &url, const QByteArray &body);
  bool PerformOnce(TMethod method, const QString &url, const QByteArray &body, bool credentials, TTransfer &transfer);
  // The request's header list (a curl_slist the caller frees); without
  // credentials the custom Authorization and Cookie headers stay out.
  void *BuildHeaders(TMethod method, bool credentials) const;
  void ApplyProxyOptions() const;
  bool StopRequested() const;

  friend struct THttpGetCallbacks;

  void *FCurl;
  TCookieJar *FCookieJar = nullptr;
  QByteArray FSystemCaFile;  // libcurl's own certificate bundle
  void *FAppliedShare = nullptr;
  THttpConnectionShare *FShare = nullptr;
  const std::atomic<bool> *FStopFlag = nullptr;
  std::atomic<bool> FDisconnect{false};
  TBodyTarget FBodyTarget;
  THttpRequestInfo FRequest;
  THttpResponseInfo FResponse;
  QString FURL;
  bool FTimedOut = false;
  Variant FHTML;
  QString FFormat;
  QString FCookies;
  TDoscriptProxy FProxy;
  QString FProxyHost;
  int FProxyPort = 0;
  QString FProxyUser;
  QString FProxyPassword;
  QString FProxyBypass;
  QString FLastError;
  QByteArray FBodyBuffer;
};

// The system reports a network connection. Answers the installed provider
// when there is one (the shell installs the network-information service;
// tests install their own); else whether an interface other than loopback
// is up with an address.
bool checkonline();
using TOnlineProvider = std::function<bool()>;
void SetOnlineProvider(TOnlineProvider provider);

// The trimmed text holds a code unit from 177 to 62000.
bool ContainsCJK(const QString &text);
// The URL prepared for a request: with a code unit from 177 to 62000 in it,
// charset "GB2312"/"GBK" (any case) replaces each such unit by the urlencode
// of its system-code-page bytes, any other charset percent-encodes the
// URL's non-ASCII characters as UTF-8; then every "&amp;" becomes "&".
QString EncodeRequestUrl(const QString &url, const QString &charset);
// The speed text of Bytes transferred in Seconds ("0.49KB/S", "50.00Byte/S",
// "1.20MB/S"); empty for Seconds <= 0.
QString SpeedText(qint64 bytes, double seconds);

// THttpThread, the worker thread that owns one client, has a header of its
// own; it is included here for the callers that know both by this name.
#include "common/uHttpThread.h"
