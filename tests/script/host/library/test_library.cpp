// The script library's registration: every function with its declaration
// text and category, the constants, types and the class TInfo.
#include <sys/stat.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <atomic>

#include "common/uCookieJar.h"
#include "script/engine/fs_iclassesrtti.h"
#include "script/engine/test_stdlib_support.h"
#include "script/host/library/fs_idoscriptrtti.h"
#include "script/host/library/uScriptDesktop.h"
#include "script/host/library_support.h"
#include "script/host/thread/uDoScriptHooks.h"
#include "support/qdTestSupport.h"

namespace {

// One row of the table of functions. The name to look up is cut out of Declaration even where
// Registered is set, so both texts must name the same function; Registered replaces only the
// syntax text that is compared.
struct TExpected {
  const char16_t *Declaration;  // as the library's description gives it
  const char *Category;
  const char16_t *Registered;  // the working form registered instead, or nullptr
};

// Declarations changed on registration: a typo, procedures that give a value,
// and the second path of renamedir and movedir.
const TExpected kFunctions[] = {
    {u"function getlasterror:string", "ctSystem", nullptr},
    {u"function eval(source:string);", "ctSystem", nullptr},
    {u"function funexists(Func:string):boolean", "ctFile", nullptr},
    {u"function funcall(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var "
     u"P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant",
     "ctSystem", nullptr},
    {u"function call(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var "
     u"P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant",
     "ctSystem", nullptr},
    {u"function isset(varname:variant):boolean", "ctOther", nullptr},
    {u"function isnull(varname:variant):boolean;", "ctOther", nullptr},
    {u"function free(Obj:variant);", "ctOther", nullptr},
    {u"function GetAppVar(name:string;def:variant=''):variant;", "ctSystem", nullptr},
    {u"function SetAppVar(name:string;val:variant):variant;", "ctSystem", nullptr},
    {u"function createobject(ID:string):Variant", "ctOther", nullptr},
    {u"procedure sendmessage(Handle: integer; Msg:cardinal; wParam:integer=0;lParam:integer=0)", "ctSystem", nullptr},
    {u"procedure postmessage(Handle: integer; Msg:cardinal; wParam:integer=0;lParam:integer=0)", "ctSystem", nullptr},
    {u"procedure copytoclipboard(Text:String)", "ctSystem", nullptr},
    {u"function  findwindow(ClassName,WindowTitle:String):Integer", "ctSystem", nullptr},
    {u"function  findwindowex(Parent, Child: Integer; ClassName, WindowName: String):Integer", "ctSystem", nullptr},
    {u"function gettickcount:integer", "ctOther", nullptr},
    {u"function checkonline():boolean;", "ctSystem", nullptr},
    {u"function run(FilePath:string;waitover:boolean=false;hiderun:boolean=true):boolean;", "ctOther", nullptr},
    {u"function rand(loworhigh:integer;high:integer=-1):integer", "ctMath", nullptr},
    // strings and numbers
    {u"function split(Source:string;SplitStr:string='||'):ArrayString", "ctString", nullptr},
    {u"function explode(SplitStr:string='||';Source:string):ArrayString", "ctString", nullptr},
    {u"function implode(SplitStr:string='||';Source:Array of String):String", "ctString", nullptr},
    {u"function join(SplitStr:string='||';Source:Array of String):string", "ctString", nullptr},
    {u"function replace(Source:string;OldStr:string;ToStr:string;icase:boolean=true;iglobal:boolean=true):string",
     "ctString", nullptr},
    {u"function posex(substr:string;source:string;index:integer=1):integer", "ctString", nullptr},
    {u"function instr(substr:string;source:string;index:integer=1):integer", "ctString", nullptr},
    {u"function sqlquot(sql:string);", "ctString", nullptr},
    {u"function bytelength(source:string):Integer", "ctString", nullptr},
    {u"function strtointdef(str:string;def:integer=0):integer;", "ctConv", nullptr},
    {u"funtion ansistring(Source:String):ansistring", "ctString", u"function ansistring(Source:String):ansistring"},
    {u"function getmidstr(Source:variant;StartStr:string;OverStr:string;CanSkipOver:boolean=false):String", "ctString",
     nullptr},
    {u"function "
     u"cutstr(Source:variant;StartStrOrStrLen:variant;OverStrOrExtStr:string='';CanSkipOver:boolean=false):String",
     "ctString", nullptr},
    {u"function gb2big(str:string=''):String", "ctString", nullptr},
    {u"function big2gb(str:string=''):String", "ctString", nullptr},
    {u"function full2half(str:string=''):String", "ctString", nullptr},
    {u"function FormatWord(const text:string):string;", "ctString", nullptr},
    {u"function getpy(source:string;iMode:integer=1):string", "ctString", nullptr},
    {u"function isnumeric(source: string) : boolean;", "ctMath", nullptr},
    {u"function num2char(num:integer):string;", "ctString", nullptr},
    {u"function char2num(source:string):integer;", "ctString", nullptr},
    {u"function getguid:String", "ctString", nullptr},
    {u"function utf8decode(Source:variant):String", "ctString", nullptr},
    {u"function utf8encode(Source:variant):String", "ctString", nullptr},
    // arrays
    {u"function high(Source:ArrayString):integer", "ctArray", nullptr},
    {u"function low(Source:ArrayString):integer", "ctArray", nullptr},
    {u"procedure intsort(var arr:array of integer);", "ctArray", nullptr},
    {u"function  inarray(avar:variant;arr:array of const):integer;", "ctArray", nullptr},
    {u"function  arrayadd(var arr:ArrayString;src:variant):integer;", "ctArray", nullptr},
    {u"procedure arraydel(var arr:ArrayString;index:integer);", "ctArray", nullptr},
    {u"procedure arraydelbyindex(var arr:ArrayString;IntArr:ArrayInteger);", "ctArray", nullptr},
    {u"procedure arraygetdulpicate(var arr:ArrayString;ignorecase:boolean=true);", "ctArray",
     u"function arraygetdulpicate(var arr:ArrayString;ignorecase:boolean=true):ArrayInteger;"},
    {u"function  arraysortbyreg(var arr:ArrayString;reg:string):Array of Integer", "ctArray", nullptr},
    {u"procedure arraysortbyindex(var arr:ArrayString;Indexs:array of integer)", "ctArray", nullptr},
    // patterns, HTML, URLs and cookies
    {u"function "
     u"match(aSource:string;aPattern:String;contact:string='||';maskhide:string='[*]';maskmatch:string='(*)';"
     u"returnallstr:boolean=false):string;",
     "ctString", nullptr},
    {u"procedure matchcontent(Source,Patterns:variant);", "ctString",
     u"function matchcontent(Source,Patterns:variant):string;"},
    {u"function replacecontent(content:variant;pattern:variant;target:variant):string;", "ctString", nullptr},
    {u"function matchreplace(content:variant;pattern:variant;target:variant):string;", "ctString", nullptr},
    {u"function html2txt(const Source:String;const freespace:Integer=0;useIE:Boolean=false):String;", "ctString",
     nullptr},
    {u"function analyzetitle(html:variant):string;", "ctString", nullptr},
    {u"function analyzecontent(content:String='';absurl:string='';indexpre:integer=-1;):string;", "ctString", nullptr},
    {u"function abspath(Url:string;Path:Variant):String", "ctString", nullptr},
    {u"function getdomain(url:string;son:boolean=false):string;", "ctString", nullptr},
    {u"function urlencode(Url:string;Utf8:boolean=false):string", "ctString", nullptr},
    {u"function urldecode(Url:string;Utf8:boolean=false):string", "ctString", nullptr},
    {u"function escape(Source:string):string", "ctString", nullptr},
    {u"function unescape(Source:string):string", "ctString", nullptr},
    {u"function isURL(URL:string):boolean;", "ctString", nullptr},
    {u"function url2creg(url:string):string;", "ctString", nullptr},
    {u"function url2reg(url:string):String;", "ctString", nullptr},
    {u"function creg2reg(url:string):string;", "ctString", nullptr},
    {u"function reg2creg(url:string):string;", "ctString", nullptr},
    {u"function getcookie(Url:string):string;", "ctOther", nullptr},
    {u"function setcookie(Url:string;value:string):string;", "ctOther", nullptr},
    // encodings, hashes and compression
    {u"function base64encode(Source:string):string", "ctBase64", nullptr},
    {u"function base64decode(Source:string):string", "ctBase64", nullptr},
    {u"function base64decodeToFile(Source,SaveFile:string):string", "ctBase64", nullptr},
    {u"function base16encode(Source:string):string", "ctBase64", nullptr},
    {u"function base16decode(Source:string):string", "ctBase64", nullptr},
    {u"function base32encode(Source:string):string", "ctBase64", nullptr},
    {u"function base32decode(Source:string):string", "ctBase64", nullptr},
    {u"function base64encodefile(filepath:string):String", "ctBase64", nullptr},
    {u"function base64decodefile(filepath:string;enstr:string):String", "ctBase64", nullptr},
    {u"function Encrypt(Source:string;mKey: string=''):string", "ctString", nullptr},
    {u"function Decrypt(Source:string;mKey: string=''):string", "ctString", nullptr},
    {u"function gzdecode(Source:string):String", "ctGZip", nullptr},
    {u"function gzencode(Source:string):String", "ctGZip", nullptr},
    {u"function gzsavefile(FilePath:string;FileBody:string):String", "ctGZip", nullptr},
    {u"function gzreadfile(FilePath:string):String", "ctGZip", nullptr},
    {u"function gzbase64encode(Source:string):String", "ctGZip", nullptr},
    {u"function gzbase64decode(Source:string):String", "ctGZip", nullptr},
    {u"function gzbase64decodeToFile(Source:string;SaveFile:string):String", "ctGZip", nullptr},
    {u"function md5(Source:string;Len:integer=32):string", "ctMD5", nullptr},
    {u"function md5file(FilePath:string;Len:integer=32):string", "ctMD5", nullptr},
    // files, folders, ini files and time
    {u"function readfile(FilePath:string;Charset:Integer=-1):String", "ctFile", nullptr},
    {u"function savefile(SaveFile:string;Body:variant;append:boolean=false;Charset:Integer=CHARSET_ANSI):Boolean",
     "ctFile", nullptr},
    {u"function save(SaveFile,Body:string;Append:Boolean=false;Charset:Integer=CHARSET_ANSI):boolean;", "ctFile",
     nullptr},
    {u"function getdirs(SourcePath:String):string;", "ctFile", nullptr},
    {u"function getfiles(SourcePath:String;ext:string='*'):variant", "ctFile", nullptr},
    {u"function selfile(const StartDir,Fitter:string;Mulit:boolean=false;CheckFileExists:boolean=true):string",
     "ctFile", nullptr},
    {u"function seldir(const StartDir:string):string", "ctFile", nullptr},
    {u"function getfilesize(const FilePath:string):integer", "ctFile", nullptr},
    {u"function replacefilenamechars(const FileName:string):String", "ctFile", nullptr},
    {u"function isdir(DirPath:String;CreateDir:boolean=false):boolean;", "ctFile", nullptr},
    {u"function isfile(FilePath: String):boolean;", "ctFile", nullptr},
    {u"function fileexists(FilePath: String):boolean;", "ctFile", nullptr},
    {u"function copyfile(sourcePath, FilePath: String; FailIfExists:boolean=true):boolean;", "ctFile", nullptr},
    {u"function deletefile(FilePath: String):boolean;", "ctFile", nullptr},
    {u"function renamefile(OldFile: String;NewFile:string):boolean;", "ctFile", nullptr},
    {u"function deletedir(DirPath: String):boolean;", "ctFile", nullptr},
    {u"function renamedir(DirPath: String):boolean;", "ctFile",
     u"function renamedir(DirPath: String;NewDirPath: String):boolean;"},
    {u"function movedir(DirPath: String):boolean;", "ctFile",
     u"function movedir(DirPath: String;NewDirPath: String):boolean;"},
    {u"function getfiletime(FilePath:string;TimeType:integer=1;timezone:integer=-999):integer", "ctFile", nullptr},
    {u"function getdirtime(FilePath:string;TimeType:integer=1;timezone:integer=-999):integer", "ctFile", nullptr},
    {u"function getfiledir(FilePath: String):string", "ctFile", nullptr},
    {u"function getfilePath(FilePath: String):string", "ctFile", nullptr},
    {u"function getfileext(FilePath: String):string", "ctFile", nullptr},
    {u"function getfilename(FilePath: String):string", "ctFile", nullptr},
    {u"function expandfilename(FilePath: String):string", "ctFile", nullptr},
    {u"function getimagetype(FilePath:string):String;", "ctImage", nullptr},
    {u"function readini(FilePath:string;Section:string;KeyName:string;Default:string=''):String", "ctIni", nullptr},
    {u"function saveini(FilePath:string;Section:string;KeyName:string;Value:string=''):String", "ctIni", nullptr},
    {u"function TIMESTAMP(timezone:integer=-999):integer;", "ctDate", nullptr},
    {u"function DateTimeToUnix(const AValue: TDateTime):integer;", "ctDate", nullptr},
    {u"function UnixToDateTime(const AValue: integer):TDateTime;", "ctDate", nullptr},
};

// The name of a declaration: the word after "function"/"procedure" (or the
// misspelt "funtion") up to "(", ":" or ";".
QString NameOf(const QString &declaration) {
  // The leading word is cut off unread, up to the first space, which is why the misspelt one does
  // no harm. The second trim takes care of double spaces: "function  findwindow(ClassName" becomes
  // "  findwindow(ClassName", then loses its spaces, and the bracket ends the name.
  QString rest = declaration.trimmed();
  rest = rest.mid(rest.indexOf(u' ')).trimmed();
  // White space ends a name as well as the three signs. A declaration without any of them, such as
  // "procedure Free", is a name to its end.
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[(:;\\s]")));
  return end < 0 ? rest : rest.left(end);
}

// Registers the library before handing out the shared script, so that a test can look up functions
// whatever ran before it. Tests call this for one lookup after another, so repeated registration
// has to leave the functions usable.
TfsScript *Global() {
  RegisterScriptLibraryModule();
  return stdlibtest::Global();
}

TEST(ScriptLibrary, RegistersEveryFunctionWithItsDeclarationAndCategory) {
  // Together with the count of different names after the loop, this pins the table's size: a row
  // added or dropped needs both numbers changed, and two rows for one name would leave the set
  // smaller than the table.
  ASSERT_EQ(std::size(kFunctions), 125u);
  QSet<QString> names;
  for (const TExpected &e : kFunctions) {
    const QString declaration = QString::fromUtf16(e.Declaration);
    const QString name = NameOf(declaration);
    SCOPED_TRACE(name.toStdString());
    names.insert(name.toUpper());
    TfsMethodHelper *method = FindScriptMethod(Global(), name);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->Name(), name);
    EXPECT_EQ(method->Syntax(), e.Registered ? QString::fromUtf16(e.Registered) : declaration);
    EXPECT_EQ(method->Category(), QLatin1String(e.Category));
  }
  EXPECT_EQ(names.size(), 125);
  // Declarations whose parameters matter to callers.
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("explode"))->RequiredParamCount(), 2);
  // The semicolon after the last parameter does not make a fourth one, and since all three have
  // defaults, none is required.
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("analyzecontent"))->ParamCount(), 3);
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("analyzecontent"))->RequiredParamCount(), 0);
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("funcall"))->ParamCount(), 8);
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("funcall"))->RequiredParamCount(), 1);
  // Parameters count from 0, so item 3 is Charset, after SaveFile, Body and append. Its default is
  // written as the name CHARSET_ANSI and has to arrive as that constant's value, 1.
  EXPECT_EQ(FindScriptMethod(Global(), QStringLiteral("savefile"))->GetParamItem(3)->DefValue().ToInt(), 1);
}

