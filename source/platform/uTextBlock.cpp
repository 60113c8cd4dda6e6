// The per-thread store of short text blocks (see uTextBlock.h).
#include "platform/uTextBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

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

void MapPages(const void *begin, const void *end) noexcept {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  if (last > first) {
    // Only a request: pages already mapped stay as they are, and where the
    // kernel declines each page is mapped when first written, as before.
    (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
  }
}

QString NewLargeBlock(qsizetype size) {
  QString text(size, Qt::Uninitialized);
  MapPages(text.constData(), text.constData() + size);
  return text;
}

void MapAhead(const QString &text) noexcept {
  const qsizetype size = text.size();
  // The block's free space after the text, as far as one window.
  const QChar *end = text.constData() + size;
  MapPages(end, end + std::min(text.data_ptr().freeSpaceAtEnd(), WindowSize));
}

}  // namespace TextBlockStore
