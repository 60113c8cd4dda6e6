// Page-parsing functions of site rules: chapter lists, page links, chapter
// text, titles and authors, tag links (see uDoFuncPage.h). Records, book
// information, chapter numbers and the script module are in
// uDoFuncPageInfo.cpp.
#include "script/host/page/uDoFuncPage.h"

#include <QHash>
#include <QThread>
#include <atomic>
#include <vector>

#include "common/uPublicFuncArray.h"
#include "common/uPublicFuncHtml.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uRtl.h"
#include "script/host/page/uDoFuncPageSupport.h"

namespace {

// Turns the HTML of a book site's pages into chapter lists, neighbour links, chapter text, titles
// and authors. Addresses found by the expressions below are made absolute with abspath and kept
// only when IsWebUrl accepts them. MatchChapters collects the links once, then lets ScanLinks
// judge them by the rule's patterns or by the shape MostCommonPatternOf finds, and SortParallel
// order the result. Content, title and author try the rule's pattern first and analyse the page
// when it gives nothing. The state that calls share and can change is this switch, which
// PageWalkPause reads inside the loops.
std::atomic<bool> gPauses{true};

// The link expressions of catalogue and chapter pages.
const QString kChapterLinkRegex = QStringLiteral(
    R"(<a[\s\S]+?href\s*=\s*["|']?(?<url>\s*?[^"' >]*)["|']?[^<>]*>\s*(<[^<>]+>)*?(?<text>[\s\S]*?)(<[^<>]+>)*\s*</a)");
const QString kPageLinkRegex = QStringLiteral(
    R"(<a[\s\S]+?href\s*=\s*["|']?(?<url>[^"' >]*)["|']?[^<>]*>\s*(<[^<>]+>)*?(?<text>[\s\S]*?)(<[^<>]+>)*\s*</a)");
// There is no text group here, because MatchTagUrl reads only the url group.
const QString kTagLinkRegex = QStringLiteral(R"(<a[\s\S]+?href\s*=\s*["|']?(?<url>[^"' >]+)["|']?[^<>]*>)");
const QString kTagImgRegex = QStringLiteral(R"(<img[\s\S]*?src\s*=\s*(\"|\'|)(?<url>[^(>|\"|\'|\s)]*)\1(?:[^>])*>)");
// Unlike kTagImgRegex this needs at least one character of address, so an image with an empty src
// gets no mark. The \1 asks for the same quote after the address as before it, or for none.
const QString kContentImgRegex =
    QStringLiteral(R"(<img[\s\S]*?src\s*=\s*(\"|\'|)(?<url>[^(>|\"|\'|\s)]+)\1(?:[^>])*>)");
// Three numbers with separators between them are needed: "/12/34/56.jpg" matches, "/12/34.jpg"
// does not.
const QString kDatedPathRegex = QStringLiteral(R"(\d+[\/\_\-\.]+?\d+[\/\_\-\.]+?\d+)");

const QStringList kPrevWords = {QStringLiteral("上一"), QStringLiteral("上页"), QStringLiteral("前一")};
const QStringList kNextWords = {QStringLiteral("下一"), QStringLiteral("下页"), QStringLiteral("后一")};

bool HoldsAny(const QString &text, const QStringList &words) {
  return std::any_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); });
}

// Both texts are as the page writes them: Url is not yet trimmed or made absolute, and Text may
// still hold tags.
struct TLink {
  QString Url;
  QString Text;
};

// Every match of a link expression: its url and text groups.
std::vector<TLink> FindLinks(const QString &html, const QString &regex) {
  // The links are collected in a list so that MatchChapters can go over them up to three times
  // with a single search of the page.
  std::vector<TLink> links;
  TRegExp re;
  re.SetPattern(regex);
  re.SetSubject(html);
  for (bool found = re.Match(); found; found = re.MatchAgain()) {
    links.push_back(TLink{re.NamedGroupText(QStringLiteral("url")), re.NamedGroupText(QStringLiteral("text"))});
  }
  return links;
}

