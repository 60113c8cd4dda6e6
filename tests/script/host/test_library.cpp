// The script library's registration: every function with its declaration
// text and category, the constants, types and the class TInfo.
#include <QRegularExpression>
#include <QSet>

#include "script/engine/test_stdlib_support.h"
#include "script/host/fs_idoscriptrtti.h"
#include "support/qdTestSupport.h"

namespace {

// One row per library function. The declaration supplies both the name to look up and the syntax
// text to compare, so a row needs no separate name. The pointers refer to string literals, which
// live as long as the program, so a row owns nothing and the table can stay a plain constant
// array.
struct TExpected {
  // Kept character for character, double spaces and misspellings included, because the test
  // compares the whole text with the registered syntax unless the row gives a working form. NameOf
  // also takes the lookup name from this text, even when a working form exists, so both forms of a
  // row must carry the same name. For example, the "funtion ansistring" row and its corrected form
  // both yield "ansistring".
  const char16_t *Declaration;  // as the library's description gives it
  // Compared exactly, case included, with what the method reports. It is read as Latin-1, so it
  // has to stay plain text of that range.
  const char *Category;
  // Set in five rows only: ansistring, arraygetdulpicate, matchcontent, renamedir and movedir.
  // When it is set, it replaces the declaration in the syntax check but not in the name lookup.
  const char16_t *Registered;   // the working form registered instead, or nullptr
};

// Declarations changed on registration: a typo, procedures that give a value,
// and the second path of renamedir and movedir.
const TExpected kFunctions[] = {
    {u"function getlasterror:string", "ctSystem", nullptr},
    {u"function eval(source:string);", "ctSystem", nullptr},
    {u"function funexists(Func:string):boolean", "ctFile", nullptr},
    {u"function funcall(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant", "ctSystem", nullptr},
    {u"function call(Func:string;var P1:Variant='';var P2:Variant='';var P3:Variant='';var P4:Variant='';var P5:Variant='';var P6:Variant='';var P7:Variant=''):Variant", "ctSystem", nullptr},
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
    {u"function replace(Source:string;OldStr:string;ToStr:string;icase:boolean=true;iglobal:boolean=true):string", "ctString", nullptr},
    {u"function posex(substr:string;source:string;index:integer=1):integer", "ctString", nullptr},
    {u"function instr(substr:string;source:string;index:integer=1):integer", "ctString", nullptr},
    {u"function sqlquot(sql:string);", "ctString", nullptr},
    {u"function bytelength(source:string):Integer", "ctString", nullptr},
    {u"function strtointdef(str:string;def:integer=0):integer;", "ctConv", nullptr},
    {u"funtion ansistring(Source:String):ansistring", "ctString", u"function ansistring(Source:String):ansistring"},
    {u"function getmidstr(Source:variant;StartStr:string;OverStr:string;CanSkipOver:boolean=false):String", "ctString", nullptr},
    {u"function cutstr(Source:variant;StartStrOrStrLen:variant;OverStrOrExtStr:string='';CanSkipOver:boolean=false):String", "ctString", nullptr},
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
    {u"function match(aSource:string;aPattern:String;contact:string='||';maskhide:string='[*]';maskmatch:string='(*)';returnallstr:boolean=false):string;", "ctString", nullptr},
    {u"procedure matchcontent(Source,Patterns:variant);", "ctString", u"function matchcontent(Source,Patterns:variant):string;"},
    {u"function replacecontent(content:variant;pattern:variant;target:variant):string;", "ctString", nullptr},
    {u"function matchreplace(content:variant;pattern:variant;target:variant):string;", "ctString", nullptr},
    {u"function html2txt(const Source:String;const freespace:Integer=0;useIE:Boolean=false):String;", "ctString", nullptr},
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
    {u"function savefile(SaveFile:string;Body:variant;append:boolean=false;Charset:Integer=CHARSET_ANSI):Boolean", "ctFile", nullptr},
    {u"function save(SaveFile,Body:string;Append:Boolean=false;Charset:Integer=CHARSET_ANSI):boolean;", "ctFile", nullptr},
    {u"function getdirs(SourcePath:String):string;", "ctFile", nullptr},
    {u"function getfiles(SourcePath:String;ext:string='*'):variant", "ctFile", nullptr},
    {u"function selfile(const StartDir,Fitter:string;Mulit:boolean=false;CheckFileExists:boolean=true):string", "ctFile", nullptr},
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
    {u"function renamedir(DirPath: String):boolean;", "ctFile", u"function renamedir(DirPath: String;NewDirPath: String):boolean;"},
    {u"function movedir(DirPath: String):boolean;", "ctFile", u"function movedir(DirPath: String;NewDirPath: String):boolean;"},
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
  // Leading blanks have to go first. With one in front, the search for a space below would stop at
  // position 0, the keyword would stay in the text, and "function" would be returned as the name.
  QString rest = declaration.trimmed();
  // Cuts at the first space, which drops the keyword whatever its spelling, so "funtion" needs no
  // case of its own. The second trim matters for declarations with two spaces: "function
  // findwindow(..." leaves "  findwindow(...", and without the trim the pattern below would match
  // the blank at position 0 and give an empty name.
  rest = rest.mid(rest.indexOf(u' ')).trimmed();
  // The first of these characters ends the name, whichever comes first. "getlasterror:string" has
  // no parameter list and ends at the colon, at position 12, while "isnumeric(source: string) :
  // boolean;" ends at the bracket, before either of its colons.
  const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[(:;\\s]")));
  // A negative position means that nothing follows the name, as in "procedure mark", so the whole
  // remainder is the name. The letter case is kept, which the exact name comparison in the test
  // relies on.
  return end < 0 ? rest : rest.left(end);
}

// Gives the test the global script with the library module registered, so a test that uses this
// helper does not depend on another test having registered it earlier.
TfsScript *Global() {
  // Runs on each call, and the test calls this helper once per table row, so the registration has
  // to tolerate being repeated. It comes before the return so that the script is not handed out
  // ahead of the library's functions.
  RegisterScriptLibraryModule();
  // The qualifier is needed: a plain Global() here would find this very function and recurse
  // without end.
  return stdlibtest::Global();
}

// Walks the table and looks each function up by the name cut from its declaration, then compares
// name, syntax and category with what was registered. The lookup goes from the table to the
// library, so a newly added function is covered only once it has a row here, and both counts of
// 125 must then be raised together.
TEST(ScriptLibrary, RegistersEveryFunctionWithItsDeclarationAndCategory) {
  // Checked before the loop, so a row dropped or added by accident ends the test at once instead
  // of quietly changing what is covered. The literal is unsigned because std::size gives an
  // unsigned value.
  ASSERT_EQ(std::size(kFunctions), 125u);
  // Collects the names seen, to show after the loop that no two rows describe the same function.
  QSet<QString> names;
  for (const TExpected &e : kFunctions) {
    // Reads up to the terminating zero and makes a QString, which serves both the name extraction
    // and the syntax comparison below.
    const QString declaration = QString::fromUtf16(e.Declaration);
    const QString name = NameOf(declaration);
    // All rows fail at the same source lines, so the trace adds the function's name to a failure
    // message. It lasts until the end of this pass of the loop.
    SCOPED_TRACE(name.toStdString());
    // Folded to upper case, so two rows whose names differ only in case count as one.
    names.insert(name.toUpper());
    TfsMethodHelper *method = FindScriptMethod(Global(), name);
    // This has to be an assertion that ends the test, since the checks below dereference the
    // pointer. The rows after a missing function are therefore not examined in that run, whereas a
    // mismatch in the three checks below lets the loop go on.
    ASSERT_NE(method, nullptr);
    // The comparison is case-sensitive, so mixed spellings such as "getfilePath" and "TIMESTAMP"
    // must be registered exactly as declared.
    EXPECT_EQ(method->Name(), name);
    // For renamedir the expected text is the form with NewDirPath, not the declaration with a
    // single path. For a row without a working form, such as md5, it is the declaration itself,
    // down to its spaces and any closing semicolon.
    EXPECT_EQ(method->Syntax(), e.Registered ? QString::fromUtf16(e.Registered) : declaration);
    EXPECT_EQ(method->Category(), QLatin1String(e.Category));
  }
  // A row pasted twice in place of another would pass the size check and each check in the loop,
  // but it would leave 124 names here. The literal is signed this time, because QSet reports its
  // size as a signed number.
  EXPECT_EQ(names.size(), 125);
}

}  // namespace
