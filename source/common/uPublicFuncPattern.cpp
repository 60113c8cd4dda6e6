// Pattern functions: regmatch and friends, the match-pattern engine, URL
// templates and the word-pattern conversions of URL patterns.
#include "common/uPublicFuncPattern.h"

#include <QList>

#include "common/uAsciiText.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uRtl.h"

namespace {

const QString AlternativeSeparator = QStringLiteral("||");
const QString RegPrefix = QStringLiteral("(reg)");
const QString SkipMask = QStringLiteral("[*]");
const QString CaptureMask = QStringLiteral("(*)");

using asciitext::AsciiLower;

// Pieces of Text between occurrences of Mask, found ignoring case; an empty
// mask is never found.
QStringList SplitAtMask(const QString &text, const QString &mask) {
  if (mask.isEmpty()) return {text};
  QStringList pieces;
  int from = 1;
  for (;;) {
    int at = posex(mask, text, from);
    if (at <= 0) break;
    pieces << text.mid(from - 1, at - from);
    from = at + int(mask.size());
  }
  pieces << text.mid(from - 1);
  return pieces;
}

bool HasMasks(const QString &pattern) {
  return posex(SkipMask, pattern) > 0 || posex(CaptureMask, pattern) > 0;
}

// ---------------------------------------------------------------------------
// The match-pattern engine

struct TMatchAnchor {
  QString Lower;       // the anchor, ASCII lower-cased
  bool CaptureBefore;  // the gap before it is "(*)" (else "[*]" or none)
};

QList<TMatchAnchor> ParseMatchPattern(const QString &pattern, const QString &maskhide, const QString &maskmatch) {
  QList<TMatchAnchor> anchors;
  const QStringList skipped = SplitAtMask(pattern, maskhide);
  for (const QString &piece : skipped) {
    const QStringList captured = SplitAtMask(piece, maskmatch);
    for (int k = 0; k < captured.size(); ++k) anchors.append({AsciiLower(captured[k]), k > 0});
  }
  return anchors;
}

struct TMatchOutcome {
  bool Found = false;
  QString Captures;  // joined by the contact
  int Start = 0;     // 0-based start of the stretch
  int End = 0;       // 0-based end of the stretch (exclusive)
};

// Runs the anchors over Source from the 0-based position From; Lower is the
// ASCII lower-cased Source.
TMatchOutcome RunMatch(const QString &source, const QString &lower, int from, const QList<TMatchAnchor> &anchors,
                       const QString &contact) {
  const int length = int(source.size());
  const int last = int(anchors.size()) - 1;
  int consumed = from;
  int start = -1;
  QString captures;
  for (int i = 0; i <= last; ++i) {
    if (consumed >= length) return {};
    const TMatchAnchor &anchor = anchors[i];
    if (anchor.Lower.isEmpty()) {
      if (i == 0) {
        start = from;
        continue;
      }
      if (i == last) {
        // A pattern-ending mask: the capture takes the rest, with no
        // contact before it.
        if (anchor.CaptureBefore) captures += QStringView(source).mid(consumed);
        consumed = length;
        break;
      }
      return {};  // two masks in a row
    }
    int at = int(lower.indexOf(anchor.Lower, consumed));
    if (at < 0) return {};
    if (start < 0) start = at;
    if (anchor.CaptureBefore) {
      if (!captures.isEmpty()) captures += contact;
      captures += QStringView(source).mid(consumed, at - consumed);
    }
    consumed = at + int(anchor.Lower.size());
  }
  TMatchOutcome outcome;
  outcome.Found = true;
  outcome.Captures = captures;
  outcome.Start = start < 0 ? from : start;
  outcome.End = consumed;
  return outcome;
}

// ---------------------------------------------------------------------------
// Regular-expression helpers

// Runs pattern with options on source; compile errors count as no match.
bool FirstMatch(TRegExp &reg, const QString &pattern, int options, const QString &source) {
  try {
    reg.SetOptions(options);
    reg.SetPattern(pattern);
    reg.SetSubject(source);
    return reg.Match();
  } catch (const ERegExpError &) {
    return false;
  }
}

// regmatch with the mode already decided: a group number, or a group name
// when byName. Matched tells whether the pattern matched at all.
QString RegMatchMode(const QString &source, const QString &pattern, bool byName, int number, const QString &name,
                     TRegExp *reg, bool *matched) {
  if (matched) *matched = false;
  QString text = pattern;
  int options = DefaultRegExpOptions;
  if (!ParseRegexLiteral(text, options)) {
    options = DefaultRegExpOptions;
    if (!IsRegexPattern(text)) return QString();
  }
  TRegExp local;
  TRegExp &r = reg ? *reg : local;
  if (!FirstMatch(r, text, options, source)) return QString();
  if (matched) *matched = true;
  if (byName) return r.NamedGroupText(name);
  if (number == -1) return text;
  return r.Group(number);
}

QString RegMatchText(const QString &source, const QString &pattern, const QString &mode, TRegExp *reg, bool *matched) {
  int number = 0;
  if (TryStrToInt(mode, number)) return RegMatchMode(source, pattern, false, number, QString(), reg, matched);
  return RegMatchMode(source, pattern, true, 0, mode, reg, matched);
}

}  // namespace

