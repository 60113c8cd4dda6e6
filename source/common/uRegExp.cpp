// TRegExp over PCRE2-16: compiling (with a shared cache of compiled
// patterns), bounded matching, replacing and splitting; the literal forms.
#include "common/uRegExp.h"
#include "common/uAsciiText.h"

#include <pcre2.h>

#include <QHash>
#include <atomic>
#include <chrono>
#include <mutex>

// ---------------------------------------------------------------------------
// Debug hook and limits

namespace {

std::atomic<TRegExpDebugLog> GDebugLog{nullptr};
std::atomic<quint32> GMatchLimit{TRegExpLimits().MatchLimit};
std::atomic<quint32> GDepthLimit{TRegExpLimits().DepthLimit};
std::atomic<quint32> GHeapLimit{TRegExpLimits().HeapLimitKiB};
std::atomic<quint32> GTimeLimit{TRegExpLimits().TimeLimitMs};

qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Called by PCRE2 at the start of every match attempt (the callout put at
// the start of each pattern) and at callouts of the pattern's own.
int BudgetCallout(pcre2_callout_block *, void *data) {
  auto *budget = static_cast<TRegExp::TBudget *>(data);
  if (budget->DeadlineMs == 0) return 0;
  if ((++budget->Calls & 63) != 0 && !budget->Expired) return 0;
  if (budget->Expired || SteadyMs() > budget->DeadlineMs) {
    budget->Expired = true;
    return PCRE2_ERROR_CALLOUT;
  }
  return 0;
}

// The text compiled for a pattern: a callout after any leading "(*VERB)"
// settings, so that every match attempt passes the budget check. Callouts
// consume nothing, so matching is unchanged. Returns the insertion point.
const QString StartCallout = QStringLiteral("(?C255)");

int CalloutInsertion(const QString &pattern) {
  int i = 0;
  const int n = int(pattern.size());
  while (i + 2 < n && pattern.at(i) == u'(' && pattern.at(i + 1) == u'*') {
    int j = i + 2;
    while (j < n && ((pattern.at(j) >= u'A' && pattern.at(j) <= u'Z') || pattern.at(j) == u'_' ||
                     (pattern.at(j) >= u'0' && pattern.at(j) <= u'9')))
      ++j;
    if (j == i + 2) break;
    if (j < n && pattern.at(j) == u'=') {
      ++j;
      while (j < n && pattern.at(j) >= u'0' && pattern.at(j) <= u'9') ++j;
    }
    if (j >= n || pattern.at(j) != u')') break;
    i = j + 1;
  }
  return i;
}

PCRE2_SPTR Units(const QString &s) {
  return reinterpret_cast<PCRE2_SPTR>(s.utf16());
}

void ReportLimit(const QString &pattern, int rc, bool timeUp) {
  TRegExpDebugLog sink = GDebugLog.load();
  if (!sink) return;
  PCRE2_UCHAR buffer[256];
  QString reason = QStringLiteral("time limit");
  if (!timeUp && pcre2_get_error_message(rc, buffer, sizeof buffer / sizeof buffer[0]) > 0)
    reason = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
  sink(QStringLiteral("regex stopped (%1): %2").arg(reason, pattern.left(200)));
}

// One JIT stack per thread, grown by PCRE2 up to its maximum when a match
// needs it; matching on different threads never shares a stack.
struct TJitStack {
  pcre2_jit_stack *Stack = nullptr;
  ~TJitStack() {
    if (Stack) pcre2_jit_stack_free(Stack);
  }
};

pcre2_jit_stack *ThreadJitStack(void *) {
  thread_local TJitStack stack;
  if (!stack.Stack) stack.Stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
  return stack.Stack;
}

bool JitAvailable() {
  static const bool available = [] {
    uint32_t jit = 0;
    return pcre2_config(PCRE2_CONFIG_JIT, &jit) >= 0 && jit != 0;
  }();
  return available;
}

}  // namespace

void SetRegExpDebugLog(TRegExpDebugLog sink) {
  GDebugLog.store(sink);
}
TRegExpDebugLog RegExpDebugLog() {
  return GDebugLog.load();
}

void SetRegExpLimits(const TRegExpLimits &limits) {
  GMatchLimit.store(limits.MatchLimit);
  GDepthLimit.store(limits.DepthLimit);
  GHeapLimit.store(limits.HeapLimitKiB);
  GTimeLimit.store(limits.TimeLimitMs);
}

TRegExpLimits RegExpLimits() {
  TRegExpLimits limits;
  limits.MatchLimit = GMatchLimit.load();
  limits.DepthLimit = GDepthLimit.load();
  limits.HeapLimitKiB = GHeapLimit.load();
  limits.TimeLimitMs = GTimeLimit.load();
  return limits;
}

// ---------------------------------------------------------------------------
// Compiled patterns, shared read-only

struct TRegExpCode {
  pcre2_code *Code = nullptr;
  int CaptureCount = 0;
  bool Anchored = false;  // by option or by its form (\A, \G, ^ without multi-line)
  ~TRegExpCode() { pcre2_code_free(Code); }
};

namespace {

using TCodeRef = std::shared_ptr<const TRegExpCode>;

constexpr int CodeCacheSize = 512;

std::mutex GCodeCacheLock;
QHash<QString, TCodeRef> &CodeCache() {
  static QHash<QString, TCodeRef> cache;
  return cache;
}

}  // namespace

namespace {

TCodeRef CompilePattern(const QString &pattern, int options) {
  if (pattern.isEmpty()) throw ERegExpError(QStringLiteral("Please specify a regular expression in RegEx first"));
  QString key = QString::number(options & RegExpOption::All) + QLatin1Char(':') + pattern;
  {
    std::lock_guard<std::mutex> lock(GCodeCacheLock);
    auto it = CodeCache().constFind(key);
    if (it != CodeCache().constEnd()) return it.value();
  }

  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (options & RegExpOption::CaseLess) flags |= PCRE2_CASELESS;
  if (options & RegExpOption::MultiLine) flags |= PCRE2_MULTILINE;
  if (options & RegExpOption::DotAll) flags |= PCRE2_DOTALL;
  if (options & RegExpOption::Extended) flags |= PCRE2_EXTENDED;
  if (options & RegExpOption::Anchored) flags |= PCRE2_ANCHORED;
  if (options & RegExpOption::Ungreedy) flags |= PCRE2_UNGREEDY;
  if (options & RegExpOption::NoAutoCapture) flags |= PCRE2_NO_AUTO_CAPTURE;

  pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  const int insertion = CalloutInsertion(pattern);
  QString compiled = pattern;
  compiled.insert(insertion, StartCallout);
  pcre2_code *code = pcre2_compile(Units(compiled), PCRE2_SIZE(compiled.size()), flags, &error, &errorOffset, context);
  pcre2_compile_context_free(context);
  if (!code) {
    if (errorOffset >= PCRE2_SIZE(insertion + StartCallout.size()))
      errorOffset -= PCRE2_SIZE(StartCallout.size());
    else if (errorOffset > PCRE2_SIZE(insertion))
      errorOffset = PCRE2_SIZE(insertion);
    PCRE2_UCHAR buffer[256];
    QString message;
    if (pcre2_get_error_message(error, buffer, sizeof buffer / sizeof buffer[0]) > 0)
      message = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
    throw ERegExpError(QStringLiteral("Error in regex at offset %1: %2").arg(qulonglong(errorOffset)).arg(message));
  }
  // JIT is an optimisation only: a pattern it cannot take runs interpreted.
  if (JitAvailable()) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  auto result = std::make_shared<TRegExpCode>();
  result->Code = code;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  result->CaptureCount = int(captures);
  uint32_t all = 0;
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
  result->Anchored = (all & PCRE2_ANCHORED) != 0;

  std::lock_guard<std::mutex> lock(GCodeCacheLock);
  if (CodeCache().size() >= CodeCacheSize) CodeCache().clear();  // users keep their own references
  CodeCache().insert(key, result);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// TRegExp

TRegExp::TRegExp() {
  auto *context = pcre2_match_context_create(nullptr);
  if (!context) throw EOutOfMemory(QStringLiteral("Out of memory"));
  pcre2_jit_stack_assign(context, ThreadJitStack, nullptr);
  pcre2_set_callout(context, BudgetCallout, &FBudget);
  FMatchContext = context;
}

TRegExp::~TRegExp() {
  pcre2_match_data_free(static_cast<pcre2_match_data *>(FMatchData));
  pcre2_match_context_free(static_cast<pcre2_match_context *>(FMatchContext));
}

void TRegExp::SetPattern(const QString &pattern) {
  if (pattern == FPattern && !FPattern.isNull()) return;
  FPattern = pattern;
  FCode.reset();
  ClearMatch();
}

void TRegExp::SetOptions(int options) {
  options &= RegExpOption::All;
  if (options == FOptions) return;
  FOptions = options;
  FCode.reset();
  ClearMatch();
}

void TRegExp::EnsureCompiled() {
  if (FCode) return;
  FCode = CompilePattern(FPattern, FOptions);
  pcre2_match_data_free(static_cast<pcre2_match_data *>(FMatchData));
  FMatchData = pcre2_match_data_create_from_pattern(FCode->Code, nullptr);
  if (!FMatchData) {
    FCode.reset();
    throw EOutOfMemory(QStringLiteral("Out of memory"));
  }
}

void TRegExp::Compile() {
  EnsureCompiled();
}
bool TRegExp::Compiled() const {
  return FCode != nullptr;
}

int TRegExp::CaptureCount() {
  EnsureCompiled();
  return FCode->CaptureCount;
}

void TRegExp::SetSubject(const QString &subject) {
  FSubject = subject;
  FStart = 0;
  ClearMatch();
}

void TRegExp::SetStart(int position) {
  FStart = qBound(0, position - 1, int(FSubject.size()));
}

void TRegExp::ClearMatch() {
  FFound = false;
  FGroupCount = 0;
}

bool TRegExp::Search(int offset, bool notEmptyAtStart) {
  // After an empty match the search goes on unanchored, asking only that a
  // match at the same place be non-empty: the JIT takes that option, while
  // an anchored retry at every position would run interpreted and make a
  // walk over empty matches quadratic in the text.
  EnsureCompiled();
  FFound = false;
  FLimitHit = false;
  FGroupCount = 0;
  if (offset < 0 || offset > FSubject.size()) return false;
  auto *context = static_cast<pcre2_match_context *>(FMatchContext);
  pcre2_set_match_limit(context, GMatchLimit.load());
  pcre2_set_depth_limit(context, GDepthLimit.load());
  pcre2_set_heap_limit(context, GHeapLimit.load());
  uint32_t flags = notEmptyAtStart ? PCRE2_NOTEMPTY_ATSTART : 0;
  int rc = pcre2_match(FCode->Code, Units(FSubject), PCRE2_SIZE(FSubject.size()), PCRE2_SIZE(offset), flags,
                       static_cast<pcre2_match_data *>(FMatchData), context);
  if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
  if (rc < 0) {
    // Match, depth, heap, JIT stack or time limits, or no memory: bounded
    // work means "no (further) match".
    FLimitHit = true;
    FLimitCode = rc;
    FLimitTime = FBudget.Expired;
    ReportLimit(FPattern, rc, FBudget.Expired);
    return false;
  }
  FFound = true;
  FGroupCount = rc > 0 ? rc - 1 : FCode->CaptureCount;
  return true;
}

void TRegExp::StartBudget() {
  const quint32 limit = GTimeLimit.load();
  FBudget.DeadlineMs = limit ? SteadyMs() + limit : 0;
  FBudget.Calls = 0;
  FBudget.Expired = false;
}

bool TRegExp::Match() {
  StartBudget();
  return Search(FStart, false);
}

QString TRegExp::LimitReason() const {
  if (!FLimitHit) return QString();
  if (FLimitTime) return QStringLiteral("time limit");
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(FLimitCode, buffer, sizeof buffer / sizeof buffer[0]) > 0)
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer));
  return QStringLiteral("limit");
}