TEST(ScriptLibrary, RegistersTheConstantsTypesAndTInfo) {
  const struct {
    const char *Name;
    Variant Value;
  } constants[] = {
      {"SplitStr", Variant("||")},      {"UseRegStr", Variant("(reg)")}, {"MAXINT", Variant(2147483647)},
      {"WM_KEYDOWN", Variant(256)},     {"WM_KEYUP", Variant(257)},      {"WM_COMMAND", Variant(273)},
      {"WM_LBUTTONDOWN", Variant(513)}, {"WM_LBUTTONUP", Variant(514)},  {"WM_LBUTTONDBLCLK", Variant(515)},
      {"WM_CHAR", Variant(258)},        {"VK_RETURN", Variant(13)},      {"VK_SPACE", Variant(32)},
      {"VK_TAB", Variant(9)},           {"CHARSET_UTF8", Variant(0)},    {"CHARSET_ANSI", Variant(1)},
      {"CHARSET_UNICODE", Variant(2)},
  };
  for (const auto &c : constants) {
    TfsCustomVariable *item = Global()->Find(QLatin1String(c.Name));
    ASSERT_NE(item, nullptr) << c.Name;
    EXPECT_TRUE(item->IsReadOnly()) << c.Name;
    EXPECT_EQ(VarToStr(item->GetValue()), VarToStr(c.Value)) << c.Name;
  }
  for (const char *type : {"ArrayString", "ArrayInteger"}) {
    ASSERT_NE(Global()->Find(QLatin1String(type)), nullptr) << type;
    EXPECT_EQ(Global()->Find(QLatin1String(type))->Typ(), fvtArray) << type;
  }
  TfsClassVariable *info = Global()->FindClass(QStringLiteral("TInfo"));
  ASSERT_NE(info, nullptr);
  // The procedures that give a value are registered as functions.
  const char16_t *const members[] = {
      u"procedure Free",
      u"function Clear():boolean;",
      u"function Delete(index:variant):boolean",
      u"function Unset(index:variant):boolean",
      u"function  Isset(index:variant):boolean;",
      u"function ReName(old:variant;new:variant):boolean",
      u"procedure ReStart()",
      u"function  Next():boolean;",
      u"function  Prev():boolean;",
  };
  for (const char16_t *member : members) {
    const QString declaration = QString::fromUtf16(member);
    // Find gives a class member of whatever kind. The cast yields null for a missing name as well
    // as for a member that is not a method, and the assertion stops the test before the null is
    // used.
    auto *method = dynamic_cast<TfsMethodHelper *>(info->Find(NameOf(declaration)));
    ASSERT_NE(method, nullptr) << declaration.toStdString();
    EXPECT_EQ(method->Syntax(), declaration);
  }
  for (const char *property : {"Count", "CurrentKey", "Key", "Value", "Items"}) {
    EXPECT_NE(info->Find(QLatin1String(property)), nullptr) << property;
  }
}

}  // namespace

