// THttpThread: the client's owner thread, its cached requests, progress and
// speed figures. Downloads are in uHttpDownload.cpp.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <zlib.h>

#include "common/uDetectCharset.h"
#include "common/uHttpCache.h"
#include "common/uHttpGet.h"
#include "common/uMsMultiPartFormData.h"
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uProgramFolder.h"
#include "platform/uPath.h"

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
  return QString::number(static_cast<double>(count) * 100.0 / static_cast<double>(expected), 'f', 2).toDouble();
}

// ASCII letters compared without case; everything else exactly.
bool SameAsciiText(const QString &a, const QString &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (x >= 'A' && x <= 'Z') {
      x += 32;
    }
    if (y >= 'A' && y <= 'Z') {
      y += 32;
    }
    if (x != y) {
      return false;
    }
  }
  return true;
}

bool IsPictureFormat(const QString &format) {
  static const char *const kinds[] = {"BMP", "JPG", "PNG", "GIF", "PCX", "PSD", "RAS", "SGI", "TIFF", "SWF", "ZIP"};
  for (const char *kind : kinds) {
    if (SameAsciiText(format, QLatin1String(kind))) {
      return true;
    }
  }
  return false;
}

QString FormatOfBody(const QByteArray &body) {
  if (body.size() <= 2) {
    return QStringLiteral("HTML");
  }
  const QByteArray magic = body.left(2);
  QString kind = ImageTypeFromMagic(magic);
  if (kind.isEmpty()) {
    kind = ArchiveTypeFromMagic(magic);
  }
  return kind.isEmpty() ? QStringLiteral("HTML") : kind;
}

// A gzip body (one or more members) inflated into out; false when it is
// broken, cut off, or inflates past limit bytes (a small hostile answer
// must not exhaust the memory).
bool GunzipBounded(const QByteArray &raw, qint64 limit, QByteArray &out) {
  out.clear();
  const auto *data = reinterpret_cast<const Bytef *>(raw.constData());
  const qint64 size = raw.size();
  qint64 offset = 0;
  bool first = true;
  QByteArray chunk(64 * 1024, Qt::Uninitialized);
  while (offset < size) {
    if (!first && (size - offset < 2 || data[offset] != 0x1F || data[offset + 1] != 0x8B)) {
      break;  // what follows the last member is not gzip
    }
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) {
      return false;
    }
    zs.next_in = const_cast<Bytef *>(data + offset);
    qint64 inLeft = size - offset;
    int code = Z_OK;
    do {
      if (zs.avail_in == 0) {
        zs.avail_in = static_cast<uInt>(std::min<qint64>(inLeft, 1 << 30));
        inLeft -= zs.avail_in;
      }
      zs.next_out = reinterpret_cast<Bytef *>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      code = inflate(&zs, Z_NO_FLUSH);
      const qint64 produced = chunk.size() - zs.avail_out;
      if ((code != Z_OK && code != Z_STREAM_END) || out.size() + produced > limit) {
        inflateEnd(&zs);
        return false;
      }
      out.append(chunk.constData(), produced);
    } while (code != Z_STREAM_END);
    offset = size - inLeft - zs.avail_in;
    inflateEnd(&zs);
    first = false;
  }
  return !first;
}

// Replaces the file by the body; the file takes the answer's Last-Modified
// time. Failures are dropped: the body is still the result.
void SaveBody(const QString &saveFile, const QByteArray &body, TDateTime lastModified) {
  const QString path = ExpandAppPath(saveFile);
  if (path.isEmpty()) {
    return;
  }
  EnsureDirectory(path, true);
  if (!Path::WriteWholeFile(path, body)) {
    return;
  }
  if (lastModified > 0) {
    QFile written(path);
    if (written.open(QIODevice::ReadWrite)) {
      written.setFileTime(QDateTime::fromSecsSinceEpoch(LocalDateTimeToUnix(lastModified)),
                          QFileDevice::FileModificationTime);
    }
  }
}

}  // namespace

