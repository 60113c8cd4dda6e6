// The program's shared values, the settings API and the start-up of both.
#include "common/uPublicDef.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRecursiveMutex>
#include <atomic>
#include <utility>

#include "common/uAppInfo.h"
#include "common/uPublicFuncFile.h"
#include "common/uRegExp.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

const QString InitLog = QStringLiteral("data/initlog");

// Written by InitPublicDef only, read without a lock afterwards.
struct TPublicValues {
  bool DeveloperMode = false;
  QString MachineId;
  QString ExtensionDir;
  QString SystemDir;
  QString AppName;
  QString AppUpdate;
};
TPublicValues &Values() {
  static TPublicValues values;
  return values;
}

std::atomic<int> GDebugMode{0};

// The settings lock, and the global store it guards.
QRecursiveMutex &SettingsLock() {
  static QRecursiveMutex lock;
  return lock;
}

// Log lines of the settings code are written once the settings lock is
// left: writing takes the public lock, whose holders may use settings.
thread_local QList<QPair<QString, QString>> PendingLogLines;
thread_local int SettingsLockDepth = 0;

void DeferLog(const QString &text, const QString &logName) {
  PendingLogLines.append({text, logName});
}

class TSettingsLock {
 public:
  TSettingsLock() {
    SettingsLock().lock();
    ++SettingsLockDepth;
  }
  ~TSettingsLock() {
    --SettingsLockDepth;
    SettingsLock().unlock();
    if (SettingsLockDepth == 0) {
      const QList<QPair<QString, QString>> lines = std::exchange(PendingLogLines, {});
      for (const auto &[text, logName] : lines) {
        WriteLog(text, logName);
      }
    }
  }
  TSettingsLock(const TSettingsLock &) = delete;
  TSettingsLock &operator=(const TSettingsLock &) = delete;
};
TqdDataFileRef &GlobalStore() {
  static TqdDataFileRef store;
  return store;
}

QMutex &EvaluatorHolderLock() {
  static QMutex lock;
  return lock;
}
std::unique_ptr<TglobalJS> &EvaluatorHolder() {
  static std::unique_ptr<TglobalJS> *holder = new std::unique_ptr<TglobalJS>;  // never destroyed at exit
  return *holder;
}

QString ConfigFilePath() {
  return DataDir() + QStringLiteral("config.cfg");
}

// Renames the file aside (SetAsideDataFile) and logs where it went.
bool SetAside(const QString &path) {
  const QString target = SetAsideDataFile(path);
  DeferLog(!target.isEmpty() ? QStringLiteral("unreadable settings file renamed to ") + target
                             : QStringLiteral("cannot rename unreadable settings file ") + path,
           InitLog);
  return !target.isEmpty();
}

// Makes an open store anew in place, so that every user keeps the one store.
bool RemakeStore(const TqdDataFileRef &store) {
  TqdDataFileLocker file(store);
  const QString path = file->FileName();
  file->Close();
  const bool moved = SetAside(path);
  try {
    file->Open(path);
  } catch (const Exception &e) {
    DeferLog(QStringLiteral("cannot create settings file: ") + e.Message(), InitLog);
    return false;
  }
  return moved;
}

// Under the settings lock: the global store, opened when it is not open yet.
TqdDataFileRef GlobalStoreLocked() {
  TqdDataFileRef &store = GlobalStore();
  if (store) {
    return store;
  }
  const QString path = ConfigFilePath();
  for (int attempt = 0; attempt < 2 && !store; ++attempt) {
    try {
      store = SharedDataFile(path);
    } catch (const Exception &e) {
      if (attempt > 0 || !IsUnreadableDataFile(e) || !SetAside(path)) {
        DeferLog(QStringLiteral("cannot open settings file: ") + e.Message(), InitLog);
        break;
      }
    }
  }
  return store;
}

TqdDataFileRef NamedStore(const QString &File) {
  const QString path = Path::Resolve(File, AppDir());
  if (path.isEmpty()) {
    return nullptr;
  }
  try {
    if (!QFileInfo::exists(path)) {
      EnsureDirectory(path, true);
    }
    return SharedDataFile(path);
  } catch (const Exception &) {
    return nullptr;
  }
}

// Writes the machine id, making an unreadable store anew once.
void WriteMachineId(const QString &id) {
  TSettingsLock lock;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TqdDataFileRef store = GlobalStoreLocked();
    if (!store) {
      return;
    }
    try {
      TqdDataFileLocker file(store);
      file->WriteString(QStringLiteral("GUID"), id);
      return;
    } catch (const Exception &e) {
      if (attempt > 0 || !IsUnreadableDataFile(e)) {
        DeferLog(QStringLiteral("cannot write the machine id: ") + e.Message(), InitLog);
        return;
      }
    }
    if (!RemakeStore(store)) {
      return;
    }
  }
}

}  // namespace

// Bounded regular-expression work that gave up is worth a line in the
// "debug" log while the debug switch is on.
static void LogRegExpLimit(const QString &message) {
  if (DebugMode() != 0) {
    WriteLog(message, QStringLiteral("debug"));
  }
}

