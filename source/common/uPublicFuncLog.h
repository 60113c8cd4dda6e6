// The public lock and the log writer of the public function unit.
#pragma once

#include <QString>

// The public lock: one re-entrant lock of the process. It serialises every
// savefile to a regular file (so every log line; a FIFO or device is written
// without it, so that one without a reader never holds up the others), the
// scripts' readfile and savefile, the script-thread registry and the main
// window's echo calls. Never raises.
void EnterPublicLock();
void LeavePublicLock();
class TPublicLockGuard {
 public:
  TPublicLockGuard() { EnterPublicLock(); }
  ~TPublicLockGuard() { LeavePublicLock(); }
  TPublicLockGuard(const TPublicLockGuard &) = delete;
  TPublicLockGuard &operator=(const TPublicLockGuard &) = delete;
};

// Appends "[yyyy-mm-dd hh:nn:ss]" + Text + CR LF in UTF-8 to
// <program folder>/logs/<LogName>.log (LogName may hold "/"; folders are
// made). A log above 10 MiB is first moved to
// <program folder>/data/log_<LogName>_<n>.log, n the first free number; at
// most MaxRotatedLogs such files are kept per log, the oldest giving way.
// Runs wholly under the public lock and never raises: a log that cannot be
// written is dropped. A LogName that leaves the logs folder is dropped too.
void WriteLog(const QString &Text, const QString &LogName);
constexpr qint64 MaxLogSize = 10485760;
constexpr int MaxRotatedLogs = 10;
