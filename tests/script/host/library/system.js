#language js
// The script and system functions, the constants and TInfo.
print("-- constants");
print(SplitStr + UseRegStr);
print(MAXINT); print(WM_KEYDOWN); print(CHARSET_UNICODE);

print("-- TInfo");
var info = TInfo.Create;
info["Name"] = "first";
info["other"] = 2;
info.Items["third"] = null;
print(info.Count); print(info["NAME"]); print("[" + info["third"] + "]"); print("[" + info["absent"] + "]");
print(info.Isset("name")); print(info.Delete("other")); print(info.Delete("other")); print(info.Count);
print(info.ReName("name", "renamed")); print(info["renamed"]); print(info.Isset("name"));
info.ReStart();
var keys = "";
while (info.Next()) { keys = keys + info.Key + "=" + info.Value + ";"; }
print(keys);
print(info.Clear()); print(info.Count);
info.Free();
info.Free();
try { print(info.Count); } except { print(ExceptionMessage); }

print("-- names");
var n = 21;
print(isset("n")); print(isset("nowhere")); print(isnull("n")); print(isnull("nowhere")); print(isnull(null));

print("-- funcall");
function add(a, b) { return a + b; }
function twice(&x) { x = x * 2; return "done"; }
function bad() { var z = 1 div 0; return "never"; }
print(funexists("add")); print(funexists("print")); print(funexists("nothing"));
print(funcall("add", 2, 3)); print(call("add", "a", "b")); print("[" + funcall("nothing", 1) + "]");
print(funcall("twice", n)); print(n);
print(funcall("posex", "b", "abcb", 3)); print(call("rand", 1)); print("[" + funcall("bad") + "]");
var sorted = [3, 1, 2];
funcall("intsort", sorted); print(sorted[0]);
var p = "abcb";
print(funcall("replace", p, "b", "x")); print(p);

print("-- eval and program variables");
print("[" + eval("var fromEval = 7;") + "]"); print(isset("fromEval"));
print(Length(eval("var broken = ;")) > 0);
print(GetAppVar("never set", "default")); print(SetAppVar("shared", 42)); print(GetAppVar("shared", 0));

print("-- system");
print(free(123)); print(findwindow("cls", "title")); print(findwindowex(0, 0, "", "t"));
print(gettickcount() > 0);
print(rand(1)); print(rand(0)); print(rand(-5)); print(rand(5, 10) >= 5); print(rand(5, 10) < 15);
print(run("true", true)); print(run("false", true)); print(run("no-such-program-here", true)); print(run("", true));
try { createobject("No.Such.Class"); } except { print(ExceptionMessage); }
