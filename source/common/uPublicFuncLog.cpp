// The public lock and the log writer of the public function unit.
#include "common/uPublicFuncLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>

#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "platform/uRtl.h"

namespace {

QRecursiveMutex &PublicLock() {
  // Never destroyed: threads may still log while the process ends.
  static QRecursiveMutex *lock = new QRecursiveMutex;
  return *lock;
}

// How often this thread holds the public lock. A leave without an enter of
// the same thread is dropped: it would free the lock another thread holds.
thread_local int PublicLockDepth = 0;

// Moves a full log aside into data/: "log_" + LogName + "_" + n + ".log",
// n the first free number. When all MaxRotatedLogs names are taken the
// oldest of them goes first.
void RotateLog(const QString &logFile, const QString &logName) {
  const QString dataDir = ProgramFolder() + QStringLiteral("data/");
  const auto nameOf = [&](int n) {
    return Path::Resolve(
        QStringLiteral("log_") + logName + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log"), dataDir);
  };
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= MaxRotatedLogs; ++n) {
      const QString target = nameOf(n);
      if (target.isEmpty() || !Path::IsInside(target, dataDir)) {
        return;
      }
      if (!QFileInfo(target).exists() && !QFileInfo(target).isSymLink()) {
        Path::MakeDirs(QFileInfo(target).absolutePath());
        QFile::rename(logFile, target);
        return;
      }
    }
    QString oldest;
    QDateTime oldestTime;
    for (int n = 1; n <= MaxRotatedLogs; ++n) {
      const QFileInfo info(nameOf(n));
      if (oldest.isEmpty() || info.lastModified() < oldestTime) {
        oldest = info.filePath();
        oldestTime = info.lastModified();
      }
    }
    QFile::remove(oldest);
  }
}

}  // namespace

void EnterPublicLock() {
  PublicLock().lock();
  ++PublicLockDepth;
}

void LeavePublicLock() {
  if (PublicLockDepth > 0) {
    --PublicLockDepth;
    PublicLock().unlock();
  }
}

void WriteLog(const QString &Text, const QString &LogName) {
  try {
    TPublicLockGuard guard;
    const QString logs = ProgramFolder() + QStringLiteral("logs/");
    const QString file = Path::Resolve(LogName + QStringLiteral(".log"), logs);
    if (file.isEmpty() || !Path::IsInside(file, logs)) {
      return;
    }
    if (QFileInfo(file).size() > MaxLogSize) {
      RotateLog(file, LogName);
    }
    savefile(file, QLatin1Char('[') + FormatDateTimeFixed(Now()) + QLatin1Char(']') + Text + QStringLiteral("\r\n"),
             true, CHARSET_UTF8);
  } catch (...) {
    // A log that cannot be written is dropped; logging never fails a caller.
  }
}