namespace {

// One row of a table for ExpectRows. An expression has to print exactly one line, since the output
// is split at line ends and matched to the rows by position.
struct TRow {
  const char *Expression;  // js
  const char *Printed;     // what print gives, or "error: <message>"
};

// Runs every row's expression in one js script, each in its own try, and
// compares what it printed row by row.
void ExpectRows(std::initializer_list<TRow> rows) {
  // Builds one try statement per row, so a row that raises prints its message and the rows after
  // it still run. They share one script and run in order, which lets a row rely on what an earlier
  // one stored.
  QString source = QStringLiteral("#language js\n");
  QStringList expected;
  for (const TRow &r : rows) {
    // A single arg call fills %1 once and does not read the inserted text again, so expressions
    // that hold percent signs themselves, such as urldecode("%zz%41"), go in unchanged.
    source += QStringLiteral("try { print(%1); } except { print(\"error: \" + ExceptionMessage); }\n")
                  .arg(QString::fromUtf8(r.Expression));
    expected.append(QString::fromUtf8(r.Printed));
  }
  // Both calls come before the script is run: folders it deletes then go to the trash of the
  // tests, and the page functions are known when the script is compiled.
  librarytest::UseTestTrash();
  RegisterPageFunctionsModule();
  const QStringList printed = stdlibtest::RunInProcess(source).split(QLatin1Char('\n'));
  // Fatal, because the loop below indexes printed by row. The whole output is the message, as a
  // shift cannot be read from single rows.
  ASSERT_EQ(printed.size(), expected.size()) << printed.join(QLatin1Char('\n')).toStdString();
  int k = 0;
  for (const TRow &r : rows) {
    EXPECT_EQ(printed[k], expected[k]) << r.Expression;
    ++k;
  }
}

// Some results are easy to misread. rand with a high limit below the low one returns the low one.
// createobject with an unknown name raises when called directly but gives an empty text through
// funcall. SetAppVar on the constant MAXINT adds 0 to the sum and leaves the constant alone, so
// the row prints 0 + 2147483647; a write that took effect would print another number.
TEST(ScriptLibraryRows, ScriptAndSystem) {
  ExpectRows({
      {"rand(3) < 3", "True"},
      {"rand(2147483647, 1)", "2147483647"},
      {"funcall(\"gettickcount\") > 0", "True"},
      {"funcall(\"posex\")", "0"},
      {"funcall(\"\")", ""},
      {"funcall(\"createobject\", \"No.Such\")", ""},
      {"funcall(\"funcall\", \"posex\", \"b\", \"ab\")", "2"},
      {"isset(\"\")", "False"},
      {"isnull(\"\")", "True"},
      {"GetAppVar(\"print\", \"not a variable\")", "not a variable"},
      {"GetAppVar(\"MAXINT\")", "2147483647"},
      {"SetAppVar(\"MAXINT\", 1) + GetAppVar(\"MAXINT\")", "2147483647"},
      {"SetAppVar(\"\", 1)", "0"},
      {"createobject(\"No.Such\")", "error: Class not registered: No.Such"},
      {"eval(\"#language nosuch\")", "Language 'nosuch' not found"},
      {"run(\"tmp/no such file\")", "False"},
      {"run(\"c:\\windows\\notepad.exe\", true)", "False"},
  });
}

// The rows sit at limits. strtointdef gives the default 3 for 99999999999, which is past the
// 32-bit range, but reads 0x10 as 16. cutstr adds its extra text only when it cuts: length 3 keeps
// "abc" whole. Splitting an empty text still gives one element, hence high 0. The byte FF is not
// valid UTF-8 and decodes to the replacement character, written here as its bytes EF BF BD.
TEST(ScriptLibraryRows, StringsNumbersAndArrays) {
  ExpectRows({
      {"cutstr(\"abc\", -1, \"…\")", "…"},
      {"cutstr(\"abc\", 3, \"…\")", "abc"},
      {"cutstr(\"abc\", \"3\")", ""},
      {"strtointdef(\"99999999999\", 3)", "3"},
      {"strtointdef(\"0x10\")", "16"},
      {"bytelength(\"\")", "0"},
      {"num2char(-5)", "负五"},
      {"getpy(\"中\", -1)", ""},
      {"implode(\"\", [\"a\", \"b\"])", "ab"},
      {"implode(\"--\", [\"a\"])", "a"},
      {"replace(\"abc\", \"\", \"x\")", "abc"},
      {"posex(\"a\", \"abc\", 0)", "0"},
      {"getmidstr(\"a]b[c\", \"[\", \"]\")", ""},
      {"split(\"a\", \"/(/i\")", "error: Error in regex at offset 1: missing closing parenthesis"},
      {"high(split(\"\", \",\"))", "0"},
      {"inarray(1, [\"1\"])", "0"},
      {"utf8decode(base16decode(\"FF\"))", "\xEF\xBF\xBD"},
      {"ansistring(\"😀\")", "?"},
  });
}

// A broken pattern given to matchcontent yields an empty text, whereas split above reports the
// error. matchreplace does not scan what it has inserted: three times "a" becomes three times
// "aa", six letters, and the work ends. urldecode drops the malformed %zz and turns %41 into A,
// while unescape keeps a lone % at the end.
TEST(ScriptLibraryRows, PatternsHtmlAndUrls) {
  ExpectRows({
      {"match(\"abc\", \"\")", ""},
      {"match(\"abc\", \"a(*)(*)c\")", ""},
      {"matchcontent(\"a\", \"(reg)(\")", ""},
      {"matchreplace(\"aaa\", \"a\", \"aa\")", "aaaaaa"},
      {"html2txt(\"<b>x</b>&lt;\")", "x<"},
      {"abspath(\"\", \"\")", ""},
      {"abspath(\"http://h/a/\", \"javascript:x\")", "javascript:x"},
      {"getdomain(\"http://1.2.3.4/x\")", "1.2.3.4"},
      {"getdomain(\"::\")", ""},
      {"urldecode(\"%zz%41\")", "A"},
      {"unescape(\"%u4E2D%\")", "中%"},
      {"getcookie(\"\")", ""},
      {"setcookie(\"http://h.example.com/\", \"\")", "False"},
  });
}

// getcookie gives the URL's HttpOnly cookies too (the browser put them in
// the jar); setcookie still cannot make one.
TEST(ScriptLibraryRows, GetCookieIncludesHttpOnlyCookies) {
  // The cookie is put into the jar directly, because a script cannot make it: the second row shows
  // setcookie refusing a value with HttpOnly. The last row relies on the first, which stores
  // plain=p.
  QNetworkCookie session(QByteArrayLiteral("sid"), QByteArrayLiteral("s1"));
  session.setDomain(QStringLiteral("cookies.example.com"));
  session.setPath(QStringLiteral("/"));
  session.setHttpOnly(true);
  ProgramCookieJar().Insert(session);
  ExpectRows({
      {"setcookie(\"http://cookies.example.com/\", \"plain=p\")", "True"},
      {"setcookie(\"http://cookies.example.com/\", \"made=m; HttpOnly\")", "False"},
      {"getcookie(\"http://cookies.example.com/page\")", "sid=s1; plain=p"},
  });
  // The jar belongs to the program and outlives the test, so the inserted cookie is taken out by
  // hand.
  ProgramCookieJar().Remove(session);
}

// Decompressing invalid data raises, also for an empty text and for "AAAA", which is Base64 for
// three zero bytes. Reading a compressed file that is not there gives an empty text instead. A
// length of 100 asked of md5 gives the full 32 digits, and the row with Encrypt and Decrypt checks
// that the pair undoes itself under the same key.
TEST(ScriptLibraryRows, EncodingsHashesAndCompression) {
  ExpectRows({
      {"gzdecode(\"\")", "error: invalid compressed data"},
      {"gzbase64decode(\"AAAA\")", "error: invalid compressed data"},
      {"base64decode(\"\")", ""},
      {"base32decode(\"!!\")", ""},
      {"base16decode(\"zz\")", ""},
      {"md5(\"abc\", 100)", "900150983cd24fb0d6963f7d28e17f72"},
      {"Decrypt(\"\", \"\")", ""},
      {"Decrypt(Encrypt(\"k\", \"key\"), \"key\")", "k"},
      {"gzsavefile(\"\", \"x\")", "False"},
      {"gzreadfile(\"tmp/none.gz\")", ""},
      {"base64decodefile(\"\", \"YWJj\")", "0"},
  });
}

// Bad paths give a plain result instead of an error: -1 as a size, False, 0 or an empty text, and
// readini its default. In the date row, day 25569 of TDateTime is 1 January 1970, so 25570.5 is
// 1.5 days later: 1.5 * 86400 = 129600 seconds. In the last row zone 8 is 8 * 3600 = 28800 seconds
// ahead of zone 0, which the sum cancels.
TEST(ScriptLibraryRows, FilesFoldersIniAndTime) {
  ExpectRows({
      {"getfilesize(\"c:\\x\")", "-1"},
      {"isdir(\"\\\\host\\share\")", "False"},
      {"isdir(\"/\")", "True"},
      {"readfile(\"/\")", ""},
      {"readfile(\"c:\\x.txt\")", ""},
      {"getimagetype(\"/\")", ""},
      {"copyfile(\"/\", \"tmp/x\")", "False"},
      {"copyfile(\"tmp\", \"tmp/x\")", "False"},
      {"deletefile(\"\")", "False"},
      {"deletefile(\"tmp\")", "False"},
      {"renamefile(\"\", \"tmp/x\")", "False"},
      {"renamedir(\"tmp\", \"\")", "False"},
      {"getfiletime(\"\")", "0"},
      {"getfiles(\"\")", ""},
      {"getdirs(\"\")", ""},
      {"readini(\"\", \"a\", \"b\", \"d\")", "d"},
      {"readini(\"c:\\x.ini\", \"a\", \"b\", \"d\")", "d"},
      {"saveini(\"\", \"a\", \"b\", \"v\")", "0"},
      {"DateTimeToUnix(25570.5)", "129600"},
      {"TIMESTAMP(0) - TIMESTAMP(8) + 28800", "0"},
  });
}

}  // namespace