bool TRegExp::MatchAgain() {
  StartBudget();
  return NextMatch();
}

bool TRegExp::NextMatch() {
  if (!FFound) return false;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
  int begin = int(ov[0]);
  int end = qMax(begin, int(ov[1]));
  if (end > begin) return Search(end, false);
  // An empty match: first look for a non-empty one at the same place, then
  // move on by one character (a surrogate pair or a CR LF counts as one).
  if (end >= FSubject.size()) {
    ClearMatch();
    return false;
  }
  if (Search(end, true)) return true;
  // Only an anchored pattern stops at the same place; any other has already
  // looked at every later one.
  if (FLimitHit || !FCode->Anchored) return false;
  int next = end + 1;
  if (next < FSubject.size()) {
    QChar c = FSubject.at(end), d = FSubject.at(next);
    if ((c.isHighSurrogate() && d.isLowSurrogate()) || (c == u'\r' && d == u'\n')) ++next;
  }
  return Search(next, false);
}

int TRegExp::GroupCount() const {
  return FFound ? FGroupCount : 0;
}

QString TRegExp::Group(int index) const {
  if (!FFound || index < 0 || index > FGroupCount) return QString();
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
  if (ov[2 * index] == PCRE2_UNSET || ov[2 * index + 1] < ov[2 * index]) return QString();
  return FSubject.mid(qsizetype(ov[2 * index]), qsizetype(ov[2 * index + 1] - ov[2 * index]));
}

