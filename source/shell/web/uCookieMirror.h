// One cookie store for the program: the browser engine's cookie store and
// the program's jar (ProgramCookieJar, the store of the scripts' and the
// reader's HTTP client) hold the same cookies, HttpOnly ones included, so a
// login in a page holds for the script threads and the reverse.
//
// The engine tells every cookie it adds or removes (pages, its own HTTP,
// the stored ones loaded at the start): they go into the jar with Insert
// and Remove, which nobody hears. What scripts and HTTP answers change in
// the jar is heard by the jar's listener, on whatever thread, and carried
// to the engine on the main thread; the engine then tells it back, and the
// jar takes it in without telling anyone, so nothing goes round twice.
#pragma once

#include <QObject>
#include <memory>

class QNetworkCookie;
class QWebEngineCookieStore;
class TCookieJar;

class TCookieMirror : public QObject {
 public:
  // Main thread. Mirrors nothing before Start.
  TCookieMirror(QWebEngineCookieStore *Store, TCookieJar &Jar, QObject *parent = nullptr);
  // Stops.
  ~TCookieMirror() override;
  TCookieMirror(const TCookieMirror &) = delete;
  TCookieMirror &operator=(const TCookieMirror &) = delete;

  // Starts both ways: the jar's cookies go to the engine, the engine's
  // stored cookies are loaded into the jar (they arrive on the event loop),
  // and from then on each side's changes reach the other.
  void Start();
  // Ends both ways; changes heard after it are dropped. The jar keeps its
  // cookies.
  void Stop();
  bool Active() const;

 private:
  struct TLink;
  void EngineAdded(const QNetworkCookie &Cookie);
  void EngineRemoved(const QNetworkCookie &Cookie);
  void JarChanged(const QNetworkCookie &Cookie, bool Removed);

  QWebEngineCookieStore *FStore;
  TCookieJar &FJar;
  std::shared_ptr<TLink> FLink;
  QList<QMetaObject::Connection> FConnections;
};

// The program's mirror between ProgramProfile()'s cookie store and
// ProgramCookieJar(), from the main window's start: it starts the mirror
// and makes the jar the cookie store of every HTTP client made from then
// on (THttpGet::SetDefaultCookieJar). Main thread, after the application
// object exists; a second call does nothing.
void StartProgramCookieMirror();
// Ends it, before FreeProgramProfile; new HTTP clients then keep their
// cookies to themselves again.
void StopProgramCookieMirror();
