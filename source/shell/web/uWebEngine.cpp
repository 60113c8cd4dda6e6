// The start of the web engine and the program profile (see uWebEngine.h).
#include "shell/web/uWebEngine.h"

#include <unistd.h>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include "common/uPublicDef.h"
#include "shell/web/QdWeb.h"

namespace {

QWebEngineProfile *Profile = nullptr;

void AddSwitches(QByteArray &switches, const QByteArray &add) {
  for (const QByteArray &one : add.split(' ')) {
    if (!one.isEmpty() && !switches.split(' ').contains(one)) {
      switches += (switches.isEmpty() ? "" : " ") + one;
    }
  }
}

}  // namespace

void PrepareWebEngine(const QString &ExtraSwitches) {
  QWebEngineUrlScheme scheme(QdScheme.toLatin1());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);

  QByteArray switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  if (geteuid() == 0) {
    // The engine's sandbox refuses to start as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AddSwitches(switches, "--no-sandbox --disable-gpu");
  }
  AddSwitches(switches, ExtraSwitches.toUtf8());
  if (!switches.isEmpty()) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches);
  }
}

QWebEngineProfile *ProgramProfile() {
  if (!Profile) {
    // The engine starts with the first profile: its own pages (the error
    // page) and navigator.language speak the interface language, unless the
    // environment names a language of its own.
    QByteArray switches = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    if (!switches.contains("--lang=")) {
      AddSwitches(switches, "--lang=" + LanguageTag(InterfaceLanguage()).toLatin1());
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches);
    }
    const QString folder = DataDir() + QStringLiteral("webengine/");
    QDir().mkpath(folder);
    Profile = new QWebEngineProfile(QStringLiteral("quenda"));
    Profile->setPersistentStoragePath(folder + QStringLiteral("storage"));
    Profile->setCachePath(folder + QStringLiteral("cache"));
    Profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    Profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    Profile->setSpellCheckEnabled(false);
    QWebEngineSettings *settings = Profile->settings();
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  }
  return Profile;
}

void FreeProgramProfile() {
  if (TQdWB::LiveCount() > 0) {
    return;
  }
  delete Profile;
  Profile = nullptr;
}
