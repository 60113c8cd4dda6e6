// The program's shared values: folders, the settings API over the global
// settings file data/config.cfg, the application keys of init.cfg, the
// machine id, developer mode, the constants of internal pages and user
// agents, and GlobalJS, the one JavaScript evaluator of the process.
//
// InitPublicDef() fills the values; the program's main calls it once the
// application object exists and before any other thread starts. Values are
// then read without a lock; only DebugMode changes later.
#pragma once

#include <QLatin1String>
#include <QString>

#include "common/qdDataFile.h"
#include "common/uGlobalJS.h"
#include "common/uMachineId.h"

// Constants.
inline constexpr QLatin1String ExeFileName{"Quenda.exe"};  // the executable an update delivers
inline constexpr QLatin1String AppTitle{"Quenda"};
inline constexpr QLatin1String ReaderPageUrl{"qd://reader/?url=%s&t=%s"};
inline constexpr QLatin1String TopPageUrl{"qd://top/"};
inline constexpr QLatin1String SearchPageUrl{"qd://search/?key=%s&t=%s"};
inline constexpr QLatin1String UserPageUrl{"qd://user/"};
inline constexpr QLatin1String ShelfPageUrl{"qd://shelf/"};
inline constexpr QLatin1String HomePageUrl{"qd://home/"};
inline constexpr QLatin1String BlankPageUrl{"qd://blank/"};
// The service. The domain is a reserved example name until the service's
// real address is set here.
#define QD_SERVICE_DOMAIN "quenda.example"
#define QD_SERVICE_BASE_URL "https://www." QD_SERVICE_DOMAIN "/"
inline constexpr QLatin1String ServiceBaseUrl{QD_SERVICE_BASE_URL};
inline constexpr QLatin1String ServiceSiteHost{"www." QD_SERVICE_DOMAIN};
inline constexpr QLatin1String UpdateUrl{QD_SERVICE_BASE_URL "update/?v=%v%&d=%date%%zone%&t=%t%&u=%u%%ov%"};
inline constexpr QLatin1String ServiceLinkPattern{"(*)" QD_SERVICE_DOMAIN "/e/"};
#undef QD_SERVICE_BASE_URL
#undef QD_SERVICE_DOMAIN
inline constexpr QLatin1String PhoneUserAgent{
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Version/5.1 "
    "Mobile/9A334 Safari/7534.48.3"};
// "#v#" is replaced by the browser version.
inline constexpr QLatin1String IEUserAgentTemplate{"Mozilla/4.0 (compatible; MSIE #v#; Windows NT 5.1; Quenda 5.0)"};

struct TPublicDefOptions {
  TMachineIdSource MachineIdSource = SystemMachineIdSource();
};

// Start-up, in this order: DebugMode 0; open the settings store; build the
// machine id and write it under "GUID"; developer mode; start GlobalJS; the
// folders and the init.cfg values. Only paths are computed: no folder is
// made. A settings store that cannot be read (a wrong magic, a bad record)
// is renamed aside as "config.cfg.bad-<yyyymmdd-hhnnss>" and made anew; one
// that cannot be opened at all (no data folder) is logged, and the settings
// calls try to open it again. False when the program cannot run: GlobalJS
// could not start ("register global js object error:" and the reason go to
// the log "data/initlog"). May be called again (tests): everything is
// computed afresh.
bool InitPublicDef(const TPublicDefOptions &Options = TPublicDefOptions());
// At the end of the run, while the application object still exists: stops
// GlobalJS and releases the settings store.
void FreePublicDef();

// Folders, absolute with "/" separators and a trailing "/".
QString DataDir();           // AppDir + "data/"
QString InitCfgPath();       // DataDir + "init.cfg"
QString UserExtensionDir();  // DataDir + "user_extension/"
QString ExtensionDir();      // ResolveAppPath("extension/")
QString SystemDir();         // ResolveAppPath("system/")

// The folder AppDir + "developer/" existed at start.
bool DeveloperMode();
// The machine id written under "GUID" at start (uMachineId.h).
QString MachineId();
// init.cfg's "appname" (default AppTitle) and "appupdate" (default empty).
QString AppName();
QString AppUpdate();
// 0 at start; the main window loads it from the setting "DEBUG" and toggles
// it. Any thread may read it.
int DebugMode();
void SetDebugMode(int Mode);

// The global settings store, open for the whole run; null while it cannot
// be opened. Use it through TqdDataFileLocker; every other user of
// data/config.cfg gets this same store from SharedDataFile().
TqdDataFileRef ConfigFile();

// The settings API. File empty: the global store; otherwise the named store
// file, resolved against AppDir (absolute paths stay as they are); when it
// is missing its folder is made; it is opened for this call and released
// after it. Write stores Value under Key with the current time and returns
// Value; reading returns the stored text, or Value when the key is absent or
// its text is empty. Never raises: a failure returns Value. Every call holds
// the settings lock from opening the store to releasing it, and the store's
// own lock while using it (so the lock order is settings lock, then store
// lock: do not call these while holding a store's lock). Failed, when
// given, tells whether a write did not reach the store.
QString SettingValue(const QString &File, const QString &Key, const QString &Value, bool Write, bool *Failed = nullptr);
// Integers as decimal text; Number when the answer is not an integer.
int SettingInteger(const QString &File, const QString &Key, int Number, bool Write);
// Booleans written as "-1" and "0"; read as "true"/"false" in any case or
// any integer (non-zero is true); Flag otherwise.
bool SettingBoolean(const QString &File, const QString &Key, bool Flag, bool Write);
// The boolean reading of a settings text; false when it is none of those.
bool TryReadSettingBoolean(const QString &Text, bool &Flag);

// The interface language, the setting "language": "en" (any letter case)
// is English, anything else simplified Chinese. The program's pages and
// windows, Qt's dialogs and the engine's own pages follow it.
inline const QString EnglishLanguage = QStringLiteral("en_US");
inline const QString ChineseLanguage = QStringLiteral("zh_CN");
// The language of a setting's text: EnglishLanguage or ChineseLanguage.
QString LanguageOfSetting(const QString &Setting);
// The language of the setting as stored now.
QString InterfaceLanguage();
// A language as the engine names it ("en-US", "zh-CN").
QString LanguageTag(const QString &Language);

// The value of the first line "Name=value" of init.cfg, names compared
// ignoring letter case; Default when the file or the name is missing.
QString InitCfgValue(const QString &Name, const QString &Default);

// The full path of AppDir + Path (relative, "/" separators). In developer
// mode a Path that does not begin with "book" (any letter case) lies under
// AppDir + "developer/" instead.
QString ResolveAppPath(const QString &Path);
// The same for a given mode (tests, and callers that know the mode).
QString ResolveAppPath(const QString &Path, bool Developer);

// The one evaluator of the process (uGlobalJS.h); started by InitPublicDef,
// or on its first use.
TglobalJS &GlobalJS();
