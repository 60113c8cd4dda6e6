// Page-parsing functions of site rules: a book site described by a few
// patterns (chapter links of a catalogue, the neighbours of a chapter page,
// the chapter text, title, author, cover and description, the layout of a
// search result list) is turned into data; where a rule gives no pattern,
// fall-backs find the data by the shape of the page. The functions work on
// plain values; the script module TFunctions offers nine of them to scripts.
//
// Pages are outside input. Every regular-expression search is bounded (the
// limits of uRegExp.h: a search that hits one counts as no further match),
// a pattern of a rule that does not compile matches nothing, and no function
// gives a link, page or image address other than an http: or https: one
// (links of other schemes, javascript: and file: among them, are passed
// over).
//
// Threads: every call owns its regular-expression objects and results, the
// digit tables are built once and then only read, and callbacks run on the
// calling thread; the functions run on many threads at once. Walks over the
// links, images and records of a page pause briefly (PageWalkPause) so that
// a long page does not monopolise a processor.
#pragma once

#include <QString>
#include <functional>

#include "common/uHashes.h"
#include "common/uPublicDefTypes.h"
#include "common/uRegExp.h"
#include "script/engine/fs_iinterpreteritems.h"

// URL pattern list ("||"-separated) to regular-expression literals: an entry
// that holds regular-expression tokens stays a regular expression, an entry
// with "(*)" is escaped with "(*)" as "(.*?)", any other entry goes through
// url2reg; each becomes "/.../is" unless it is a literal already.
QString SUrl2Reg(const QString &Pats);

// Appends the chapters of a catalogue page to the three parallel arrays
// (URLs, titles, paid flags "1"/"0"); arrays holding one empty URL are
// emptied first. Pattern: "||"-separated chapter-link patterns, each may
// begin with "vip:" or "v:" (paid chapters). Without a pattern, or when no
// pattern finds a chapter, the most common link shape of the page decides.
// A chapter whose link text is a "next"/"previous" word is titled with the
// position (from 0) of its URL in ChapterUrls. When the link of the first
// URL of the arrays (of the whole arrays, also when appending) comes again
// after the last new chapter, that entry moves to the end: a catalogue that
// shows its latest chapter above the list. A pattern with a group named
// "sort" orders the arrays by it. The number of chapters added.
int MatchChapters(TArrStr &ChapterUrls, TArrStr &ChapterTitles, TArrStr &Vips, const QString &Html, const QString &Url,
                  const QString &Pattern = QString());
// The link pattern (url2reg form) that most links of the page share.
QString MostCommonLinkPattern(const QString &Html, const QString &Url);
// Sorts A by the key that Reg (a matchcontent pattern) finds in each
// element, and B into the same order.
void SortChapters(TArrStr &A, TArrStr &B, const QString &Reg);
// The previous and next page of a chapter page: with a Pattern (URL
// patterns) the first matching link is PrevPage and the second NextPage,
// whatever their texts (rules rely on this order); without, the links whose
// texts say previous (上一, 上页, 前一) and next (下一, 下页, 后一).
void MatchChapterPageLinks(QString &PrevPage, QString &NextPage, const QString &Html, const QString &Url,
                           const QString &Pattern = QString());
// The chapter text, with its images as marks "[img=" address "]" absolute
// URL "[/img]". ImgInfo, when given, receives each image's absolute URL with
// its mark.
QString MatchChapterContent(const QString &Html, const QString &Url, const QString &Pattern = QString(),
                            TStringHash *ImgInfo = nullptr);
QString MatchTitle(const QString &Html, const QString &Pattern = QString());
// MatchTitle, cut before "最新章节" (latest chapter).
QString MatchPageTitle(const QString &Html, const QString &Pattern = QString());
QString MatchAuthor(const QString &Html, const QString &Pattern = QString());
QString MatchAuthorFallback(const QString &Html);
// The first link (a tags) or image (img tags) whose absolute URL matches
// the URL patterns; empty for an empty Pattern. Another Tag is a regular
// expression with a group named url.
QString MatchTagUrl(const QString &Html, const QString &Url, const QString &Pattern, const QString &Tag);
inline QString MatchLink(const QString &Html, const QString &Url, const QString &Pattern) {
  return MatchTagUrl(Html, Url, Pattern, QStringLiteral("a"));
}
inline QString MatchImg(const QString &Html, const QString &Url, const QString &Pattern) {
  return MatchTagUrl(Html, Url, Pattern, QStringLiteral("img"));
}

// Field placeholders "(#name)" of a record pattern given their sub-patterns.
QString ExpandFieldPlaceholders(const QString &Pattern);
// Records of a list page (search results): Patterns are "||"-separated
// record patterns with fields "(#name,sub-pattern)" or "(#name)"; the first
// pattern that matches gives every record, one callback per record with the
// fields (the same hash each time, its values replaced; the field "地址" is
// made absolute). Sub-patterns cannot hold ")". Stop ends the walk. The
// number of records.
using TInfoListCallback = std::function<void(TInfo &Fields, bool &Stop)>;
int MatchInfoList(const QString &Html, const QString &Url, const QString &Patterns, TRegExp *Reg,
                  const TInfoListCallback &Callback);
// Book information from a book page with the site's rules (and optional
// further patterns): "url", "cover", "title", "author", "desc". Nothing
// happens without SiteCfg; Info is emptied first.
void MatchBookInfo(TInfo &Info, const TStringHash *SiteCfg, const QString &Html, const QString &Url,
                   const QString &PTitle = QString(), const QString &PAuthor = QString(),
                   const QString &PDesc = QString(), const QString &PCover = QString(), TRegExp *Reg = nullptr);
// Whether the URL is a book's information or catalogue page of the site.
bool IsBookInfoUrl(const QString &Url, const TStringHash *SiteCfg);
// The chapter number of a chapter title (Number -1 and NumberText empty
// when it has none).
void ParseChapterNumber(const QString &Title, int &Number, QString &NumberText);
// Full-width digits to Arabic digits; nothing else changes.
QString ChineseDigitsToArabic(const QString &Text);
// Whether every character is one of the digit characters (Chinese, capital
// and Arabic digits, 两), and those characters to Arabic digits.
bool IsAllDigitChars(const QString &Text);
QString DigitCharsToArabic(const QString &Text);

// The pause of the walks: 1 ms whenever the tick count is even, 50 ms when
// Long. Process-wide switch (benchmarks and fuzzing turn it off).
void PageWalkPause(bool Long = false);
void SetPageWalkPauses(bool Enabled);

namespace uDoFuncPage {

// The script module of the nine page functions (no category). An object
// argument (ImgInfo) is a handle of a live TInfo or 0; anything else raises
// "Invalid object reference".
class TFunctions : public TfsRTTIModule {
 public:
  explicit TFunctions(TfsScript *script);
};

}  // namespace uDoFuncPage

// Adds the module to the engine's module list (once; thread-safe), after the
// script library, so that the global script made afterwards has the page
// functions.
void RegisterPageFunctionsModule();
