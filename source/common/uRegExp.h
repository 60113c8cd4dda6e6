// TRegExp: the program's regular-expression object over PCRE2's 16-bit
// library, and CreateReg, which makes one from a pattern literal.
//
// Patterns and subjects are UTF-16 QStrings used in place (no UTF-8 copy), so
// every offset is a UTF-16 position. Positions in this API are 1-based, like
// posex and Copy; lengths count UTF-16 code units.
//
// Every pattern is compiled in UTF mode, with invalid UTF tolerated in the
// subject (lone surrogates in a page never match anything but never fail the
// match either), the "any" newline convention, ASCII-only \w \d \s and \b,
// and \C forbidden. Matching is bounded (TRegExpLimits): a search that hits
// a limit counts as "no (further) match" and is reported to the debug log
// hook; a replace or split walk that hits one changes nothing. Only compiling
// raises (ERegExpError).
//
// Ownership and threads: a TRegExp belongs to one thread. Compiled patterns
// are shared read-only between objects and threads through a small cache.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/uException.h"
#include "platform/uHandleTable.h"

// A pattern that does not compile, or an empty pattern. Message() is the
// description scripts see: "Please specify a regular expression in RegEx
// first" or "Error in regex at offset <n>: <PCRE's message>".
QD_DECLARE_EXCEPTION(ERegExpError, Exception)

// Option bits of TRegExp, as the flag letters of a literal set them.
namespace RegExpOption {
constexpr int CaseLess = 1;        // i
constexpr int MultiLine = 2;       // m
constexpr int DotAll = 4;          // s
constexpr int Extended = 8;        // x
constexpr int Anchored = 16;       // u
constexpr int Ungreedy = 32;       // a
constexpr int NoAutoCapture = 64;  // g
constexpr int All = 127;
}  // namespace RegExpOption

// Case-insensitive and multi-line: patterns that are no literal, objects made
// without a pattern.
constexpr int DefaultRegExpOptions = RegExpOption::CaseLess | RegExpOption::MultiLine;

// Where limit hits are reported. Settings are read above this layer, so the
// owner of the "DEBUG" setting installs a sink (for example one that writes
// to the debug log when DebugMode is not 0). nullptr (the default) drops the
// reports. The sink may be called from any thread.
using TRegExpDebugLog = void (*)(const QString &message);
void SetRegExpDebugLog(TRegExpDebugLog sink);
TRegExpDebugLog RegExpDebugLog();

// Process-wide bounds (defaults are generous enough for the program's own
// patterns on multi-megabyte pages). The PCRE2 limits bound the work from
// one start position; the time limit bounds one Match or MatchAgain call,
// or one whole ReplaceAll or Split walk, across all start positions (a lazy
// scan from every unclosed "<script" would otherwise be quadratic).
struct TRegExpLimits {
  quint32 MatchLimit = 10'000'000;    // PCRE2 match limit
  quint32 DepthLimit = 1'000'000;     // backtracking depth (interpreter)
  quint32 HeapLimitKiB = 256 * 1024;  // backtracking memory (interpreter)
  quint32 TimeLimitMs = 1000;         // one search or walk; 0: none
};
void SetRegExpLimits(const TRegExpLimits &limits);
TRegExpLimits RegExpLimits();

struct TRegExpCode;  // a compiled pattern (internal)

class TRegExp : public TObject {
 public:
  TRegExp();
  ~TRegExp() override;
  QString ClassName() const override { return QStringLiteral("TRegExp"); }

  // The pattern and its option bits (RegExpOption). Changing either drops the
  // compiled form and the current match.
  const QString &Pattern() const { return FPattern; }
  void SetPattern(const QString &pattern);
  int Options() const { return FOptions; }
  void SetOptions(int options);

  // Compiles now (Match compiles on demand). Raises ERegExpError.
  void Compile();
  bool Compiled() const;
  // Number of capturing groups in the pattern (compiles; raises).
  int CaptureCount();

  // The text searched. Setting it drops the current match and sets the start
  // back to the beginning.
  const QString &Subject() const { return FSubject; }
  void SetSubject(const QString &subject);

  // 1-based position where Match begins its search (1 = the beginning).
  int Start() const { return FStart + 1; }
  void SetStart(int position);

  // The first match at or after Start(). Compiles on demand (raises
  // ERegExpError); false on no match or a limit hit.
  bool Match();
  // The next match after the current one (an empty match never repeats at
  // the same position); false when there is none, no current match, or a
  // limit was hit.
  bool MatchAgain();
  // Forgets the current match (FoundMatch() becomes false).
  void ClearMatch();

