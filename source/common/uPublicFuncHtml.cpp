// HTML to text, entities, the title of a page and the main text of a page.
#include "common/uPublicFuncHtml.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "common/uAsciiText.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "common/uRegExp.h"
#include "platform/uRtl.h"

namespace {

constexpr char16_t IdeographicSpace = 0x3000;

using asciitext::AsciiLower;

// Every match of pattern (the given option bits) replaced by target.
QString ReplaceRegex(const QString &text, const QString &pattern, int options, const QString &target) {
  TRegExp reg;
  reg.SetOptions(options);
  reg.SetPattern(pattern);
  return reg.ReplaceAll(text, target);
}

// Bare patterns of the page analysis run like regreplace runs them:
// case-insensitive with dot matching all.
QString ReplaceBare(const QString &text, const QString &pattern, const QString &target) {
  return ReplaceRegex(text, pattern, RegExpOption::CaseLess | RegExpOption::DotAll, target);
}

QString CollapseRepeats(QString text, const QString &twice, const QString &once) {
  while (text.contains(twice)) text.replace(twice, once);
  return text;
}

bool IsBlankUnit(QChar c) {
  return c.isSpace() || c.unicode() == IdeographicSpace;
}

bool IsBlankLine(QStringView line) {
  for (QChar c : line)
    if (!IsBlankUnit(c)) return false;
  return true;
}

QStringView TrimBlanks(QStringView line) {
  int begin = 0, end = int(line.size());
  while (begin < end && IsBlankUnit(line.at(begin))) ++begin;
  while (end > begin && IsBlankUnit(line.at(end - 1))) --end;
  return line.mid(begin, end - begin);
}

struct TEntity {
  const char16_t *Name;
  const char16_t *Text;
};

// In this order: "&amp;" second, so an escaped entity ends decoded twice.
constexpr TEntity EntityTable[] = {
    {u"&nbsp;", u" "},        {u"&amp;", u"&"},         {u"&lt;", u"<"},         {u"&gt;", u">"},
    {u"&quot;", u"\""},       {u"&acute;", u"'"},       {u"&reg;", u"\u00AE"},   {u"&times;", u"\u00D7"},
    {u"&divide;", u"\u00F7"}, {u"&rdquo;", u"\u201D"},  {u"&ldquo;", u"\u201C"}, {u"&lsquo;", u"\u2018"},
    {u"&rsquo;", u"\u2019"},  {u"&hellip;", u"\u2026"}, {u"&mdash;", u"\u2014"},
};

// html2txt's element, line-break and tag patterns (run case-insensitive,
// multi-line). The tag list keeps the program's long-standing quirks: its
// quote alternatives are loose, and prefixes match longer names
// ("<p" also takes "<param>", "<h\d" also "<header>").
const QString ElementPattern =
    QStringLiteral("<(head|script|iframe|frame|noscript|noframes|option|style)[\\s\\S]*?<\\/\\1>");
const QString LineBreakPattern =
    QStringLiteral("<(br|hr|li|ol|ul|dl|h\\d|dd|dt|center|form|table|tr|marquee|div|pre|p|blockquote).*?>");
const QString TagPattern = QStringLiteral(
    "<(HTML|TITLE|HEAD|BODY|H\\d+|DIV|BLOCKQUOTE|EM|STRONG|CITE|CODE|SAMP|ABBR|KBD|VAR|DFN|ADDRESS|BIG|SMALL|B|I|U|"
    "S|SUB|SUP|TT|PRE|CENTER|LINK|FONT|BASEFONT|A|MAP|IMG|AREA|EMBED|P|HR|NOBR|WBR|UL|LI|OL|DL|DT|DD|MENU|DIR|BR|"
    "FORM|INPUT|SELECT|OPTION|TEXTAREA|TABLE|TR|TD|TH|CAPTION|FRAMESET|FRAME|NOFRAMES|ISINDEX|BASE|LINK|META|IFRAME|"
    "LABEL)(?:\"|'[^\"]*\"|'[^']*'|[^>'\"]*)+>");

QString DropBlankLines(const QString &text, bool trimLines) {
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  QStringList kept;
  kept.reserve(lines.size());
  for (const QString &line : lines) {
    if (IsBlankLine(line)) continue;
    kept << (trimLines ? TrimBlanks(line).toString() : line);
  }
  return kept.join(QStringLiteral("\r\n"));
}

void AppendCodePoint(QString &out, qint64 value) {
  if (value <= 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  if (value >= 0x10000) {
    out += QChar::highSurrogate(char32_t(value));
    out += QChar::lowSurrogate(char32_t(value));
  } else {
    out += QChar(char16_t(value));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entities and widths

QString DecodeNumericEntities(const QString &Text) {
  if (!Text.contains(QLatin1String("&#"))) return Text;
  const int n = int(Text.size());
  QString out;
  out.reserve(n);
  int i = 0;
  while (i < n) {
    if (Text.at(i) != u'&' || i + 1 >= n || Text.at(i + 1) != u'#') {
      out += Text.at(i++);
      continue;
    }
    int j = i + 2;
    bool hex = j < n && (Text.at(j) == u'x' || Text.at(j) == u'X');
    qint64 value = 0;
    int digits = 0;
    if (hex) {
      ++j;
      while (j < n && digits < 8 && HexDigitValue(Text.at(j)) >= 0) {
        value = value * 16 + HexDigitValue(Text.at(j));
        ++j;
        ++digits;
      }
    } else {
      while (j < n && digits < 7 && Text.at(j).unicode() >= '0' && Text.at(j).unicode() <= '9') {
        value = value * 10 + (Text.at(j).unicode() - '0');
        ++j;
        ++digits;
      }
    }
    if (digits == 0) {
      // Not an entity: "&#" stays, and so does what follows it.
      out += QLatin1String("&#");
      i += 2;
      continue;
    }
    AppendCodePoint(out, value);
    i = j;
    if (i < n && Text.at(i) == u';') ++i;
  }
  return out;
}

QString EscapeHtmlTags(const QString &Text) {
  QString out = Text;
  out.replace(u'<', QLatin1String("&lt"));
  out.replace(u'>', QLatin1String("&gt"));
  return out;
}

int TextDisplayWidth(const QString &Text) {
  int width = 0;
  for (QChar c : Text) width += c.unicode() <= 127 ? 1 : 2;
  return width;
}

TArrStr SplitByChars(const QString &Text, const QString &Separators) {
  QString separators;
  for (const QString &item : Separators.split(u'$'))
    if (!item.isEmpty()) separators += item.at(0);
  TArrStr pieces;
  QString piece;
  for (QChar c : Text) {
    if (separators.contains(c)) {
      pieces << piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.isEmpty()) pieces << piece;
  return pieces;
}

// ---------------------------------------------------------------------------
// html2txt

QString html2txt(const QString &Source, int freespace, bool useIE) {
  Q_UNUSED(useIE);
  if (Trim(Source).isEmpty()) return Source;
  QString text = Source;
  for (const TEntity &entity : EntityTable)
    text = ReplaceAllText(text, QString::fromUtf16(entity.Name), QString::fromUtf16(entity.Text));
  if (text.contains(QLatin1String("\\u"), Qt::CaseInsensitive) ||
      text.contains(QLatin1String("%u"), Qt::CaseInsensitive))
    text = unescape(text);
  if (!text.contains(u'<') || !text.contains(u'>')) {
    if (text.contains(QLatin1String("&#"))) text = DecodeNumericEntities(text);
    return text;
  }

  text.remove(u'\r');
  text.remove(u'\n');
  text.replace(u'\t', u' ');
  text = matchreplace(text, QStringLiteral("<!--(*)-->"), QString());
  text = matchreplace(text, QStringLiteral("<?xml(*)>"), QString());
  text = matchreplace(text, QStringLiteral("<!doc(*)>"), QString());

  text = ReplaceRegex(text, ElementPattern, DefaultRegExpOptions, QString());
  text = ReplaceRegex(text, LineBreakPattern, DefaultRegExpOptions, QStringLiteral("\r\n"));
  text = ReplaceRegex(text, TagPattern, DefaultRegExpOptions, QString());
  text = matchreplace(text, QStringLiteral("</(*)>"), QString());

  text = DecodeNumericEntities(text);
  text = Trim(text);
  text = CollapseRepeats(text, QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
  if (freespace == 1)
    text = DropBlankLines(text, false);
  else if (freespace >= 2)
    text = DropBlankLines(text, true);
  return Trim(text);
}

// ---------------------------------------------------------------------------
// analyzetitle

namespace {

// Counts many needles in one text at once, each as a search from the start
// that resumes after every hit would count it (non-overlapping, leftmost
// first): one Aho-Corasick pass instead of one pass per needle, so that a
// page with thousands of headings stays linear.
class TNeedleCounter {
 public:
  // The id of the needle (equal needles share one); needle is not empty.
  int Add(const QString &needle) {
    int node = 0;
    for (QChar c : needle) {
      int next = Child(node, c.unicode());
      if (next == 0) {
        next = int(FNodes.size());
        FNodes.push_back({});
        if (node == 0) {
          FRoot[c.unicode()] = next;
          FRootChildren.push_back(next);
        } else {
          auto &children = FNodes[size_t(node)].Next;
          children.insert(std::lower_bound(children.begin(), children.end(), c.unicode(),
                                           [](const auto &p, char16_t v) { return p.first < v; }),
                          {c.unicode(), next});
        }
      }
      node = next;
    }
    if (FNodes[size_t(node)].Needle < 0) {
      FNodes[size_t(node)].Needle = int(FLengths.size());
      FLengths.push_back(int(needle.size()));
    }
    return FNodes[size_t(node)].Needle;
  }

  // The counts of every needle in text, by id.
  std::vector<qint64> Count(const QString &text) {
    Link();
    std::vector<qint64> counts(FLengths.size(), 0);
    std::vector<qsizetype> nextFree(FLengths.size(), 0);  // where a counted hit ended
    int state = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text.at(i).unicode();
      while (state != 0 && Child(state, c) == 0) state = FNodes[size_t(state)].Fail;
      state = Child(state, c);
      for (int t = FNodes[size_t(state)].Needle >= 0 ? state : FNodes[size_t(state)].Dict; t != 0;
           t = FNodes[size_t(t)].Dict) {
        const int id = FNodes[size_t(t)].Needle;
        if (i + 1 - FLengths[size_t(id)] >= nextFree[size_t(id)]) {
          ++counts[size_t(id)];
          nextFree[size_t(id)] = i + 1;
        }
      }
    }
    return counts;
  }

 private:
  struct TNode {
    std::vector<std::pair<char16_t, int>> Next;  // sorted by code unit
    int Fail = 0;
    int Dict = 0;  // the nearest node down the fail links that ends a needle
    int Needle = -1;
  };

  int Child(int node, char16_t c) const {
    if (node == 0) return FRoot[c];
    const auto &next = FNodes[size_t(node)].Next;
    auto it = std::lower_bound(next.begin(), next.end(), c, [](const auto &p, char16_t v) { return p.first < v; });
    return it != next.end() && it->first == c ? it->second : 0;
  }

  // Fail and dictionary links, breadth first.
  void Link() {
    std::vector<int> queue(FRootChildren);
    for (size_t k = 0; k < queue.size(); ++k) {
      const int u = queue[k];
      for (const auto &[c, v] : FNodes[size_t(u)].Next) {
        int f = FNodes[size_t(u)].Fail;
        while (f != 0 && Child(f, c) == 0) f = FNodes[size_t(f)].Fail;
        const int fail = Child(f, c);
        FNodes[size_t(v)].Fail = fail;
        FNodes[size_t(v)].Dict = FNodes[size_t(fail)].Needle >= 0 ? fail : FNodes[size_t(fail)].Dict;
        queue.push_back(v);
      }
    }
  }

  std::vector<TNode> FNodes = std::vector<TNode>(1);
  std::vector<int> FRoot = std::vector<int>(0x10000, 0);  // the root's children by code unit
  std::vector<int> FRootChildren;
  std::vector<int> FLengths;  // by needle id
};

}  // namespace

QString analyzetitle(const QString &html) {
  struct TCandidate {
    explicit TCandidate(const QString &html) : Html(html) {}
    QString Html;
    qint64 Score = 0;
    bool Competes = false;
    qint64 Half = 0;    // the weight halved, per occurrence of a piece
    QList<int> Pieces;  // needle ids of its non-blank pieces
  };
  std::vector<TCandidate> candidates;

  QString title = match(html, QStringLiteral("<title>(*)</title>"), QStringLiteral("||"), QStringLiteral("[*]"),
                        QStringLiteral("(*)"), true);
  int cut = int(title.indexOf(u'-'));
  if (cut < 0) cut = int(title.indexOf(u'_'));
  if (cut >= 0) title = title.left(cut);
  candidates.emplace_back(title);

  QHash<QString, int> seen;
  for (const QString &pattern : {QStringLiteral("<h1[*]>(*)</h1>"), QStringLiteral("<h2[*]>(*)</h2>")}) {
    for (const auto &stretch : MatchStretches(html, pattern)) {
      QString element = html.mid(stretch.first - 1, stretch.second);
      auto it = seen.constFind(element);
      if (it != seen.constEnd()) {
        candidates[size_t(it.value())].Score += 20;
      } else {
        seen.insert(element, int(candidates.size()));
        candidates.emplace_back(element);
      }
    }
  }

  // The weights first; the pieces are counted in the page in one pass.
  TNeedleCounter counter;
  const QString separators = QStringLiteral(u"-$|$,$_$:$：$ ");
  for (TCandidate &candidate : candidates) {
    const QString text = html2txt(candidate.Html);
    if (text.size() > 100 || Trim(text).isEmpty()) continue;
    int weight = candidate.Html.contains(QLatin1String("title"), Qt::CaseInsensitive) ? 6
                 : candidate.Html.contains(QLatin1String("<h1"))                      ? 12  // letter case counts here
                                                                                      : 5;
    if (text.contains(QStringLiteral(u"网"))) weight -= 3;
    if (text.contains(QStringLiteral(u"阅读")) || text.contains(QStringLiteral(u"小说"))) weight -= 2;
    // Every candidate is a stretch of the page, so its text mostly is found
    // in it without searching the page.
    if (candidate.Html.contains(text) || html.contains(text)) candidate.Score += weight;
    const TArrStr pieces = SplitByChars(text, separators);
    if (pieces.size() <= 10) {
      candidate.Half = RoundHalfEven(weight / 2.0);
      for (const QString &piece : pieces)
        if (!Trim(piece).isEmpty()) candidate.Pieces.append(counter.Add(UpperCaseText(piece)));
    }
    candidate.Competes = true;
  }
  const std::vector<qint64> counts = counter.Count(UpperCaseText(html));
  qint64 best = 0;
  for (TCandidate &candidate : candidates) {
    if (!candidate.Competes) continue;
    for (int id : candidate.Pieces) candidate.Score += candidate.Half * counts[size_t(id)];
    best = qMax(best, candidate.Score);
  }
  if (best <= 0) return title;
  for (size_t i = candidates.size(); i-- > 0;)
    if (candidates[i].Competes && candidates[i].Score == best) return candidates[i].Html;
  return title;
}

// ---------------------------------------------------------------------------
// analyzecontent

namespace {

// The page cleaned into lines that hold one block each.
QString CleanPage(QString text) {
  text = matchreplace(text, QStringLiteral("<!--[if[*]]>(*)<![endif]-->"), QString());
  text = matchreplace(text, QStringLiteral("<!--(*)-->"), QString());
  text = ReplaceBare(text,
                     QStringLiteral("<(head|script|iframe|frame|noscript|noframes|option|style|textarea)[^>]*?>"
                                    "[\\s\\S]*?<\\/\\1>"),
                     QString());
  text = matchreplace(text, QStringLiteral("<meta(*)>"), QString());
  text = matchreplace(text, QStringLiteral("<link(*)>"), QString());
  text.remove(u'\r');
  text.remove(u'\n');
  text = ReplaceBare(text, QStringLiteral(">\\s+<"), QStringLiteral("><"));
  text = ReplaceBare(text,
                     QStringLiteral("<\\/(li|div|table|td|p|h\\d+|hr|center)(?:\"|'[^\"]*\"|'[^']*'|[^>'\"]*)+>\\s*?"),
                     QStringLiteral("</$1>\r\n"));
  text = ReplaceRegex(text, QStringLiteral("<((?:div|table|td|h\\d|hr|center)(?:\"|'[^\"]*\"|'[^']*'|[^>'\"]*)+)>"),
                      RegExpOption::CaseLess | RegExpOption::DotAll, QStringLiteral("\r\n<$1>"));
  text = ReplaceBare(text, QStringLiteral("\\s*<p(?:\\s[^>]*)?>\\s*"), QStringLiteral("<p>"));
  text = ReplaceBare(text, QStringLiteral("\\s*<br(?:\\s[^>]*|/)?>\\s*"), QStringLiteral("<br>"));
  text = ReplaceBare(text, QStringLiteral("<(\\w+)[^>]*?display\\s*?:\\s*?none[^>]*?>([\\s\\S]*?)<\\/\\1>"), QString());
  // Blanks after these closing tags go, line breaks stay: they are the
  // block boundaries put in above.
  text = ReplaceBare(text, QStringLiteral("<\\/(p|td|div)>[ \\t]*"), QString());
  // "</city>" is kept as the program always had it.
  static const char *const closingTags[] = {"</font>", "</strong>", "</u>",    "</i>",  "</b>",  "</city>",
                                            "</BIG>",  "</EM>",     "</span>", "</h1>", "</h2>", "</h3>",
                                            "</h4>",   "</h5>",     "</h6>",   "</p>",  "</td>", "</div>"};
  for (const char *tag : closingTags) text = ReplaceAllText(text, QLatin1String(tag), QString());
  text = CollapseRepeats(text, QStringLiteral("\r\n\r\n"), QStringLiteral("\r"));
  text = CollapseRepeats(text, QStringLiteral("\r\r"), QStringLiteral("\r"));
  text.replace(QLatin1String("&nbsp;&nbsp;"), QString(QChar(IdeographicSpace)));
  return text;
}

struct TLineMeasure {
  int Line;
  int Width;
  int Density;
};

// Pieces between tags and the display width of their text.
void MeasureLine(const QString &trimmed, TRegExp &tagReg, int &pieces, int &width) {
  QString line = trimmed;
  line = ReplaceAllText(line, QStringLiteral("<br>"), QStringLiteral("11"));
  line = ReplaceAllText(line, QStringLiteral("<br />"), QStringLiteral("11"));
  line = ReplaceAllText(line, QStringLiteral("<p>"), QStringLiteral("11"));
  const TArrStr parts = split(line, QStringLiteral("/<[^>]*?>/is"), &tagReg);
  pieces = int(parts.size());
  width = 0;
  for (const QString &part : parts) {
    QString piece = Trim(part);
    if (piece.isEmpty()) continue;
    piece = CollapseRepeats(piece, QStringLiteral("  "), QStringLiteral(" "));
    if (piece.contains(QLatin1String("\t\t"))) piece.replace(u'\t', u' ');
    width += TextDisplayWidth(piece);
  }
}

bool HasExcludedWords(const QString &lowerLine) {
  return lowerLine.contains(QLatin1String("copyright ")) || lowerLine.contains(QLatin1String("all rights reserved")) ||
         lowerLine.contains(QStringLiteral(u"icp备"));
}

}  // namespace

QString analyzecontent(const QString &content, const QString &absurl, int indexpre) {
  QString page = content;
  // "<body" in any letter case, else "</head>" in exactly this one.
  qsizetype body = posex(QStringLiteral("<body"), page) - 1;
  if (body < 0) body = page.indexOf(QLatin1String("</head>"));
  if (body > 0) page = page.mid(body);
  page = CleanPage(page);

  const QStringList lines = page.split(u'\r');
  std::vector<TLineMeasure> candidates;
  qint64 totalTags = 0;
  TRegExp tagReg;
  for (int i = 0; i < lines.size(); ++i) {
    const QString trimmed = Trim(lines[i]);
    if (trimmed.isEmpty()) continue;
    int pieces = 0, width = 0;
    MeasureLine(trimmed, tagReg, pieces, width);
    if (width <= 0 && !lines[i].contains(QLatin1String("<img"), Qt::CaseInsensitive)) continue;
    int density = 0;
    if (width > 0) {
      double ratio = double(pieces) * 1000.0 / width;
      density = ratio > 0 && ratio < 1 ? 1 : int(RoundHalfEven(ratio));
    }
    candidates.push_back({i, width, density});
    totalTags += pieces - 1;
  }

  int threshold = indexpre;
  if (indexpre == -1) {
    int widest = -1;
    for (const TLineMeasure &c : candidates)
      if (c.Density > 0 && c.Density < 50 && c.Width > widest) {
        widest = c.Width;
        threshold = c.Density;
      }
  }

  const int count = int(candidates.size());
  std::vector<bool> chosen(size_t(count), false);
  const qint64 tagBudget = RoundHalfEven(double(totalTags) / 10.0);
  bool anyChosen = false;
  for (int minimum : {200, 130, 70}) {
    int lastChosen = 0;
    for (int k = 0; k < count; ++k) {
      const TLineMeasure &c = candidates[size_t(k)];
      if (c.Density == 0) continue;
      const QString &raw = lines[c.Line];
      if (indexpre == -1 && lastChosen > 0) {
        qint64 tags = raw.count(u'<');
        if (tags * (k - lastChosen + 1) > tagBudget) break;
      }
      const QString lower = AsciiLower(raw);
      bool qualifies = c.Density <= threshold || TextDisplayWidth(lower) - lower.size() > minimum;
      if (!qualifies || HasExcludedWords(lower)) continue;
      chosen[size_t(k)] = true;
      lastChosen = k;
      anyChosen = true;
      for (int j = k - 1; j >= 0 && j >= k - 2; --j)
        if (!chosen[size_t(j)] && candidates[size_t(j)].Density == 0) chosen[size_t(j)] = true;
    }
    if (anyChosen) break;
  }

  QString out;
  int lastOut = 0;
  for (int k = 0; k < count; ++k) {
    if (!chosen[size_t(k)]) continue;
    const int line = candidates[size_t(k)].Line;
    if (lastOut > 0 && line < lastOut + 4)
      for (int j = lastOut + 1; j < line; ++j) out += lines[j];
    out += lines[line];
    lastOut = line;
  }

  if (!absurl.isEmpty() && out.contains(QLatin1String("<img"))) {
    TRegExp imgReg;
    imgReg.SetOptions(DefaultRegExpOptions);
    imgReg.SetPattern(
        QStringLiteral("<img[\\s\\S]*?\\bsrc\\s*=\\s*(\\\"|\\'|)(?<url>[^(>|\\\"|\\'|\\s)]*)\\1(?:[^>])*>"));
    imgReg.SetSubject(out);
    QList<QPair<QString, QString>> images;
    for (bool ok = imgReg.Match(); ok; ok = imgReg.MatchAgain())
      images.append({imgReg.MatchedText(), imgReg.NamedGroupText(QStringLiteral("url"))});
    for (const auto &image : images)
      out = ReplaceAllText(
          out, image.first,
          QStringLiteral("[img=") + image.second + u']' + abspath(absurl, image.second) + QStringLiteral("[/img]"));
  }
  return out;
}
