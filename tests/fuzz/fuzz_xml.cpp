// Fuzz target: the engine's XML reader on arbitrary bytes (extension
// manifests and compiled scripts arrive from outside). A text that loads must
// save and load again, and attribute reads never fail.
// Links: quenda_engine
#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/uException.h"
#include "script/engine/fs_xml.h"

namespace {

QByteArray Save(const TfsXMLDocument &doc) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  doc.SaveToStream(&out);
  return out.data();
}

void TouchAttributes(const TfsXMLItem *root) {
  std::vector<const TfsXMLItem *> pending{root};
  int budget = 2000;
  while (!pending.empty() && budget-- > 0) {
    const TfsXMLItem *item = pending.back();
    pending.pop_back();
    (void)item->Prop(QStringLiteral("text"));
    (void)item->Prop(QStringLiteral("_text"));
    for (int i = 0; i < item->Count(); ++i) {
      pending.push_back(item->Items(i));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QBuffer in;
  in.setData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  in.open(QIODevice::ReadOnly);
  TfsXMLDocument doc;
  try {
    doc.LoadFromStream(&in);
  } catch (const Exception &) {
    return 0;
  }
  TouchAttributes(doc.Root());
  // What the writer wrote must read back, and settle after one more round
  // (names such as "a/" can change once).
  QByteArray saved = Save(doc);
  QByteArray previous;
  for (int round = 0; round < 2; ++round) {
    QBuffer again;
    again.setData(saved);
    again.open(QIODevice::ReadOnly);
    TfsXMLDocument copy;
    try {
      copy.LoadFromStream(&again);
    } catch (const Exception &) {
      __builtin_trap();
    }
    previous = saved;
    saved = Save(copy);
  }
  if (saved != previous) {
    __builtin_trap();
  }
  return 0;
}
