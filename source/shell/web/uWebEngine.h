// The web engine of the program: its start (the program's schemes, the
// switches the engine needs here), the one program profile (cache, cookies
// and storage under the data folder), and the download options of its
// browsers.
#pragma once

#include <QString>
#include <QtGlobal>

class QWebEngineProfile;

// The download options of a browser, by bit, as the program stores them.
// Java and ActiveX do not exist in this engine: their bits are kept and act
// on nothing; "behaviors" (the old engine's style-sheet components) likewise.
enum TDownloadOption : quint32 {
  DownloadImages = 1u << 0,
  DownloadVideos = 1u << 1,
  DownloadBGSounds = 1u << 2,
  DontExecuteScripts = 1u << 3,
  DontExecuteJava = 1u << 4,
  DontExecuteActiveX = 1u << 5,
  DontDownloadActiveX = 1u << 6,
  DontDownloadFrame = 1u << 8,
  DontDownloadBehaviors = 1u << 11,
};
using TDownloadOptions = quint32;
constexpr TDownloadOptions DefaultDownloadOptions = DownloadImages | DownloadVideos | DownloadBGSounds;

// The private scheme, and the host under it that serves web content an
// extension filter claimed. That host is not one of the program's pages:
// it gets no page interface.
inline const QString QdScheme = QStringLiteral("qd");
inline const QString ClaimedContentHost = QStringLiteral("web-content.invalid");
// The host under which "qd:cache:" followed by a path arrives: cached bodies
// of web sites. They are web content, served from an origin that is no
// program page (see IsProgramOrigin).
inline const QString CachedBodyHost = QStringLiteral("cache");

// Must run before the application object exists: registers the private
// scheme with the engine (host syntax, secure, local access, CORS), and,
// when the process runs as root, turns off the engine's sandbox (it cannot
// run then) and its GPU use. Switches already in the environment are kept.
// Further engine switches (Chromium's) may be passed in ExtraSwitches.
void PrepareWebEngine(const QString &ExtraSwitches = QString());

// The program profile: persistent cookies, a disk cache and the engine's
// storage under DataDir() + "webengine/". Made on first use; main thread,
// after the application object exists. The engine starts with it, in the
// interface language (InterfaceLanguage of uPublicDef.h).
QWebEngineProfile *ProgramProfile();
// Frees the profile once no browser control is left; while one is (a
// browser whose page was still in a call when the exit began), nothing
// happens, and a later call frees it.
void FreeProgramProfile();
