// THttpThread: the client's owner thread, its cached requests, progress and
// speed figures. The request's decisions are in uHttpRequest.cpp, downloads
// in uHttpDownload.cpp.
#include "common/uHttpThread.h"

#include <QElapsedTimer>
#include <QFile>

#include "common/uHttpCache.h"
#include "common/uHttpRequest.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uencode.h"
#include "platform/uProgramFolder.h"

namespace {

// Nanoseconds of a monotonic clock: fine enough that a fast loopback
// transfer still has a duration.
qint64 MonotonicNs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.nsecsElapsed();
}

// count of expected in percent with two decimals; -1 when the size is unknown.
double PercentOf(qint64 count, qint64 expected) {
  if (expected <= 0) {
    return -1;
  }
  // Rounds by way of text: 1 of 3 is 33.333..., printed as "33.33" and read back as 33.33.
  return QString::number(static_cast<double>(count) * 100.0 / static_cast<double>(expected), 'f', 2).toDouble();
}

}  // namespace

// What the cache lookup of one request found.
struct THttpThread::TCacheState {
  bool Active = false;
  QString Sub;
  QString Folder;  // with a trailing "/"
  QString Ext = QStringLiteral("dat");
  QString Key;
  int Lifetime = 0;
  QString UsedPath;  // the entry whose body is the result
  // An entry in the old form is a candidate for revalidation even when Revalidate is false, and a
  // changed body does not write a new entry in its place.
  bool UsedOldForm = false;
  bool Revalidate = false;
  bool Conditional = false;
  QByteArray Body;  // the used entry's plain body
};

// The one client of the thread is made here; Clear() resets it in place and
// never makes another.
THttpThread::THttpThread(QObject *parent)
    : QThread(parent), FHttp(NewClient(nullptr)), FCacheDir(ProgramFolder() + QStringLiteral("data/cache/")) {}

// Waiting is left to other threads: in its own thread wait() could never see the end of run(). The
// client is freed by hand because its handlers use members such as FFiguresLock, which are
// declared after FHttp and would otherwise be destroyed before it.
THttpThread::~THttpThread() {
  if (isRunning() && QThread::currentThread() != this) {
    Stop();
    wait();
  }
  FHttp.reset();
}

void THttpThread::run() {
  try {
    Execute();
  } catch (const std::exception &) {
    // The body owns its errors; nothing may leave the thread.
  }
}

// The constructor calls this while FHttp is still being initialised. That works because
// FTerminated and FShare are declared before FHttp and so already exist; keep that order in the
// class. A model passes on only its proxy and certificate file.
std::unique_ptr<THttpGet> THttpThread::NewClient(const THttpGet *model) {
  auto client = std::make_unique<THttpGet>();
  if (model != nullptr) {
    client->Proxy() = model->Proxy();
    client->CaFile = model->CaFile;
  }
  client->SetStopFlag(&FTerminated);
  client->SetShare(&FShare);
  Wire(*client);
  return client;
}

// The forwarding handlers look at their slot when the event comes, so slots may be set or changed
// after construction. They capture this, so a client wired here must not outlive the thread
// object.
void THttpThread::Wire(THttpGet &client) {
  client.OnWorkBegin = [this](qint64 expected) { HandleWorkBegin(expected); };
  client.OnWork = [this](qint64 count) { HandleWork(count); };
  client.OnWorkEnd = [this] {
    if (OnWorkEnd) {
      OnWorkEnd(*this);
    }
  };
  client.OnConnected = [this] {
    if (OnConnected) {
      OnConnected(*this);
    }
  };
  client.OnRedirect = [this](const QString &newUrl) {
    if (OnRedirect) {
      OnRedirect(*this, newUrl);
    }
  };
  client.OnUploadWork = [this](qint64 sent, qint64 total) { HandleUploadWork(sent, total); };
}

void THttpThread::Clear() {
  // In place: whoever holds the client (a script's "_Get") keeps the live one.
  FHttp->Reset();
  QMutexLocker lock(&FFiguresLock);
  FMaxSpeed = 0;
  FProgress = -1;
  FExpected = 0;
  FSpeedText.clear();
}

