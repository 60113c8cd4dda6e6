// Text work, as a site rule does it: a 1 MB chapter-list page split into
// lines, the link and the title of every chapter cut out with the string
// functions, and the fields joined into one text.
var page = "";
for (var i = 0; i < 14000; i++) {
  page += '<li class="chapter"><a href="/book/' + IntToStr(i % 97) + "/" + IntToStr(1000 + i) + '.html">Chapter ' +
          IntToStr(i + 1) + ": the road north</a></li>" + #13#10;
}
var lines = new TStringList;
lines.Text = page;
var fields = new TStringList;
for (i = 0; i < lines.Count; i++) {
  var line = lines[i];
  var p = Pos('href="', line);
  if (p > 0) {
    var rest = Copy(line, p + 6, Length(line));
    var q = Pos('"', rest);
    var url = Copy(rest, 1, q - 1);
    rest = Copy(rest, q + 2, Length(rest));
    q = Pos("</a>", rest);
    fields.Add(url + " " + Trim(Copy(rest, 1, q - 1)));
  }
}
var joined = fields.Text;
print(IntToStr(fields.Count) + " " + IntToStr(Length(joined)));