  // Whether the last attempt found a match.
  bool FoundMatch() const { return FFound; }
  // Whether the last attempt stopped at a match, depth, heap or time limit,
  // and which ("time limit", or PCRE2's text of the limit).
  bool LimitHit() const { return FLimitHit; }
  QString LimitReason() const;

  // The current match; empty / 0 without one.
  QString MatchedText() const { return Group(0); }
  int MatchedOffset() const { return GroupOffset(0); }  // 1-based
  int MatchedLength() const { return GroupLength(0); }

  // The highest group number set by the current match (0: only the whole
  // match; 0 without a match).
  int GroupCount() const;
  // Group texts and positions (group 0 is the whole match); empty / 0 for
  // groups that did not take part or do not exist.
  QString Group(int index) const;
  int GroupOffset(int index) const;  // 1-based
  int GroupLength(int index) const;
  // The number of the named group, -1 when the pattern has no such name
  // (compiles; raises).
  int NamedGroup(const QString &name);
  // The text of the named group of the current match; empty when none.
  QString NamedGroupText(const QString &name);

  // The replacement text: "$n" and "${n}" (group n), "${name}", "$&" (the
  // whole match), "$$" (a dollar); every other character stands for itself.
  // A group that did not take part gives an empty text.
  const QString &Replacement() const { return FReplacement; }
  void SetReplacement(const QString &replacement) { FReplacement = replacement; }
  // The replacement expanded for the current match.
  QString ComputeReplacement();

  // Replaces every match in Subject (searching from the beginning) by the
  // expanded replacement; Subject becomes the result. Returns whether
  // anything was replaced. A walk that hits a limit replaces nothing: Subject
  // stays as it was, the result is false and LimitHit() is true. The walk is
  // linear in the text, also over empty matches. Afterwards there is no
  // current match.
  bool ReplaceAll();
  // Convenience: subject and replacement given, the result returned.
  QString ReplaceAll(const QString &subject, const QString &replacement);

  // The pieces of Subject between matches, the text after the last match
  // included. limit > 0 makes at most limit pieces (the last one holds the
  // rest); 0 means no limit. A walk that hits a limit cuts nothing: one
  // piece, the whole Subject, and LimitHit() is true. Afterwards there is no
  // current match.
  QStringList Split(int limit = 0);

 private:
  bool Search(int offset, bool notEmptyAtStart);
  bool NextMatch();
  void StartBudget();
  void EnsureCompiled();

 public:
  // The time budget of the running search or walk (read by PCRE2 callouts).
  struct TBudget {
    qint64 DeadlineMs = 0;  // steady clock; 0: none
    quint32 Calls = 0;
    bool Expired = false;
  };

 private:
  TBudget FBudget;

  QString FPattern;
  int FOptions = DefaultRegExpOptions;
  QString FSubject;
  QString FReplacement;
  int FStart = 0;  // 0-based
  std::shared_ptr<const TRegExpCode> FCode;
  void *FMatchData = nullptr;     // pcre2_match_data_16
  void *FMatchContext = nullptr;  // pcre2_match_context_16
  bool FFound = false;
  bool FLimitHit = false;
  int FLimitCode = 0;
  bool FLimitTime = false;
  int FGroupCount = 0;  // rc - 1 of the current match
};

// A new TRegExp (the caller owns it). A non-empty regex goes through
// ParseRegexLiteral: a literal gives its pattern and option bits, any other
// text becomes the pattern as it stands with no option bits. Without a regex
// the options are the default. A non-empty source becomes the subject.
std::unique_ptr<TRegExp> CreateReg(const QString &regex = QString(), const QString &source = QString());

// The regular-expression literal test: "/", a pattern, "/", then characters
// of which every one before the last is an ASCII letter. On success Pattern
// and Options receive the pattern and the bits of the flag letters.
bool IsRegexLiteral(const QString &text, QString *pattern = nullptr, int *options = nullptr);
// Whether the text holds one of the tokens that mark a regular expression
// ("\w", "\d", ".*", "[^", "(?<", ... ignoring case).
bool IsRegexPattern(const QString &text);
// When Text looks like a regular expression and does not begin with "/", it
// first becomes "/" + Text + "/is". Then, when Text is a literal, Text becomes
// its pattern, Options its bits, and the result is true; otherwise Text and
// Options are left alone and the result is false.
bool ParseRegexLiteral(QString &text, int &options);