const std::atomic<bool> *THttpThread::CurrentStopFlag() {
  auto *thread = dynamic_cast<THttpThread *>(QThread::currentThread());
  return thread != nullptr ? &thread->FTerminated : nullptr;
}

void THttpThread::Stop() {
  FTerminated = true;
  requestInterruption();
}

void THttpThread::ClearLastCache() {
  if (!FLastCacheFile.isEmpty()) {
    QFile::remove(FLastCacheFile);
  }
}

THttpThread::TFigures THttpThread::Figures() const {
  QMutexLocker lock(&FFiguresLock);
  return TFigures{FSpeedText, FProgress};
}

qint64 THttpThread::ExpectedBytes() const {
  QMutexLocker lock(&FFiguresLock);
  return FExpected;
}

double THttpThread::Progress() const {
  QMutexLocker lock(&FFiguresLock);
  return FProgress;
}

qint64 THttpThread::MaxSpeed() const {
  QMutexLocker lock(&FFiguresLock);
  return FMaxSpeed;
}

QString THttpThread::SpeedText() const {
  QMutexLocker lock(&FFiguresLock);
  return FSpeedText;
}

void THttpThread::HandleWorkBegin(qint64 expected) {
  {
    QMutexLocker lock(&FFiguresLock);
    FStartTime = MonotonicNs();
    // During a download FWorkTotal stands for the whole file, so progress does not restart with
    // each range: with FWorkBase 256000 and FWorkTotal 1024000 a range begins at 25 percent.
    FExpected = FWorkTotal > 0 ? FWorkTotal : expected;
    FProgress = PercentOf(FWorkTotal > 0 ? FWorkBase : 0, FExpected);
    FSpeedText.clear();
  }
  // The slot runs after the lock is released, because it may call Progress() or SpeedText(), which
  // take the same non-recursive mutex and would deadlock.
  if (OnWorkBegin) {
    OnWorkBegin(*this, expected);
  }
}

void THttpThread::HandleWork(qint64 count) {
  if (OnWork) {
    OnWork(*this, count);
  }
  QMutexLocker lock(&FFiguresLock);
  const double seconds = static_cast<double>(MonotonicNs() - FStartTime) / 1e9;
  if (seconds > 0) {
    FSpeedText = ::SpeedText(count, seconds);
    // The average since work begin, not the speed of the last block: 1048576 bytes after 2 seconds
    // count as 512 KB/s.
    FMaxSpeed = std::max<qint64>(FMaxSpeed, RoundHalfEven(static_cast<double>(count) / 1024.0 / seconds));
  } else {
    FSpeedText.clear();
  }
  FProgress = PercentOf((FWorkTotal > 0 ? FWorkBase : 0) + count, FExpected);
}

// An upload shows in the same figures as a download: its size, the share
// sent and the speed.
void THttpThread::HandleUploadWork(qint64 sent, qint64 total) {
  {
    QMutexLocker lock(&FFiguresLock);
    // An upload has no begin event here, so a new size or an unset progress starts the clock;
    // later calls with the same total keep it running.
    if (FExpected != total || FProgress < 0) {
      FStartTime = MonotonicNs();
      FExpected = total;
    }
    const double seconds = static_cast<double>(MonotonicNs() - FStartTime) / 1e9;
    FSpeedText = seconds > 0 ? ::SpeedText(sent, seconds) : QString();
    FProgress = PercentOf(sent, total);
  }
  if (OnUploadWork) {
    OnUploadWork(*this, sent, total);
  }
}

