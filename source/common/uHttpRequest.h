// The decisions of THttpThread::HttpRequest as functions of values, so that
// tests reach them without sockets: what a request's arguments mean, when a
// cache entry answers, how a body is decoded, sniffed, turned into text and
// saved, and what a response code makes of the result. The I/O stays in
// THttpThread (uHttpThread.h). Thread-safe; nothing here raises except
// BuildPostBody for a missing post file.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/uRtl.h"
#include "platform/uVariant.h"

// What the arguments of one request mean.
struct THttpRequestPlan {
  QString Url;       // prepared (EncodeRequestUrl), without a "(POST)" part
  QString Method;    // upper case; "POST" after a "(POST)" marker
  QString PostData;  // the marker's data appended with "&"
  // The file the body is saved to; empty for none (and for cache targets).
  QString SaveFile;
  bool SaveBase64 = false;  // "base64:" Path: the body is saved as Base64 text
  // The cache: read entries (CacheSeconds > 0, or -1 with a ":" SaveFile),
  // write them (CacheSeconds > 0), in the folder CacheSub of the cache
  // folder with the extension CacheExt.
  bool CacheReads = false;
  bool CacheWrites = false;
  QString CacheSub;
  QString CacheExt = QStringLiteral("dat");
  int CacheSeconds = 0;
};
THttpRequestPlan PlanHttpRequest(const QString &url, const QString &charset, const QString &method,
                                 const QString &postData, const QString &saveFile, int cacheSeconds);

// An entry file found for a request may answer: offline any entry, online
// one whose name's stamp is no older than its lifetime (now in Unix seconds).
bool HttpCacheEntryFresh(const QString &path, qint64 now, bool online);
// The custom headers stored with an entry match the request's (trimmed,
// ASCII case ignored).
bool HttpCacheHeadersMatch(const QString &stored, const QString &request);

// The body as its Content-Encoding ("gzip", "x-gzip") makes it: inflated
// into at most limit bytes, with gzipArrived set; the raw bytes when it is
// not gzip, damaged or inflates past the limit.
QByteArray DecodeHttpBody(const QByteArray &raw, const QString &contentEncoding, qint64 limit, bool &gzipArrived);
// "HTML", or the picture or archive kind of the body's first two bytes
// (bodies of two bytes or less are "HTML").
QString HttpBodyFormat(const QByteArray &body);
// The result of a body: the bytes as an 8-bit string for pictures (by
// Content-Type "image/" or Format) and charset "NONE"; else text decoded by
// charset (any ASCII case): "UTF-8", "BIG5", or detected (a byte-order mark,
// else DetectHtmlCodePage with the answer's charset), every stray byte one
// U+FFFD.
Variant DecodeHttpText(const QByteArray &body, const QString &charset, const QString &contentType,
                       const QString &format, const QString &responseCharset);
// The body of a POST and its content type. Without "file:" in postData and
// without an own multipart content type: url-encoded data in the system code
// page (with charset UTF-8 rebuilt as name=value& pairs with UTF-8 values);
// otherwise a multipart body whose "file:" values add files (a missing file
// raises Exception "post error:" + path + " not exists!").
QByteArray BuildPostBody(const QString &postData, const QString &charset, const QString &ownContentType,
                         QString &contentType);
// Replaces the file by the body through the path layer's save (its folder is
// made); the file takes lastModified when it is set. False when it could not
// be saved.
bool SaveHttpBody(const QString &saveFile, const QByteArray &body, TDateTime lastModified);

// What a response code makes of the result.
enum class THttpOutcome {
  Body,          // 200, 201, 206: the body is the result
  CachedStands,  // 304, or no answer to a conditional request
  CodeText,      // anything else: the code as decimal text
};
THttpOutcome HttpOutcomeOf(int code, bool conditional);
