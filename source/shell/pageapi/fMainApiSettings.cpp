// The page API's cookies, settings, data files and sign-in cookie (see
// fMainApiSettings.h).
#include "shell/pageapi/fMainApiSettings.h"

#include <QThread>

#include "common/qdDataFile.h"
#include "common/uAppInfo.h"
#include "common/uCookieJar.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncPattern.h"
#include "common/uRegExp.h"
#include "platform/uException.h"
#include "platform/uRtl.h"
#include "script/host/extension/uExtension.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/services/uShellServices.h"

namespace {

// True for a key holding "(*)" anywhere, or one that IsRegexPattern accepts. DataFile uses the
// answer to choose between one direct record and a walk over the keys.
bool IsPatternKey(const QString &Key) {
  return Key.contains(QStringLiteral("(*)")) || IsRegexPattern(Key);
}

}  // namespace

namespace PageApiSettings {

// The address comes from the sender's own tab, not from an argument, so the call has no way to
// name another page. A browser without a tab gets an empty string.
void Cookie(TPageApiCall &C) {
  const int tab = C.Host.TabOfBrowser(C.Sender);
  // HttpOnly cookies stay with the engine: pages never read them here.
  C.Result = tab >= 0 ? ProgramCookieJar().CookieText(C.Host.TabUrl(tab), false) : QString();
}

// Four names, compared without regard to case, are answered by the program itself and ignore the
// other arguments; any other key goes to SettingValue.
void Config(TPageApiCall &C) {
  const QString key = C.Need(0, "Key").ToString();
  const QString upper = key.toUpper();
  if (upper == QLatin1String("DEBUG")) {
    C.Result = DebugMode();
  } else if (upper == QLatin1String("CPU")) {
    C.Result = QThread::idealThreadCount();
  } else if (upper == QLatin1String("SERVERURL")) {
    C.Result = QString(ServiceBaseUrl);
  } else if (upper == QLatin1String("APPUPDATE")) {
    C.Result = AppUpdate();
  } else {
    const QString file = C.Has(3) ? C.Path(3, "File") : QString();
    // The write flag counts only from three arguments on; with a key and a text alone it is false.
    C.Result = SettingValue(file, key, C.Text(1), C.Count >= 3 && C.Bool(2, false));
  }
}

void AppConfig(TPageApiCall &C) {
  const QString name = C.Need(0, "Extension").ToString();
  // The name becomes part of a file name, so it passes replacefilenamechars first; Reload below
  // takes it as it was given.
  const QString file = DataDir() + QStringLiteral("extension/") + replacefilenamechars(name) + QStringLiteral(".cfg");
  const bool write = C.Bool(3, false);
  C.Result = SettingValue(file, C.Need(1, "Key").ToString(), C.Text(2), write);
  if (write) {
    // Must follow SettingValue, so that the reload comes after the write; a plain read reloads
    // nothing.
    ExtensionManage().Reload(name);
  }
}

void Data(TPageApiCall &) {}

void DataFile(TPageApiCall &C) {
  if (C.Count < 2) {
    return;
  }
  const QString command = C.Text(0).toLower();
  const bool writes = command == QLatin1String("update") || command == QLatin1String("delete");
  // Resolved outside the try block: what C.Path raises reaches the caller instead of turning into
  // false.
  const QString path = C.Path(1, "File");
  try {
    TqdDataFile file(path);
    const QString key = C.Text(2);
    if (command == QLatin1String("querykeys")) {
      TVariantList keys;
      file.ForEach([&](const QString &k, bool &, TDateTime) {
        if (k.compare(QLatin1String("version"), Qt::CaseInsensitive) != 0) keys.append(k);
      });
      C.Result = Variant::FromList(keys);
    } else if (command == QLatin1String("query")) {
      // A plain key is read directly and answers one text; a pattern answers a list of {key,
      // value, time} objects, without the "version" record.
      if (!IsPatternKey(key)) {
        C.Result = file.ReadString(key);
        return;
      }
      TVariantList records;
      file.ForEachValue([&](const QString &k, const QString &value, bool &, TDateTime time) {
        if (k.compare(QLatin1String("version"), Qt::CaseInsensitive) != 0 && !matchcontent(k, key).isEmpty()) {
          records.append(PageObject({{QStringLiteral("key"), k},
                                     {QStringLiteral("value"), value},
                                     {QStringLiteral("time"), DateTimeToUnix(time)}}));
        }
      });
      C.Result = Variant::FromList(records);
    } else if (command == QLatin1String("update")) {
      file.WriteString(key, C.Text(3));
      C.Result = true;
    } else if (command == QLatin1String("delete")) {
      if (!IsPatternKey(key)) {
        file.Delete(key);
      } else {
        // Names are gathered first and deleted after the walk, so the file does not change under
        // ForEach. Names differing only in case, such as "Abc" and "abc", are gathered once.
        QStringList matching;
        file.ForEach([&](const QString &k, bool &, TDateTime) {
          if (!matchcontent(k, key).isEmpty() && !matching.contains(k, Qt::CaseInsensitive)) matching.append(k);
        });
        for (const QString &k : matching) file.Delete(k);
      }
      C.Result = true;
    }
  } catch (const Exception &) {
    // A failed update or delete answers false; a failed query leaves C.Result as it was.
    if (writes) {
      C.Result = false;
    }
  }
}

void GetAuth(TPageApiCall &C) {
  C.Result = GetAuthCookie();
}

}  // namespace PageApiSettings
