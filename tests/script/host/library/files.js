#language js
// Files, folders, ini files and time. Relative paths are under the program folder.
deletedir("tmp/files"); deletedir("data/lib"); deletefile("lib.ini");
print("-- whole files");
print("[" + readfile("tmp/none.txt") + "]"); print("[" + readfile("") + "]");
print(savefile("tmp/files/new/a.txt", "line")); print(readfile("tmp/files/new/a.txt")); print(getfilesize("tmp/files/new/a.txt"));
print(savefile("tmp/files/u.txt", "中文😀", false, CHARSET_UTF8)); print(readfile("tmp/files/u.txt", CHARSET_UTF8) == "中文😀");
print(save("tmp/files/u.txt", "+more", true, CHARSET_UTF8)); print(readfile("tmp/files/u.txt", 0));
print(savefile("tmp\files\win.txt", "windows form")); print(isfile("tmp/files/win.txt")); print(readfile("TMP/Files/WIN.TXT"));
print(savefile("", "x")); print(savefile("c:\x.txt", "x")); print(save("tmp/files/new/a.txt/under", "x"));

print("-- folders");
print(getdirs("tmp/files/")); print(getfiles("tmp/files/", "*.txt")); print(getfiles("tmp/files/new/"));
print(getfilesize("tmp/files/none")); print(getfilesize(""));
print(replacefilenamechars(" a:b?c. "));
print(isdir("tmp/files")); print(isdir("tmp/files/new/a.txt")); print(isfile("tmp/files")); print(fileexists("tmp/files/new/a.txt"));
print(isdir("tmp/files/x/y/z")); print(isdir("tmp/files/x/y/z", true)); print(isdir("tmp\files\x\y")); print(isdir("", true));
print(copyfile("tmp/files/new/a.txt", "tmp/files/b.txt")); print(copyfile("tmp/files/new/a.txt", "tmp/files/b.txt"));
print(copyfile("tmp/files/u.txt", "tmp/files/b.txt", false)); print(readfile("tmp/files/b.txt", 0)); print(copyfile("tmp/files/none", "tmp/files/c.txt"));
print(deletefile("tmp/files/b.txt")); print(deletefile("tmp/files/b.txt")); print(deletefile("tmp/files/x"));
print(renamefile("tmp/files/new/a.txt", "tmp/files/moved.txt")); print(renamefile("tmp/files/none", "tmp/files/n.txt"));
print(renamefile("tmp/files/moved.txt", "tmp/files/u.txt")); print(isfile("tmp/files/moved.txt"));
print(renamedir("tmp/files/x", "tmp/files/x2")); print(movedir("tmp/files/x2", "tmp/files/new/x3")); print(isdir("tmp/files/new/x3/y/z"));
print(renamedir("tmp/files/none", "tmp/files/n"));
print(deletedir("")); print(deletedir(".")); print(deletedir("/")); print(deletedir("tmp/files/none"));
print(deletedir("tmp/files/new")); print(isdir("tmp/files/new")); print(deletedir("tmp/files/moved.txt"));
print(getfiletime("tmp/files/u.txt") > 1600000000); print(getdirtime("tmp/files", 1) > 1600000000); print(getfiletime("tmp/files/none"));

print("-- names");
print(getfiledir("a/b/c.txt")); print(getfilePath("a\b\c.txt")); print("[" + getfiledir("c.txt") + "]");
print(getfileext("a/b.c/d.txt")); print("[" + getfileext("a.b/c") + "]"); print(getfilename("a\b\c.txt")); print(getfilename("a/b/"));
print(Copy(expandfilename("tmp/x"), 1, 1)); print(posex("/tmp/x", expandfilename("tmp\x")) > 0); print("[" + expandfilename("") + "]");
print(base64decodefile("tmp/files/p.png", "iVBORw0KGgo=")); print(getimagetype("tmp/files/p.png"));
print(savefile("tmp/files/empty.bin", "")); print("[" + getimagetype("tmp/files/empty.bin") + "]"); print("[" + getimagetype("tmp/files/none") + "]");

print("-- ini files");
print(saveini("data/lib/test.ini", "Main", "key", "value")); print(readini("data/lib/test.ini", "MAIN", "KEY"));
saveini("data/lib/test.ini", "Main", "key", "  spaced  "); saveini("data/lib/test.ini", "Other", "k", "中文");
print("[" + readini("data/lib/test.ini", "main", "key") + "]"); print(readini("data/lib/test.ini", "other", "k"));
print(readini("data/lib/test.ini", "Main", "missing", "default")); print(readini("data/lib/none.ini", "a", "b", "d"));
saveini("lib.ini", "S", "bare", "in the program folder"); print(readini(expandfilename("lib.ini"), "S", "bare"));
saveini(expandfilename("tmp/files/abs.ini"), "S", "abs", "absolute"); print(readini("tmp/files/abs.ini", "S", "abs"));
saveini("tmp/files/no/such/dir.ini", "S", "k", "v"); print(isfile("tmp/files/no/such/dir.ini"));

print("-- time");
print(TIMESTAMP() > 1700000000); print(Abs(TIMESTAMP(-8) - TIMESTAMP()) <= 1);
print(DateTimeToUnix(UnixToDateTime(86400))); print(DateTimeToUnix(EncodeDate(1970, 1, 2))); print(DateToStr(UnixToDateTime(0)));
