// Page-parsing functions, second part: record lists with field
// placeholders, book information, chapter numbers and digit tables, and the
// script module that offers the page functions to scripts.
#include <mutex>

#include "common/uPublicFuncChinese.h"
#include "common/uPublicFuncHtml.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iallscript.h"
#include "script/engine/fs_iconst.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/library/fs_idoscriptrtti.h"
#include "script/host/library/uScriptValues.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/page/uDoFuncPageSupport.h"
#include "script/host/thread/uDoScriptHooks.h"

namespace {

// ---- digit tables ----

// Entries 0 to 9 of each table stand for the Arabic digits 1..9, 0.
constexpr char16_t kChineseDigits[] = u"一二三四五六七八九零";
constexpr char16_t kCapitalDigits[] = u"壹贰叁肆伍陆柒捌玖零";
// Unlike its neighbours this table starts at zero, so an entry's index is also the digit's value.
constexpr char16_t kFullWidthDigits[] = u"０１２３４５６７８９";
// Shares its index with the Chinese and capital tables: index 2 pairs 三 and 叁 with 3, and index 9
// pairs 零 with 0.
constexpr char16_t kArabicDigits[] = u"1234567890";
// The characters a chapter number may be written with.
constexpr char16_t kDigitChars[] = u"一二两三四五六七八九零壹贰叁肆伍陆柒捌玖1234567890";
// One character class of chapter numerals.
const QString kNumeral = QStringLiteral("[一二三四五六七八九零壹两贰叁肆伍陆柒捌玖十拾百佰千仟万亿1234567890]");

// Matches one field written as (#name,sub-pattern). The comma is required, so a bare (#name) has
// to go through ExpandFieldPlaceholders first.
const QString kFieldRegex = QStringLiteral(R"(\(#(?<tit>[^,]*?),((?<pat>.*?))?\))");

// Groups are named by position because field titles may repeat or hold characters that a group
// name does not allow.
QString FieldGroup(int index) {
  return QStringLiteral("qdfield") + QString::number(index);
}

// A record pattern as an expression whose fields are named groups, so that
// groups inside a sub-pattern or around the fields shift nothing; with the
// field names in order. Empty when the pattern has no field.
QString RecordExpression(const QString &pattern, QStringList &names) {
  names.clear();
  TRegExp re;
  re.SetPattern(kFieldRegex);
  re.SetSubject(pattern);
  QString expression;
  int copied = 0;
  for (bool found = re.Match(); found; found = re.MatchAgain()) {
    // MatchedOffset counts from 1, hence the - 1. In a(#t,x)b the match has offset 2 and length 6:
    // mid(0, 1) copies the a, copied becomes 7 and the b is added at the end, which gives
    // a(?<qdfield0>x)b.
    expression += QStringView(pattern).mid(copied, re.MatchedOffset() - 1 - copied);
    // The sub-pattern is cut at its first closing parenthesis, yet one with a group of its own
    // comes out whole: (#t,(x|y)) gives (?<qdfield0>(x|y) here, and the parenthesis left over is
    // copied behind it as ordinary text.
    expression +=
        QStringLiteral("(?<") + FieldGroup(names.size()) + u'>' + re.NamedGroupText(QStringLiteral("pat")) + u')';
    copied = re.MatchedOffset() - 1 + re.MatchedLength();
    names.append(re.NamedGroupText(QStringLiteral("tit")));
  }
  if (names.isEmpty()) {
    return QString();
  }
  return expression + pattern.mid(copied);
}

QString Setting(const TStringHash *cfg, const char *key) {
  return cfg->Items(QLatin1String(key));
}

// An empty rule counts as no result and does not reach matchcontent, so callers can chain
// fallbacks on isEmpty().
QString MatchIf(const QString &html, const QString &pattern, TRegExp *reg) {
  return pattern.isEmpty() ? QString() : matchcontent(html, pattern, reg);
}

}  // namespace