// What the cache lookup of one request found.
struct THttpThread::TCacheState {
  bool Active = false;
  QString Folder;  // with a trailing "/"
  QString Ext = QStringLiteral("dat");
  QString Key;
  int Lifetime = 0;
  QString UsedPath;  // the entry whose body is the result
  bool UsedOldForm = false;
  bool Revalidate = false;
  bool Conditional = false;
  QByteArray Body;  // the used entry's plain body
};

THttpThread::THttpThread(QObject *parent)
    : QThread(parent), FCacheDir(ProgramFolder() + QStringLiteral("data/cache/")) {
  Clear();
}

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
}

void THttpThread::Clear() {
  FHttp = NewClient(FHttp.get());
  QMutexLocker lock(&FFiguresLock);
  FMaxSpeed = 0;
  FProgress = -1;
  FExpected = 0;
  FSpeedText.clear();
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
    FExpected = FWorkTotal > 0 ? FWorkTotal : expected;
    FProgress = PercentOf(FWorkTotal > 0 ? FWorkBase : 0, FExpected);
    FSpeedText.clear();
  }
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
    FMaxSpeed = std::max<qint64>(FMaxSpeed, RoundHalfEven(static_cast<double>(count) / 1024.0 / seconds));
  } else {
    FSpeedText.clear();
  }
  FProgress = PercentOf((FWorkTotal > 0 ? FWorkBase : 0) + count, FExpected);
}

Variant THttpThread::DecodeResponse(const QByteArray &body, const QString &charset) const {
  if (FHttp->Response().ContentType.contains(QLatin1String("image/"), Qt::CaseInsensitive) ||
      IsPictureFormat(FHttp->Format())) {
    return Variant::FromAnsi(body);
  }
  if (SameAsciiText(charset, QLatin1String("NONE"))) {
    return Variant::FromAnsi(body);
  }
  if (SameAsciiText(charset, QLatin1String("UTF-8"))) {
    // Lenient: a stray byte becomes U+FFFD, never an empty page.
    return Variant(DecodeCodePage(body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body, CodePages::UTF8));
  }
  if (SameAsciiText(charset, QLatin1String("BIG5"))) {
    return Variant(DecodeCodePage(body, CodePages::Big5));
  }
  // Detected: a byte-order mark wins, else the page's code page, decoded
  // leniently (a stray byte never turns the page into another code page).
  if (body.startsWith("\xEF\xBB\xBF")) {
    return Variant(DecodeCodePage(body.mid(3), CodePages::UTF8));
  }
  if (body.startsWith("\xFF\xFE")) {
    return Variant(DecodeCodePage(body.mid(2), CodePages::UTF16LE));
  }
  if (body.startsWith("\xFE\xFF")) {
    return Variant(DecodeCodePage(body.mid(2), CodePages::UTF16BE));
  }
  const int codePage = DetectHtmlCodePage(body, FHttp->Response().CharSet);
  if (codePage <= 0 || !IsCodePageSupported(codePage)) {
    return Variant(AnsiToText(body));
  }
  return Variant(DecodeCodePage(body, codePage));
}

