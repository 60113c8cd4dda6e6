// Pattern functions of the public function unit: regular expressions given
// bare, as "/.../flags" literals or after "(reg)"; match patterns, in which
// "[*]" skips text and "(*)" captures it between anchors found in order
// (ignoring ASCII case); alternatives joined by "||"; URL templates filled
// from a page; and the Chinese word-pattern form of URL patterns.
//
// Regular-expression work is bounded (uRegExp.h): a limit hit is "no
// (further) match". The matching functions give an empty text for a pattern
// that does not compile; the replacing functions (regreplace, regreplaces)
// raise its ERegExpError, and raise one too when a walk hits a limit (never
// a text replaced only up to where the walk stopped). A TRegExp passed in is reused and stays the
// caller's; its pattern, options and subject are overwritten.
//
// Thread-safe; positions are 1-based UTF-16 positions.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "common/uRegExp.h"

// The first match of Pattern in Source. A literal runs with its flags; any
// other Pattern runs with the default options, and only when it looks like a
// regular expression (IsRegexPattern), else the result is empty. mode -1
// gives the pattern text itself (the literal taken apart) as a sign of
// success; another number gives that group (0: the whole match); a text that
// does not read as an integer names a group. No match, a missing group or a
// pattern that does not compile give an empty text.
QString regmatch(const QString &Source, const QString &Pattern, int mode = -1, TRegExp *reg = nullptr);
QString regmatch(const QString &Source, const QString &Pattern, const QString &mode, TRegExp *reg = nullptr);
// Pattern split at "||"; regmatch with each non-empty alternative in order
// until one matches; the result of the last one tried.
QString regmatchs(const QString &Source, const QString &Pattern, int mode = -1, TRegExp *reg = nullptr);
QString regmatchs(const QString &Source, const QString &Pattern, const QString &mode, TRegExp *reg = nullptr);

// Every match of Pattern (a literal with its flags, else the default
// options; a leading "(reg)" in exactly that case is dropped) replaced by
// Target after the replacement-text escapes ("#13", "#10", "#space"); groups
// as "$1", "${name}". Source unchanged for an empty Source or Pattern.
// Raises ERegExpError when the pattern does not compile or the walk hits a
// limit.
QString regreplace(const QString &Source, const QString &Pattern, const QString &Target, TRegExp *reg = nullptr);
// Pattern is "pattern||target||pattern||target..." (a last pattern without
// a target gets an empty one); each pair in order on the running result:
// "(reg)" + regex (default options), a regular expression without "(*)"
// (only when it makes a literal), or else a match pattern (matchreplace).
// Raises ERegExpError when a pattern does not compile or a walk hits a
// limit.
QString regreplaces(const QString &Source, const QString &Pattern, TRegExp *reg = nullptr);

// The match-pattern engine. The captures of the "(*)" gaps joined by
// contact (no contact before the first non-empty result, nor before the
// capture of a pattern-ending "(*)"); with returnallstr, instead the whole
// matched stretch, from the first anchor (or the first character when the
// pattern begins with a mask) to the end of the last anchor (or of the
// text). Empty when an anchor is missing, the text runs out, or two masks
// stand together. An empty mask is no mask.
QString match(const QString &aSource, const QString &aPattern, const QString &contact = QStringLiteral("||"),
              const QString &maskhide = QStringLiteral("[*]"), const QString &maskmatch = QStringLiteral("(*)"),
              bool returnallstr = false);

// Every stretch that match (returnallstr) finds when walking aSource from the
// start, each search beginning after the previous stretch: 1-based start and
// length. One pass over the text, whatever the number of stretches.
QList<QPair<int, int>> MatchStretches(const QString &aSource, const QString &aPattern);

// Patterns split at "||"; the first alternative with a non-empty result:
// "(reg)" (any case) + regex or a literal through RegMatchGroup, anything
// else through match with the contact "||".
QString matchcontent(const QString &Source, const QString &Patterns, TRegExp *reg = nullptr);
// The first named group of Regex (the name found with the match pattern
// "(?<(*)>"), or group 1 when it has none, through regmatch.
QString RegMatchGroup(const QString &Source, const QString &Regex, TRegExp *reg = nullptr);

// A pattern without "[*]" and "(*)": every occurrence replaced ignoring
// case. Otherwise every stretch that match (returnallstr) finds, walking
// from the start, is replaced by target, in which "$1" stands for the
// stretch's captures joined by "||". The walk goes on after each
// replacement, so it never looks into replaced text and always ends.
QString matchreplace(const QString &content, const QString &pattern, const QString &target);
inline QString replacecontent(const QString &content, const QString &pattern, const QString &target) {
  return matchreplace(content, pattern, target);
}

// Templates split at "||", tried in order until one is changed by filling
// its fields "{" [index ","] expression "}" from Source; the result is
// abspath(AbsUrl, filled template), empty when no template changed. The
// result may be any scheme: callers that navigate accept only http(s).
QString MatchURL(const QString &Source, const QString &AbsUrl, const QString &APattern, TRegExp *reg = nullptr);

// The path of a URL as a word pattern: scheme and host removed, "%xx" runs
// as "任意字符", numbers as "数字" (letters before a number kept). A text
// that is no URL comes back unchanged.
QString url2creg(const QString &url);
// "数字" -> "\d+", "任意字符" -> ".*?", "字符" -> "\w+".
QString creg2reg(const QString &url);
// The reverse of creg2reg, then the backslash before any of
// . [ ] ( ) ? * + { } ^ $ | \ removed.
QString reg2creg(const QString &url);
// url2creg, every regular-expression metacharacter escaped, then creg2reg.
QString url2reg(const QString &url);
// Every one of . [ ] ( ) ? * + { } ^ $ | \ gets a backslash before it.
QString EscapeRegexChars(const QString &text);
