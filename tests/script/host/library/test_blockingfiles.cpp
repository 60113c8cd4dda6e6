// Script reads of a FIFO: readfile (detected charset), TStringList,
// TMemoryStream and TfsXMLDocument LoadFromFile, the XML document's load and
// TFileStream.Create fail at once instead of waiting for a writer, and a
// savefile of another thread finishes meanwhile (readfile holds the public
// lock while it reads).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <thread>

#include "script/host/host_support.h"

namespace {

using hosttest::Source;

class BlockingFiles : public hosttest::THostTest {};

TEST_F(BlockingFiles, AFifoNeverStallsReadsNorTheSavesOfOtherThreads) {
  const QString dir = qdtest::FreshDir(QStringLiteral("fifo"));
  const QString fifo = dir + QStringLiteral("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString saved = dir + QStringLiteral("saved.txt");
  const QString reads = Source({
      QStringLiteral("#language pascal"),
      QStringLiteral("var l: TStringList; m: TMemoryStream; f: TFileStream; x: TfsXMLDocument; d: Variant; p: string;"),
      QStringLiteral("begin"),
      QStringLiteral("  p := '%1';").arg(fifo),
      QStringLiteral("  echo('readfile [' + readfile(p) + ']');"),
      QStringLiteral("  l := TStringList.Create;"),
      QStringLiteral("  try l.LoadFromFile(p); echo('list loaded'); except echo('list refused'); end;"),
      QStringLiteral("  m := TMemoryStream.Create;"),
      QStringLiteral("  try m.LoadFromFile(p); echo('memory loaded'); except echo('memory refused'); end;"),
      QStringLiteral("  try f := TFileStream.Create(p, fmOpenRead); echo('stream opened'); f.Free; "
                     "except echo('stream refused'); end;"),
      QStringLiteral("  x := TfsXMLDocument.Create;"),
      QStringLiteral("  try x.LoadFromFile(p); echo('xml loaded'); except echo('xml refused'); end;"),
      QStringLiteral("  d := createobject('Microsoft.XMLDOM');"),
      QStringLiteral("  echo('document loaded ' + VarToStr(d.load(p)));"),
      QStringLiteral("  l.Free; m.Free; x.Free;"),
      QStringLiteral("end."),
  });
  const QString save = Source({
      QStringLiteral("#language js"),
      QStringLiteral("sleep(50); echo('saved ' + VarToStr(savefile('%1', 'done')));").arg(saved),
  });
  // Without the fix the reads wait for a writer for ever: the watchdog opens
  // the FIFO for writing after a while, which lets them end (and says that
  // a reader was stuck).
  std::atomic<bool> done{false};
  std::atomic<bool> stuck{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 10000 && !done.load(); waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (!done.load()) {
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        stuck.store(true);
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  TDoScriptPtr reader = TDoScript::Create(reads, QStringLiteral("reader"));
  TDoScriptPtr saver = TDoScript::Create(save, QStringLiteral("saver"));
  reader->OnOutput = Collect();
  saver->OnOutput = Collect();
  EXPECT_TRUE(reader->Start());
  EXPECT_TRUE(saver->Start());
  EXPECT_TRUE(WaitAll(60000));
  done.store(true);
  watchdog.join();
  EXPECT_FALSE(stuck.load()) << "a read waited for a writer of the FIFO";
  QStringList texts = Texts();
  texts.sort();
  EXPECT_EQ(texts,
            (QStringList{QStringLiteral("document loaded False"), QStringLiteral("list refused"),
                         QStringLiteral("memory refused"), QStringLiteral("readfile []"), QStringLiteral("saved True"),
                         QStringLiteral("stream refused"), QStringLiteral("xml refused")}));
  EXPECT_EQ(qdtest::ReadBytes(saved), QByteArray("done\r\n"));
}

}  // namespace