namespace {

// A script run that keeps the script for a look afterwards.
struct TRun {
  // One entry per print call, in order, and after them the compile or run error if there was one,
  // with its prefix.
  QStringList Output;
  // Filled after the run whether or not the script raised, so it also shows errors that the
  // library recorded while the script went on. It stays empty when compiling fails, since the
  // message is then in Output.
  QString ErrorMsg;
  QString ErrorPos;
};

// Runs body as js in a script of its own below the shared library script. Unlike ExpectRows it can
// take variables through setup and gives the error text and position back. The body needs no
// language line, because the syntax is set by call.
TRun RunJs(const QString &body, const std::function<void(TfsScript *)> &setup = {}) {
  librarytest::UseTestTrash();
  RegisterPageFunctionsModule();
  TRun run;
  // The lambda fills run by reference, so the call must not return before the lambda has ended.
  // The script is local to the lambda, which is why its error text and position are copied out at
  // the end.
  fsRunOnBigStack([&] {
    TfsScript script;
    script.SetParent(stdlibtest::Global());
    script.SetSyntaxType(QStringLiteral("js"));
    // This print belongs to the one script, so the output lands in this run's list entry by entry;
    // a text with line ends stays one entry.
    script.AddMethod(QStringLiteral("procedure print(const msg:variant='')"), [&run](TfsMethodCall &c) -> Variant {
      run.Output.append(VarToStr(c.GetParamValue(0)));
      return Variant();
    });
    // This comes before the text is compiled, because the body uses the names that setup adds.
    if (setup) {
      setup(&script);
    }
    script.SetText(body);
    if (!script.Compile()) {
      run.Output.append(QStringLiteral("compile error: ") + script.ErrorMsg());
      return;
    }
    try {
      script.Execute();
    } catch (const Exception &e) {
      run.Output.append(QStringLiteral("error: ") + e.Message());
    }
    run.ErrorMsg = script.ErrorMsg();
    run.ErrorPos = script.ErrorPos();
  });
  return run;
}

// The desktop of the tests: records what scripts ask for.
class TRecordingDesktop : public TScriptDesktop {
 public:
  QStringList Calls;
  void CopyToClipboard(const QString &Text) override { Calls.append(QStringLiteral("clipboard ") + Text); }
  int FindWindow(const QString &ClassName, const QString &Title) override {
    Calls.append(QStringLiteral("find [%1] [%2]").arg(ClassName, Title));
    // A fixed handle, different from the 78 of FindWindowEx, so the printed number tells which of
    // the two answered.
    return 77;
  }
  int FindWindowEx(int Parent, int Child, const QString &ClassName, const QString &Title) override {
    Calls.append(QStringLiteral("findex %1 %2 [%3] [%4]").arg(Parent).arg(Child).arg(ClassName, Title));
    return 78;
  }
  void SendMessage(int Window, quint32 Msg, qint64 WParam, qint64 LParam) override {
    Calls.append(QStringLiteral("send %1 %2 %3 %4").arg(Window).arg(Msg).arg(WParam).arg(LParam));
  }
  void PostMessage(int Window, quint32 Msg, qint64 WParam, qint64 LParam) override {
    Calls.append(QStringLiteral("post %1 %2 %3 %4").arg(Window).arg(Msg).arg(WParam).arg(LParam));
  }
};

// gWaits counts the waits begun and gOpenWaits those not yet ended. They are atomic because the
// hook is called from wherever the script runs, which need not be the test's thread.
std::atomic<int> gWaits{0};
std::atomic<int> gOpenWaits{0};
void CountingWaitHook(TfsScript *, bool waiting) {
  if (waiting) {
    ++gWaits;
    ++gOpenWaits;
  } else {
    --gOpenWaits;
  }
}

TEST(ScriptLibrarySystem, TheDesktopAndWaitsGoThroughTheirHooks) {
  auto desktop = std::make_shared<TRecordingDesktop>();
  // The test keeps its own shared pointer, so the recorded calls can still be read after the
  // desktop has been taken away again.
  SetScriptDesktop(desktop);
  SetScriptWaitHook(CountingWaitHook);
  gWaits = 0;
  const TRun run = RunJs(QStringLiteral(
      "print(findwindow(\"cls\", \"title\")); print(findwindow(\"\", \"title\"));\n"
      "print(findwindowex(1, 2, \"\", \"t\")); print(findwindowex(1, 2, \"c\", \"t\"));\n"
      "sendmessage(5, WM_KEYDOWN, VK_RETURN); postmessage(5, WM_CHAR, 65, 1); copytoclipboard(\"中文\");\n"
      "print(run(\"true\", true)); print(run(\"false\", true, false));"));
  SetScriptWaitHook(nullptr);
  SetScriptDesktop(nullptr);
  // run with waiting reports by exit status: the program true ends with 0 and gives True, false
  // ends with another status and gives False.
  EXPECT_EQ(run.Output, (QStringList{"77", "77", "78", "78", "True", "False"}));
  // Where a class and a title are both given, the class wins and the title arrives empty:
  // findwindow("cls", "title") is recorded as [cls] []. The constants arrive as numbers,
  // WM_KEYDOWN as 256 and VK_RETURN as 13, and the omitted last argument of sendmessage as 0.
  EXPECT_EQ(desktop->Calls, (QStringList{"find [cls] []", "find [] [title]", "findex 1 2 [] [t]", "findex 1 2 [c] []",
                                         "send 5 256 13 0", "post 5 258 65 1", "clipboard 中文"}));
  // Waiting: the four finds, sendmessage, the clipboard and both runs; post does not wait.
  EXPECT_EQ(gWaits.load(), 8);
  EXPECT_EQ(gOpenWaits.load(), 0);
}

TEST(ScriptLibrarySystem, RunWithoutWaitingStartsAProgramWithoutAShell) {
  const QString dir = qdtest::FreshDir(QStringLiteral("run"));
  // The name has a semicolon and spaces, but mark.sh writes it inside quotes, so it is one file
  // beside the script and no command is run from it.
  const QString marker = dir + QStringLiteral("ran; rm -rf x");
  qdtest::WriteBytes(dir + QStringLiteral("mark.sh"),
                     QByteArray("#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/ran; rm -rf x\"\n"));
  QFile::setPermissions(dir + QStringLiteral("mark.sh"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const TRun run = RunJs(QStringLiteral("print(run(\"tmp\\\\run\\\\mark.sh\"));"));
  // True says that the program was started; it may still be running, which is why its file is
  // polled for up to ten seconds.
  EXPECT_EQ(run.Output, QStringList{QStringLiteral("True")});
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(marker) && timer.elapsed() < 10000) {
    QThread::msleep(5);  // the program runs on its own; nothing to wait on but its file
  }
  EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST(ScriptLibrarySystem, InfoHandlesThatAreStaleForgedOrNotTheScripts) {
  auto *gone = new TInfo;
  const int stale = gone->Handle();
  delete gone;
  TInfo kept;
  kept.SetItems(QStringLiteral("k"), QStringLiteral("v"));
  // kept is on this function's stack, so a Free from the script must not delete it. The protection
  // makes that call do nothing, and it is lifted before kept goes out of scope.
  fsProtectScriptObject(&kept);
  // Counted after gone was deleted and while kept exists, so the comparison at the end is about
  // what the script run created.
  const int before = HandleTable::LiveCount();
  const TRun run =
      RunJs(QStringLiteral("var made = TInfo.Create; made[\"a\"] = 1;\n"
                           "try { print(stale.Count); } except { print(ExceptionMessage); }\n"
                           "stale.Free(); forged.Free(); kept.Free(); print(kept[\"k\"]);\n"
                           "try { print(forged[\"x\"]); } except { print(ExceptionMessage); }"),
            [&](TfsScript *s) {
              // Objects go into a script as their handle numbers. stale is that of a deleted
              // object, forged is a number made up here, and kept is that of a live one.
              s->AddVariable(QStringLiteral("stale"), QStringLiteral("TInfo"), Variant(stale));
              s->AddVariable(QStringLiteral("forged"), QStringLiteral("TInfo"), Variant(0x01000000 + 999999));
              s->AddVariable(QStringLiteral("kept"), QStringLiteral("TInfo"), Variant(kept.Handle()));
            });
  fsUnprotectScriptObject(&kept);
  // Reading through the stale or the forged handle raises, but Free passes quietly: the three Free
  // calls print nothing. The v in between shows that kept outlived its own Free.
  EXPECT_EQ(run.Output, (QStringList{"Invalid object reference", "v", "Invalid object reference"}));
  EXPECT_EQ(HandleTable::LiveCount(), before);  // the script's own TInfo went with its thread
}

TEST(ScriptLibrarySystem, ProgramVariablesFromManyThreads) {
  librarytest::UseTestTrash();
  RegisterPageFunctionsModule();
  // The variable is made before the threads start, because their scripts also read raced as a
  // plain name and not only through GetAppVar.
  ASSERT_EQ(stdlibtest::RunInProcess(QStringLiteral("SetAppVar(\"raced\", \"start\"); print(GetAppVar(\"raced\"));")),
            QStringLiteral("start"));
  // Six threads write one shared variable 300 times each. A reader may see another thread's value,
  // so only the first seven characters, "thread " with its space, are checked; the earlier "start"
  // or a damaged value would differ. The variable own%1 belongs to a single thread and must end at
  // 299, the last value of i.
  const int failures = stdlibtest::RunOnThreads(6, [](int t) {
    return QStringLiteral(
               "var ok = true;\n"
               "for (var i = 0; i < 300; i++) {\n"
               "  SetAppVar(\"raced\", \"thread %1 value \" + IntToStr(i));\n"
               "  SetAppVar(\"own%1\", i);\n"
               "  var seen = raced;\n"
               "  if (Copy(GetAppVar(\"raced\"), 1, 7) != \"thread \") ok = false;\n"
               "  if (Copy(seen, 1, 7) != \"thread \") ok = false;\n"
               "}\n"
               "if (GetAppVar(\"own%1\") != 299) ok = false;\n"
               "print(ok);")
        .arg(t);
  });
  EXPECT_EQ(failures, 0);
}

TEST(ScriptLibraryFiles, AFailedSaveBecomesTheScriptsErrorTextAndLossIsLogged) {
  // Because tmp/x.txt is a file, no folder can be made below it, and the save to
  // tmp/x.txt/under/y.txt has to fail.
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("tmp/x.txt"),
                     QByteArray());  // a file where a folder would go
  const TRun failed = RunJs(QStringLiteral("print(savefile(\"tmp/x.txt/under/y.txt\", \"a\"));\nprint(\"goes on\");"));
  // The failed call gives 0 and does not raise, so the second print runs. What went wrong is left
  // in the script's error text, with a position on the first line of the script, where savefile
  // was called.
  EXPECT_EQ(failed.Output, (QStringList{"0", "goes on"}));
  EXPECT_TRUE(failed.ErrorMsg.contains(QStringLiteral("y.txt"))) << failed.ErrorMsg.toStdString();
  EXPECT_TRUE(failed.ErrorPos.startsWith(QStringLiteral("1:"))) << failed.ErrorPos.toStdString();

  const QString log = qdtest::ProgramDir() + QStringLiteral("logs/script.log");
  QFile::remove(log);
  // Both files are saved in the default charset, CHARSET_ANSI. It has 中 but not the emoji, so the
  // first save loses a character: it still returns True, but its path is logged, and that of the
  // second is not.
  const TRun lossy =
      RunJs(QStringLiteral("print(savefile(\"tmp/lossy.txt\", \"中😀\")); print(savefile(\"tmp/fine.txt\", \"中\"));"));
  EXPECT_EQ(lossy.Output, (QStringList{"True", "True"}));
  const QByteArray logged = qdtest::ReadBytes(log);
  EXPECT_TRUE(logged.contains("tmp/lossy.txt")) << logged.toStdString();
  EXPECT_FALSE(logged.contains("tmp/fine.txt")) << logged.toStdString();
}

TEST(ScriptLibraryFiles, FolderDeletesGoToTheTrashAndNeverFollowLinks) {
  const QString dir = qdtest::FreshDir(QStringLiteral("deletedir"));
  const QString outside = qdtest::FreshDir(QStringLiteral("deletedir-outside"));
  // This file lies outside the tree and can be reached through both links. If a delete followed a
  // link, it would go.
  qdtest::WriteBytes(outside + QStringLiteral("precious.txt"), QByteArray("keep"));
  QDir().mkpath(dir + QStringLiteral("tree/sub"));
  qdtest::WriteBytes(dir + QStringLiteral("tree/sub/f.txt"), QByteArray("x"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(dir + QStringLiteral("tree/link")).constData()),
            0);
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(dir + QStringLiteral("alias")).constData()),
      0);
  // Relative paths start at the program folder, so tmp/.. is that folder itself and tmp/../.. the
  // one above it.
  const TRun run = RunJs(QStringLiteral(
      "print(deletedir(\"tmp/deletedir/tree\")); print(deletedir(\"tmp\\\\deletedir\\\\alias\"));\n"
      "print(deletedir(\"tmp/..\")); print(deletedir(\"tmp/../..\")); print(deletedir(expandfilename(\"\") + \"/\"));\n"
      "print(deletedir(\"c:\\\\windows\")); print(deletefile(\"tmp/deletedir/none\"));"));
  // The two True are the tree and the link alias. The False results are the program folder, the
  // folder above it, the expanded empty name with a slash, a Windows path and a file that is not
  // there.
  EXPECT_EQ(run.Output, (QStringList{"True", "True", "False", "False", "False", "False", "False"}));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("tree")));
  // exists would follow a link to its target, so isSymLink is asked: the link itself must be gone.
  EXPECT_FALSE(QFileInfo(dir + QStringLiteral("alias")).isSymLink());
  EXPECT_EQ(qdtest::ReadBytes(outside + QStringLiteral("precious.txt")), QByteArray("keep"));
  // The tree is in the trash, its link still a link.
  const QString trashed = qdtest::ProgramDir() + QStringLiteral("xdg-data/Trash/files/tree");
  EXPECT_TRUE(QFileInfo::exists(trashed + QStringLiteral("/sub/f.txt")));
  EXPECT_TRUE(QFileInfo(trashed + QStringLiteral("/link")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(qdtest::ProgramDir() + QStringLiteral("system")));
}

