#language js
// Patterns, callback walks, regular-expression objects and stores.
print(regmatch("12-34", "/(\d+)-(\d+)/i", 2) + " " + regmatch("12-34", "/(\d+)-(\d+)/i", -1) + " [" + regmatch("12-34", "/(\d+)-(\d+)/", 2) + "]");
print(regmatch("ab12", "/(?<num>\d+)/i", "num") + " " + regmatchs("xyz||ab12", "/q/||/(\d)(\d)/i", 2));
print(regreplace("a1b22", "\d+", "#") + " " + regreplaces("a1", "\d||#||(reg)a||A"));
print(MatchURL('<a href="/book/7.html">', "http://x.test/list/", "{/book/(\d+)\.html}"));
print("[" + regmatch("abc", "a(b") + "] goes on");
function onMatch(reg, text, para) { print("pick " + text + " " + para + " " + reg.SubMatchs[1]); }
function onPart(index, part) { print("part " + IntToStr(index) + " " + part); }
regpick("onMatch", "a1b22c333", "/(\d)\d*/i", "P");
regcallback("onMatch", "x9", "/(\d)/i");
splitpick("onPart", "a||b||c");
splitcallback("onPart", "1a22b3", "(reg)\d+");
var re = CreateReg("/(?<n>\d+)/i", "x12y345z6");
print(VarToStr(re.Match("x12y345z6")) + " " + re.MatchString + " " + re.SubMatchs["n"] + " " + IntToStr(re.GroupCount));
print(re.Matchs[2] + " [" + re.Matchs[3] + "] " + re.MatchString);
re.Match("x12y345z6");
print(VarToStr(re.MatchNext) + " " + VarToStr(re.MatchNext) + " " + re.MatchString);
re.Match("a1b2c3d4");
print("count " + IntToStr(re.MatchCount) + " " + VarToStr(re.FoundMatch));
var parts = re.Split("a1b2c", "\d");
print(IntToStr(Length(parts)) + " " + parts[0] + parts[1] + parts[2]);
print(re.Replace("a1b22", "#") + " " + VarToStr(re.test("abc", "B")) + " " + re.Pattern);
re.Pattern = "中(文)";
print(VarToStr(re.Match("一中文二")) + " " + re.SubMatchs[1]);
var made = new TRegExp;
print("[" + made.Pattern + "] " + VarToStr(made.Match("aa", "a+")) + " " + made.MatchString);
made.Free;
try { print(made.Pattern); } except { print("freed: " + ExceptionMessage); }
REGEXP.Free;
print("own object stays: " + VarToStr(_RegExp.Match("q1", "\d")));
var info = Json2Info('{"a":1,"b c":"x\"y","n":null,"f":1.5,"l":[1,2],"o":{"z":1},"t":true,"ok_1":"<\/script>"}');
print(Info2Json(info));
print(Info2Json(Json2Info("")) + " " + Info2Json(Json2Info("[true,2]")));
runjs("var x = 6 * 7;", "x");
runvb("x = 1", "x");
runthread("#language js" + #13#10 + "regreplace('a', 'a(b', 'x'); echo('not reached');", "bad1");
waitthread();
runthread("#language js" + #13#10 + "regpick('nosuch', 'a1', '\d'); echo('not reached');", "bad2");
waitthread();
print("end");
