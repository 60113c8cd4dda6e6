// Keeping the installation current: the update check (TUpdateThread, a
// worker thread registered with ScriptManage, which asks the service for a
// script, keeps it as data/update.dat and runs it), applying a new version
// that waits in the update folder data/_update/ (a shell script that swaps
// the program files and starts the program again), and unpacking the bundles
// data/_extension.cfg, data/_system.cfg and data/_skin.cfg over their
// folders (TUpdateManage).
//
// Trust. The service's answer runs with every power of a script, so it is
// asked for only at an HTTPS address whose certificate is verified (the
// HTTP client always verifies), every redirect must stay on HTTPS, and an
// answer is taken only when its text begins with "#language" or "<?xml".
//
// Threads. The check runs on the update thread; ApplyUpdate and
// UnpackPackage run on the main thread, at start-up or from a menu.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "common/uPublicDef.h"
#include "common/uPublicFuncProcess.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoThread.h"

// ---- the query and the answer, as functions of values ----

struct TUpdateQueryValues {
  QString Version;          // "%v%"
  TDateTime LocalNow = 0;   // "%date%", as "yyyymmddhhnn"
  int TimeZoneBias = -480;  // minutes to add to local time to get UTC; "%zone%"
  QString UseTime;          // "%t%"
  QString MachineId;        // "%u%"
  QString NewVersion;       // "%ov%": "&ov=" and this when not empty
};
// "" when the bias in hours (rounded half to even) is -8, else "#" and the
// hours ("#0" at UTC).
QString UpdateZoneText(int timeZoneBias);
// The template with every placeholder replaced, ignoring letter case. The
// values are percent-encoded for a query, so the "#" of the zone travels as
// "%23" and does not cut off the rest of the query as a fragment.
QString BuildUpdateQuery(const QString &queryTemplate, const TUpdateQueryValues &values);
// The only addresses the check asks and follows: "https://..." (any case).
bool IsUpdateAddress(const QString &url);
// An answer that is a script: its text, without a byte-order mark and
// trimmed, begins with "#language" (letter case counts) and compiles, or
// begins with "<?xml" and is the intermediate form (XML whose root is
// "program"). Error pages that merely contain one of them, an XHTML page
// and a source that does not compile are not.
bool IsUpdateScript(const QString &text);

// What one check came to.
enum class TUpdateOutcome {
  Pending,      // not ended (or stopped)
  Updated,      // 200: a new update.dat was stored and ran
  NotModified,  // 304: the stored update.dat ran
  Failed,       // no acceptable answer in three tries; logged
  Refused,      // the address is not HTTPS; logged, nothing asked
};

// Why a check came to Failed or Refused.
enum class TUpdateFailure {
  None,
  NotHttps,     // Refused: the address is not HTTPS
  Unreachable,  // no answer: the detail is the client's error
  BadStatus,    // an answer other than 200 or 304: the detail is its code
  NotAScript,   // 200, but no update script
  NotSaved,     // the script could not be kept: the detail is the error
};

class TUpdateThread : public TDoThread {
 public:
  static constexpr int Tries = 3;

  TUpdateThread(TMake make);
  // Suspended, no script file yet, no parent.
  static std::shared_ptr<TUpdateThread> Create();

  // The window handle given to StartUpdate (0 when it was -1); the check
  // does not use it.
  qint64 WindowHandle = 0;
  // The query template, the service's by default; set before Start.
  QString QueryTemplate = UpdateUrl;

  // After the thread's end (any thread).
  TUpdateOutcome Outcome() const { return FOutcome.load(); }
  // Why it failed (after the end, as Outcome): the last try's reason and
  // its detail (an error text or a status code; empty when none).
  TUpdateFailure Failure() const { return Outcome() == TUpdateOutcome::Pending ? TUpdateFailure::None : FFailure; }
  QString FailureDetail() const { return Outcome() == TUpdateOutcome::Pending ? QString() : FFailureDetail; }

  // Update checks of this run so far (the first one reports "usetime").
  static int CheckCount();
  // The script kept from the service: AppDir + "data/update.dat".
  static QString ScriptFileName();

 protected:
  // The check; the stored script then runs as the worker thread's body.
  void Prepare() override;

 private:
  TUpdateOutcome Check();
  // Written by the check before FOutcome leaves Pending, read only after.
  TUpdateFailure FFailure = TUpdateFailure::None;
  QString FFailureDetail;
  std::atomic<TUpdateOutcome> FOutcome{TUpdateOutcome::Pending};
};
using TUpdateThreadPtr = std::shared_ptr<TUpdateThread>;

