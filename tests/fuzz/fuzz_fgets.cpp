// Fuzz target: the fgets reader of scripts over a stream holding the bytes.
// Read line by line to the end, the lines and the line ends consumed must
// make up the bytes exactly: no line holds CR or LF, each read moves on, and
// each character is the byte of its code.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "script/engine/fs_iclassesrttistream.h"
#include "script/host/thread/uDoFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 * 1024) {
    return 0;
  }
  TMemoryStream stream;
  stream.Write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
  stream.SetPosition(0);
  qint64 at = 0;
  while (at < static_cast<qint64>(size)) {
    const QString line = ReadStreamLine(stream);
    const qint64 next = stream.Position();
    if (next <= at || next > static_cast<qint64>(size)) {
      std::abort();
    }
    for (qsizetype i = 0; i < line.size(); ++i) {
      const ushort c = line[i].unicode();
      if (c > 0xFF || c == '\r' || c == '\n' || c != data[at + i]) {
        std::abort();
      }
    }
    // What follows the line is its end: nothing (the bytes ended), LF, CR
    // or CR LF.
    const qint64 end = at + line.size();
    const qint64 ending = next - end;
    const bool lf = ending == 1 && data[end] == '\n';
    const bool cr = ending == 1 && data[end] == '\r' && (end + 1 == static_cast<qint64>(size) || data[end + 1] != '\n');
    const bool crlf = ending == 2 && data[end] == '\r' && data[end + 1] == '\n';
    if (!(ending == 0 && next == static_cast<qint64>(size)) && !lf && !cr && !crlf) {
      std::abort();
    }
    at = next;
  }
  if (!ReadStreamLine(stream).isEmpty()) {
    std::abort();
  }
  return 0;
}