QString CutAtHash(const QString &url) {
  const qsizetype hash = url.indexOf(u'#');
  return hash < 0 ? url : url.left(hash);
}

// A chapter-link title: empty for "previous"/"next" links.
QString CleanChapterTitle(const QString &text) {
  if (HoldsAny(text, kPrevWords) || HoldsAny(text, kNextWords)) {
    return QString();
  }
  QString title = html2txt(text);
  // A title has to stay on one line, so breaks left in the link text are taken out.
  title.remove(u'\r').remove(u'\n');
  return title;
}

struct TChapterPattern {
  QString Regex;
  bool Paid = false;
};

// "\w", "\d", "\s", "\b", ".*" or "\.": the entry is a regular expression.
bool LooksLikeChapterRegex(const QString &entry) {
  static const char *const tokens[] = {"\\w", "\\d", "\\s", "\\b", ".*", "\\."};
  return std::any_of(std::begin(tokens), std::end(tokens),
                     [&](const char *t) { return entry.contains(QLatin1String(t), Qt::CaseInsensitive); });
}

std::vector<TChapterPattern> ChapterPatterns(const QString &pattern) {
  std::vector<TChapterPattern> patterns;
  // The order of the entries is kept, because ScanLinks lets the first matching pattern decide. An
  // empty Pattern splits into one empty entry, which is skipped, so the result is empty and
  // MatchChapters turns to the common link shape.
  for (QString entry : pattern.split(ListSeparator)) {
    if (entry.isEmpty()) {
      continue;
    }
    TChapterPattern p;
    if (entry.contains(QLatin1String("vip:"))) {
      entry.remove(0, 4);
      p.Paid = true;
    } else if (entry.contains(QLatin1String("v:"))) {
      entry.remove(0, 2);
      p.Paid = true;
    }
    entry = Trim(entry);
    // This test comes first: an entry with both "\d" and "(*)" is taken as a finished regular
    // expression, and its "(*)" is not converted.
    if (LooksLikeChapterRegex(entry)) {
      p.Regex = entry;
    } else if (entry.contains(QLatin1String("(*)"))) {
      p.Regex = CaptureMarksToRegex(entry);  // as the URL rules read "(*)"
    } else {
      p.Regex = url2reg(entry);
    }
    if (!p.Regex.isEmpty()) {
      patterns.push_back(std::move(p));
    }
  }
  return patterns;
}

// The text arraysortbyreg reads the sort key with: the whole pattern text
// (its "(reg)" entries give the key), then, for rules that name the group
// in a chapter expression itself, those expressions as "(reg)" entries.
QString SortKeyPattern(const QString &pattern, const std::vector<TChapterPattern> &patterns) {
  QStringList keys{pattern};
  for (const TChapterPattern &p : patterns) {
    // An expression that already starts with "(reg)" is part of the pattern text put in first, so
    // it is not added again.
    if (p.Regex.contains(QLatin1String("(?<sort>")) && !p.Regex.startsWith(QLatin1String("(reg)"))) {
      keys.append(QStringLiteral("(reg)") + p.Regex);
    }
  }
  return keys.join(ListSeparator);
}

// The key of a URL in the index of known chapters: compared as InStrArray
// compares, ASCII letters without regard to case.
QString UrlKey(const QString &url) {
  QString key = url;
  for (QChar &c : key) {
    // Only A to Z are changed, by adding 32 (65 "A" becomes 97 "a"); other letters keep their
    // case, so two URLs that differ there stay different chapters.
    if (c >= u'A' && c <= u'Z') {
      c = QChar(c.unicode() + 32);
    }
  }
  return key;
}

// References to the caller's own arrays. One index means one chapter in all three, so whatever
// adds, moves or removes an entry must do it in each of them.
struct TChapterLists {
  TArrStr &Urls;
  TArrStr &Titles;
  TArrStr &Vips;
};

