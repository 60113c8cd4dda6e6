// The program's cookie jar: one process-wide store of the cookies that
// scripts read and write (getcookie, setcookie) for any URL, shared by every
// script thread. The shell mirrors it with the browser engine's cookie store:
// it puts the engine's cookies in with Insert and Remove, and carries the
// changes scripts make (the change listener) over to the engine.
//
// The rules are those of browsers (RFC 6265 as Qt implements them): a
// cookie's domain must match the URL's host and must not be a public suffix,
// secure cookies go only to https URLs, expired cookies are dropped, and the
// cookies of a URL come longest path first. Scripts never see or set
// HttpOnly cookies. Thread-safe.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <functional>
#include <memory>

class TCookieJar {
 public:
  TCookieJar();
  ~TCookieJar();
  TCookieJar(const TCookieJar &) = delete;
  TCookieJar &operator=(const TCookieJar &) = delete;

  // Stores the cookie of a Set-Cookie text ("name=value; expires=...;
  // path=/; domain=...") for the URL, as a page's script would; an expiry in
  // the past removes it. False when the URL has no host, the text holds no
  // cookie, the cookie is HttpOnly, its name or value holds a control
  // character, or its domain does not belong to the URL.
  bool SetCookie(const QString &Url, const QString &SetCookieText);
  // The same for a Set-Cookie header of an HTTP response to the URL (the
  // HTTP client of scripts and the reader): HttpOnly cookies are taken too.
  // The listener hears it.
  bool StoreResponseCookie(const QString &Url, const QString &SetCookieText);
  // The cookies of the URL as a Cookie header value ("a=1; b=2"); empty when
  // there are none. HttpOnly cookies only with IncludeHttpOnly.
  QString CookieText(const QString &Url, bool IncludeHttpOnly = false) const;

  // The mirror: cookies as the browser engine has them (HttpOnly included;
  // no listener call), and every cookie held.
  void Insert(const QNetworkCookie &Cookie);
  void Remove(const QNetworkCookie &Cookie);
  QList<QNetworkCookie> Cookies() const;
  void Clear();

  // Called (on the calling thread, with no lock held) after SetCookie or
  // StoreResponseCookie stored or removed a cookie; Removed tells which.
  using TChangeListener = std::function<void(const QNetworkCookie &Cookie, bool Removed)>;
  void SetChangeListener(TChangeListener Listener);

 private:
  bool Store(const QString &Url, const QString &SetCookieText, bool AllowHttpOnly);
  struct TData;
  std::unique_ptr<TData> FData;
};

// The one jar of the program.
TCookieJar &ProgramCookieJar();