// The order matters: fields with a special sub-pattern are expanded first, and as they then hold a
// comma, the last rule no longer matches them. That rule gives the remaining bare fields .*?, so
// (#标题) becomes (#标题,.*?), while a field written with its own sub-pattern keeps it.
QString ExpandFieldPlaceholders(const QString &Pattern) {
  QString text = Pattern;
  text.replace(QLatin1String("[*]"), QLatin1String(".*?"), Qt::CaseInsensitive);
  // This class takes line breaks whatever the options are; whether the dot of [*] does depends on
  // them.
  text.replace(QLatin1String("[+]"), QLatin1String(R"([\s\S]*?)"), Qt::CaseInsensitive);
  text.replace(QStringLiteral("(#简介)"), QStringLiteral(R"((#简介,[\s\S]*?))"), Qt::CaseInsensitive);
  text.replace(QLatin1String("(#desc)"), QLatin1String(R"((#desc,[\s\S]*?))"), Qt::CaseInsensitive);
  // An address stops at a space, quote or angle bracket, so it can't run past the quote that ends
  // an HTML attribute.
  text.replace(QStringLiteral("(#地址)"), QStringLiteral(R"((#地址,[^ "'><]*?))"), Qt::CaseInsensitive);
  // The replacement writes the name in lower case, so (#URL) is stored under url as well.
  text.replace(QLatin1String("(#url)"), QLatin1String(R"((#url,[^ "'><]*?))"), Qt::CaseInsensitive);
  TRegExp re;
  re.SetPattern(QStringLiteral(R"(\((\#[^,\)]*?)\))"));
  return re.ReplaceAll(text, QStringLiteral("($1,.*?)"));
}

// Returns the number of records, including the one at which Callback set stop; without a Callback
// it just counts them.
int MatchInfoList(const QString &Html, const QString &Url, const QString &Patterns, TRegExp *Reg,
                  const TInfoListCallback &Callback) {
  int count = 0;
  TInfo fields(true);
  TRegExp own;
  // The expression carries the position of the walk from Match to MatchAgain, so Callback must not
  // use the same Reg for another search.
  TRegExp &re = Reg ? *Reg : own;
  for (const QString &entry : Patterns.split(ListSeparator)) {
    if (Trim(entry).isEmpty()) {
      continue;
    }
    QStringList names;
    const QString expression = RecordExpression(ExpandFieldPlaceholders(entry), names);
    if (expression.isEmpty()) {
      continue;
    }
    // Names from an earlier entry that found nothing must not show up in the records of this one.
    fields.Clear();
    for (const QString &name : names) {
      fields.SetItems(name, QString());
    }
    // A Reg from the caller may still carry options of an earlier use.
    re.SetOptions(DefaultRegExpOptions);
    re.SetPattern(expression);
    re.SetSubject(Html);
    if (!SafeMatch(re)) {
      continue;
    }
    bool stop = false;
    do {
      ++count;
      for (int j = 0; j < names.size(); ++j) {
        const QString text = re.NamedGroupText(FieldGroup(j));
        // Groups are read by position and stored by name, so of two fields with the same name the
        // later is set last. Only 地址 is resolved against Url; the others go through html2txt.
        fields.SetItems(names[j], names[j] == QStringLiteral("地址") ? abspath(Url, text) : html2txt(text));
      }
      if (Callback) {
        // The same object is refilled for each record, so a callback that keeps records has to
        // copy the values out.
        Callback(fields, stop);
      }
      PageWalkPause(count % 16 == 0);
    } while (!stop && re.MatchAgain());
    break;  // the first pattern that matched gives every record
  }
  return count;
}

// Without SiteCfg even the old content of Info stays; otherwise Info is emptied first, so nothing
// of an earlier book remains. The caller's patterns come before the site's rule for title and
// author, but after it for cover and description.
void MatchBookInfo(TInfo &Info, const TStringHash *SiteCfg, const QString &Html, const QString &Url,
                   const QString &PTitle, const QString &PAuthor, const QString &PDesc, const QString &PCover,
                   TRegExp *Reg) {
  if (!SiteCfg) {
    return;
  }
  Info.Clear();
  Info.SetItems(QStringLiteral("url"), Url);
  const QString patImg = Setting(SiteCfg, "pat_img");
  QString cover = MatchImg(Html, Url, patImg);
  if (cover.isEmpty()) {
    // When MatchImg finds nothing, the same rule gets a second try as a general content pattern.
    cover = MatchIf(Html, patImg, Reg);
  }
  if (cover.isEmpty()) {
    cover = MatchIf(Html, PCover, Reg);
  }
  if (!cover.isEmpty()) {
    cover = abspath(Url, Trim(cover));
    // Whatever is still no http or https address after being resolved is dropped, so the stored
    // cover is a web address or empty.
    if (!IsWebUrl(cover)) {
      cover.clear();
    }
  }
  Info.SetItems(QStringLiteral("cover"), cover);
  QString title = MatchIf(Html, PTitle, Reg);
  if (title.isEmpty()) {
    title = MatchPageTitle(Html, Setting(SiteCfg, "pat_title"));
  }
  Info.SetItems(QStringLiteral("title"), html2txt(title));
  const QString author = MatchIf(Html, PAuthor, Reg);
  // MatchAuthor's result is stored as it comes; text found by PAuthor still has to go through
  // html2txt.
  Info.SetItems(QStringLiteral("author"),
                author.isEmpty() ? MatchAuthor(Html, Setting(SiteCfg, "pat_author")) : html2txt(author));
  QString desc = MatchIf(Html, Setting(SiteCfg, "pat_desc"), Reg);
  if (desc.isEmpty()) {
    desc = MatchIf(Html, PDesc, Reg);
  }
  Info.SetItems(QStringLiteral("desc"), html2txt(desc));
}

// True when Url matches the site's url_info or url_list rule. An unset rule is passed over, and
// without SiteCfg the answer is false.
bool IsBookInfoUrl(const QString &Url, const TStringHash *SiteCfg) {
  if (!SiteCfg) {
    return false;
  }
  for (const char *key : {"url_info", "url_list"}) {
    const QString patterns = Setting(SiteCfg, key);
    if (!patterns.isEmpty() && !regmatchs(Url, SUrl2Reg(patterns)).isEmpty()) {
      return true;
    }
  }
  return false;
}

// Converts the full-width digits only: １２章 becomes 12章, while Chinese numerals stay and are left
// to DigitCharsToArabic.
QString ChineseDigitsToArabic(const QString &Text) {
  QString out = Text;
  for (QChar &c : out) {
    for (int k = 0; k < 10; ++k) {
      if (c.unicode() == kFullWidthDigits[k]) {
        c = QChar(u'0' + k);
      }
    }
  }
  return out;
}

// An empty text gives true, as all_of does for an empty range; ParseChapterNumber has ruled that
// out before it asks. Multipliers such as 十 and 百 are not in the list and make the answer false.
bool IsAllDigitChars(const QString &Text) {
  const QStringView digits(kDigitChars);
  return std::all_of(Text.begin(), Text.end(), [&](QChar c) { return digits.contains(c); });
}

// Replaces digit by digit with no idea of place value: 一零三 becomes 103, but 十 and 百 stay. That is
// enough for texts that IsAllDigitChars accepts.
QString DigitCharsToArabic(const QString &Text) {
  QString out = Text;
  for (QChar &c : out) {
    for (int k = 0; k < 10; ++k) {
      if (c.unicode() == kChineseDigits[k] || c.unicode() == kCapitalDigits[k]) {
        c = QChar(kArabicDigits[k]);
      }
    }
    if (c == u'两') {
      c = u'2';
    }
  }
  return out;
}

// Number is -1 and NumberText empty when the title gives no number; otherwise NumberText is the
// numeral as the title writes it.
void ParseChapterNumber(const QString &Title, int &Number, QString &NumberText) {
  Number = -1;
  NumberText.clear();
  QString title = Trim(Title);
  if (title.isEmpty()) {
    return;
  }
  // A volume prefix ("第12卷") is no chapter number.
  TRegExp volume;
  volume.SetPattern(QStringLiteral("[第]?(") + kNumeral + QStringLiteral("*?)[卷集]"));
  // Cutting the volume out first makes 第2卷 第15章 yield 15; otherwise its 2 could be taken for the
  // chapter.
  title = volume.ReplaceAll(title, QString());
  // Tried in order until one captures something: a numeral right before 章, 节 or 回 wins over one
  // that merely follows 第, and the last resort is the first run of plain digits, which finds 12 in
  // "12 Home".
  const QString candidates[] = {
      u'(' + kNumeral + QStringLiteral("+?)[章节回]"),
      QStringLiteral(R"([\s\S]*?第(.*?)[章节回\s]?)"),
      QStringLiteral("第(") + kNumeral + QStringLiteral("+)"),
      QStringLiteral(R"((\d+))"),
  };
  for (const QString &candidate : candidates) {
    NumberText = regmatch(title, candidate, 1);
    if (!NumberText.isEmpty()) {
      break;
    }
  }
  if (NumberText.isEmpty()) {
    return;
  }
  // 15 is read as it stands, 一二三 is first turned into 123, and 一百二十 goes to char2num unchanged
  // because of its multipliers. Digits too many for an int leave -1 with NumberText still set.
  if (isnumeric(NumberText)) {
    Number = StrToIntDef(NumberText, -1);
  } else if (IsAllDigitChars(NumberText)) {
    Number = char2num(DigitCharsToArabic(NumberText));
  } else {
    Number = char2num(NumberText);
  }
}

// ---- the script module ----

namespace {

// A TInfo (or other text hash) given to a script function as its handle;
// the reference keeps it alive for the call.
TObjectRef HashArgument(const TfsMethodCall &call, int i) {
  const Variant value = call.GetParamValue(i);
  if (value.IsNull() || value.IsEmpty()) {
    return TObjectRef();
  }
  const int handle = value.ToInt();
  return RequireScriptObject<TStringHash>(handle);
}

// Names are compared in upper case, though kDeclarations writes them mixed. A new function needs
// both a declaration there and a branch here; without the branch a call ends at the empty Variant
// at the bottom.
Variant DispatchFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  if (name == QLatin1String("SURL2REG")) {
    const Variant pats = call.GetParamValue(0);
    return Variant(SUrl2Reg(pats.IsArray() ? ScriptStrings(pats).join(ListSeparator) : VarToStr(pats)));
  }
  if (name == QLatin1String("MATCHCHAPTERS")) {
    TArrStr urls = ScriptStrings(call.GetParamValue(0));
    TArrStr titles = ScriptStrings(call.GetParamValue(1));
    TArrStr vips = ScriptStrings(call.GetParamValue(2));
    const int added = MatchChapters(urls, titles, vips, ScriptText(call, 3), ScriptText(call, 4), ScriptText(call, 5));
    // MatchChapters worked on native copies of the script's arrays, so the var parameters change
    // only through this write-back.
    call.SetParamValue(0, ScriptArray(urls));
    call.SetParamValue(1, ScriptArray(titles));
    call.SetParamValue(2, ScriptArray(vips));
    return Variant(added);
  }
  if (name == QLatin1String("SORTCHAPTERS")) {
    TArrStr a = ScriptStrings(call.GetParamValue(0));
    TArrStr b = ScriptStrings(call.GetParamValue(1));
    SortChapters(a, b, ScriptText(call, 2));
    call.SetParamValue(0, ScriptArray(a));
    call.SetParamValue(1, ScriptArray(b));
    return Variant();
  }
  if (name == QLatin1String("MATCHCHAPTERPAGELINKS")) {
    QString prev;
    QString next;
    // Both texts start empty: the values the script passes in for the two var parameters are not
    // read.
    MatchChapterPageLinks(prev, next, ScriptText(call, 2), ScriptText(call, 3), ScriptText(call, 4));
    call.SetParamValue(0, Variant(prev));
    call.SetParamValue(1, Variant(next));
    return Variant();
  }
  if (name == QLatin1String("MATCHCHAPTERCONTENT")) {
    // The temporary reference lives until the whole expression ends, so the raw pointer taken from
    // it stays valid during MatchChapterContent.
    return Variant(MatchChapterContent(ScriptText(call, 0), ScriptText(call, 1), ScriptText(call, 2),
                                       HashArgument(call, 3).As<TStringHash>()));
  }
  if (name == QLatin1String("MATCHTITLE")) {
    return Variant(MatchTitle(ScriptText(call, 0), ScriptText(call, 1)));
  }
  if (name == QLatin1String("MATCHAUTHOR")) {
    return Variant(MatchAuthor(ScriptText(call, 0), ScriptText(call, 1)));
  }
  if (name == QLatin1String("MATCHLINK")) {
    return Variant(MatchLink(ScriptText(call, 0), ScriptText(call, 1), ScriptText(call, 2)));
  }
  if (name == QLatin1String("MATCHIMG")) {
    return Variant(MatchImg(ScriptText(call, 0), ScriptText(call, 1), ScriptText(call, 2)));
  }
  return Variant();
}

// The declarations scripts see.
const char16_t *const kDeclarations[] = {
    u"function SUrl2Reg(Pats:variant):string;",
    u"function MatchChapters(var ChapterUrls,ChapterTitles,Vips:ArrayString;html,url:string;Pattern:String=''):Integer;",
    u"function SortChapters(var PrevPage,NextPage:String;Reg:String);",
    u"function MatchChapterPageLinks(var PrevPage,NextPage:String;html,url:string;Pattern:String='');",
    u"function MatchChapterContent(html,url:string;Pattern:string='';ImgInfo:Pointer=0;ImgPattern:string=''):string;",
    u"function MatchTitle(html:string;Pattern:String=''):string;",
    u"function MatchAuthor(html:string;Pattern:String=''):string;",
    u"function MatchLink(html,url,pattern:string):string;",
    u"function MatchImg(html,url,Pattern:String):string;",
};

}  // namespace

namespace uDoFuncPage {

TFunctions::TFunctions(TfsScript *script) : TfsRTTIModule(script) {
  // The array types of the declarations (the script library declares them
  // too; the first registration stands).
  script->AddType(QStringLiteral("ArrayString"), fvtArray);
  script->AddType(QStringLiteral("ArrayInteger"), fvtArray);
  for (const char16_t *declaration : kDeclarations) {
    // All declarations share one handler, which tells the functions apart by the name of the call.
    script->AddMethod(QString::fromUtf16(declaration), DispatchFunction);
  }
}

}  // namespace uDoFuncPage

// May be called repeatedly: call_once adds the module a single time, and later calls return
// without effect.
void RegisterPageFunctionsModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    // After the engine's own modules and the script library, whose types the
    // declarations use.
    RegisterScriptLibraryModule();
    fsRTTIModuleList().Add(&fsModuleClassOf<uDoFuncPage::TFunctions>);
  });
}
