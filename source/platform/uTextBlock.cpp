// The per-thread store of short text blocks (see uTextBlock.h).
#include "platform/uTextBlock.h"

namespace TextBlockStore {

thread_local constinit TStore Store = {};

namespace {

// Frees the thread's kept blocks at its end; values released after that
// free theirs as usual.
struct TThreadEnd {
  ~TThreadEnd() {
    TStore &store = Store;
    store.Opened = false;  // the next release asks Open, which refuses
    store.Closed = true;
    for (int k = 0; k < Classes; ++k) {
      for (int i = 0; i < store.Count[k]; ++i) {
        const TKept kept = store.Blocks[k][i];
        const QString::DataPointer released(kept.Header, kept.Characters, 0);  // frees the block
      }
      store.Count[k] = 0;
    }
  }
};

}  // namespace

bool Open() noexcept {
  TStore &store = Store;
  if (store.Closed) {
    return false;
  }
  static thread_local TThreadEnd end;
  store.Opened = true;
  return true;
}

QString NewBlock(qsizetype size) {
  QString::DataPointer d = std::move(QString(((size - 1) / ClassStep + 1) * ClassStep, Qt::Uninitialized).data_ptr());
  d.size = size;
  d.data()[size] = u'\0';
  return QString(std::move(d));
}

}  // namespace TextBlockStore
