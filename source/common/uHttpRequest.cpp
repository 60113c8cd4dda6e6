// The decisions of a cached request as functions of values (see
// uHttpRequest.h).
#include "common/uHttpRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "common/uDetectCharset.h"
#include "common/uHttpCache.h"
#include "common/uHttpGet.h"
#include "common/uHttpHeaders.h"
#include "common/uMsMultiPartFormData.h"
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"

namespace {

// ASCII letters compared without case; everything else exactly.
bool SameAsciiText(const QString &a, const QString &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    // Only A to Z move by 32, so "GZIP" equals "gzip" ('G' 71 becomes 103), while "É" and "é" stay
    // different and no locale takes part.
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

// SWF and ZIP count here too, because DecodeHttpText uses the answer to leave a body as bytes. An
// empty format and "HTML" match no entry.
bool IsPictureFormat(const QString &format) {
  static const char *const kinds[] = {"BMP", "JPG", "PNG", "GIF", "PCX", "PSD", "RAS", "SGI", "TIFF", "SWF", "ZIP"};
  for (const char *kind : kinds) {
    if (SameAsciiText(format, QLatin1String(kind))) {
      return true;
    }
  }
  return false;
}

}  // namespace

THttpRequestPlan PlanHttpRequest(const QString &url, const QString &charset, const QString &method,
                                 const QString &postData, const QString &saveFile, int cacheSeconds) {
  THttpRequestPlan plan;
  plan.Url = EncodeRequestUrl(url, charset);
  plan.Method = method.toUpper();
  plan.PostData = postData;
  plan.CacheSeconds = cacheSeconds;
  // The marker is sought in the encoded Url, so the data behind it is taken as EncodeRequestUrl
  // left it. "page(POST)a=1" with post data "b=2" gives Url "page" and PostData "b=2&a=1"; extra
  // has to be copied before truncate cuts it off, and 6 is the marker's length.
  const qsizetype marker = plan.Url.indexOf(QLatin1String("(POST)"));
  if (marker >= 0) {
    const QString extra = plan.Url.mid(marker + 6);
    plan.PostData = plan.PostData.isEmpty() ? extra : plan.PostData + QLatin1Char('&') + extra;
    plan.Url.truncate(marker);
    plan.Method = QStringLiteral("POST");
  }
  const bool cacheTarget = saveFile.startsWith(QLatin1Char(':'));
  // With 0 the cache is neither read nor written. A value of -1 reads only when saveFile starts
  // with ":", since only then is a cache target named.
  plan.CacheReads = cacheSeconds > 0 || (cacheSeconds == -1 && cacheTarget);
  plan.CacheWrites = cacheSeconds > 0;
  if (cacheTarget) {
    // ":" Sub [":" Ext]: a cache folder, never a file of that name.
    const QStringList parts = saveFile.mid(1).split(QLatin1Char(':'));
    // ":news:htm" gives the folder "news" and the extension "htm"; ":news" and ":news:" keep
    // "dat". A lone ":" leaves CacheSub empty, which LookupCache takes as the cache folder itself.
    plan.CacheSub = parts.value(0);
    if (parts.size() > 1 && !parts[1].isEmpty()) {
      plan.CacheExt = parts[1];
    }
  } else if (saveFile.startsWith(QLatin1String("base64:"))) {
    plan.SaveBase64 = true;
    plan.SaveFile = saveFile.mid(7);
  } else {
    plan.SaveFile = saveFile;
  }
  return plan;
}

bool HttpCacheEntryFresh(const QString &path, qint64 now, bool online) {
  if (!online) {
    return true;  // offline, an entry is used whatever its age
  }
  qint64 stamp = 0;
  qint64 lifetime = 0;
  // Stamp and lifetime come from the file name, so the lifetime given at writing counts, not the
  // current request's. Stamp 1000 with lifetime 60 is fresh up to and including 1060; a name that
  // does not parse is stale.
  return ParseHttpCacheFileName(path, stamp, lifetime) && now - stamp <= lifetime;
}

bool HttpCacheHeadersMatch(const QString &stored, const QString &request) {
  return SameAsciiText(Trim(stored), Trim(request));
}

QByteArray DecodeHttpBody(const QByteArray &raw, const QString &contentEncoding, qint64 limit, bool &gzipArrived) {
  // Cleared first, so that both returns of raw report false and WriteCache does not take those
  // bytes for ready gzip data.
  gzipArrived = false;
  if (!SameAsciiText(contentEncoding, QLatin1String("gzip")) &&
      !SameAsciiText(contentEncoding, QLatin1String("x-gzip"))) {
    return raw;
  }
  QByteArray plain;
  if (Inflate(raw, TInflateFormat::Gzip, limit, plain) != TInflateResult::Done) {
    return raw;  // kept as it arrived, as a broken one is
  }
  gzipArrived = true;
  return plain;
}

QString HttpBodyFormat(const QByteArray &body) {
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

Variant DecodeHttpText(const QByteArray &body, const QString &charset, const QString &contentType,
                       const QString &format, const QString &responseCharset) {
  // Tested before the charset, so a picture stays bytes even when the caller asks for "UTF-8".
  // Either sign is enough: a body sniffed as PNG counts though its Content-Type says text.
  if (contentType.contains(QLatin1String("image/"), Qt::CaseInsensitive) || IsPictureFormat(format)) {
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
  const int codePage = DetectHtmlCodePage(body, responseCharset);
  if (codePage <= 0 || !IsCodePageSupported(codePage)) {
    return Variant(AnsiToText(body));
  }
  return Variant(DecodeCodePage(body, codePage));
}

// Url-encoded data with the charset UTF-8 is rebuilt as name=value& pairs
// with raw UTF-8 values (no percent-encoding, a trailing "&"), as servers
// and scripts have always had it.
QByteArray BuildPostBody(const QString &postData, const QString &charset, const QString &ownContentType,
                         QString &contentType) {
  const bool utf8 = SameAsciiText(charset, QLatin1String("UTF-8"));
  // "file:" anywhere in the data, even in the middle of a value, selects the multipart form;
  // below, only a value that begins with it adds a file. ownContentType only steers this choice,
  // the type to send comes back in contentType.
  if (!postData.contains(QLatin1String("file:")) &&
      !ownContentType.startsWith(QLatin1String("multipart/form-data"), Qt::CaseInsensitive)) {
    contentType = QStringLiteral("application/x-www-form-urlencoded");
    if (!utf8) {
      return TextToAnsi(postData);
    }
    QByteArray body;
    for (const QString &pair : postData.split(QLatin1Char('&'))) {
      // Only the first "=" separates, and a piece without one is dropped: "a=1&b&c=x=y" becomes
      // "a=1&c=x=y&".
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
      const QString path = LocateAppPath(given);
      // The throw happens while the body is being built, so HttpRequest has not sent the request
      // yet.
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

bool SaveHttpBody(const QString &saveFile, const QByteArray &body, TDateTime lastModified) {
  const QString path = LocateAppPath(saveFile);
  if (path.isEmpty()) {
    return false;
  }
  EnsureDirectory(path, true);
  if (!Path::WriteWholeFile(path, body)) {
    return false;
  }
  // The time is set after the write, which would otherwise leave the file with the current time.
  // Its outcome does not change the result, as the body is already saved.
  if (lastModified > 0) {
    Path::SetModifiedTime(path, LocalDateTimeToUnix(lastModified));
  }
  return true;
}

THttpOutcome HttpOutcomeOf(int code, bool conditional) {
  if (code == 200 || code == 201 || code == 206) {
    return THttpOutcome::Body;
  }
  // A conditional request that got no answer (-1) still has the entry's text to fall back on;
  // without one, -1 goes on to CodeText and the caller gets "-1".
  if (code == 304 || (conditional && code == -1)) {
    return THttpOutcome::CachedStands;
  }
  return THttpOutcome::CodeText;
}