// ---- applying a new version ----

// The running program and how the helper waits for it (tests name a
// stand-in for the executable and a process of their own).
struct TApplyUpdateOptions {
  QString ProgramFile;         // empty: the running executable
  qint64 WaitForProcess = -1;  // the process to end first; -1 this one, 0 none
  int WaitTries = 150;         // rounds of WaitDelayMs before the helper gives up
  int WaitDelayMs = 200;
  std::unique_ptr<TProcessHandle> *Helper = nullptr;  // receives the helper's process
};

// One file of the new version, relative to the update folder, and the mode
// it is given.
struct TUpdateFile {
  QString Name;    // "system/a.txt"
  QString Folder;  // "system/" ("" at the top)
  unsigned Mode = 0644;
};
// What the helper script does, as values.
struct TUpdateHelperPlan {
  QString AppDir;     // with a trailing "/"
  QString UpdateDir;  // with a trailing "/"
  QString Program;    // the executable started again
  QString StageDir;   // with a trailing "/"
  QString BackupDir;  // with a trailing "/"
  QString LogFile;
  qint64 WaitForProcess = 0;
  int WaitTries = 150;
  int WaitDelayMs = 200;
  bool Restart = true;
  std::vector<TUpdateFile> Files;  // the executable first
};

// ---- the bundles ----

// What a bundle was when it was last unpacked, kept in the stamp file beside
// it (bundle + ".stamp"): one line "size mtime", decimal, the time in
// nanoseconds since 1970.
struct TBundleStamp {
  qint64 Size = -1;
  qint64 ModifiedNs = 0;
  bool operator==(const TBundleStamp &) const = default;
  // The file's; nullopt when it is missing.
  static std::optional<TBundleStamp> Of(const QString &path);
  // The text of a stamp file; nullopt for anything but one such line.
  static std::optional<TBundleStamp> Parse(const QByteArray &text);
  QByteArray Text() const;
};

class TUpdateManage {
 public:
  // Shows a message to the user on the main thread; fatal: the program ends
  // after it (the shell quits). Without a handler the text goes to stderr.
  using TMessageHandler = std::function<void(const QString &text, bool fatal)>;
  static void SetMessageHandler(TMessageHandler handler);

  // The update thread, registered with ScriptManage, "_updateversion" set
  // to "updating"; the caller starts it. Main thread.
  static TUpdateThreadPtr StartUpdate(qint64 windowHandle);

  // When a new version waits in the update folder (a file named
  // ExeFileName, else named like the running executable): checks that the
  // program folder can be written (refusing with a message when not),
  // gives the new executable the running one's name, writes the helper
  // script AppDir + "__del.sh" and starts it in a session of its own; the
  // helper waits for this process to end, puts the new files in place
  // (restoring the old ones if any step fails) and, with restart, starts the
  // program again. "newversion" becomes AppVersion. True when the helper
  // started: the caller then ends the program. With no waiting version a
  // leftover helper is deleted and the result is false.
  static bool ApplyUpdate(bool restart, const TApplyUpdateOptions &options = TApplyUpdateOptions());
  // The helper's text for a plan (UTF-8 when written; every path single-quoted).
  static QString HelperScript(const TUpdateHelperPlan &plan);
  static QString HelperFileName() { return QStringLiteral("__del.sh"); }
  // DataDir() + "_update/".
  static QString UpdateFolder();

  // Unpacks the bundle (a zip archive, relative to the program folder) over
  // AppDir + folder when the folder is missing or the bundle changed since
  // it was last unpacked (its stamp; without a stamp: the bundle is newer
  // than the folder). The entries go into a mirror of the folder, which
  // replaces it only when every entry was extracted and checked; the folder
  // then takes the current time and the stamp is written. A broken bundle
  // is logged ("zipFileError:" and its path, log "error") and deleted, the
  // folder left as it was. A folder that cannot be made is logged and shown
  // as a fatal message. True when the bundle was unpacked.
  static bool UnpackPackage(const QString &bundle, const QString &folder);
  // The three bundles of start-up, in order; false when a folder could not
  // be made (the program must end).
  static bool UnpackPackages();

 private:
  static bool Unpack(const QString &bundle, const QString &folder, bool &fatal);
  // Writes text to the log (none when empty) and shows it.
  static void Report(const QString &text, const QString &log, bool fatal);
};