// Finds an entry that may answer and loads it into the cache state and the client. UsedPath stays
// empty on a miss, but Folder and Key are set by then, as WriteCache needs them.
void THttpThread::LookupCache(TCacheState &cache, const QString &key) {
  QString folder = FCacheDir;
  if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) {
    folder += QLatin1Char('/');
  }
  if (!cache.Sub.isEmpty()) {
    folder += cache.Sub + QLatin1Char('/');
  }
  folder = ExpandAppPath(folder);
  if (folder.isEmpty()) {
    cache.Active = false;
    return;
  }
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  if (!cache.Sub.isEmpty()) {
    EnsureDirectory(folder, false);
  }
  cache.Folder = folder;
  cache.Key = key;

  QString found;
  const QStringList entries = FindHttpCacheEntries(folder, key, cache.Ext);
  if (!entries.isEmpty()) {
    const bool online = checkonline();
    const qint64 now = TIMESTAMP();
    // The first fresh entry wins. Stale ones met before it are deleted, those behind it are left
    // alone; offline the first entry always counts as fresh, so this loop deletes nothing.
    for (const QString &path : entries) {
      if (!HttpCacheEntryFresh(path, now, online)) {
        QFile::remove(path);
        continue;
      }
      found = path;
      break;
    }
  }
  // On a miss this names a file that need not exist yet; WriteCache replaces it with the name
  // actually written.
  FLastCacheFile = found.isEmpty() ? folder + HttpCacheFileName(TIMESTAMP(), cache.Lifetime, key, cache.Ext) : found;
  if (found.isEmpty()) {
    return;
  }
  THttpCacheEntry entry;
  if (!ReadHttpCacheEntry(found, entry)) {
    QFile::remove(found);  // complete but unreadable: entries are renamed into place whole
    return;
  }
  if (!HttpCacheHeadersMatch(entry.RequestHeaders, FHttp->Request().CustomHeaderText())) {
    if (entry.OldForm) {
      QFile::remove(found);
    }
    return;
  }
  THttpHeaderList headers;
  headers.SetText(entry.RawHeaders);
  // From here the client looks as if this response had just arrived. HttpRequest's decode reads
  // the content type, charset and format from it, so they have to be in place before the body is
  // decoded.
  FHttp->SetURL(entry.Url);
  FHttp->Response().Assign(entry.StatusLine, headers);
  FHttp->SetFormat(entry.Format);
  {
    QMutexLocker lock(&FFiguresLock);
    FMaxSpeed = entry.MaxSpeed;
  }
  cache.UsedPath = found;
  cache.UsedOldForm = entry.OldForm;
  // Without a Last-Modified there is no date to ask with, so the entry answers directly even when
  // Revalidate is set. The network is checked last, only when the rest holds; offline the entry
  // answers as well.
  cache.Conditional = FHttp->Response().LastModified > 0 && (cache.Revalidate || entry.OldForm) && checkonline();
  cache.Body = entry.Body;
}

void THttpThread::WriteCache(TCacheState &cache, const QByteArray &raw, const QByteArray &plain, bool gzipArrived) {
  QByteArray stored;
  // Entries hold gzip data either way. raw is reused only when DecodeHttpBody inflated it, which
  // spares packing again; otherwise plain is packed.
  if (gzipArrived) {
    stored = raw;
  } else {
    try {
      stored = gzencode(plain);
    } catch (const Exception &) {
      return;  // no entry without a body
    }
  }
  EnsureDirectory(cache.Folder, false);
  THttpCacheEntry entry;
  entry.Url = FHttp->URL();
  entry.MaxSpeed = MaxSpeed();
  entry.RequestHeaders = Trim(FHttp->Request().CustomHeaderText());
  entry.StatusLine = Trim(FHttp->Response().ResponseText);
  entry.RawHeaders = FHttp->Response().RawHeaders.Text();
  entry.Format = FHttp->Format();
  // A new entry always carries the time it is written.
  const QString path = cache.Folder + HttpCacheFileName(TIMESTAMP(), cache.Lifetime, cache.Key, cache.Ext);
  if (WriteHttpCacheEntry(path, entry, stored)) {
    FLastCacheFile = path;
  }
}