// One pass over the links. With patterns, the first matching pattern decides
// (and gives the paid flag); else a link counts when it lies in the page's
// folder or matches the common shape.
int ScanLinks(TChapterLists &lists, const std::vector<TLink> &links, const QString &url,
              const std::vector<TChapterPattern> *patterns, const QString &folder, const QString &common) {
  int added = 0;
  // Holds the value of added at the latest return of the link at index 0. The start value -1 can
  // never equal a count, so without such a return nothing is moved.
  int addedWhenFirstMet = -1;
  // The first position of each known URL: a catalogue of tens of thousands
  // of links stays linear.
  QHash<QString, int> known;
  known.reserve(lists.Urls.size() + qsizetype(links.size()));
  for (qsizetype i = 0; i < lists.Urls.size(); ++i) {
    known.insert(UrlKey(lists.Urls[i]), int(i));  // keeps the first of equal keys
  }
  TRegExp commonRe;
  std::vector<std::unique_ptr<TRegExp>> compiled;
  if (patterns) {
    for (const TChapterPattern &p : *patterns) {
      // An expression that does not compile still takes its place in the list, because compiled[k]
      // and (*patterns)[k] must mean the same entry when the paid flag is read.
      compiled.push_back(NewRegex(p.Regex, DefaultRegExpOptions));
    }
  }
  for (const TLink &link : links) {
    const QString href = Trim(link.Url);
    // Sorts out empty, script and self links by their text, before the work of making them
    // absolute.
    if (href.isEmpty() || href == url || href.contains(QLatin1String("javascript:")) || href == QLatin1String("#")) {
      continue;
    }
    // The fragment is cut before the lookup, so "12.html#top" and "12.html" are one chapter, and a
    // link to a place within the page itself equals url and is dropped.
    const QString absolute = CutAtHash(abspath(url, href));
    if (absolute == url || !IsWebUrl(absolute)) {
      continue;
    }
    bool counts = false;
    bool paid = false;
    if (patterns) {
      for (size_t k = 0; k < compiled.size() && !counts; ++k) {
        if (RegexFinds(compiled[k].get(), absolute)) {
          counts = true;
          paid = (*patterns)[k].Paid;
        }
      }
    } else {
      // commonRe is handed in from outside the loop, so one expression object serves all the
      // links. Links judged this way are never marked as paid.
      counts = absolute.contains(folder) || !regmatch(absolute, common, -1, &commonRe).isEmpty();
    }
    if (!counts) {
      continue;
    }
    const QString title = CleanChapterTitle(link.Text);
    const QString key = UrlKey(absolute);
    const auto found = known.constFind(key);
    const int index = found == known.cend() ? -1 : found.value();
    if (index < 0) {
      const qsizetype position = lists.Urls.size();
      // The new URL is indexed at once, so a second link to it on the same page is found and not
      // added twice.
      known.insert(key, int(position));
      lists.Urls.append(absolute);
      // The position is taken before the append: with 12 URLs already in the array, an untitled
      // chapter is called "12".
      lists.Titles.append(title.isEmpty() ? QString::number(position) : title);
      lists.Vips.append(paid ? QStringLiteral("1") : QStringLiteral("0"));
      ++added;
    } else if (index == 0) {
      lists.Titles[0] = title;
      addedWhenFirstMet = added;
    }
    PageWalkPause();
  }
  // A catalogue that shows its latest chapter above the list and again at its
  // end: that chapter belongs at the end.
  if (added > 0 && addedWhenFirstMet == added) {
    for (TArrStr *list : {&lists.Urls, &lists.Titles, &lists.Vips}) {
      list->append(list->takeFirst());
    }
  }
  return added;
}

void SortParallel(TArrStr &a, TArrStr &b, TArrStr *c, const QString &reg) {
  // arraysortbyreg has to reorder a itself, since only b and c are rearranged here by the index
  // list it returns.
  const TArrInt order = arraysortbyreg(a, reg);
  StrArraySortByIndex(b, order);
  if (c) {
    StrArraySortByIndex(*c, order);
  }
}

