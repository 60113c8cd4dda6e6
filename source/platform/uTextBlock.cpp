// The per-thread store of short text blocks (see uTextBlock.h).
#include "platform/uTextBlock.h"

#include <utility>

namespace {

// Classes of block by capacity: class k keeps blocks of 8(k+1) to 8(k+2)-1
// characters, so any of them holds a text of up to 8(k+1) characters.
constexpr int kClasses = 8;
constexpr qsizetype kClassStep = 8;
constexpr int kBlocksPerClass = 16;

// Set when this thread's store is gone: values released later at the
// thread's end free their blocks as usual.
thread_local bool tStoreClosed = false;

struct TTextBlocks {
  int Count[kClasses] = {};
  QString Blocks[kClasses][kBlocksPerClass];
  ~TTextBlocks() { tStoreClosed = true; }
};
thread_local TTextBlocks tBlocks;

}  // namespace

QString NewText(qsizetype size) {
  if (size <= 0 || size > kClasses * kClassStep || tStoreClosed) {
    return QString(size, Qt::Uninitialized);
  }
  const int k = static_cast<int>((size - 1) / kClassStep);
  TTextBlocks &store = tBlocks;
  QString::DataPointer d;
  if (store.Count[k] > 0) {
    d = std::move(store.Blocks[k][--store.Count[k]].data_ptr());
  } else {
    d = std::move(QString((k + 1) * kClassStep, Qt::Uninitialized).data_ptr());
  }
  // The block is this text's alone and holds its characters from its start.
  d.size = size;
  d.data()[size] = u'\0';
  return QString(std::move(d));
}

void KeepTextBlock(QString &text) noexcept {
  QString::DataPointer &d = text.data_ptr();
  const qsizetype capacity = d.constAllocatedCapacity();
  if (capacity < kClassStep || capacity >= (kClasses + 1) * kClassStep || tStoreClosed) {
    return;
  }
  if (d.freeSpaceAtBegin() != 0 || d.d_ptr()->ref_.loadAcquire() != 1) {
    return;
  }
  TTextBlocks &store = tBlocks;
  const int k = static_cast<int>(capacity / kClassStep) - 1;
  if (store.Count[k] == kBlocksPerClass) {
    return;
  }
  store.Blocks[k][store.Count[k]++] = std::move(text);
}
