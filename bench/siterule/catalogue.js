#language js
// A site rule's catalogue step: the chapter list of a book page cut out with
// match, split into entries, each entry's link and title taken with match,
// the title cleaned with html2txt and the link made absolute.
var list = match(page, '<div id="list">(*)</div>');
var items = split(list, "</dd>");
var count = 0;
var total = 0;
var last = "";
for (var i = 0; i <= high(items); i++) {
  var href = match(items[i], 'href="(*)"');
  if (href != "") {
    var title = html2txt(match(items[i], '">(*)</a>'));
    last = abspath(base, href);
    count = count + 1;
    total = total + Length(title);
  }
}
print(IntToStr(count) + " " + IntToStr(total) + " " + last);
