// Strings, numbers and arrays of the script library: bindings over the
// foundation's text, Chinese-text and array functions, and cutstr.
#include "common/uPinYin2.h"
#include "common/uPublicFuncArray.h"
#include "common/uPublicFuncChinese.h"
#include "common/uPublicFuncText.h"
#include "platform/uCodePage.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptValues.h"

namespace fs_idoscriptrtti {

namespace {

// Turns script calls for strings, numbers and arrays into foundation calls. A branch reads its
// arguments by index from the call's frame, passes them on and wraps the answer as a Variant, so
// nothing is shared between calls. Functions that change an array work on a list taken from the
// argument and must store it back with SetParamValue, or the script sees no change. The two tables
// at the end tie the branches to their declaration texts, whose parameter order the indexes
// follow.
bool BoolArg(const TfsMethodCall &c, int i) {
  return c.GetParamValue(i).ToBool();
}
// ---- strings ----

Variant Split(TfsMethodCall &c) {
  return ScriptArray(split(ScriptText(c, 0), ScriptText(c, 1)));
}

// The same split as Split with the arguments the other way round: here the separator is argument 0
// and the text argument 1.
Variant Explode(TfsMethodCall &c) {
  return ScriptArray(split(ScriptText(c, 1), ScriptText(c, 0)));
}

// The elements and SplitStr after each, less the last SplitStr. An element
// that has no text (an array inside) ends the joining there.
Variant Implode(TfsMethodCall &c) {
  const QString separator = ScriptText(c, 0);
  QString joined;
  try {
    for (const Variant &element : ScriptVariants(c.GetParamValue(1))) {
      joined += element.ToString();
      joined += separator;
    }
  } catch (const Exception &) {
  }
  // A separator follows every joined element, so one is always left over at the end: "a" and "b"
  // with "||" build "a||b||", and cutting 2 gives "a||b". This also holds after an early stop,
  // because ToString fails before anything of that element is added. With no elements the minimum
  // is 0 and nothing is cut.
  joined.chop(std::min(separator.size(), joined.size()));
  return Variant(joined);
}

Variant Replace(TfsMethodCall &c) {
  return Variant(StringReplace(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2), BoolArg(c, 3), BoolArg(c, 4)));
}

Variant PosEx(TfsMethodCall &c) {
  return Variant(posex(ScriptText(c, 0), ScriptText(c, 1), IntArg(c, 2)));
}

Variant SqlQuot(TfsMethodCall &c) {
  return Variant(sqlquot(ScriptText(c, 0)));
}

// Counts two bytes for each UTF-16 code unit, whatever the characters: "abc" gives 6, and a
// character stored as a surrogate pair gives 4. The size is widened before the doubling.
Variant ByteLength(TfsMethodCall &c) {
  return Variant(static_cast<qint64>(ScriptText(c, 0).size()) * 2);
}

Variant StrToIntDefault(TfsMethodCall &c) {
  // Declared outside the try so that the handler can answer it. If the default itself cannot be
  // read, def is still 0 and 0 is the answer; if only the value fails, the caller's default is.
  int def = 0;
  try {
    def = IntArg(c, 1);
    return Variant(VarToIntDef(c.GetParamValue(0), def));
  } catch (const Exception &) {
    return Variant(def);
  }
}

Variant AnsiString(TfsMethodCall &c) {
  return ScriptByteResult(TextToAnsi(ScriptText(c, 0)));
}

Variant GetMidStr(TfsMethodCall &c) {
  return Variant(getmidstr(ScriptText(c, 0), ScriptText(c, 1), ScriptText(c, 2), BoolArg(c, 3)));
}

// The first n code units, moved back one when they would end inside a
// surrogate pair.
QString LeftCodePoints(const QString &text, qint64 n) {
  if (n <= 0) {
    return QString();
  }
  if (n >= text.size()) {
    return text;
  }
  // The early returns leave 0 < n < size, so the cast loses nothing and both text[cut - 1] and
  // text[cut] exist. For "a" followed by a surrogate pair (size 3) and n = 2, the cut falls
  // between the halves and moves back to 1, giving "a".
  qsizetype cut = static_cast<qsizetype>(n);
  if (text[cut - 1].isHighSurrogate() && text[cut].isLowSurrogate()) {
    --cut;
  }
  return text.left(cut);
}

// cutstr by length (an integer) with a mark for a cut text, or between two
// markers searched from the start with case.
Variant CutStr(TfsMethodCall &c) {
  const QString source = ScriptText(c, 0);
  const Variant by = c.GetParamValue(1);
  const QString other = ScriptText(c, 2);
  // The kind of the argument decides, not its content: the integer 5 is a length, while the text
  // "5" is a start marker.
  if (by.Kind() == Variant::vkInteger || by.Kind() == Variant::vkInt64) {
    QString cut = LeftCodePoints(source, by.ToInt64());
    // The mark is added only when something was cut, and it comes on top of the length: "abcdef"
    // cut to 3 with "..." gives "abc...". A length of 0 or less leaves just the mark for a source
    // that is not empty.
    if (cut.size() < source.size() && !other.isEmpty()) {
      cut += other;
    }
    return Variant(cut);
  }
  const QString start = VarToStr(by);
  const qsizetype at = source.indexOf(start);
  if (at < 0) {
    return Variant(QString());
  }
  const qsizetype from = at + start.size();
  // An empty end marker counts as not found. For "[a]" with "[" and "]", from is 1 and end is 2,
  // giving "a"; for "]x[a]", from is 3 but the first "]" is at 0, giving an empty text.
  const qsizetype end = other.isEmpty() ? -1 : source.indexOf(other);
  if (end >= 0) {
    return Variant(end >= from ? source.mid(from, end - from) : QString());
  }
  // CanSkipOver matters only here, when there is no end marker to stop at: true gives the rest of
  // the source, false an empty text.
  return Variant(BoolArg(c, 3) ? source.mid(from) : QString());
}

Variant Gb2Big(TfsMethodCall &c) {
  return Variant(gb2big(ScriptText(c, 0)));
}
Variant Big2Gb(TfsMethodCall &c) {
  return Variant(big2gb(ScriptText(c, 0)));
}
Variant Full2Half(TfsMethodCall &c) {
  return Variant(full2half(ScriptText(c, 0)));
}
Variant FormatWords(TfsMethodCall &c) {
  return Variant(FormatWord(ScriptText(c, 0)));
}
Variant GetPy(TfsMethodCall &c) {
  return Variant(getpy(ScriptText(c, 0), IntArg(c, 1), 255));
}
Variant IsNumeric(TfsMethodCall &c) {
  return Variant(isnumeric(ScriptText(c, 0)));
}
Variant Num2Char(TfsMethodCall &c) {
  return Variant(num2char(IntArg(c, 0)));
}
Variant Char2Num(TfsMethodCall &c) {
  return Variant(char2num(ScriptText(c, 0)));
}
Variant GetGuid(TfsMethodCall &) {
  return Variant(getguid());
}

// For byte strings: a text goes through the system code page first, so
// characters that page cannot hold are lost before decoding.
Variant Utf8Decode(TfsMethodCall &c) {
  return Variant(DecodeCodePage(ScriptBytes(c, 0), CodePages::UTF8));
}

// Encodes straight from the text, without passing through the system code page, and returns the
// UTF-8 bytes as an 8-bit string.
Variant Utf8Encode(TfsMethodCall &c) {
  return ScriptByteResult(EncodeCodePage(ScriptText(c, 0), CodePages::UTF8));
}

// ---- arrays ----

Variant High(TfsMethodCall &c) {
  const Variant array = c.GetParamValue(0);
  // Anything but a one-dimensional array answers -1, so a script loop from low to high does not
  // run at all.
  return Variant(array.IsArray() && array.DimCount() == 1 ? array.HighBound() : -1);
}

// Answers 0 without looking at the argument, even for a value that is no array.
Variant Low(TfsMethodCall &) {
  return Variant(0);
}

Variant IntSort(TfsMethodCall &c) {
  TArrInt numbers = ScriptIntegers(c.GetParamValue(0));
  intsort(numbers);
  // The sorted list is a separate one, so this store is what makes the sort visible to the script.
  c.SetParamValue(0, ScriptArray(numbers));
  return Variant();
}

Variant InArray(TfsMethodCall &c) {
  return Variant(inarray(c.GetParamValue(0), ScriptVariants(c.GetParamValue(1))));
}

// The outcome is the changed argument; the function's own value is a constant 0 and says nothing
// about the new length.
Variant ArrayAdd(TfsMethodCall &c) {
  TArrVar list = ScriptVariants(c.GetParamValue(0));
  arrayadd(list, c.GetParamValue(1));
  c.SetParamValue(0, ScriptArray(list));
  return Variant(0);
}

Variant ArrayDel(TfsMethodCall &c) {
  TArrVar list = ScriptVariants(c.GetParamValue(0));
  // An index that cannot be read raises an error here, before the store, so the script's variable
  // keeps its old array.
  arraydel(list, IntArg(c, 1));
  c.SetParamValue(0, ScriptArray(list));
  return Variant();
}

Variant ArrayDelByIndex(TfsMethodCall &c) {
  TArrVar list = ScriptVariants(c.GetParamValue(0));
  arraydelbyindex(list, ScriptIntegers(c.GetParamValue(1)));
  c.SetParamValue(0, ScriptArray(list));
  return Variant();
}

// Stores nothing back although its array is declared var; the answer is only the returned integer
// array.
Variant ArrayGetDuplicate(TfsMethodCall &c) {
  return ScriptArray(arraygetdulpicate(ScriptVariants(c.GetParamValue(0)), BoolArg(c, 1)));
}

// The order only: the script's array is sorted in a copy.
Variant ArraySortByReg(TfsMethodCall &c) {
  TArrVar copy = ScriptVariants(c.GetParamValue(0));
  return ScriptArray(arraysortbyreg(copy, ScriptText(c, 1)));
}

// Applies a list of indexes to the array and stores the result, where arraysortbyreg only returns
// an order.
Variant ArraySortByIndex(TfsMethodCall &c) {
  TArrVar list = ScriptVariants(c.GetParamValue(0));
  arraysortbyindex(list, ScriptIntegers(c.GetParamValue(1)));
  c.SetParamValue(0, ScriptArray(list));
  return Variant();
}

// Branches read arguments by position, so reordering parameters in a declaration means changing
// its branch too. Some names share a branch: implode with join, posex with instr.
const TLibraryFunction kText[] = {
    {u"function split(Source:string;SplitStr:string='||'):ArrayString", "ctString", Split},
    {u"function explode(SplitStr:string='||';Source:string):ArrayString", "ctString", Explode},
    {u"function implode(SplitStr:string='||';Source:Array of String):String", "ctString", Implode},
    {u"function join(SplitStr:string='||';Source:Array of String):string", "ctString", Implode},
    {u"function replace(Source:string;OldStr:string;ToStr:string;icase:boolean=true;iglobal:boolean=true):string",
     "ctString", Replace},
    {u"function posex(substr:string;source:string;index:integer=1):integer", "ctString", PosEx},
    {u"function instr(substr:string;source:string;index:integer=1):integer", "ctString", PosEx},
    {u"function sqlquot(sql:string);", "ctString", SqlQuot},
    {u"function bytelength(source:string):Integer", "ctString", ByteLength},
    {u"function strtointdef(str:string;def:integer=0):integer;", "ctConv", StrToIntDefault},
    {u"function ansistring(Source:String):ansistring", "ctString", AnsiString},
    {u"function getmidstr(Source:variant;StartStr:string;OverStr:string;CanSkipOver:boolean=false):String", "ctString",
     GetMidStr},
    {u"function "
     u"cutstr(Source:variant;StartStrOrStrLen:variant;OverStrOrExtStr:string='';CanSkipOver:boolean=false):String",
     "ctString", CutStr},
    {u"function gb2big(str:string=''):String", "ctString", Gb2Big},
    {u"function big2gb(str:string=''):String", "ctString", Big2Gb},
    {u"function full2half(str:string=''):String", "ctString", Full2Half},
    {u"function FormatWord(const text:string):string;", "ctString", FormatWords},
    {u"function getpy(source:string;iMode:integer=1):string", "ctString", GetPy},
    {u"function isnumeric(source: string) : boolean;", "ctMath", IsNumeric},
    {u"function num2char(num:integer):string;", "ctString", Num2Char},
    {u"function char2num(source:string):integer;", "ctString", Char2Num},
    {u"function getguid:String", "ctString", GetGuid},
    {u"function utf8decode(Source:variant):String", "ctString", Utf8Decode},
    {u"function utf8encode(Source:variant):String", "ctString", Utf8Encode},
};

// The names are what scripts call, so their spelling has to stay as it is, arraygetdulpicate
// included. Branches that store an array back need the var on that parameter.
const TLibraryFunction kArrays[] = {
    {u"function high(Source:ArrayString):integer", "ctArray", High},
    {u"function low(Source:ArrayString):integer", "ctArray", Low},
    {u"procedure intsort(var arr:array of integer);", "ctArray", IntSort},
    {u"function  inarray(avar:variant;arr:array of const):integer;", "ctArray", InArray},
    {u"function  arrayadd(var arr:ArrayString;src:variant):integer;", "ctArray", ArrayAdd},
    {u"procedure arraydel(var arr:ArrayString;index:integer);", "ctArray", ArrayDel},
    {u"procedure arraydelbyindex(var arr:ArrayString;IntArr:ArrayInteger);", "ctArray", ArrayDelByIndex},
    {u"function arraygetdulpicate(var arr:ArrayString;ignorecase:boolean=true):ArrayInteger;", "ctArray",
     ArrayGetDuplicate},
    {u"function  arraysortbyreg(var arr:ArrayString;reg:string):Array of Integer", "ctArray", ArraySortByReg},
    {u"procedure arraysortbyindex(var arr:ArrayString;Indexs:array of integer)", "ctArray", ArraySortByIndex},
};

}  // namespace

// The span only points at the table, which is static and constant, so it stays valid for as long
// as the program runs.
std::span<const TLibraryFunction> TextFunctions() {
  return kText;
}
std::span<const TLibraryFunction> ArrayFunctions() {
  return kArrays;
}

}  // namespace fs_idoscriptrtti