Variant THttpThread::HttpRequest(const QString &aUrl, const QString &charset, const QString &aMethod,
                                 const QString &aPostData, const QString &aSaveFile, int cacheSeconds,
                                 bool revalidate) {
  THttpGet &http = *FHttp;
  {
    QMutexLocker lock(&FFiguresLock);
    FMaxSpeed = 0;
  }
  http.SetFormat(QString());
  http.SetURL(QString());
  http.SetCookies(QString());
  const THttpRequestPlan plan = PlanHttpRequest(aUrl, charset, aMethod, aPostData, aSaveFile, cacheSeconds);
  http.ApplyProxy(plan.Url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? QStringLiteral("https")
                                                                                    : QStringLiteral("http"));
  if (plan.Url.isEmpty()) {
    http.SetHTML(Variant(QString()));
    return Variant(QString());
  }

  TCacheState cache;
  cache.Lifetime = cacheSeconds;
  cache.Active = plan.CacheReads;
  cache.Sub = plan.CacheSub;
  cache.Ext = plan.CacheExt;
  cache.Revalidate = revalidate;
  Variant result{QString()};
  // Reads the client at the time of the call, so it serves both a cached body (after LookupCache)
  // and a new one (after SetFormat).
  const auto decode = [&](const QByteArray &body) {
    return DecodeHttpText(body, charset, http.Response().ContentType, http.Format(), http.Response().CharSet);
  };
  if (cache.Active) {
    LookupCache(cache, HttpCacheKey(plan.Url, charset, plan.PostData));
    if (!cache.UsedPath.isEmpty()) {
      result = decode(cache.Body);
      cache.Body.clear();
    }
  }
  const bool fromCache = !cache.UsedPath.isEmpty();
  if (fromCache && !cache.Conditional) {
    http.SetHTML(result);
    return result;
  }

  // The request: conditional when a cached entry is revalidated.
  QByteArray raw;
  {
    THttpRequestInfo &request = http.Request();
    // The destructor puts both fields back on every way out, the HEAD return and an exception from
    // BuildPostBody included; otherwise a date or multipart type would carry over to the next
    // request.
    struct TRestore {
      THttpRequestInfo &Request;
      TDateTime ModifiedSince;
      QString ContentType;
      ~TRestore() {
        Request.IfModifiedSince = ModifiedSince;
        Request.ContentType = ContentType;
      }
    } restore{request, request.IfModifiedSince, request.ContentType};
    if (cache.Conditional) {
      // Still the entry's date, put there by LookupCache; it has to be read before the request
      // replaces the response.
      request.IfModifiedSince = http.Response().LastModified;
    }
    if (plan.Method == QLatin1String("HEAD")) {
      http.Head(plan.Url);
      http.SetHTML(result);
      return result;
    }
    if (plan.Method == QLatin1String("POST")) {
      QString contentType;
      const QByteArray body = BuildPostBody(plan.PostData, charset, request.ContentType, contentType);
      request.ContentType = contentType;
      raw = http.Post(plan.Url, body);
    } else {
      raw = http.Get(plan.Url);
    }
  }
  // A stopped transfer may have delivered part of a body, so this comes before anything is saved
  // or cached.
  if (Terminated()) {
    http.SetHTML(Variant(QString()));
    return Variant(QString());
  }

  const int code = http.ResponseCode();
  switch (HttpOutcomeOf(code, cache.Conditional)) {
    case THttpOutcome::Body: {
      bool gzipArrived = false;
      const QByteArray plain = DecodeHttpBody(raw, http.Response().ContentEncoding, MaxDecodedBody, gzipArrived);
      // The format is taken from the inflated bytes and set before decode, which depends on it to
      // tell pictures from text.
      http.SetFormat(HttpBodyFormat(plain));
      const QByteArray output = plan.SaveBase64 ? Base64EncodeRfc(plain, false) : plain;
      result = decode(output);
      if (fromCache) {
        QFile::remove(cache.UsedPath);  // revalidated and changed: a new entry follows
      }
      if (!plan.SaveFile.isEmpty()) {
        SaveHttpBody(plan.SaveFile, output, http.Response().LastModified);  // a failed save keeps the result
      } else if (plan.CacheWrites && cache.Active && !cache.Folder.isEmpty() && !(fromCache && cache.UsedOldForm)) {
        WriteCache(cache, raw, plain, gzipArrived);
      }
      break;
    }
    case THttpOutcome::CachedStands:
      // result already holds the cached text, or stays empty if a 304 came with no entry in use.
      break;
    case THttpOutcome::CodeText:
      // A 404 gives "404"; the entry used, if any, stays on disk.
      result = Variant(IntToStr(code));
      break;
  }
  http.SetHTML(result);
  return result;
}
