// Fuzz target: source-to-IL compilation of arbitrary text; the first byte
// picks the language (Pascal, Basic, js, C). A compile that succeeds gives IL
// text that the XML reader loads; one that fails always says why.
// Links: quenda_engine
#include <QBuffer>
#include <cstddef>
#include <cstdint>

#include "platform/uException.h"
#include "script/engine/fs_iilparser.h"

namespace {

// Units come from a fixed table: nothing is read from disk.
struct TUnits : TfsCompileHost {
  bool GetUnitSource(const QString &name, QString &text) override {
    text = name.size() % 2 ? QString() : QStringLiteral("x = 1;");
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const char *const kLanguages[] = {"Pascal", "Basic", "js", "C"};
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  TUnits units;
  TfsILParser parser(&units);
  QString il;
  bool ok;
  try {
    parser.LoadGrammar(QString::fromLatin1(kLanguages[data[0] % 4]));
    ok = parser.SourceToIL(text, il);
  } catch (const Exception &) {
    return 0;  // an unknown language on a "#language" line
  }
  if (!ok) {
    if (parser.ErrorMsg().isEmpty() || parser.ErrorPos().isEmpty() || !il.isEmpty()) {
      __builtin_trap();
    }
    return 0;
  }
  QBuffer buffer;
  buffer.setData(il.toUtf8());
  buffer.open(QIODevice::ReadOnly);
  TfsXMLDocument doc;
  try {
    doc.LoadFromStream(&buffer);
  } catch (const Exception &) {
    __builtin_trap();
  }
  return 0;
}
