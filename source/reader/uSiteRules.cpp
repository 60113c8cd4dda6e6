// Site rules: URL kinds, search URL templates and the cleaning of chapter
// text.
#include "reader/uSiteRules.h"

#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "common/uRegExp.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

// Turns a site's rule texts into decisions and rewritten strings, keeping no state between calls.
// GetUrlType tests a URL against the rules in a fixed order through MatchesUrlPatterns, where an
// empty rule matches nothing and the next test decides. ExpandSearchUrl and ApplyReplaceList both
// run replacement lists but treat a regular-expression error differently: the first gives up the
// URL, the second returns its input. CleanChapterText builds on ApplyReplaceList.
bool MatchesUrlPatterns(const QString &Url, const QString &Patterns) {
  return !Patterns.isEmpty() && !regmatchs(Url, SUrl2Reg(Patterns)).isEmpty();
}

}  // namespace

const QString TBookPagePatterns::Title = QStringLiteral("<div class=\"uctitle\">(*)<em>||<center><h2>(*)</h2>");
const QString TBookPagePatterns::Author = QStringLiteral("<strong>作者：</strong>(*)</a>");
const QString TBookPagePatterns::Desc =
    QStringLiteral("简介：</[*]>(*)<span>||简介〗</strong>(*)</a>||<div id=\"intro\">(*)</div>");
const QString TBookPagePatterns::Cover =
    QStringLiteral("<div class=\"ucbord ucimg\">[*]<a href=\"(*)\"||<div class=\"moviePic\"><img src=\"(*)\"");

TUrlType UrlTypeOf(int value, TUrlType fallback) {
  return value >= UTInfo && value <= UTSearch ? static_cast<TUrlType>(value) : fallback;
}

TUrlType GetUrlType(const QString &Url, const TStringHash &SiteCfg, bool SearchWanted) {
  if (MatchesUrlPatterns(Url, SiteCfg.Items(QStringLiteral("url_info")))) {
    return UTInfo;
  }
  if (MatchesUrlPatterns(Url, SiteCfg.Items(QStringLiteral("url_chapter")))) {
    return UTContent;
  }
  if (Url.toLower().contains(QLatin1String("articleinfo.php"))) {
    return UTInfo;
  }
  return SearchWanted ? UTSearch : UTList;
}

// With Kind "name" and Keyword "abc", "/s?q=$utf8name&p=$page" becomes "/s?q=abc&p=1", provided no
// pat_url_replace changes it.
QString ExpandSearchUrl(const QString &Template, const QString &Keyword, const QString &Kind,
                        const TStringHash &SiteCfg) {
  QString url = Template;
  const QString utf8 = ReplaceAllText(url, QStringLiteral("$utf8") + Kind, urlencode(Keyword, true));
  const QString ansi = ReplaceAllText(utf8, QStringLiteral("$") + Kind, urlencode(Keyword, false));
  const QString escaped = ReplaceAllText(ansi, QStringLiteral("$escape") + Kind, escape(Keyword));
  // Unchanged text means that no keyword placeholder was found; without this return, a template
  // for another search kind would be requested without the keyword.
  if (escaped == url) {
    return QString();
  }
  url = escaped;
  const qsizetype hash = url.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    url.truncate(hash);
  }
  url = ReplaceAllText(ReplaceAllText(url, QStringLiteral("$hot"), QString()), QStringLiteral("$new"), QString());
  const QString replace = SiteCfg.Items(QStringLiteral("pat_url_replace"));
  if (!replace.isEmpty()) {
    try {
      url = regreplaces(url, replace);
    } catch (const ERegExpError &) {
      return QString();
    }
  }
  // Filled in last, so pat_url_replace still sees "$page" literally and its patterns can refer to
  // it.
  return ReplaceAllText(url, QStringLiteral("$page"), QStringLiteral("1"));
}

QString ApplyReplaceList(const QString &Text, const QString &List) {
  if (List.isEmpty()) {
    return Text;
  }
  try {
    return regreplaces(Text, List);
  } catch (const ERegExpError &) {
    return Text;
  }
}

QString CleanChapterText(const QString &Text, const TStringHash &SiteCfg, const QString &GlobalReplace) {
  // Replacements run before the angle brackets are rewritten, so rules can match tags as the site
  // sent them, and brackets that a replacement inserts are rewritten too.
  QString text = ApplyReplaceList(Text, SiteCfg.Items(QStringLiteral("user_replace")));
  text = ApplyReplaceList(text, GlobalReplace);
  text.replace(QLatin1Char('<'), QStringLiteral("&lt"));
  text.replace(QLatin1Char('>'), QStringLiteral("&gt"));
  return text;
}
