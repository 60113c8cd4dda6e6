// The chapter splitter of imported texts.
#include "reader/uChapterSplitter.h"

#include <algorithm>

#include "common/uPublicFuncFolder.h"
#include "common/uRegExp.h"
#include "platform/uCodePage.h"
#include "platform/uRtl.h"

// Cuts a stream of lines into titled chapters. AddLine collects text in FPending; a heading closes
// that text under the title that was current and becomes the title of what follows, while text
// that outgrows the byte limit is written out as a numbered part. Finish must come after the last
// line, or the text still pending is never delivered.
const QString TChapterSplitter::HeadingPattern = QStringLiteral(
    "((?:(?:(?:第|番外))\\s*?(?:[一二两三四五六七八九十○零百0-9１２３４５６７８９０\\s]{1,6})\\s*?(?:[节章草卷番]))|(?:^☆、))");

TChapterSplitter::TChapterSplitter(TChapterEvent onChapter)
    : FOnChapter(std::move(onChapter)), FReg(std::make_unique<TRegExp>()) {
  FReg->SetOptions(0);
  FReg->SetPattern(HeadingPattern);
  FReg->Compile();
}

// Defaulted here because unique_ptr needs the complete TRegExp, which the header only declares.
TChapterSplitter::~TChapterSplitter() = default;

qsizetype TChapterSplitter::AnsiSize(const QString &Text) {
  const bool ascii = std::all_of(Text.begin(), Text.end(), [](QChar c) { return c.unicode() < 0x80; });
  return ascii ? Text.size() : EncodeCodePage(Text, CodePages::ANSI).size();
}

bool TChapterSplitter::IsHeading(const QString &Text) const {
  if (AnsiSize(Text) >= MaxHeadingBytes) {
    return false;
  }
  FReg->SetSubject(Text);
  if (!FReg->Match()) {
    return false;
  }
  // The pattern also finds 第3节 inside 第3节课, so a line with 节课 counts only up to 30 characters.
  return !Text.contains(QStringLiteral("节课")) || Text.size() <= 30;
}

QString TChapterSplitter::HeadingTitle(const QString &Text) {
  QString title = replacefilenamechars(Text);
  // A title names a file: control characters (a NUL among them) go too.
  title.removeIf([](QChar c) { return c.unicode() < 0x20; });
  // With ☆、第一章 the mark stands at index 1 and two characters go, leaving 第一章; in 第十二章.风 it stands
  // at index 4 and stays.
  for (qsizetype i = 0; i < std::min<qsizetype>(4, title.size()); ++i) {
    if (title[i] == u'、' || title[i] == u'.') {
      title.remove(0, i + 1);
      break;
    }
  }
  return Trim(title);
}

bool TChapterSplitter::PendingBlank() const {
  // Line breaks and spaces are blank; a full-width space (U+3000) counts as text.
  for (const QChar c : FPending) {
    if (c.unicode() > ' ') {
      return false;
    }
  }
  return true;
}

void TChapterSplitter::Append(const QString &Line) {
  FPending += QLatin1String("\r\n");
  FPending += Line;
  FPendingBytes += 2 + AnsiSize(Line);
}

void TChapterSplitter::Write(const QString &Title) {
  const QString text = FPending.startsWith(QLatin1String("\r\n")) ? FPending.mid(2) : FPending;
  FOnChapter(FIndex, Title, text, false);
  ++FIndex;
  FPending.clear();
  FPendingBytes = 0;
}

void TChapterSplitter::AddLine(const QByteArray &Line) {
  AddLine(AnsiToText(Line));
}

void TChapterSplitter::AddLine(const QString &Line) {
  if (!IsHeading(Line)) {
    Append(Line);
    if (FPendingBytes > MaxPendingBytes) {
      // A long 第一章 comes out as 第一章(1), then 第一章(2); FPart is then 2, so the next heading closes
      // the rest as 第一章(3).
      Write(FHeadingSeen ? FHeading + QLatin1Char('(') + QString::number(FPart + 1) + QLatin1Char(')')
                         : QString::number(FIndex + 1) + QStringLiteral("(auto)"));
      ++FPart;
    }
    return;
  }
  const QString heading = HeadingTitle(Line);
  if (PendingBlank()) {
    if (FIndex > 0 || FStarted) {
      Append(Line);  // a heading right after a heading is text
    } else {
      FHeading = heading;
      FHeadingSeen = true;
      FStarted = true;
    }
    return;
  }
  // Built before FHeading changes, since it titles the text already collected, not the new
  // chapter.
  const QString closing =
      FPart >= 1 ? FHeading + QLatin1Char('(') + QString::number(FPart + 1) + QLatin1Char(')') : FHeading;
  FHeading = heading;
  FHeadingSeen = true;
  FPart = 0;
  if (FIndex == 0 && !FStarted) {
    // The text before the first heading stays with that heading's chapter.
    Append(Line);
    FStarted = true;
    return;
  }
  Write(closing);
}

void TChapterSplitter::Finish() {
  if (FPending.isEmpty()) {
    return;
  }
  FOnChapter(FIndex, FHeading, FPending, true);
  ++FIndex;
  FPending.clear();
  FPendingBytes = 0;
}
