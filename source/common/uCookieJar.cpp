// The program's cookie jar over Qt's cookie rules (see uCookieJar.h).
#include "common/uCookieJar.h"

#include <QDateTime>
#include <QNetworkCookieJar>
#include <QUrl>
#include <algorithm>
#include <mutex>

#include "platform/uRtl.h"

// Named, not anonymous: the jar's data holds one.
namespace cookiejar {

// Qt's jar with the parts a subclass may reach.
class TRuleJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::allCookies;
  using QNetworkCookieJar::setAllCookies;
  using QNetworkCookieJar::validateCookie;
};

}  // namespace cookiejar

using cookiejar::TRuleJar;

namespace {

// Control characters have no place in a cookie (RFC 6265): a line break in
// a value would start a new header wherever the cookie text is sent.
bool HasControlCharacter(const QByteArray &bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// A cookie that shares nothing with the one given. Cookies share their data
// when copied, so a copy that the jar keeps, or hands out, is made anew: what
// is stored is then only ever touched under the jar's lock.
QNetworkCookie Unshared(const QNetworkCookie &cookie) {
  QNetworkCookie copy(cookie.name(), cookie.value());
  copy.setDomain(cookie.domain());
  copy.setPath(cookie.path());
  copy.setExpirationDate(cookie.expirationDate());
  copy.setSecure(cookie.isSecure());
  copy.setHttpOnly(cookie.isHttpOnly());
  copy.setSameSitePolicy(cookie.sameSitePolicy());
  return copy;
}

QUrl CookieUrl(const QString &url) {
  const QUrl parsed(Trim(url), QUrl::StrictMode);
  return parsed.isValid() && !parsed.host().isEmpty() ? parsed : QUrl();
}

}  // namespace

struct TCookieJar::TData {
  mutable std::mutex Lock;
  TRuleJar Jar;
  TChangeListener Listener;
};

TCookieJar::TCookieJar() : FData(std::make_unique<TData>()) {}

TCookieJar::~TCookieJar() = default;

bool TCookieJar::SetCookie(const QString &Url, const QString &SetCookieText) {
  return Store(Url, SetCookieText, false);
}

bool TCookieJar::StoreResponseCookie(const QString &Url, const QString &SetCookieText) {
  return Store(Url, SetCookieText, true);
}

bool TCookieJar::Store(const QString &Url, const QString &SetCookieText, bool AllowHttpOnly) {
  const QUrl url = CookieUrl(Url);
  if (url.isEmpty()) {
    return false;
  }
  const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(SetCookieText.toUtf8());
  if (parsed.isEmpty() || parsed.first().name().isEmpty() || (parsed.first().isHttpOnly() && !AllowHttpOnly) ||
      HasControlCharacter(parsed.first().name()) || HasControlCharacter(parsed.first().value())) {
    return false;
  }
  QNetworkCookie cookie = parsed.first();
  cookie.normalize(url);
  const bool removed = !cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc();
  TChangeListener listener;
  {
    std::lock_guard<std::mutex> lock(FData->Lock);
    if (!FData->Jar.validateCookie(cookie, url)) {
      return false;
    }
    if (removed) {
      FData->Jar.deleteCookie(cookie);
    } else {
      FData->Jar.insertCookie(Unshared(cookie));
    }
    listener = FData->Listener;
  }
  if (listener) {
    listener(cookie, removed);
  }
  return true;
}

QString TCookieJar::CookieText(const QString &Url, bool IncludeHttpOnly) const {
  const QUrl url = CookieUrl(Url);
  if (url.isEmpty()) {
    return QString();
  }
  QStringList pairs;
  std::lock_guard<std::mutex> lock(FData->Lock);
  for (const QNetworkCookie &cookie : FData->Jar.cookiesForUrl(url)) {
    if (IncludeHttpOnly || !cookie.isHttpOnly()) {
      pairs.append(QString::fromUtf8(cookie.name()) + QLatin1Char('=') + QString::fromUtf8(cookie.value()));
    }
  }
  return pairs.join(QStringLiteral("; "));
}

void TCookieJar::Insert(const QNetworkCookie &Cookie) {
  const QNetworkCookie copy = Unshared(Cookie);
  std::lock_guard<std::mutex> lock(FData->Lock);
  FData->Jar.insertCookie(copy);
}

void TCookieJar::Remove(const QNetworkCookie &Cookie) {
  std::lock_guard<std::mutex> lock(FData->Lock);
  FData->Jar.deleteCookie(Cookie);
}

QList<QNetworkCookie> TCookieJar::Cookies() const {
  QList<QNetworkCookie> cookies;
  std::lock_guard<std::mutex> lock(FData->Lock);
  for (const QNetworkCookie &cookie : FData->Jar.allCookies()) {
    cookies.append(Unshared(cookie));
  }
  return cookies;
}

void TCookieJar::Clear() {
  std::lock_guard<std::mutex> lock(FData->Lock);
  FData->Jar.setAllCookies({});
}

void TCookieJar::SetChangeListener(TChangeListener Listener) {
  std::lock_guard<std::mutex> lock(FData->Lock);
  FData->Listener = std::move(Listener);
}

TCookieJar &ProgramCookieJar() {
  static auto *jar = new TCookieJar;  // outlives every script thread
  return *jar;
}
