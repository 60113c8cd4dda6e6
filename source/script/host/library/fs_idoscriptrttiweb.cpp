// Patterns, HTML, URLs and cookies of the script library: bindings over the
// foundation's pattern, HTML and URL functions and the program's cookie jar.
#include "common/uCookieJar.h"
#include "common/uPublicFuncHtml.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncUrl.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptValues.h"

namespace fs_idoscriptrtti {

namespace {

// Makes pattern, HTML, URL and cookie functions callable from scripts. The wrappers read their
// arguments by position from the call, convert them, run one function and return its result as a
// Variant. The table at the end ties each script declaration to its wrapper, and WebFunctions
// hands that table out. AbsPath, GetDomain and GetCookie turn an Exception into a plain value; the
// other wrappers let it pass to their caller. The cookie wrappers work on the program's shared
// jar, while the rest keep no state here.
Variant Match(TfsMethodCall &c) {
  return Variant(match(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2), ScriptText(c, 3), ScriptText(c, 4),
                       c.GetParamValue(5).ToBool()));
}

// Both parameters are declared variant in kWeb, so the conversion to text happens here and not
// through the declared type.
Variant MatchContent(TfsMethodCall &c) {
  return Variant(matchcontent(ScriptText(c, 0), ScriptText(c, 1)));
}

// Serves two script names, replacecontent and matchreplace, so a change here shows in both.
Variant MatchReplace(TfsMethodCall &c) {
  return Variant(matchreplace(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2)));
}

// The wrapper does not handle omitted arguments itself; their defaults, 0 and false, stand in the
// declaration in kWeb.
Variant Html2Txt(TfsMethodCall &c) {
  return Variant(html2txt(ScriptText(c, 0), c.GetParamValue(1).ToInt(), c.GetParamValue(2).ToBool()));
}

Variant AnalyzeTitle(TfsMethodCall &c) {
  return Variant(analyzetitle(ScriptText(c, 0)));
}

// All three parameters have defaults in the declaration; the -1 of indexpre is handed on as it is.
Variant AnalyzeContent(TfsMethodCall &c) {
  return Variant(analyzecontent(ScriptText(c, 0), ScriptText(c, 1), c.GetParamValue(2).ToInt()));
}

// The value 0 (not a text) when the path cannot be read.
Variant AbsPath(TfsMethodCall &c) {
  try {
    return Variant(abspath(ScriptText(c, 0), ScriptText(c, 1)));
  } catch (const Exception &) {
    // GetDomain and GetCookie answer a failure with an empty text instead, so a script has to test
    // this result differently.
    return Variant(0);
  }
}

Variant GetDomain(TfsMethodCall &c) {
  // The argument conversions are inside the try too, so an Exception from them also ends as an
  // empty text.
  try {
    return Variant(getdomain(ScriptText(c, 0), c.GetParamValue(1).ToBool()));
  } catch (const Exception &) {
    return Variant(QString());
  }
}

// Without Utf8, characters the system code page cannot hold become "?"
// before encoding.
Variant UrlEncode(TfsMethodCall &c) {
  return Variant(urlencode(ScriptText(c, 0), c.GetParamValue(1).ToBool()));
}

// Takes the same Utf8 flag as UrlEncode, with the same default of false.
Variant UrlDecode(TfsMethodCall &c) {
  return Variant(urldecode(ScriptText(c, 0), c.GetParamValue(1).ToBool()));
}

Variant Escape(TfsMethodCall &c) {
  return Variant(escape(ScriptText(c, 0)));
}
Variant Unescape(TfsMethodCall &c) {
  return Variant(unescape(ScriptText(c, 0)));
}
Variant IsUrl(TfsMethodCall &c) {
  return Variant(isURL(ScriptText(c, 0)));
}
Variant Url2CReg(TfsMethodCall &c) {
  return Variant(url2creg(ScriptText(c, 0)));
}
Variant Url2Reg(TfsMethodCall &c) {
  return Variant(url2reg(ScriptText(c, 0)));
}
Variant CReg2Reg(TfsMethodCall &c) {
  return Variant(creg2reg(ScriptText(c, 0)));
}
Variant Reg2CReg(TfsMethodCall &c) {
  return Variant(reg2creg(ScriptText(c, 0)));
}

// The cookies of the URL, HttpOnly ones included: the host's scripts act
// for the program, not for a page.
Variant GetCookie(TfsMethodCall &c) {
  // A script cannot tell a failed lookup from a URL without cookies when both give an empty text.
  try {
    return Variant(ProgramCookieJar().CookieText(ScriptText(c, 0), true));
  } catch (const Exception &) {
    return Variant(QString());
  }
}

// Declared as a text; the value is a boolean.
Variant SetCookie(TfsMethodCall &c) {
  // Has no try as GetCookie has: an Exception from the jar goes on to the caller.
  return Variant(ProgramCookieJar().SetCookie(ScriptText(c, 0), ScriptText(c, 1)));
}

// A parameter's place in the declaration is the index its wrapper reads: in match, aSource is 0
// and returnallstr is 5. Reordering or inserting parameters therefore means changing the wrapper
// as well, and nothing checks this at compile time.
const TLibraryFunction kWeb[] = {
    {u"function "
     u"match(aSource:string;aPattern:String;contact:string='||';maskhide:string='[*]';maskmatch:string='(*)';"
     u"returnallstr:boolean=false):string;",
     "ctString", Match},
    {u"function matchcontent(Source,Patterns:variant):string;", "ctString", MatchContent},
    {u"function replacecontent(content:variant;pattern:variant;target:variant):string;", "ctString", MatchReplace},
    {u"function matchreplace(content:variant;pattern:variant;target:variant):string;", "ctString", MatchReplace},
    {u"function html2txt(const Source:String;const freespace:Integer=0;useIE:Boolean=false):String;", "ctString",
     Html2Txt},
    {u"function analyzetitle(html:variant):string;", "ctString", AnalyzeTitle},
    {u"function analyzecontent(content:String='';absurl:string='';indexpre:integer=-1;):string;", "ctString",
     AnalyzeContent},
    {u"function abspath(Url:string;Path:Variant):String", "ctString", AbsPath},
    {u"function getdomain(url:string;son:boolean=false):string;", "ctString", GetDomain},
    {u"function urlencode(Url:string;Utf8:boolean=false):string", "ctString", UrlEncode},
    {u"function urldecode(Url:string;Utf8:boolean=false):string", "ctString", UrlDecode},
    {u"function escape(Source:string):string", "ctString", Escape},
    {u"function unescape(Source:string):string", "ctString", Unescape},
    {u"function isURL(URL:string):boolean;", "ctString", IsUrl},
    {u"function url2creg(url:string):string;", "ctString", Url2CReg},
    {u"function url2reg(url:string):String;", "ctString", Url2Reg},
    {u"function creg2reg(url:string):string;", "ctString", CReg2Reg},
    {u"function reg2creg(url:string):string;", "ctString", Reg2CReg},
    {u"function getcookie(Url:string):string;", "ctOther", GetCookie},
    {u"function setcookie(Url:string;value:string):string;", "ctOther", SetCookie},
};

}  // namespace

// The span points into the static table, so it stays valid while the program runs and nothing is
// copied.
std::span<const TLibraryFunction> WebFunctions() {
  return kWeb;
}

}  // namespace fs_idoscriptrtti