// The body of a POST. Url-encoded data with the charset UTF-8 is rebuilt as
// name=value& pairs with raw UTF-8 values (no percent-encoding, a trailing
// "&"), as servers and scripts have always had it.
QByteArray THttpThread::PostBody(const QString &postData, const QString &charset, QString &contentType) const {
  const bool utf8 = SameAsciiText(charset, QLatin1String("UTF-8"));
  const QString &ownType = FHttp->Request().ContentType;
  if (!postData.contains(QLatin1String("file:")) &&
      !ownType.startsWith(QLatin1String("multipart/form-data"), Qt::CaseInsensitive)) {
    contentType = QStringLiteral("application/x-www-form-urlencoded");
    if (!utf8) {
      return TextToAnsi(postData);
    }
    QByteArray body;
    for (const QString &pair : postData.split(QLatin1Char('&'))) {
      const qsizetype equal = pair.indexOf(QLatin1Char('='));
      if (equal < 0) {
        continue;
      }
      body += TextToAnsi(pair.left(equal + 1)) + pair.mid(equal + 1).toUtf8() + '&';
    }
    return body;
  }
  TMsMultiPartFormDataStream form;
  for (const QString &pair : postData.split(QLatin1Char('&'))) {
    const qsizetype equal = pair.indexOf(QLatin1Char('='));
    if (equal < 0) {
      continue;
    }
    const QString name = pair.left(equal);
    const QString value = pair.mid(equal + 1);
    if (value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QString given = value.mid(5);
      const QString path = ExpandAppPath(given);
      if (path.isEmpty() || !QFileInfo(path).isFile()) {
        throw Exception(QStringLiteral("post error:") + given + QStringLiteral(" not exists!"));
      }
      form.AddFile(name, path);
    } else {
      form.AddFormField(name, utf8 ? value.toUtf8() : TextToAnsi(value));
    }
  }
  form.PrepareStreamForDispatch();
  contentType = form.RequestContentType();
  return form.Data();
}

void THttpThread::LookupCache(TCacheState &cache, const QString &saveFile, const QString &key) {
  QString sub;
  if (saveFile.startsWith(QLatin1Char(':'))) {
    const QStringList parts = saveFile.mid(1).split(QLatin1Char(':'));
    sub = parts.value(0);
    if (parts.size() > 1 && !parts[1].isEmpty()) {
      cache.Ext = parts[1];
    }
  }
  QString folder = FCacheDir;
  if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\'))) {
    folder += QLatin1Char('/');
  }
  if (!sub.isEmpty()) {
    folder += sub + QLatin1Char('/');
  }
  folder = ExpandAppPath(folder);
  if (folder.isEmpty()) {
    cache.Active = false;
    return;
  }
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  if (!sub.isEmpty()) {
    EnsureDirectory(folder, false);
  }
  cache.Folder = folder;
  cache.Key = key;

  QString found;
  const QStringList entries = FindHttpCacheEntries(folder, key, cache.Ext);
  if (!entries.isEmpty()) {
    const bool online = checkonline();
    const qint64 now = TIMESTAMP();
    for (const QString &path : entries) {
      qint64 stamp = 0;
      qint64 lifetime = 0;
      if (online && (!ParseHttpCacheFileName(path, stamp, lifetime) || now - stamp > lifetime)) {
        QFile::remove(path);
        continue;
      }
      found = path;
      break;
    }
  }
  FLastCacheFile = found.isEmpty() ? folder + HttpCacheFileName(TIMESTAMP(), cache.Lifetime, key, cache.Ext) : found;
  if (found.isEmpty()) {
    return;
  }
  THttpCacheEntry entry;
  if (!ReadHttpCacheEntry(found, entry)) {
    QFile::remove(found);  // complete but unreadable: entries are renamed into place whole
    return;
  }
  if (!SameAsciiText(Trim(entry.RequestHeaders), Trim(FHttp->Request().CustomHeaderText()))) {
    if (entry.OldForm) {
      QFile::remove(found);
    }
    return;
  }
  THttpHeaderList headers;
  headers.SetText(entry.RawHeaders);
  FHttp->SetURL(entry.Url);
  FHttp->Response().Assign(entry.StatusLine, headers);
  FHttp->SetFormat(entry.Format);
  {
    QMutexLocker lock(&FFiguresLock);
    FMaxSpeed = entry.MaxSpeed;
  }
  cache.UsedPath = found;
  cache.UsedOldForm = entry.OldForm;
  cache.Conditional = FHttp->Response().LastModified > 0 && (cache.Revalidate || entry.OldForm) && checkonline();
  cache.Body = entry.Body;
}

