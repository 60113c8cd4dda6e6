// Blocks of short texts kept per thread for the next short result, so that a
// text made and dropped in a loop (a script's Copy, IntToStr, a join) does
// not cost a heap allocation and a release each time.
#pragma once

#include <QString>

// A text of size characters whose values are unset, for the caller to fill
// before anyone else sees it. A short text takes a block this thread let go
// of (KeepTextBlock) when one is kept, else a new block rounded up to a
// multiple of eight characters; a longer text gets a block of its exact size,
// and a large one has its pages mapped in one request before it is filled.
inline QString NewText(qsizetype size);

// Appends add to text, in place when text is its block's only holder. A
// large text has the pages it is about to grow into mapped a window at a
// time, so that building it does not fault on every 4 KB page.
inline void AppendText(QString &text, const QString &add);

// Keeps text's block for this thread's next NewText and leaves text null,
// when the block is short, holds its characters from its start and text is
// its only holder; leaves text as it is otherwise (shared, long, raw or
// static data, or enough blocks kept). A block is reached only through its
// one holder, so taking it over needs no lock; the acquire of the reference
// count orders the other threads' last reads of it before its reuse.
inline void KeepTextBlock(QString &text) noexcept;

// ---- the store behind them ----

namespace TextBlockStore {

// Class k keeps blocks of 8(k+1) to 8(k+2)-1 characters, so any of them
// holds a text of up to 8(k+1) characters.
constexpr int Classes = 8;
constexpr qsizetype ClassStep = 8;
constexpr int BlocksPerClass = 16;

struct TKept {
  QTypedArrayData<char16_t> *Header;
  char16_t *Characters;
};
// Plain data, so that the compiler reaches it without a guard: the kept
// blocks are freed at the thread's end by the object that Open makes.
struct TStore {
  int Count[Classes];
  TKept Blocks[Classes][BlocksPerClass];
  bool Opened;  // the thread's end frees what is kept
  bool Closed;  // the thread is ending: nothing more is kept
};
extern thread_local constinit TStore Store;

// Arranges for the thread's end, once per thread; false once it has come.
bool Open() noexcept;
// A new block of its class's capacity for a short text of size characters.
QString NewBlock(qsizetype size);

// From this size on (characters) a text's block is a fresh mapping of its
// own in the heap (past malloc's first mmap threshold, 128 KB).
constexpr qsizetype LargeSize = 64 * 1024;
// A new block of exactly size characters, its whole pages mapped at once:
// the caller writes every one of them, and a fault per 4 KB page costs
// several times more than one request for them all.
QString NewLargeBlock(qsizetype size);
// Maps the whole pages of [begin, end) that are not mapped yet, as a write
// would, leaving their contents as they are.
void MapPages(const void *begin, const void *end) noexcept;
// A text grown by appending maps the next WindowSize characters past its
// end (as far as its block reaches) each time it crosses into another
// window of that size.
constexpr qsizetype WindowSize = 128 * 1024;
static_assert((WindowSize & (WindowSize - 1)) == 0 && WindowSize >= LargeSize);
void MapAhead(const QString &text) noexcept;

}  // namespace TextBlockStore

inline QString NewText(qsizetype size) {
  using namespace TextBlockStore;
  if (size > 0 && size <= Classes * ClassStep) {
    TStore &store = Store;
    int &count = store.Count[(size - 1) / ClassStep];
    if (count > 0) {
      const TKept kept = store.Blocks[(size - 1) / ClassStep][--count];
      kept.Characters[size] = u'\0';
      return QString(QString::DataPointer(kept.Header, kept.Characters, size));
    }
    return NewBlock(size);
  }
  if (size < LargeSize) {
    return QString(size, Qt::Uninitialized);
  }
  return NewLargeBlock(size);
}

inline void AppendText(QString &text, const QString &add) {
  const qsizetype oldSize = text.size();
  text.append(add);
  // Neither size is negative and the window is a power of two: they stand in
  // different windows when they differ in a bit of the window's or above.
  if ((oldSize ^ text.size()) >= TextBlockStore::WindowSize) [[unlikely]] {
    TextBlockStore::MapAhead(text);
  }
}

inline void KeepTextBlock(QString &text) noexcept {
  using namespace TextBlockStore;
  QString::DataPointer &d = text.data_ptr();
  const qsizetype capacity = d.constAllocatedCapacity();
  if (capacity < ClassStep || capacity >= (Classes + 1) * ClassStep || d.freeSpaceAtBegin() != 0 ||
      d.d_ptr()->ref_.loadAcquire() != 1) {
    return;
  }
  TStore &store = Store;
  if (!store.Opened && !Open()) {
    return;
  }
  const int k = static_cast<int>(capacity / ClassStep) - 1;
  int &count = store.Count[k];
  if (count == BlocksPerClass) {
    return;
  }
  store.Blocks[k][count++] = TKept{d.d, d.ptr};
  // The block is the store's now: text lets go of it without releasing it.
  d.d = nullptr;
  d.ptr = nullptr;
  d.size = 0;
}