QString MostCommonPatternOf(const std::vector<TLink> &links, const QString &url) {
  TInfo counts(true);
  for (const TLink &link : links) {
    const QString href = CutAtHash(Trim(link.Url));
    if (href.isEmpty() || href == url || href.contains(QLatin1String("javascript:"))) {
      continue;
    }
    const QString absolute = abspath(url, href);
    if (!IsWebUrl(absolute)) {
      continue;
    }
    const QString shape = url2reg(absolute);
    // A shape without any of these wildcards stands for a single address and says nothing about
    // the other links, so it is not counted.
    if (shape.contains(QLatin1String("\\d")) || shape.contains(QLatin1String("\\w")) ||
        shape.contains(QLatin1String(".*?"))) {
      // The counts are kept as texts in the hash: a shape met for the first time reads as 0 and is
      // stored as "1", the next link of that shape makes it "2".
      counts.SetItems(shape, QString::number(StrToIntDef(counts.Items(shape), 0) + 1));
    }
    PageWalkPause();
  }
  QString best;
  int bestCount = 0;
  counts.ReStart();
  while (counts.Next()) {
    const int n = StrToIntDef(counts.Value(), 0);
    // With equal counts the shape that the walk over the hash meets first is kept. If nothing was
    // counted, best stays empty and the caller adds no chapters.
    if (n > bestCount) {
      bestCount = n;
      best = counts.CurrentKey();
    }
  }
  return best;
}

// The image address as the page writes it, without a trailing " name=...".
QString ImageAddress(const QString &group) {
  static const QString trailing = QStringLiteral(R"(\s+\w+=[\s\S]*$)");
  QString address = Trim(group);
  if (address.contains(u'=')) {
    std::unique_ptr<TRegExp> re = NewRegex(trailing, DefaultRegExpOptions);
    if (re && RegexFinds(re.get(), address)) {
      address.truncate(re->MatchedOffset() - 1);
    }
  }
  return address;
}

// The path of an absolute URL (from the "/" after the host), so that a host
// written as an address never reads as a dated path.
QString UrlPath(const QString &url) {
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  // The search starts 3 characters after the scheme's end to step over "://"; otherwise the
  // slashes of the scheme itself would be found. An address without a path gives an empty text.
  const qsizetype slash = scheme < 0 ? -1 : url.indexOf(u'/', scheme + 3);
  return slash < 0 ? QString() : url.mid(slash);
}

QString ImageMark(const QString &address, const QString &absolute) {
  return QStringLiteral("[img=") + address + u']' + absolute + QStringLiteral("[/img]");
}

}  // namespace

void PageWalkPause(bool Long) {
  // Relaxed order is enough, because the flag guards no other data; a walk that is already running
  // sees a change at one of its next pauses.
  if (!gPauses.load(std::memory_order_relaxed)) {
    return;
  }
  if (Long) {
    QThread::msleep(50);
  } else if (GetTickCount() % 2 == 0) {
    // On average about every second call sleeps, which keeps the cost for a long page below one
    // full pause per link.
    QThread::msleep(1);
  }
}

void SetPageWalkPauses(bool Enabled) {
  gPauses.store(Enabled, std::memory_order_relaxed);
}

QString SUrl2Reg(const QString &Pats) {
  if (Pats.isEmpty()) {
    return QString();
  }
  static const QString literalForm = QStringLiteral(R"(^/.+/\w*?$)");
  QStringList out;
  for (const QString &entry : Pats.split(ListSeparator)) {
    if (IsRegexPattern(entry)) {
      const QString trimmed = Trim(entry);
      std::unique_ptr<TRegExp> re = NewRegex(literalForm, DefaultRegExpOptions | RegExpOption::DotAll);
      // An entry already written as a literal, such as "/ab\d+/is", stays as it is; "ab\d+" is
      // wrapped and becomes "/ab\d+/is".
      out.append(RegexFinds(re.get(), trimmed) ? trimmed : u'/' + trimmed + QStringLiteral("/is"));
    } else if (!entry.contains(QLatin1String("(*)"))) {
      out.append(u'/' + url2reg(entry) + QStringLiteral("/is"));
    } else {
      out.append(u'/' + CaptureMarksToRegex(entry) + QStringLiteral("/is"));
    }
  }
  return out.join(ListSeparator);
}

