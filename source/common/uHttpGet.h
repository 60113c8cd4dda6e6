// The HTTP client of script threads (THttpGet): GET, HEAD and POST over
// HTTP/1.1 with redirects, cookies, proxies, time-outs and work events; and
// the worker-thread class that owns one (THttpThread): requests with a disk
// cache of responses, resumable downloads, progress and speed figures.
//
// Transport: libcurl, limited to http and https (redirects too), TLS
// certificates always verified (against CaFile when set, else the system's
// store). Bodies arrive as they were sent: Accept-Encoding "gzip" is asked
// for, and the caller decodes gzip itself.
//
// A THttpGet belongs to one thread. Only Disconnect() and the stop flag
// (SetStopFlag) may be used from another thread. Get and Post never raise:
// a failed transfer leaves ResponseCode() -1 and LastError(). Head raises
// EHttpError for transport failures other than time-outs. Status codes of
// 400 and above are answers, not failures.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>

#include "common/uAppInfo.h"
#include "common/uHttpHeaders.h"
#include "platform/uException.h"
#include "platform/uVariant.h"

QD_DECLARE_EXCEPTION(EHttpError, Exception)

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
  QStringList CustomHeaders;  // "Name: value" lines, sent after the fields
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
  QString ProtocolVersion = QStringLiteral("1.1");  // "1.0" or "1.1"
  // Certificate authorities (PEM) to trust instead of the system's store;
  // new clients start with DefaultCaFile().
  QString CaFile;
  static QString DefaultCaFile();
  static void SetDefaultCaFile(const QString &path);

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

  // True for "http://..." and "https://..." (any case).
  static bool IsAllowedScheme(const QString &url);
  // The URL as sent: blanks, control characters and non-ASCII characters
  // percent-encoded (UTF-8); a URL without a scheme gets "http://".
  static QString WireUrl(const QString &url);

 private:
  struct TTransfer;
  enum class TMethod { Get, Head, Post };
  void Transfer(TMethod method, const QString &url, const QByteArray &body);
  bool PerformOnce(TMethod method, const QString &url, const QByteArray &body, TTransfer &transfer);
  void *BuildHeaders(TMethod method) const;
  void ApplyProxyOptions() const;
  bool StopRequested() const;

  friend struct THttpGetCallbacks;

  void *FCurl;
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


// A worker thread that owns one HTTP client: requests with the disk cache of
// responses, resumable downloads, progress and speed figures. Script threads
// derive from it and override Execute(); their creators set the stack size
// before start().
//
// Thread rules: the client, HttpRequest, HttpDownload, Clear and the cache
// fields belong to the thread that runs the requests (normally this thread
// itself). Stop(), Terminated() and the figures (Progress, SpeedText,
// MaxSpeed, ExpectedBytes) may be used from any thread. Stop sets the
// terminate flag that every transfer of this thread checks (within about a
// second even on a silent connection); a stopped thread stays stopped.
// A running thread must not be destroyed from its own thread: a thread that
// frees itself does so after run() has returned.
class THttpThread : public QThread {
 public:
  static constexpr qint64 DownloadRangeSize = 256000;
  // Tries of one range before a download gives up (keeping .tmp and .cfg).
  static constexpr int DownloadRangeTries = 5;
  // A gzip answer that inflates past this many bytes is kept as it arrived
  // (as a broken one is), so that a small hostile answer cannot exhaust
  // the memory.
  static constexpr qint64 DefaultMaxDecodedBody = qint64(256) << 20;
  qint64 MaxDecodedBody = DefaultMaxDecodedBody;

  // Created suspended: start() runs Execute().
  explicit THttpThread(QObject *parent = nullptr);
  // A running thread is stopped and waited for (unless the destructor runs
  // in the thread itself). A subclass whose Execute uses members of its own
  // stops and waits in its own destructor, before those members go.
  ~THttpThread() override;

