// Blocks of short texts kept per thread for the next short result, so that a
// text made and dropped in a loop (a script's Copy, IntToStr, a join) does
// not cost a heap allocation and a release each time.
#pragma once

#include <QString>

// A text of size characters whose values are unset, for the caller to fill
// before anyone else sees it. A short text takes a block this thread let go
// of (KeepTextBlock) when one is kept, else a new block rounded up to a
// multiple of eight characters; a longer text gets a block of its exact size.
QString NewText(qsizetype size);

// Keeps text's block for this thread's next NewText and leaves text null,
// when the block is short, holds its characters from its start and text is
// its only holder; leaves text as it is otherwise (shared, long, raw or
// static data, or enough blocks kept). A block is reached only through its
// one holder, so taking it over needs no lock; the acquire of the reference
// count orders the other threads' last reads of it before its reuse.
void KeepTextBlock(QString &text) noexcept;