void THttpThread::WriteCache(TCacheState &cache, const QByteArray &raw, const QByteArray &plain, bool gzipArrived) {
  QByteArray stored;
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
  QString url = EncodeRequestUrl(aUrl, charset);
  http.ApplyProxy(url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? QStringLiteral("https")
                                                                               : QStringLiteral("http"));
  QString method = aMethod.toUpper();
  QString postData = aPostData;
  QString saveFile = aSaveFile;
  const qsizetype marker = url.indexOf(QLatin1String("(POST)"));
  if (marker >= 0) {
    const QString extra = url.mid(marker + 6);
    postData = postData.isEmpty() ? extra : postData + QLatin1Char('&') + extra;
    url.truncate(marker);
    method = QStringLiteral("POST");
  }
  if (url.isEmpty()) {
    http.SetHTML(Variant(QString()));
    return Variant(QString());
  }

  TCacheState cache;
  cache.Lifetime = cacheSeconds;
  cache.Active = cacheSeconds > 0 || (cacheSeconds == -1 && saveFile.startsWith(QLatin1Char(':')));
  Variant result{QString()};
  bool fromCache = false;
  if (cache.Active) {
    cache.Revalidate = revalidate;
    LookupCache(cache, saveFile, HttpCacheKey(url, charset, postData));
    if (saveFile.startsWith(QLatin1Char(':'))) {
      saveFile.clear();  // cached, not saved to a file
    }
    if (!cache.UsedPath.isEmpty()) {
      fromCache = true;
      result = DecodeResponse(cache.Body, charset);
      cache.Body.clear();
    }
  }

  bool sent = false;
  QByteArray raw;
  if (!fromCache || cache.Conditional) {
    THttpRequestInfo &request = http.Request();
    const TDateTime ownModifiedSince = request.IfModifiedSince;
    if (cache.Conditional) {
      request.IfModifiedSince = http.Response().LastModified;
    }
    struct TRestore {
      THttpRequestInfo &Request;
      TDateTime Value;
      ~TRestore() { Request.IfModifiedSince = Value; }
    } restore{request, ownModifiedSince};
    sent = true;
    if (method == QLatin1String("HEAD")) {
      http.Head(url);
      http.SetHTML(result);
      return result;
    }
    if (method == QLatin1String("POST")) {
      QString contentType;
      const QByteArray body = PostBody(postData, charset, contentType);
      const QString ownType = request.ContentType;
      request.ContentType = contentType;
      raw = http.Post(url, body);
      request.ContentType = ownType;
    } else {
      raw = http.Get(url);
    }
  }
  if (Terminated()) {
    http.SetHTML(Variant(QString()));
    return Variant(QString());
  }
  if (sent) {
    const int code = http.ResponseCode();
    if (code == 200 || code == 201 || code == 206) {
      QByteArray plain = raw;
      bool gzipArrived = false;
      const QString encoding = http.Response().ContentEncoding;
      if (SameAsciiText(encoding, QLatin1String("gzip")) || SameAsciiText(encoding, QLatin1String("x-gzip"))) {
        if (GunzipBounded(raw, MaxDecodedBody, plain)) {
          gzipArrived = true;
        } else {
          plain = raw;
        }
      }
      http.SetFormat(FormatOfBody(plain));
      QByteArray output = plain;
      if (saveFile.startsWith(QLatin1String("base64:"))) {
        saveFile = saveFile.mid(7);
        output = Base64EncodeRfc(plain, false);
      }
      result = DecodeResponse(output, charset);
      if (fromCache) {
        QFile::remove(cache.UsedPath);  // revalidated and changed: a new entry follows
      }
      if (!saveFile.isEmpty()) {
        SaveBody(saveFile, output, http.Response().LastModified);
      } else if (cacheSeconds > 0 && cache.Active && !cache.Folder.isEmpty() && !(fromCache && cache.UsedOldForm)) {
        WriteCache(cache, raw, plain, gzipArrived);
      }
    } else if (code == 304) {
      // the cached result stands
    } else if (!(cache.Conditional && code == -1)) {
      result = Variant(IntToStr(code));
    }
  }
  http.SetHTML(result);
  return result;
}