  THttpGet &Http() { return *FHttp; }
  // A fresh client with the same proxy record (and certificate file); HTML
  // and Format empty; speed figures and progress reset.
  void Clear();
  void Stop();
  bool Terminated() const { return FTerminated.load(); }
  // Deletes the file LastCacheFile names.
  void ClearLastCache();

  // A request with the optional response cache. SaveFile ":" Sub[":" Ext]
  // names a cache folder under CacheDir and the entry's extension;
  // "base64:" Path saves the body's Base64 text; any other text is a file
  // to save the body to. CacheSeconds > 0 reads and writes entries, -1 (with
  // a ":" SaveFile) only reads them. The result is the decoded text, the
  // raw bytes (an 8-bit string) for pictures and charset "NONE", the status
  // code as text for other answers, empty for HEAD and for a stopped thread.
  // Raises only for a missing post file and for HEAD transport failures.
  Variant HttpRequest(const QString &url, const QString &charset, const QString &method, const QString &postData,
                      const QString &saveFile, int cacheSeconds, bool revalidate);
  // Downloads into SaveFile through SaveFile.tmp (the bytes so far) and
  // SaveFile.cfg (count CR LF total), in ranges of 256,000 bytes, resuming
  // from the real size of .tmp. The size of the finished file; the size of
  // .tmp when stopped; 0 on failure.
  qint64 HttpDownload(const QString &url, const QString &saveFile, bool resume);

  // Figures of the current transfer (any thread).
  struct TFigures {
    QString SpeedText;
    double Progress = -1;
  };
  // The speed text and the progress of one moment, read together.
  TFigures Figures() const;
  qint64 ExpectedBytes() const;
  double Progress() const;  // percent with two decimals, -1 when the size is unknown
  qint64 MaxSpeed() const;  // KB/s
  QString SpeedText() const;

  const QString &LastCacheFile() const { return FLastCacheFile; }
  void SetLastCacheFile(const QString &path) { FLastCacheFile = path; }
  const QString &CacheDir() const { return FCacheDir; }
  void SetCacheDir(const QString &dir) { FCacheDir = dir; }

  // Event slots forwarded from the client (called on the requesting thread).
  std::function<void(THttpThread &, qint64 count)> OnWork;
  std::function<void(THttpThread &, qint64 expected)> OnWorkBegin;
  std::function<void(THttpThread &)> OnWorkEnd;
  std::function<void(THttpThread &)> OnConnected;
  std::function<void(THttpThread &, const QString &newUrl)> OnRedirect;

 protected:
  void run() override;
  // The thread body; nothing here.
  virtual void Execute() {}

 private:
  struct TCacheState;
  std::unique_ptr<THttpGet> NewClient(const THttpGet *model);
  void Wire(THttpGet &client);
  void HandleWorkBegin(qint64 expected);
  void HandleWork(qint64 count);
  Variant DecodeResponse(const QByteArray &body, const QString &charset) const;
  QByteArray PostBody(const QString &postData, const QString &charset, QString &contentType) const;
  void LookupCache(TCacheState &cache, const QString &saveFile, const QString &key);
  void WriteCache(TCacheState &cache, const QByteArray &raw, const QByteArray &plain, bool gzipArrived);
  qint64 DownloadWhole(const QString &url, const QString &saveFile, bool hasState);
  qint64 FinishDownload(const QString &saveFile);
  bool WaitChecked(int milliseconds);

  std::atomic<bool> FTerminated{false};
  THttpConnectionShare FShare;
  std::unique_ptr<THttpGet> FHttp;
  mutable QMutex FFiguresLock;
  qint64 FExpected = 0;
  double FProgress = -1;
  qint64 FMaxSpeed = 0;
  qint64 FStartTime = 0;  // ns of the monotonic clock at work begin
  QString FSpeedText;
  qint64 FWorkBase = 0;   // bytes before the current transfer (downloads)
  qint64 FWorkTotal = 0;  // the whole download's size, 0 outside downloads
  QString FLastCacheFile;
  QString FCacheDir;
};