// ---------------------------------------------------------------------------
// regmatch, regmatchs

QString regmatch(const QString &Source, const QString &Pattern, int mode, TRegExp *reg) {
  return RegMatchMode(Source, Pattern, false, mode, QString(), reg, nullptr);
}

QString regmatch(const QString &Source, const QString &Pattern, const QString &mode, TRegExp *reg) {
  return RegMatchText(Source, Pattern, mode, reg, nullptr);
}

QString regmatchs(const QString &Source, const QString &Pattern, int mode, TRegExp *reg) {
  return regmatchs(Source, Pattern, QString::number(mode), reg);
}

QString regmatchs(const QString &Source, const QString &Pattern, const QString &mode, TRegExp *reg) {
  QString result;
  for (const QString &alternative : Pattern.split(AlternativeSeparator)) {
    if (alternative.isEmpty()) continue;
    bool matched = false;
    result = RegMatchText(Source, alternative, mode, reg, &matched);
    if (matched) break;
  }
  return result;
}

// ---------------------------------------------------------------------------
// regreplace, regreplaces

namespace {

// ReplaceAll, where a walk that hits a limit raises as the component's other
// errors do: the caller gets an error, never a text replaced up to some
// point that looks complete.
QString ReplaceOrRaise(TRegExp &r, const QString &subject, const QString &target) {
  const QString result = r.ReplaceAll(subject, target);
  if (r.LimitHit()) {
    throw ERegExpError(QStringLiteral("Error in regex: the walk stopped at the %1").arg(r.LimitReason()));
  }
  return result;
}

}  // namespace

QString regreplace(const QString &Source, const QString &Pattern, const QString &Target, TRegExp *reg) {
  if (Pattern.isEmpty() || Source.isEmpty()) return Source;
  QString pattern = Pattern;
  int options = DefaultRegExpOptions;
  if (!ParseRegexLiteral(pattern, options)) options = DefaultRegExpOptions;
  if (pattern.startsWith(RegPrefix)) pattern = pattern.mid(RegPrefix.size());
  TRegExp local;
  TRegExp &r = reg ? *reg : local;
  r.SetOptions(options);
  r.SetPattern(pattern);
  return ReplaceOrRaise(r, Source, ReplaceTargetEscapes(Target));
}

