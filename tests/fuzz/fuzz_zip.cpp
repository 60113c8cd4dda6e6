// Reads arbitrary bytes as a zip archive, extracts every entry, writes the
// archive back and reads that again, and unpacks it into a folder, checking
// that nothing appears outside that folder.
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>

#include "common/uZipFile.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"

namespace {

QString *gSandbox = nullptr;

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static QTemporaryDir folder;
  gSandbox = new QString(folder.path() + QStringLiteral("/sandbox/"));
  // The reasons a failed unpack logs go to a program folder of its own.
  SetProgramFolder(folder.path() + QStringLiteral("/program/"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  TZipFile zip;
  try {
    zip.LoadFromBytes(bytes);
  } catch (const Exception &) {
    return 0;
  }
  for (int i = 0; i < zip.Count(); ++i) {
    zip.GetName(i);
    try {
      const QByteArray content = zip.GetUncompressed(i);
      Check(content.size() == static_cast<qint64>(zip.Files()[static_cast<size_t>(i)].Header.UncompressedSize));
    } catch (const Exception &) {
    }
  }
  zip.FileList();

  const QByteArray written = zip.SaveToBytes();
  TZipFile again;
  again.LoadFromBytes(written);
  Check(again.Count() == zip.Count());
  for (int i = 0; i < zip.Count(); ++i) {
    Check(again.GetName(i) == zip.GetName(i));
  }

  // Unpacking stays inside target: the sandbox holds nothing else after.
  if (zip.Count() == 0) {
    return 0;
  }
  Path::RemoveTree(*gSandbox);
  QDir().mkpath(*gSandbox);
  const bool unpacked = zip.Unpack(*gSandbox + QStringLiteral("target"));
  // A damaged archive is never reported as unpacked whole.
  Check(zip.Damage().isEmpty() || !unpacked);
  const QStringList top =
      QDir(*gSandbox).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  Check(top.isEmpty() || top == QStringList{QStringLiteral("target")});
  return 0;
}
