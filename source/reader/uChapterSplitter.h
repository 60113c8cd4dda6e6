// The splitting of an imported text into chapters: lines go in one by one
// (text, trimmed on the right), chapters come out through a callback. A
// heading line (the chapter-heading pattern, under 250 bytes) opens a
// chapter and titles it; a chapter that grows past 10000 bytes without a
// heading is cut there and its parts numbered. Sizes count the bytes of the
// system code page (what a character outside it would take there: one), so
// a text cuts at the same places whatever encoding its file had.
//
// A value-only state machine (no files), so that the import and its tests
// and fuzz target share it. One splitter belongs to one thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TRegExp;

class TChapterSplitter {
 public:
  // Chapter Index (from 0) with its title and its text. A chapter written
  // when the next one starts or when it grew too long comes without its
  // leading CR LF; the last one (Last) keeps it.
  using TChapterEvent = std::function<void(int Index, const QString &Title, const QString &Text, bool Last)>;

  static constexpr qsizetype MaxHeadingBytes = 250;
  static constexpr qsizetype MaxPendingBytes = 10000;
  // The chapter-heading pattern (a regular expression, exactly this text).
  static const QString HeadingPattern;

  explicit TChapterSplitter(TChapterEvent onChapter);
  ~TChapterSplitter();
  TChapterSplitter(const TChapterSplitter &) = delete;
  TChapterSplitter &operator=(const TChapterSplitter &) = delete;

  void AddLine(const QString &Line);
  // A line of bytes of the system code page.
  void AddLine(const QByteArray &Line);
  // The pending text becomes the last chapter (when there is any).
  void Finish();

  // The number of chapters written so far.
  int Count() const { return FIndex; }
  // The heading the text is in (the title of the last chapter).
  const QString &Heading() const { return FHeading; }

  // Whether the line is a heading, and the title it gives: file-name and
  // control characters removed, a "、" or "." among its first four
  // characters removed with what stands before it, trimmed.
  bool IsHeading(const QString &Text) const;
  static QString HeadingTitle(const QString &Text);
  // The size of the text in the system code page.
  static qsizetype AnsiSize(const QString &Text);

 private:
  void Write(const QString &Title);
  void Append(const QString &Line);
  bool PendingBlank() const;

  TChapterEvent FOnChapter;
  std::unique_ptr<TRegExp> FReg;
  QString FPending;
  qsizetype FPendingBytes = 0;  // FPending's AnsiSize
  int FIndex = 0;
  QString FHeading;
  int FPart = 0;
  bool FStarted = false;
  bool FHeadingSeen = false;
};