QString regreplaces(const QString &Source, const QString &Pattern, TRegExp *reg) {
  QString result = Source;
  const QStringList parts = Pattern.split(AlternativeSeparator);
  TRegExp local;
  TRegExp &r = reg ? *reg : local;
  for (int i = 0; i < parts.size(); i += 2) {
    const QString &pattern = parts[i];
    if (Trim(pattern).isEmpty()) continue;
    const QString target = ReplaceTargetEscapes(i + 1 < parts.size() ? parts[i + 1] : QString());
    if (pattern.startsWith(RegPrefix)) {
      r.SetOptions(DefaultRegExpOptions);
      r.SetPattern(pattern.mid(RegPrefix.size()));
      result = ReplaceOrRaise(r, result, target);
    } else if (!pattern.contains(CaptureMask) && IsRegexPattern(pattern)) {
      QString text = pattern;
      int options = 0;
      if (ParseRegexLiteral(text, options)) {
        r.SetOptions(options);
        r.SetPattern(text);
        result = ReplaceOrRaise(r, result, target);
      }
    } else {
      result = matchreplace(result, pattern, target);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// match, matchcontent, RegMatchGroup, matchreplace

QString match(const QString &aSource, const QString &aPattern, const QString &contact, const QString &maskhide,
              const QString &maskmatch, bool returnallstr) {
  const QList<TMatchAnchor> anchors = ParseMatchPattern(aPattern, maskhide, maskmatch);
  TMatchOutcome outcome = RunMatch(aSource, AsciiLower(aSource), 0, anchors, contact);
  if (!outcome.Found) return QString();
  if (returnallstr) return aSource.mid(outcome.Start, outcome.End - outcome.Start);
  return outcome.Captures;
}

QList<QPair<int, int>> MatchStretches(const QString &aSource, const QString &aPattern) {
  QList<QPair<int, int>> stretches;
  const QList<TMatchAnchor> anchors = ParseMatchPattern(aPattern, SkipMask, CaptureMask);
  const QString lower = AsciiLower(aSource);
  int cursor = 0;
  for (;;) {
    TMatchOutcome outcome = RunMatch(aSource, lower, cursor, anchors, QString());
    if (!outcome.Found || outcome.End <= outcome.Start) break;
    stretches.append({outcome.Start + 1, outcome.End - outcome.Start});
    cursor = outcome.End;
  }
  return stretches;
}

QString RegMatchGroup(const QString &Source, const QString &Regex, TRegExp *reg) {
  QString name = match(Regex, QStringLiteral("(?<(*)>"));
  if (!name.isEmpty()) return regmatch(Source, Regex, name, reg);
  return regmatch(Source, Regex, 1, reg);
}

QString matchcontent(const QString &Source, const QString &Patterns, TRegExp *reg) {
  for (const QString &alternative : Patterns.split(AlternativeSeparator)) {
    QString value;
    QString pattern;
    if (alternative.startsWith(RegPrefix, Qt::CaseInsensitive))
      value = RegMatchGroup(Source, alternative.mid(RegPrefix.size()), reg);
    else if (IsRegexLiteral(alternative, &pattern))
      value = RegMatchGroup(Source, pattern, reg);
    else
      value = match(Source, alternative, AlternativeSeparator);
    if (!value.isEmpty()) return value;
  }
  return QString();
}

QString matchreplace(const QString &content, const QString &pattern, const QString &target) {
  if (!HasMasks(pattern)) return ReplaceAllText(content, pattern, target);
  const QList<TMatchAnchor> anchors = ParseMatchPattern(pattern, SkipMask, CaptureMask);
  const QString lower = AsciiLower(content);
  const bool withCaptures = target.contains(QLatin1String("$1"));
  QString out;
  int cursor = 0;
  for (;;) {
    TMatchOutcome outcome = RunMatch(content, lower, cursor, anchors, AlternativeSeparator);
    if (!outcome.Found || outcome.End <= outcome.Start) break;
    out += QStringView(content).mid(cursor, outcome.Start - cursor);
    if (withCaptures)
      out += QString(target).replace(QLatin1String("$1"), outcome.Captures);
    else
      out += target;
    cursor = outcome.End;  // strictly forward: a stretch is never empty
  }
  if (cursor == 0) return content;
  out += QStringView(content).mid(cursor);
  return out;
}

// ---------------------------------------------------------------------------
// MatchURL

namespace {

const QString FieldPattern = QStringLiteral("\\{(?:(?<index>\\:?[\\da-zA-Z]+),)?(?<regex>.*?)\\}");
const QString LinkTextBefore =
    QStringLiteral("<a[^>]+?href\\s*=\\s*[\"|']?(?<url>\\s*?[^\"' >]*)[\"|']?[^<>]*>\\s*(<[^<>]+>)*?");
const QString LinkTextAfter = QStringLiteral("\\s*(<[^<>]+>)*?\\s*</a");
const QString LinkHrefBefore = QStringLiteral("<a[^>]+?href\\s*=\\s*[\"|']?(?<url>\\s*?[^\"' <>]*?");
const QString LinkHrefAfter = QStringLiteral("[^\"' <>]*?)[\"|']?[^<>]*>");

// The value of one template field found in Source; empty when it finds
// nothing.
QString FieldValue(const QString &source, const QString &index, const QString &expression, TRegExp &r) {
  QString pattern = expression;
  const bool literal = IsRegexLiteral(expression, &pattern);  // its flags are ignored
  const bool noCapture = !expression.contains(CaptureMask);
  if (index.isEmpty()) {
    if (noCapture && (literal || IsRegexPattern(expression)))
      return FirstMatch(r, pattern, DefaultRegExpOptions, source) ? r.Group(1) : QString();
    return match(source, expression, AlternativeSeparator);
  }
  if (IsAllDigits(index)) {
    bool ok = false;
    int number = index.toInt(&ok);
    if (!ok) number = 0;
    if (noCapture && literal) return FirstMatch(r, pattern, DefaultRegExpOptions, source) ? r.Group(number) : QString();
    const QString joint = QStringLiteral("||______||");
    QString captures = match(source, expression, joint);
    QStringList pieces = captures.split(joint);
    if (pieces.size() <= 1) return captures;
    return number < pieces.size() ? pieces[number] : pieces[0];
  }
  if (index.startsWith(u':')) {
    const QString word = index.mid(1);
    QString inner = pattern;
    if (!literal && !IsRegexPattern(expression)) inner = EscapeRegexChars(expression);
    QString link;
    if (word == QLatin1String("text"))
      link = LinkTextBefore + inner + LinkTextAfter;
    else if (word == QLatin1String("href"))
      link = LinkHrefBefore + inner + LinkHrefAfter;
    else
      return QString();
    return FirstMatch(r, link, DefaultRegExpOptions, source) ? r.NamedGroupText(QStringLiteral("url")) : QString();
  }
  return FirstMatch(r, pattern, DefaultRegExpOptions, source) ? r.NamedGroupText(index) : QString();
}

QString FillTemplate(const QString &source, const QString &pattern, TRegExp &r) {
  if (!pattern.contains(u'{')) return pattern;
  struct TField {
    QString Text, Index, Expression;
  };
  QList<TField> fields;
  {
    TRegExp fieldReg;
    fieldReg.SetOptions(DefaultRegExpOptions);
    fieldReg.SetPattern(FieldPattern);
    fieldReg.SetSubject(pattern);
    for (bool ok = fieldReg.Match(); ok; ok = fieldReg.MatchAgain())
      fields.append({fieldReg.MatchedText(), fieldReg.NamedGroupText(QStringLiteral("index")),
                     fieldReg.NamedGroupText(QStringLiteral("regex"))});
  }
  QString filled = pattern;
  for (const TField &field : fields) {
    QString value = FieldValue(source, field.Index, field.Expression, r);
    if (!value.isEmpty()) filled = ReplaceAllText(filled, field.Text, value);
  }
  return filled;
}

}  // namespace

QString MatchURL(const QString &Source, const QString &AbsUrl, const QString &APattern, TRegExp *reg) {
  TRegExp local;
  TRegExp &r = reg ? *reg : local;
  QString filled;
  bool changed = false;
  for (const QString &pattern : APattern.split(AlternativeSeparator)) {
    filled = FillTemplate(Source, pattern, r);
    changed = filled != pattern;
    if (changed) break;
  }
  return changed ? abspath(AbsUrl, filled) : QString();
}

// ---------------------------------------------------------------------------
// Word patterns

namespace {

const QString WordNumber = QStringLiteral(u"数字");
const QString WordAnything = QStringLiteral(u"任意字符");
const QString WordCharacters = QStringLiteral(u"字符");

bool IsRegexMetaChar(QChar c) {
  switch (c.unicode()) {
    case '.':
    case '[':
    case ']':
    case '(':
    case ')':
    case '?':
    case '*':
    case '+':
    case '{':
    case '}':
    case '^':
    case '$':
    case '|':
    case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

QString EscapeRegexChars(const QString &text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    if (IsRegexMetaChar(c)) out += u'\\';
    out += c;
  }
  return out;
}

QString url2creg(const QString &url) {
  if (!isURL(url)) return url;
  const QString host = getdomain(url, true);
  if (host == url) return url;
  int at = posex(host, url);
  QString rest = at > 0 ? url.mid(at - 1 + host.size()) : url;
  if (rest.isEmpty()) return rest;
  rest = regreplace(rest, QStringLiteral("(\\%\\w{2})+"), WordAnything);
  rest = regreplace(rest, QStringLiteral("([a-zA-Z]+)\\d+([a-zA-Z]+)?"),
                    QStringLiteral("$1") + WordNumber + QStringLiteral("$2"));
  rest = regreplace(rest, QStringLiteral("\\d+\\b"), WordNumber);
  rest = regreplace(rest, QStringLiteral("\\b\\d+"), WordNumber);
  return rest;
}

QString creg2reg(const QString &url) {
  QString out = url;
  out.replace(WordNumber, QStringLiteral("\\d+"));
  out.replace(WordAnything, QStringLiteral(".*?"));
  out.replace(WordCharacters, QStringLiteral("\\w+"));
  return out;
}

QString reg2creg(const QString &url) {
  QString words = url;
  words.replace(QStringLiteral("\\d+"), WordNumber);
  words.replace(QStringLiteral(".*?"), WordAnything);
  words.replace(QStringLiteral("\\w+"), WordCharacters);
  QString out;
  out.reserve(words.size());
  for (int i = 0; i < words.size(); ++i) {
    if (words.at(i) == u'\\' && i + 1 < words.size() && IsRegexMetaChar(words.at(i + 1))) ++i;
    out += words.at(i);
  }
  return out;
}

QString url2reg(const QString &url) {
  return creg2reg(EscapeRegexChars(url2creg(url)));
}