int TRegExp::GroupOffset(int index) const {
  if (!FFound || index < 0 || index > FGroupCount) return 0;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
  if (ov[2 * index] == PCRE2_UNSET) return 0;
  return int(ov[2 * index]) + 1;
}

int TRegExp::GroupLength(int index) const {
  if (!FFound || index < 0 || index > FGroupCount) return 0;
  const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
  if (ov[2 * index] == PCRE2_UNSET || ov[2 * index + 1] < ov[2 * index]) return 0;
  return int(ov[2 * index + 1] - ov[2 * index]);
}

int TRegExp::NamedGroup(const QString &name) {
  EnsureCompiled();
  if (name.isEmpty()) return -1;
  int number = pcre2_substring_number_from_name(FCode->Code, Units(name));
  return number > 0 ? number : -1;
}

QString TRegExp::NamedGroupText(const QString &name) {
  int number = NamedGroup(name);
  return number > 0 ? Group(number) : QString();
}

QString TRegExp::ComputeReplacement() {
  const QString &r = FReplacement;
  if (!r.contains(u'$')) return r;
  EnsureCompiled();
  QString out;
  out.reserve(r.size());
  const int n = int(r.size());
  for (int i = 0; i < n; ++i) {
    QChar c = r.at(i);
    if (c != u'$' || i + 1 >= n) {
      out += c;
      continue;
    }
    QChar d = r.at(i + 1);
    if (d == u'$') {
      out += u'$';
      ++i;
    } else if (d == u'&') {
      out += Group(0);
      ++i;
    } else if (d.isDigit() && d.unicode() < 128) {
      // As many digits as still name an existing group ("$12" with one
      // group is group 1 followed by "2").
      int number = d.unicode() - '0';
      int j = i + 2;
      while (j < n && r.at(j).unicode() >= '0' && r.at(j).unicode() <= '9' &&
             number * 10 + (r.at(j).unicode() - '0') <= FCode->CaptureCount) {
        number = number * 10 + (r.at(j).unicode() - '0');
        ++j;
      }
      out += Group(number);
      i = j - 1;
    } else if (d == u'{') {
      int close = int(r.indexOf(u'}', i + 2));
      if (close < 0) {
        out += c;
        continue;
      }
      QString name = r.mid(i + 2, close - i - 2);
      bool numeric = false;
      int number = name.toInt(&numeric);
      if (!numeric) number = NamedGroup(name);
      if (number >= 0) out += Group(number);
      i = close;
    } else {
      out += c;
    }
  }
  return out;
}

