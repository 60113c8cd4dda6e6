// The update check: the query, three tries at the service, data/update.dat
// kept with the answer's Last-Modified time, and the run of that script as
// the worker thread's body.
#include "script/host/update/uUpdateThread.h"

#include <QBuffer>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>
#include <mutex>

#include "common/uAppInfo.h"
#include "common/uHttpHeaders.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/engine/fs_xml.h"

namespace {

// Asks the update service for a script, keeps the answer on disk and lets the worker thread run
// it; the manager's message and start functions stand at the end. Prepare runs Check, publishes
// the outcome through an atomic and hands the stored script to the base class only after a 200 or
// a 304. Check fills the query, sends it up to three times and takes an answer only when
// IsUpdateScript accepts it. The stored file's modification time carries the service's
// Last-Modified from one check to the next. The check counter and the message handler are shared
// by the whole process.
std::atomic<int> gChecks{0};

// As function-local statics, the lock and the handler are built on first use, so they exist
// however early they are called.
std::mutex &HandlerLock() {
  static std::mutex lock;
  return lock;
}
TUpdateManage::TMessageHandler &Handler() {
  static TUpdateManage::TMessageHandler handler;
  return handler;
}

QString Encoded(const QString &value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The address without its query, for the log (the query carries the
// machine id).
QString AddressOnly(const QString &url) {
  // Without a "?" indexOf gives -1, and left(-1) returns the whole string.
  return url.left(url.indexOf(QLatin1Char('?')));
}

const QString kUpdateError = QStringLiteral("update Error");

}  // namespace

// ---- the query and the answer ----

QString UpdateZoneText(int timeZoneBias) {
  // A bias of -300 gives "#-5" and -480 gives "". Half hours go to the even hour: -330 is -5.5 and
  // becomes "#-6", while -510 is -8.5 and so also yields "".
  const qint64 hours = RoundHalfEven(timeZoneBias / 60.0);
  return hours == -8 ? QString() : QLatin1Char('#') + QString::number(hours);
}

QString BuildUpdateQuery(const QString &queryTemplate, const TUpdateQueryValues &values) {
  const struct {
    const char *Placeholder;
    QString Value;
  } replacements[] = {
      {"%v%", values.Version},
      {"%date%", FormatDateTime(QStringLiteral("yyyymmddhhnn"), values.LocalNow)},
      {"%zone%", UpdateZoneText(values.TimeZoneBias)},
      {"%t%", values.UseTime},
      {"%u%", values.MachineId},
      // "&ov=" belongs to the query; only the version is a value.
      {"%ov%", values.NewVersion.isEmpty() ? QString() : QStringLiteral("&ov=") + Encoded(values.NewVersion)},
  };
  QString query = queryTemplate;
  for (const auto &r : replacements) {
    // The value of %ov% goes in as it is because its version part was encoded above; a second pass
    // would turn "&ov=" into "%26ov%3D".
    const bool raw = qstrcmp(r.Placeholder, "%ov%") == 0;
    query.replace(QLatin1String(r.Placeholder), raw ? r.Value : Encoded(r.Value), Qt::CaseInsensitive);
  }
  return query;
}

bool IsUpdateAddress(const QString &url) {
  return Trim(url).startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

namespace {

// The intermediate form is XML whose root is "program"; an XHTML page that
// also begins with "<?xml" is not.
bool IsProgramXml(const QString &text) {
  QByteArray bytes = text.toUtf8();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TfsXMLDocument document;
  // Text that makes the parser throw counts as no script, so a damaged answer costs one try
  // instead of throwing out of the check.
  try {
    document.LoadFromStream(&buffer);
  } catch (const Exception &) {
    return false;
  }
  return document.Root() != nullptr &&
         document.Root()->Name().compare(QLatin1String("program"), Qt::CaseInsensitive) == 0;
}

// Source compiles to the intermediate form (its syntax; the names it calls
// are the thread's business when it runs).
bool CompilesAsSource(const QString &text) {
  TfsScript script;
  script.SetText(text);
  QString il;
  return script.CompileToIL(il);
}

}  // namespace

bool IsUpdateScript(const QString &text) {
  QString t = Trim(text);
  // Trimming again after each mark removes white space that stood behind it. Each pass shortens
  // the text, so the loop ends.
  while (t.startsWith(QChar(0xFEFF))) {
    t = Trim(t.mid(1));
  }
  if (t.startsWith(QLatin1String("<?xml"))) {
    return IsProgramXml(t);
  }
  return t.startsWith(QLatin1String("#language")) && CompilesAsSource(t);
}

// ---- the thread ----

TUpdateThread::TUpdateThread(TMake make)
    : TDoThread(make, QString(), QString(), QString(), QString(), TDoScriptPtr()) {}

TUpdateThreadPtr TUpdateThread::Create() {
  return Make<TUpdateThread>();
}

int TUpdateThread::CheckCount() {
  return gChecks.load();
}

QString TUpdateThread::ScriptFileName() {
  return AppDir() + QStringLiteral("data/update.dat");
}

// After Failed, Refused or Pending the script is skipped even when an older update.dat is on disk.
void TUpdateThread::Prepare() {
  const TUpdateOutcome outcome = Check();
  // Stored before the script starts, so Outcome can leave Pending while the script has yet to run.
  // Check has finished with the failure fields by now, which is what lets other threads read them.
  FOutcome.store(outcome);
  const QString file = ScriptFileName();
  if ((outcome == TUpdateOutcome::Updated || outcome == TUpdateOutcome::NotModified) && Path::IsRegularFile(file)) {
    SetScriptFile(file);
    TDoThread::Prepare();
  } else {
    SkipScript();
  }
}

TUpdateOutcome TUpdateThread::Check() {
  // fetch_add returns the old value, so exactly one check per run sees 1, even with several
  // threads. The count rises before the address is tested and therefore includes refused checks.
  const bool first = gChecks.fetch_add(1) + 1 == 1;
  TUpdateQueryValues values;
  values.Version = AppVersion();
  values.LocalNow = Now();
  values.TimeZoneBias = GetTimeZoneBias();
  values.UseTime =
      first ? SettingValue(QString(), QStringLiteral("usetime"), QStringLiteral("-1"), false) : QStringLiteral("-2");
  values.MachineId = MachineId();
  values.NewVersion = SettingValue(QString(), QStringLiteral("newversion"), QString(), false);
  const QString query = BuildUpdateQuery(QueryTemplate, values);
  if (!IsUpdateAddress(query)) {
    FFailure = TUpdateFailure::NotHttps;
    WriteLog(
        kUpdateError + QStringLiteral(": the update address is not HTTPS, so it is not asked: ") + AddressOnly(query),
        QStringLiteral("update_error"));
    return TUpdateOutcome::Refused;
  }

  const QString file = ScriptFileName();
  THttpGet &http = Http();
  // Puts back the redirect hook and clears the condition on every way out, exceptions included.
  // The script runs next on the same thread object and would otherwise inherit both.
  struct TRestore {
    TUpdateThread &Thread;
    decltype(OnRedirect) Redirect;
    ~TRestore() {
      Thread.OnRedirect = std::move(Redirect);
      Thread.Http().Request().IfModifiedSince = 0;  // the script's own requests are its own
    }
  } restore{*this, OnRedirect};
  OnRedirect = [](THttpThread &, const QString &next) {
    if (!IsUpdateAddress(next)) {
      throw Exception(QStringLiteral("a redirect to ") + AddressOnly(next) + QStringLiteral(" is refused"));
    }
  };

  TUpdateOutcome outcome = TUpdateOutcome::Failed;
  QString last;
  for (int attempt = 0; attempt < Tries && !Terminated(); ++attempt) {
    // Read anew for each try. When there is no positive time the field stays 0, so the request
    // carries no condition and asks for the full script.
    const qint64 stored = getfiletime(file, 1);
    http.Request().IfModifiedSince = stored > 0 ? UnixToLocalDateTime(stored) : 0;
    QString text;
    try {
      text =
          VarToStr(HttpRequest(query, QStringLiteral("UTF-8"), QStringLiteral("GET"), QString(), QString(), 0, false));
    } catch (const Exception &e) {
      // A thrown error uses up one try. The reason kept is that of the latest try, and a later
      // success clears it.
      last = e.Message();
      FFailure = TUpdateFailure::Unreachable;
      FFailureDetail = last;
      continue;
    }
    const int code = http.ResponseCode();
    if (code == 200 && IsUpdateScript(text)) {
      try {
        savefile(file, text, false, CHARSET_UTF8);
      } catch (const Exception &e) {
        last = e.Message();
        FFailure = TUpdateFailure::NotSaved;
        FFailureDetail = last;
        break;  // the old file stays whole; nothing new to run
      }
      // The next check sends this time back as its condition, which lets the service answer 304.
      // Without the header the file keeps the time of its writing.
      if (http.Response().LastModified > 0) {
        Path::SetModifiedTime(file, LocalDateTimeToUnix(http.Response().LastModified));
      }
      outcome = TUpdateOutcome::Updated;
      break;
    }
    if (code == 304) {
      outcome = TUpdateOutcome::NotModified;
      break;
    }
    // Text for the log: the client's error when no response came, else the body, of which the
    // first 200 characters are logged.
    last = code == -1 && !http.LastError().isEmpty() ? http.LastError() : text;
    if (code == 200) {
      FFailure = TUpdateFailure::NotAScript;
      FFailureDetail.clear();
    } else if (code <= 0) {
      FFailure = TUpdateFailure::Unreachable;
      FFailureDetail = http.LastError();
    } else {
      // A 503, for example, is kept as BadStatus with the detail "503" and the loop tries again.
      FFailure = TUpdateFailure::BadStatus;
      FFailureDetail = QString::number(code);
    }
  }
  // A stop wins even over an answer that has already arrived: the outcome stays Pending, Prepare
  // skips the script and the two settings below keep their values.
  if (Terminated()) {
    return TUpdateOutcome::Pending;
  }
  if (outcome == TUpdateOutcome::Failed) {
    WriteLog(kUpdateError + last.left(200), QStringLiteral("update_error"));
    return outcome;
  }
  // An earlier try may have left its reason here, such as a 503 before the 200.
  FFailure = TUpdateFailure::None;
  FFailureDetail.clear();
  // The service has what it was sent only now.
  if (first) {
    SettingValue(QString(), QStringLiteral("usetime"), QStringLiteral("0"), true);
  }
  if (!values.NewVersion.isEmpty()) {
    SettingValue(QString(), QStringLiteral("newversion"), QString(), true);
  }
  return outcome;
}

// ---- the manager's small parts ----

void TUpdateManage::SetMessageHandler(TMessageHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerLock());
  Handler() = std::move(handler);
}

void TUpdateManage::Report(const QString &text, const QString &log, bool fatal) {
  if (!log.isEmpty()) {
    WriteLog(text, log);
  }
  TMessageHandler handler;
  {
    // The handler is copied under the lock and called outside it, so it may itself call
    // SetMessageHandler without a deadlock.
    std::lock_guard<std::mutex> lock(HandlerLock());
    handler = Handler();
  }
  if (handler) {
    handler(text, fatal);
  } else {
    WriteTextLine(stderr, text);
  }
}

TUpdateThreadPtr TUpdateManage::StartUpdate(qint64 windowHandle) {
  TUpdateThreadPtr thread = TUpdateThread::Create();
  ScriptManage()->AddThread(thread);
  // A negative handle leaves the field at its default of 0.
  if (windowHandle > -1) {
    thread->WindowHandle = windowHandle;
  }
  SettingValue(QString(), QStringLiteral("_updateversion"), QStringLiteral("updating"), true);
  return thread;
}

QString TUpdateManage::UpdateFolder() {
  return DataDir() + QStringLiteral("_update/");
}
