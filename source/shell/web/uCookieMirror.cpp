// The mirror between the engine's cookie store and the program's jar (see
// uCookieMirror.h).
#include "shell/web/uCookieMirror.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <mutex>

#include "common/uCookieJar.h"
#include "common/uHttpGet.h"
#include "shell/web/uWebEngine.h"

namespace {

// The origin the engine needs with a cookie: its host (without the dot of
// a domain cookie) and its path, https for a secure one.
QUrl CookieOrigin(const QNetworkCookie &cookie) {
  QString host = cookie.domain();
  if (host.startsWith(QLatin1Char('.'))) {
    host.remove(0, 1);
  }
  QUrl origin;
  origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
  origin.setHost(host);
  origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
  return origin;
}

}  // namespace

// What the jar's listener reaches: the mirror while it runs. The listener
// may be called on any thread and even after Stop (a call already under
// way); it posts to the mirror under this lock, and Stop clears it under
// the same lock.
struct TCookieMirror::TLink {
  std::mutex Lock;
  QPointer<TCookieMirror> Mirror;
};

TCookieMirror::TCookieMirror(QWebEngineCookieStore *Store, TCookieJar &Jar, QObject *parent)
    : QObject(parent), FStore(Store), FJar(Jar) {}

TCookieMirror::~TCookieMirror() {
  Stop();
}

bool TCookieMirror::Active() const {
  return FLink != nullptr;
}

void TCookieMirror::Start() {
  if (Active() || FStore == nullptr) {
    return;
  }
  FLink = std::make_shared<TLink>();
  FLink->Mirror = this;
  FConnections.append(connect(FStore, &QWebEngineCookieStore::cookieAdded, this, &TCookieMirror::EngineAdded));
  FConnections.append(connect(FStore, &QWebEngineCookieStore::cookieRemoved, this, &TCookieMirror::EngineRemoved));
  std::weak_ptr<TLink> weak = FLink;
  FJar.SetChangeListener([weak](const QNetworkCookie &Cookie, bool Removed) {
    const std::shared_ptr<TLink> link = weak.lock();
    if (!link) {
      return;
    }
    std::lock_guard<std::mutex> lock(link->Lock);
    if (TCookieMirror *mirror = link->Mirror.data()) {
      // Cookies share their data when copied: the one posted is made anew.
      QNetworkCookie copy(Cookie.name(), Cookie.value());
      copy.setDomain(Cookie.domain());
      copy.setPath(Cookie.path());
      copy.setExpirationDate(Cookie.expirationDate());
      copy.setSecure(Cookie.isSecure());
      copy.setHttpOnly(Cookie.isHttpOnly());
      copy.setSameSitePolicy(Cookie.sameSitePolicy());
      QMetaObject::invokeMethod(
          mirror, [mirror, copy, Removed] { mirror->JarChanged(copy, Removed); }, Qt::QueuedConnection);
    }
  });
  for (const QNetworkCookie &cookie : FJar.Cookies()) {
    JarChanged(cookie, false);
  }
  FStore->loadAllCookies();
}

void TCookieMirror::Stop() {
  if (!Active()) {
    return;
  }
  FJar.SetChangeListener(nullptr);
  {
    std::lock_guard<std::mutex> lock(FLink->Lock);
    FLink->Mirror.clear();
  }
  FLink.reset();
  for (const QMetaObject::Connection &c : FConnections) {
    disconnect(c);
  }
  FConnections.clear();
}

void TCookieMirror::EngineAdded(const QNetworkCookie &Cookie) {
  FJar.Insert(Cookie);
}

void TCookieMirror::EngineRemoved(const QNetworkCookie &Cookie) {
  // The engine replaces a cookie by removing the old value first: when the
  // jar already holds a newer value (set here and on its way to the
  // engine), that one stays.
  for (const QNetworkCookie &held : FJar.Cookies()) {
    if (held.hasSameIdentifier(Cookie) && held.value() == Cookie.value()) {
      FJar.Remove(Cookie);
      return;
    }
  }
}

void TCookieMirror::JarChanged(const QNetworkCookie &Cookie, bool Removed) {
  if (!Active()) {
    return;
  }
  const QUrl origin = CookieOrigin(Cookie);
  if (Removed) {
    FStore->deleteCookie(Cookie, origin);
    return;
  }
  QNetworkCookie cookie = Cookie;
  if (!cookie.domain().startsWith(QLatin1Char('.'))) {
    // A host-only cookie: with its host as a domain attribute the engine
    // would send it to every sub-domain too.
    cookie.setDomain(QString());
  }
  FStore->setCookie(cookie, origin);
}

namespace {
TCookieMirror *ProgramMirror = nullptr;
}

void StartProgramCookieMirror() {
  if (ProgramMirror != nullptr) {
    return;
  }
  ProgramMirror = new TCookieMirror(ProgramProfile()->cookieStore(), ProgramCookieJar());
  ProgramMirror->Start();
  THttpGet::SetDefaultCookieJar(&ProgramCookieJar());
}

void StopProgramCookieMirror() {
  if (ProgramMirror == nullptr) {
    return;
  }
  THttpGet::SetDefaultCookieJar(nullptr);
  delete ProgramMirror;
  ProgramMirror = nullptr;
}