bool TRegExp::ReplaceAll() {
  QString out;
  int last = 0;
  bool any = false;
  StartBudget();
  bool found = Search(0, false);
  while (found) {
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
    int begin = qMax(last, int(ov[0]));
    int end = qMax(begin, int(ov[1]));
    out += QStringView(FSubject).mid(last, begin - last);
    out += ComputeReplacement();
    last = end;
    any = true;
    found = NextMatch();
  }
  ClearMatch();
  // A walk cut short by a limit changes nothing: half a replacement must
  // never pass for a whole one.
  if (!any || FLimitHit) return false;
  out += QStringView(FSubject).mid(last);
  FSubject = out;
  FStart = 0;
  return true;
}

QString TRegExp::ReplaceAll(const QString &subject, const QString &replacement) {
  SetSubject(subject);
  SetReplacement(replacement);
  ReplaceAll();
  return FSubject;
}

QStringList TRegExp::Split(int limit) {
  QStringList pieces;
  int last = 0;
  StartBudget();
  bool found = Search(0, false);
  while (found && (limit <= 0 || pieces.size() < limit - 1)) {
    const PCRE2_SIZE *ov = pcre2_get_ovector_pointer(static_cast<pcre2_match_data *>(FMatchData));
    int begin = qMax(last, int(ov[0]));
    int end = qMax(begin, int(ov[1]));
    // An empty match right at the previous cut or at the very end cuts
    // nothing.
    if (!(begin == end && (begin == last || begin >= FSubject.size()))) {
      pieces.append(FSubject.mid(last, begin - last));
      last = end;
    }
    found = NextMatch();
  }
  ClearMatch();
  if (FLimitHit) return QStringList{FSubject};  // no (complete) walk: no cut
  pieces.append(FSubject.mid(last));
  return pieces;
}

