// Entries of the HTTP response cache: one file per response, named
// Stamp "_" Lifetime "_" Key "." Ext (Stamp the Unix seconds of writing,
// Lifetime the seconds it stays valid, Key 16 hexadecimal digits of an MD5).
//
// An entry is a data-file store with the keys "url", "maxspeed",
// "responseheader" (the request's custom header lines), "responsetext" (the
// status line), "responserawheader", "format" and "body" (gzip-compressed).
// The older form, a gzip-compressed or plain text file, is read as well.
//
// Entries are written whole to a temporary name in the same folder (mode
// 0600, they may hold cookies) and renamed into place, so a reader on any
// thread sees a complete entry or none. All functions are thread-safe.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct THttpCacheEntry {
  QString Url;
  qint64 MaxSpeed = 0;
  QString RequestHeaders;  // the custom header lines of the request, trimmed
  QString StatusLine;
  QString RawHeaders;  // the response's header lines, each ending CR LF
  QString Format;
  QByteArray Body;  // read: the plain body (gunzipped)
  bool OldForm = false;
};

// Reads the entry file. False when it is neither a store with a status line
// nor a readable entry of the older form.
bool ReadHttpCacheEntry(const QString &path, THttpCacheEntry &entry);
// Only the plain body of the entry file: the store's "body" record
// gunzipped, whatever else the store holds, or the body of the older form.
// False when there is none.
bool ReadHttpCacheBody(const QString &path, QByteArray &body);
// The older form from its bytes (gzip or plain).
bool ParseOldHttpCacheEntry(const QByteArray &bytes, THttpCacheEntry &entry);
// Writes entry as a store with gzipBody as "body" (entry.Body is not used).
// False on any failure, leaving nothing behind.
bool WriteHttpCacheEntry(const QString &path, const THttpCacheEntry &entry, const QByteArray &gzipBody);

// The first 16 hexadecimal digits of md5(url + charset + postData).
QString HttpCacheKey(const QString &url, const QString &charset, const QString &postData);
// Stamp "_" Lifetime "_" Key "." Ext.
QString HttpCacheFileName(qint64 stamp, qint64 lifetime, const QString &key, const QString &ext);
// Stamp and Lifetime of a file name (a path is allowed); false when the two
// leading fields are not integers.
bool ParseHttpCacheFileName(const QString &fileName, qint64 &stamp, qint64 &lifetime);
// The paths of the entries of key in folder (names ending "_" Key "." Ext,
// letter case ignored), newest stamp first.
QStringList FindHttpCacheEntries(const QString &folder, const QString &key, const QString &ext);
