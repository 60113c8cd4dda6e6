// Shared pieces of the page-parsing functions (see uDoFuncPageSupport.h).
#include "script/host/page/uDoFuncPageSupport.h"

#include "common/uPublicFuncPattern.h"
#include "platform/uException.h"

bool IsWebUrl(const QString &Url) {
  return Url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
         Url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

// Compiling at once brings a bad rule to light here, as a null result, and not at the first match.
std::unique_ptr<TRegExp> NewRegex(const QString &Pattern, int Options) {
  auto re = std::make_unique<TRegExp>();
  re->SetOptions(Options);
  re->SetPattern(Pattern);
  try {
    re->Compile();
  } catch (const Exception &) {
    return nullptr;
  }
  return re;
}

// Catches nothing itself, so Re should come from NewRegex, which has already compiled it.
bool RegexFinds(TRegExp *Re, const QString &Subject) {
  if (!Re) {
    return false;
  }
  Re->SetSubject(Subject);
  return Re->Match();
}

bool SafeMatch(TRegExp &Re) {
  try {
    return Re.Match();
  } catch (const Exception &) {
    return false;
  }
}

// Escaping comes first, so the mark has to be looked up in its escaped form: (*).html turns into
// \(\*\)\.html and then (.*?)\.html.
QString CaptureMarksToRegex(const QString &Entry) {
  return EscapeRegexChars(Entry).replace(QLatin1String("\\(\\*\\)"), QLatin1String("(.*?)"));
}