// A link on the way to the program folder, or to a folder above it, does
// not make it deletable: folders are compared by device and inode.
TEST(ScriptLibraryFiles, FolderDeletesNeverReachTheProgramFolderThroughAnAlias) {
  const QString dir = qdtest::FreshDir(QStringLiteral("deletealias"));
  const QString program = QDir(qdtest::ProgramDir()).canonicalPath();
  const QString above = QFileInfo(program).path();
  // up leads to the parent of the program folder, so tmp/deletealias/up/ followed by the program
  // folder's name is the program folder again, by a path whose text differs from its real one.
  // Comparing path texts alone would miss that.
  ASSERT_EQ(::symlink(QFile::encodeName(above).constData(), QFile::encodeName(dir + QStringLiteral("up")).constData()),
            0);
  const QString name = QFileInfo(program).fileName();
  const TRun run = RunJs(QStringLiteral("print(deletedir(\"tmp/deletealias/up/%1\"));\n"
                                        "print(deletedir(\"tmp\\\\deletealias\\\\up\\\\%1\\\\system\\\\..\"));\n"
                                        "print(deletedir(\"tmp/deletealias/up\"));")
                             .arg(name));
  // The program folder and the folder above it stay; the link itself goes.
  EXPECT_EQ(run.Output, (QStringList{"False", "False", "True"}));
  EXPECT_TRUE(QFileInfo::exists(qdtest::ProgramDir() + QStringLiteral("system")));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("up")));
  EXPECT_TRUE(QFileInfo::exists(above));
}