int MatchChapters(TArrStr &ChapterUrls, TArrStr &ChapterTitles, TArrStr &Vips, const QString &Html, const QString &Url,
                  const QString &Pattern) {
  if (ChapterUrls.size() == 1 && ChapterUrls.first().isEmpty()) {
    ChapterUrls.clear();
    ChapterTitles.clear();
    Vips.clear();
  }
  // The three arrays stay parallel whatever the caller passed.
  while (ChapterTitles.size() < ChapterUrls.size()) {
    ChapterTitles.append(QString());
  }
  while (Vips.size() < ChapterUrls.size()) {
    Vips.append(QStringLiteral("0"));
  }
  // The loops above lengthen arrays that are too short, and resize cuts those that are too long.
  // ScanLinks appends to all three and relies on their equal lengths.
  ChapterTitles.resize(ChapterUrls.size());
  Vips.resize(ChapterUrls.size());

  QString folder = Url;
  if (std::unique_ptr<TRegExp> re = NewRegex(QStringLiteral(R"([\w-]+\.\w+$)"), DefaultRegExpOptions);
      RegexFinds(re.get(), folder)) {
    // MatchedOffset counts from 1. In "/b/12/index.html" the file name matches at offset 7, so
    // truncate(6) leaves "/b/12/". An address that ends in a slash has no match and is its own
    // folder.
    folder.truncate(re->MatchedOffset() - 1);
  }
  const std::vector<TLink> links = FindLinks(Html, kChapterLinkRegex);
  if (links.empty()) {
    return 0;
  }
  TChapterLists lists{ChapterUrls, ChapterTitles, Vips};
  const std::vector<TChapterPattern> patterns = ChapterPatterns(Pattern);
  int added = patterns.empty() ? 0 : ScanLinks(lists, links, Url, &patterns, folder, QString());
  // Patterns without a group named sort give an empty key, and the chapters then stay in page
  // order.
  QString sortKey = Pattern.contains(QLatin1String("(?<sort>")) ? SortKeyPattern(Pattern, patterns) : QString();
  if (added == 0) {
    const QString common = MostCommonPatternOf(links, Url);
    if (!common.isEmpty()) {
      added = ScanLinks(lists, links, Url, nullptr, folder, common);
      // The key must come from the expression that found the links, so after the fallback the
      // rule's own sort pattern is no longer used.
      sortKey = common.contains(QLatin1String("(?<sort>")) ? common : QString();
    }
  }
  // The whole arrays are sorted, including chapters that were there before this call.
  if (added > 0 && !sortKey.isEmpty() && ChapterUrls.size() > 1) {
    SortParallel(ChapterUrls, ChapterTitles, &Vips, sortKey);
  }
  return added;
}

QString MostCommonLinkPattern(const QString &Html, const QString &Url) {
  return MostCommonPatternOf(FindLinks(Html, kChapterLinkRegex), Url);
}

void SortChapters(TArrStr &A, TArrStr &B, const QString &Reg) {
  while (B.size() < A.size()) {
    // B is filled up first, because the index list made from A is applied to it and needs an
    // element for each index.
    B.append(QString());
  }
  SortParallel(A, B, nullptr, Reg);
}

void MatchChapterPageLinks(QString &PrevPage, QString &NextPage, const QString &Html, const QString &Url,
                           const QString &Pattern) {
  PrevPage.clear();
  NextPage.clear();
  const QString converted = SUrl2Reg(Pattern);
  TRegExp re;
  re.SetPattern(kPageLinkRegex);
  re.SetSubject(Html);
  // The walk ends as soon as both pages are known, so later links, such as a second navigation
  // bar, cannot replace the first ones.
  for (bool found = re.Match(); found && (PrevPage.isEmpty() || NextPage.isEmpty()); found = re.MatchAgain()) {
    const QString absolute = abspath(Url, re.NamedGroupText(QStringLiteral("url")));
    if (IsWebUrl(absolute)) {
      if (!converted.isEmpty()) {
        if (!regmatchs(absolute, converted).isEmpty()) {
          (PrevPage.isEmpty() ? PrevPage : NextPage) = absolute;
        }
      } else {
        const QString text = re.NamedGroupText(QStringLiteral("text"));
        // The two tests are independent: one link whose text holds words of both kinds fills both
        // pages. For each direction the first link wins.
        if (PrevPage.isEmpty() && HoldsAny(text, kPrevWords)) {
          PrevPage = absolute;
        }
        if (NextPage.isEmpty() && HoldsAny(text, kNextWords)) {
          NextPage = absolute;
        }
      }
    }
    PageWalkPause();
  }
}

