// Fuzz target: the update helper's script made from file names. The bytes
// are the names of the new version's files, separated by NUL bytes (the one
// byte a file name cannot hold), the first one also standing for the program
// folder. Every name must come out as one single-quoted shell word in the
// lines of its copy, put and undo steps, whatever "%", quotes or "$" it holds.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/host/update/uUpdateThread.h"

namespace {

QString Quote(const QString &text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) {
    return 0;
  }
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QList<QByteArray> parts = bytes.split('\0');
  TUpdateHelperPlan plan;
  const QString first = QString::fromUtf8(parts.value(0));
  plan.AppDir = QStringLiteral("/opt/") + first + QLatin1Char('/');
  plan.UpdateDir = plan.AppDir + QStringLiteral("data/_update/");
  plan.Program = plan.AppDir + QStringLiteral("quenda");
  plan.StageDir = plan.AppDir + QStringLiteral(".update-stage/");
  plan.BackupDir = plan.AppDir + QStringLiteral(".update-backup/");
  plan.LogFile = plan.AppDir + QStringLiteral("logs/update_error.log");
  plan.WaitForProcess = static_cast<qint64>(size);
  plan.WaitDelayMs = static_cast<int>(size % 5000);
  for (const QByteArray &part : parts) {
    const QString name = QString::fromUtf8(part);
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    plan.Files.push_back(
        TUpdateFile{name, slash < 0 ? QString() : name.left(slash + 1), static_cast<unsigned>(part.size()) & 07777});
  }
  const QString script = TUpdateManage::HelperScript(plan);
  Require(script.startsWith(QStringLiteral("#!/bin/sh\n")));
  Require(script.contains(QStringLiteral("\napp=") + Quote(plan.AppDir) + QLatin1Char('\n')));
  Require(script.contains(QStringLiteral("\npid=") + QString::number(plan.WaitForProcess) + QLatin1Char('\n')));
  for (size_t k = 0; k < plan.Files.size(); ++k) {
    const TUpdateFile &file = plan.Files[k];
    Require(script.contains(QStringLiteral("  [ \"$step\" -ge ") + QString::number(k) + QStringLiteral(" ] && undo ") +
                            Quote(file.Name) + QStringLiteral(" $((step >= ") + QString::number(k + 1) +
                            QStringLiteral("))\n")));
    Require(script.contains(QStringLiteral("put ") + Quote(file.Name) + QLatin1Char(' ') + Quote(file.Folder) +
                            QStringLiteral(" || fail ") +
                            Quote(file.Name + QStringLiteral(" could not be put in place")) +
                            QStringLiteral("\nstep=") + QString::number(k + 1) + QLatin1Char('\n')));
    Require(script.contains(QStringLiteral("copy ") + Quote(file.Name) + QLatin1Char(' ') + Quote(file.Folder) +
                            QLatin1Char(' ')));
  }
  return 0;
}