// ---------------------------------------------------------------------------
// Literals

namespace {

using asciitext::IsAsciiLetter;

int FlagBits(QStringView flags) {
  int bits = 0;
  for (QChar c : flags) {
    // ASCII letters only: "\u0130" must not count as "i".
    char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z') u = char16_t(u + 32);
    switch (u) {
      case 'i':
        bits |= RegExpOption::CaseLess;
        break;
      case 'm':
        bits |= RegExpOption::MultiLine;
        break;
      case 's':
        bits |= RegExpOption::DotAll;
        break;
      case 'x':
        bits |= RegExpOption::Extended;
        break;
      case 'u':
        bits |= RegExpOption::Anchored;
        break;
      case 'a':
        bits |= RegExpOption::Ungreedy;
        break;
      case 'g':
        bits |= RegExpOption::NoAutoCapture;
        break;
      default:
        break;
    }
  }
  return bits;
}

}  // namespace

bool IsRegexLiteral(const QString &text, QString *pattern, int *options) {
  const int n = int(text.size());
  if (n < 4 || text.at(0) != u'/') return false;
  // From the second-to-last character back to the third, skipping letters;
  // the first other character must be the closing slash.
  int i = n - 2;
  while (i >= 2 && IsAsciiLetter(text.at(i))) --i;
  if (i < 2 || text.at(i) != u'/') return false;
  if (pattern) *pattern = text.mid(1, i - 1);
  if (options) *options = FlagBits(QStringView(text).mid(i + 1));
  return true;
}

bool IsRegexPattern(const QString &text) {
  static const char *const tokens[] = {"\\w", "\\t", "\\d", "\\s", "\\b", "\\.", "\\?",
                                       "[^",  ".*",  ".+",  "+?",  "*?",  "?!",  "(?<"};
  for (const char *token : tokens)
    if (text.contains(QLatin1String(token), Qt::CaseInsensitive)) return true;
  return false;
}

bool ParseRegexLiteral(QString &text, int &options) {
  QString candidate = text;
  if (IsRegexPattern(candidate) && !candidate.startsWith(u'/'))
    candidate = QLatin1Char('/') + candidate + QLatin1String("/is");
  QString pattern;
  int bits = 0;
  if (!IsRegexLiteral(candidate, &pattern, &bits)) return false;
  text = pattern;
  options = bits;
  return true;
}

std::unique_ptr<TRegExp> CreateReg(const QString &regex, const QString &source) {
  auto reg = std::make_unique<TRegExp>();
  if (!regex.isEmpty()) {
    QString pattern = regex;
    int options = 0;
    if (!ParseRegexLiteral(pattern, options)) options = 0;
    reg->SetOptions(options);
    reg->SetPattern(pattern);
  }
  if (!source.isEmpty()) reg->SetSubject(source);
  return reg;
}