// Folder moves are guarded as deletes are, at both ends: the home folder,
// the program folder and the folders above them stay, by name and through a
// link; folders inside them move.
TEST(ScriptLibraryFiles, FolderMovesNeverTakeTheProgramOrTheHomeFolder) {
  const QString dir = QDir(qdtest::FreshDir(QStringLiteral("movedir"))).canonicalPath() + QLatin1Char('/');
  const QString home = dir + QStringLiteral("home");
  QDir().mkpath(home + QStringLiteral("/inside"));
  QDir().mkpath(dir + QStringLiteral("free"));
  qdtest::WriteBytes(home + QStringLiteral("/kept.txt"), QByteArray("keep"));
  const QString program = QDir(qdtest::ProgramDir()).canonicalPath();
  const QString above = QFileInfo(program).path();
  const QString name = QFileInfo(program).fileName();
  ASSERT_EQ(::symlink(QFile::encodeName(above).constData(), QFile::encodeName(dir + QStringLiteral("up")).constData()),
            0);
  const QString away = above + QLatin1Char('/') + name + QStringLiteral("-moved");
  const QByteArray savedHome = qgetenv("HOME");
  // A folder of the test serves as the home folder during the run, and the saved value is set
  // again right after it, before the results are checked.
  qputenv("HOME", QFile::encodeName(home));
  // The four values are filled in by one arg call, so a percent sign in a path is not taken for a
  // place to fill.
  const TRun run = RunJs(QStringLiteral("print(movedir(\"%1\", \"tmp/movedir/gone\"));\n"
                                        "print(renamedir(\"tmp/movedir\", \"tmp/movedir-renamed\"));\n"
                                        "print(renamedir(\"%4\", \"%2\"));\n"
                                        "print(movedir(\"tmp/movedir/up/%3\", \"%2\"));\n"
                                        "print(movedir(\"tmp\\\\movedir\\\\up\\\\%3\\\\system\\\\..\", \"%2\"));\n"
                                        "print(movedir(\"tmp/movedir/free\", \"%1\"));\n"
                                        "print(movedir(\"tmp/movedir/free\", \"%1/free\"));\n"
                                        "print(movedir(\"%1/inside\", \"tmp/movedir/inside\"));")
                             .arg(home, away, name, program));
  qputenv("HOME", savedHome);
  // Put back whatever a faulty guard moved, so that the tests after this one
  // still have their folders.
  if (QFileInfo::exists(away)) {
    // The program folder goes back first, because the two paths looked at next lie inside it;
    // likewise the test folder returns before the home folder is sought in it.
    QDir().rename(away, program);
  }
  if (QFileInfo::exists(program + QStringLiteral("/tmp/movedir-renamed"))) {
    QDir().rename(program + QStringLiteral("/tmp/movedir-renamed"), dir);
  }
  if (QFileInfo::exists(dir + QStringLiteral("gone"))) {
    QDir().rename(dir + QStringLiteral("gone"), home);
  }
  // Refused in turn are the home folder, the folder that holds it, the program folder by its path,
  // through the link and through system\.., and a move onto the home folder itself. The last two
  // pass because one goes into the home folder and the other takes a folder out of it.
  EXPECT_EQ(run.Output, (QStringList{"False", "False", "False", "False", "False", "False", "True", "True"}));
  EXPECT_EQ(qdtest::ReadBytes(home + QStringLiteral("/kept.txt")), QByteArray("keep"));
  EXPECT_TRUE(QFileInfo(home + QStringLiteral("/free")).isDir());
  EXPECT_TRUE(QFileInfo(dir + QStringLiteral("inside")).isDir());
  EXPECT_TRUE(QFileInfo::exists(qdtest::ProgramDir() + QStringLiteral("system")));
}

TEST(ScriptLibraryFiles, SizesPastTwoGibibytesAndCopiesThatFail) {
  const QString dir = qdtest::FreshDir(QStringLiteral("sizes"));
  QFile big(dir + QStringLiteral("big.bin"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // The cast comes before the shift, as 3 << 30 = 3221225472 is past the int limit of 2147483647.
  // A size kept in 32 signed bits would print as -1073741824.
  ASSERT_TRUE(big.resize(qint64(3) << 30));  // sparse: no disk is used
  big.close();
  qdtest::WriteBytes(dir + QStringLiteral("small.txt"), QByteArray("small"));
  const TRun run =
      RunJs(QStringLiteral("print(getfilesize(\"tmp/sizes/big.bin\"));\n"
                           "print(copyfile(\"tmp/sizes/small.txt\", \"tmp/sizes/missing/c.txt\"));\n"
                           "print(copyfile(\"tmp/sizes/small.txt\", \"tmp/sizes\"));\n"
                           "print(getfiles(\"tmp/sizes/\"));"));
  // The listing joins names with || and holds just the two files made here, so neither failed copy
  // left a file in the folder.
  EXPECT_EQ(run.Output, (QStringList{"3221225472", "False", "False", "big.bin||small.txt"}));
}

}  // namespace