QString MatchChapterContent(const QString &Html, const QString &Url, const QString &Pattern, TStringHash *ImgInfo) {
  QString text = Pattern.isEmpty() ? QString() : matchcontent(Html, Pattern);
  // The fallback also serves a rule whose pattern found nothing, but the images are still handled
  // by the branch for rules, since that depends on Pattern and not on where the text came from.
  if (text.isEmpty()) {
    text = analyzecontent(Html, QString(), -1);
  }
  if (!Pattern.isEmpty()) {
    if (text.contains(QLatin1String("<img"), Qt::CaseInsensitive)) {
      // Each image tag of the text becomes its mark, in one pass.
      TRegExp re;
      re.SetPattern(kContentImgRegex);
      re.SetSubject(text);
      QString out;
      int copied = 0;  // 0-based end of what out holds
      for (bool found = re.Match(); found; found = re.MatchAgain()) {
        const QString address = ImageAddress(re.NamedGroupText(QStringLiteral("url")));
        const QString absolute = abspath(Url, address);
        if (!IsWebUrl(absolute)) {
          // The tag is passed over without moving copied, so it goes into out unchanged with the
          // next piece or with the tail.
          continue;
        }
        const QString mark = ImageMark(address, absolute);
        // For "ab<img src=x>cd" the tag has offset 3 and length 11: 3 - 1 - 0 = 2 characters,
        // "ab", are copied, the mark follows, and copied becomes 2 + 11 = 13, where "cd" begins.
        out += QStringView(text).mid(copied, re.MatchedOffset() - 1 - copied);
        out += mark;
        copied = re.MatchedOffset() - 1 + re.MatchedLength();
        if (ImgInfo) {
          ImgInfo->SetItems(absolute, mark);
        }
        PageWalkPause();
      }
      // Zero means that no tag was replaced; out is then empty and text is already right.
      if (copied > 0) {
        text = out + text.mid(copied);
      }
    }
  } else {
    // Images of the page that belong to the chapter: in its folder or under
    // a dated path.
    QString folder = Url;
    if (std::unique_ptr<TRegExp> re = NewRegex(QStringLiteral(R"(\w+\.\w+$)"), DefaultRegExpOptions);
        RegexFinds(re.get(), folder)) {
      folder.truncate(re->MatchedOffset() - 1);
    }
    std::unique_ptr<TRegExp> inFolder = NewRegex(url2reg(folder), DefaultRegExpOptions);
    std::unique_ptr<TRegExp> dated = NewRegex(kDatedPathRegex, DefaultRegExpOptions);
    TRegExp re;
    re.SetPattern(kContentImgRegex);
    // Without a pattern the images are looked for in the whole page, not in the extracted text, so
    // their marks can only be added after the text, in page order.
    re.SetSubject(Html);
    for (bool found = re.Match(); found; found = re.MatchAgain()) {
      const QString address = ImageAddress(re.NamedGroupText(QStringLiteral("url")));
      const QString absolute = abspath(Url, address);
      // The conditions run from cheap to costly, and the two expression searches come last, so
      // icons and script links seldom reach them.
      const bool counts = !address.isEmpty() && address != Url && !address.contains(QLatin1String("javascript:")) &&
                          address != QLatin1String("#") && absolute != Url && IsWebUrl(absolute) &&
                          (RegexFinds(inFolder.get(), absolute) || RegexFinds(dated.get(), UrlPath(absolute)));
      if (counts) {
        const QString mark = ImageMark(address, absolute);
        text += mark;
        if (ImgInfo) {
          ImgInfo->SetItems(absolute, mark);
        }
      }
      PageWalkPause();
    }
  }
  // The marks are put in before this step, so they pass through html2txt together with the text
  // around them.
  return html2txt(text);
}