bool InitPublicDef(const TPublicDefOptions &Options) {
  TPublicValues &values = Values();
  GDebugMode = 0;
  SetRegExpDebugLog(&LogRegExpLimit);
  {
    TSettingsLock lock;
    GlobalStore().reset();
    GlobalStoreLocked();
  }
  values.MachineId = BuildMachineId(Options.MachineIdSource);
  WriteMachineId(values.MachineId);
  values.DeveloperMode = QFileInfo(AppDir() + QStringLiteral("developer")).isDir();

  QString error;
  if (!GlobalJS().Start(&error)) {
    WriteLog(QStringLiteral("register global js object error:") + error, InitLog);
    return false;
  }

  values.ExtensionDir = ResolveAppPath(QStringLiteral("extension/"));
  values.SystemDir = ResolveAppPath(QStringLiteral("system/"));
  values.AppName = InitCfgValue(QStringLiteral("appname"), AppTitle);
  values.AppUpdate = InitCfgValue(QStringLiteral("appupdate"), QString());
  return true;
}

void FreePublicDef() {
  {
    QMutexLocker lock(&EvaluatorHolderLock());
    EvaluatorHolder().reset();
  }
  TSettingsLock lock;
  GlobalStore().reset();
}

QString DataDir() {
  return AppDir() + QStringLiteral("data/");
}
QString InitCfgPath() {
  return DataDir() + QStringLiteral("init.cfg");
}
QString UserExtensionDir() {
  return DataDir() + QStringLiteral("user_extension/");
}
QString ExtensionDir() {
  return Values().ExtensionDir;
}
QString SystemDir() {
  return Values().SystemDir;
}
bool DeveloperMode() {
  return Values().DeveloperMode;
}
QString MachineId() {
  return Values().MachineId;
}
QString AppName() {
  return Values().AppName;
}
QString AppUpdate() {
  return Values().AppUpdate;
}
int DebugMode() {
  return GDebugMode.load();
}
void SetDebugMode(int Mode) {
  GDebugMode = Mode;
}

TqdDataFileRef ConfigFile() {
  TSettingsLock lock;
  return GlobalStoreLocked();
}

QString SettingValue(const QString &File, const QString &Key, const QString &Value, bool Write, bool *Failed) {
  TSettingsLock lock;
  if (Failed) {
    *Failed = Write;  // until the write is done
  }
  const bool global = File.isEmpty();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TqdDataFileRef store = global ? GlobalStoreLocked() : NamedStore(File);
    if (!store) {
      return Value;
    }
    try {
      TqdDataFileLocker file(store);
      if (Write) {
        file->WriteString(Key, Value);
        if (Failed) {
          *Failed = false;
        }
        return Value;
      }
      const QString stored = file->ReadString(Key);
      return stored.isEmpty() ? Value : stored;
    } catch (const Exception &e) {
      // Only the global store is made anew: a named file is left to its owner.
      if (!global || attempt > 0 || !IsUnreadableDataFile(e)) {
        if (Write) {
          DeferLog(QStringLiteral("cannot write setting ") + Key + QStringLiteral(": ") + e.Message(),
                   QStringLiteral("error"));
        }
        return Value;
      }
    }
    if (!RemakeStore(store)) {
      return Value;
    }
  }
  return Value;
}

int SettingInteger(const QString &File, const QString &Key, int Number, bool Write) {
  int result = 0;
  return TryStrToInt(SettingValue(File, Key, IntToStr(Number), Write), result) ? result : Number;
}

bool TryReadSettingBoolean(const QString &Text, bool &Flag) {
  if (Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    Flag = true;
    return true;
  }
  if (Text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    Flag = false;
    return true;
  }
  int number = 0;
  if (!TryStrToInt(Text, number)) {
    return false;
  }
  Flag = number != 0;
  return true;
}

bool SettingBoolean(const QString &File, const QString &Key, bool Flag, bool Write) {
  bool result = false;
  const QString answer = SettingValue(File, Key, Flag ? QStringLiteral("-1") : QStringLiteral("0"), Write);
  return TryReadSettingBoolean(answer, result) ? result : Flag;
}

QString LanguageOfSetting(const QString &Setting) {
  return Setting.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0 ? EnglishLanguage : ChineseLanguage;
}

QString InterfaceLanguage() {
  return LanguageOfSetting(SettingValue(QString(), QStringLiteral("language"), QString(), false));
}

QString LanguageTag(const QString &Language) {
  return QString(Language).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString InitCfgValue(const QString &Name, const QString &Default) {
  const QString path = InitCfgPath();
  if (!QFileInfo(path).isFile()) {
    return Default;
  }
  QString text;
  try {
    text = readfile(path, CHARSET_DETECT);
  } catch (const Exception &) {
    return Default;
  }
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) {
      line.chop(1);
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals >= 0 && QStringView(line).left(equals).compare(Name, Qt::CaseInsensitive) == 0) {
      return line.mid(equals + 1);
    }
  }
  return Default;
}

QString ResolveAppPath(const QString &Path, bool Developer) {
  if (!Developer || Path.startsWith(QLatin1String("book"), Qt::CaseInsensitive)) {
    return Path::Resolve(Path, AppDir());
  }
  return Path::Resolve(Path, AppDir() + QStringLiteral("developer/"));
}

QString ResolveAppPath(const QString &Path) {
  return ResolveAppPath(Path, DeveloperMode());
}

TglobalJS &GlobalJS() {
  QMutexLocker lock(&EvaluatorHolderLock());
  std::unique_ptr<TglobalJS> &holder = EvaluatorHolder();
  if (!holder) {
    holder = std::make_unique<TglobalJS>();
  }
  return *holder;
}
