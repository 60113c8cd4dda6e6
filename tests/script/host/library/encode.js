#language js
// Encodings, hashes and compression.
print("-- base64, base16, base32");
print(base64encode("abc")); print(base64decode("YWJj")); print(base64decode("YW=Jj"));
var packed = gzencode("bytes of every value");
print(md5(base64decode(base64encode(packed))) == md5(packed));
print(base16encode(base16decode("0aff"))); print(base16encode(base16decode("0AZZ11"))); print(base16encode(base16decode("0AF")));
print(base32encode("ab")); print(base32decode(base32encode("hello")));

print("-- files");
isdir("tmp/encode", true);
print(base64decodeToFile("YWJj", "tmp/encode/missing/x.bin")); print(base64decodeToFile("YWJj", "tmp/encode/x.bin"));
print(readfile("tmp/encode/x.bin")); print(base64encodefile("tmp/encode/x.bin")); print("[" + base64encodefile("tmp/encode/none") + "]");
print(base64decodefile("tmp/encode/y.bin", "aGVsbG8=")); print(readfile("tmp/encode/y.bin"));
print(md5file("tmp/encode/y.bin")); print(md5file("tmp/encode/y.bin", 8)); print("[" + md5file("tmp/encode/none") + "]");

print("-- Encrypt");
var text = "中文 😀 text";
print(Decrypt(Encrypt(text), "") == text); print(Decrypt(Encrypt(text, "k1"), "k1") == text);
print(Encrypt("abc") == Encrypt("abc", "846")); print(Encrypt("abc", "k")); print(Decrypt(Encrypt("abc", "k"), "j") == "abc");

print("-- gzip");
print(gzdecode(gzencode("hello"))); print(gzbase64decode(gzbase64encode("round trip")));
try { gzdecode("not gzip"); } except { print(ExceptionMessage); }
print(gzsavefile("tmp/encode/z.gz", "zipped")); print(gzreadfile("tmp/encode/z.gz")); print(gzreadfile("tmp/encode/x.bin"));
print(readfile("tmp/encode/z.gz") == "zipped");
print(gzbase64decodeToFile(gzbase64encode("inside"), "tmp/encode/g.txt")); print(readfile("tmp/encode/g.txt"));
print(gzbase64decodeToFile("bm90IGd6aXA=", "tmp/encode/h.txt")); print(fileexists("tmp/encode/h.txt"));

print("-- md5");
print(md5("abc")); print(md5("abc", 16)); print("[" + md5("abc", 0) + "]");
print(md5("中")); print(md5(ansistring("中"))); print(md5(utf8encode("中")));
