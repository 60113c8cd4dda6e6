// Calls: small functions with text arguments, as site rules use them to
// build addresses and keys.
function trimSlash(s) {
  if (Copy(s, Length(s), 1) == "/") return Copy(s, 1, Length(s) - 1);
  return s;
}
function joinUrl(base, path) { return trimSlash(base) + "/" + path; }
function chapterFile(book, n) { return IntToStr(book) + "/" + IntToStr(n) + ".html"; }
function isHtml(url) { return Copy(url, Length(url) - 4, 5) == ".html"; }
function keyOf(url) { return Lowercase(url); }
var count = 0;
var total = 0;
for (var i = 0; i < 100000; i++) {
  var url = joinUrl("http://Example.com/book/", chapterFile(i % 50, i));
  if (isHtml(url)) count++;
  total += Length(keyOf(url));
}
print(IntToStr(count) + " " + IntToStr(total));