QString MatchTitle(const QString &Html, const QString &Pattern) {
  QString title = Pattern.isEmpty() ? QString() : matchcontent(Html, Pattern);
  if (title.isEmpty()) {
    title = analyzetitle(Html);
  }
  return title.isEmpty() ? title : html2txt(title);
}

QString MatchPageTitle(const QString &Html, const QString &Pattern) {
  QString title = MatchTitle(Html, Pattern);
  const qsizetype latest = title.indexOf(QStringLiteral("最新章节"));
  // The words have to stand after at least one character; a title that begins with them is kept
  // whole, as cutting it would leave nothing.
  if (latest > 0) {
    title.truncate(latest);
  }
  return title;
}

QString MatchAuthor(const QString &Html, const QString &Pattern) {
  QString author = Pattern.isEmpty() ? QString() : matchcontent(Html, Pattern);
  if (author.isEmpty()) {
    author = MatchAuthorFallback(Html);
  }
  // The text is trimmed last, because html2txt can leave blanks at its ends.
  return Trim(author.isEmpty() ? author : html2txt(author));
}

QString MatchAuthorFallback(const QString &Html) {
  static const char16_t *const patterns[] = {
      uR"(/作(\s|&nbsp;)*?者\s*[：:]\s*(?<content>[\s\S]*?)</is)",
      uR"(/作(\s|&nbsp;)*?者\s*[：:]\s*</[^>]*?>(?<content>[\s\S]*?)</is)",
      uR"(/作(\s|&nbsp;)*?者\s*[：:]\s*(?<content>[\s\S]*?)<\//is)",
      uR"(/作(\s|&nbsp;)*?者\s*[：:]\s*</[^>]*?>(?<content>[\s\S]*?)<//is)",
  };
  QString author;
  for (const char16_t *pattern : patterns) {
    // The result is judged after html2txt, so a match without visible text does not end the
    // search. With "作者：</b>X<" the first pattern captures nothing, as "<" follows the colon at
    // once; the second steps over the closing tag and gives "X".
    author = html2txt(matchcontent(Html, QString::fromUtf16(pattern)));
    if (!author.isEmpty()) {
      break;
    }
  }
  author.remove(u'"').remove(u'\'');
  // The marks are handled in this order, each pass working on what the one before left. The last
  // one is the full-width blank, which the test for an ordinary blank does not find.
  for (const char16_t *cut : {u">", u" ", u"　"}) {
    const QString mark = QString::fromUtf16(cut);
    if (author.contains(mark)) {
      author = match(author, QStringLiteral("(*)") + mark, ListSeparator, QStringLiteral("[*]"), QStringLiteral("(*)"));
    }
  }
  return author;
}

QString MatchTagUrl(const QString &Html, const QString &Url, const QString &Pattern, const QString &Tag) {
  if (Pattern.isEmpty()) {
    return QString();
  }
  const QString converted = SUrl2Reg(Pattern);
  // Any value other than "a" and "img" is itself the expression, and the names are compared with
  // regard to case, so "A" would be taken as an expression.
  const QString expression = Tag == QLatin1String("a")     ? kTagLinkRegex
                             : Tag == QLatin1String("img") ? kTagImgRegex
                                                           : Tag;
  std::unique_ptr<TRegExp> re = NewRegex(expression, DefaultRegExpOptions);
  // Tag can come from a rule, so an expression that does not compile ends here with an empty
  // result.
  if (!re) {
    return QString();
  }
  re->SetSubject(Html);
  for (bool found = SafeMatch(*re); found; found = re->MatchAgain()) {
    const QString absolute = abspath(Url, re->NamedGroupText(QStringLiteral("url")));
    // The patterns are matched against the absolute URL, not the text of the attribute, so a rule
    // works alike for relative and full links.
    if (IsWebUrl(absolute) && !regmatchs(absolute, converted).isEmpty()) {
      return absolute;
    }
    PageWalkPause();
  }
  return QString();
}
