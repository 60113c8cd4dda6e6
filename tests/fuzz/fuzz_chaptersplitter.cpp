// Links: quenda_reader
// Fuzz target: the import of a text file without the files: arbitrary bytes
// read line by line as the import reads them (the text file reader, 256-byte
// blocks, LF) and split into chapters. Chapters come numbered from 0 without
// gaps, hold no more text than came in, and every chapter's file name is a
// bare name that fits the file system.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "common/uqdTextFileReader.h"
#include "platform/uCodePage.h"
#include "reader/uChapterSplitter.h"
#include "reader/uQdCatelogFile.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  int next = 0;
  qint64 out = 0;
  qint64 lines = 0;
  TChapterSplitter splitter([&](int index, const QString &title, const QString &text, bool) {
    Check(index == next++);
    out += text.size();
    const QString name = ChapterFileName(index, title);
    Check(IsBareFileName(name));
    Check(name.toUtf8().size() <= 255);
  });
  TqdTextFileReader reader(&buffer, 256);
  reader.DetectEncoding();
  QByteArray line;
  qint64 in = 0;
  while (!reader.Eof()) {
    reader.ReadLine('\n', line);
    const QString text = AnsiToText(line);
    in += text.size();
    ++lines;
    splitter.AddLine(text);
  }
  splitter.Finish();
  Check(splitter.Count() == next);
  Check(out <= in + 2 * lines);  // the lines and their CR LF, nothing more
  return 0;
}
