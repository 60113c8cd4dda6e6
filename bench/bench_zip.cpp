// Zip: extracting a 50 MiB archive (incompressible and text entries in
// folders) with TZipFile and with the unzip command into a fresh folder.
#include <benchmark/benchmark.h>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/uZipFile.h"
#include "platform/uPath.h"

namespace {

QTemporaryDir &Folder() {
  static QTemporaryDir folder;
  return folder;
}

// 48 entries of 1 MiB random bytes and 24 of 1 MiB text: about 50 MiB.
const QString &Archive() {
  static const QString path = [] {
    const QString file = Folder().path() + QStringLiteral("/bench.zip");
    QRandomGenerator gen(42);
    TZipFile zip;
    for (int i = 0; i < 48; ++i) {
      QByteArray data(1 << 20, '\0');
      gen.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
      zip.SetUncompressed(zip.AddEntry(QStringLiteral("random/%1/part%2.bin").arg(i % 4).arg(i)), data);
    }
    for (int i = 0; i < 24; ++i) {
      QByteArray text;
      while (text.size() < (1 << 20)) {
        text += QByteArray::number(gen.generate()) + " chapter line of a novel text\n";
      }
      text.resize(1 << 20);
      zip.SetUncompressed(zip.AddEntry(QStringLiteral("text/chapter%1.txt").arg(i)), text);
    }
    zip.SaveToFile(file);
    return file;
  }();
  return path;
}

QString FreshTarget() {
  const QString target = Folder().path() + QStringLiteral("/out");
  Path::RemoveTree(target);
  QDir().mkpath(target);
  return target;
}

void BM_ZipUnpack_Quenda(benchmark::State &state) {
  const QString archive = Archive();
  for (auto _ : state) {
    state.PauseTiming();
    const QString target = FreshTarget();
    state.ResumeTiming();
    TZipFile zip;
    zip.LoadFromFile(archive);
    if (!zip.Unpack(target)) {
      state.SkipWithError("unpack failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(archive).size());
}
BENCHMARK(BM_ZipUnpack_Quenda)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20,000 small entries unpacked into a folder that already holds 20,000
// other files: every new name is looked up ignoring case.
void BM_ZipUnpack_ManyIntoExistingFolder(benchmark::State &state) {
  constexpr int Entries = 20000;
  TZipFile zip;
  for (int i = 0; i < Entries; ++i) {
    zip.SetUncompressed(zip.AddEntry(QStringLiteral("many/entry%1.txt").arg(i)), QByteArray::number(i));
  }
  const QString target = FreshTarget();
  QDir().mkpath(target + QStringLiteral("/many"));
  for (int i = 0; i < Entries; ++i) {
    QFile file(target + QStringLiteral("/many/old%1.txt").arg(i));
    file.open(QIODevice::WriteOnly);
  }
  for (auto _ : state) {
    if (!zip.Unpack(target)) {
      state.SkipWithError("unpack failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * Entries);
}
BENCHMARK(BM_ZipUnpack_ManyIntoExistingFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipUnpack_UnzipCommand(benchmark::State &state) {
  const QString archive = Archive();
  const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
  if (unzip.isEmpty()) {
    state.SkipWithError("unzip is not installed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const QString target = FreshTarget();
    state.ResumeTiming();
    QProcess p;
    p.start(unzip, {QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), target});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
      state.SkipWithError("unzip failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(archive).size());
}
// Real time: the work happens in the child process.
BENCHMARK(BM_ZipUnpack_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
