#language pascal
// A worker thread's own functions on the local test site: an extension
// package imported (a broken one refused with its reason), the site's search
// records and a book's information read from its pages.
var pattern, url: String;
var cfg: TInfo;
var book, none, noRules: Variant;

procedure onRecord(info: TInfo);
begin
  print(info['标题'] + ' ' + info['作者'] + ' ' + info['章节'] + ' ' + info['地址']);
end;

begin
  setproxy(PROXY_NONE);
  print('import [' + ExtensionImport('%PACKAGE%') + '] ' + VarToStr(fileexists(_AppPath + 'data/user_extension/testsite/manifest.xml')));
  print('broken [' + ExtensionImport('%BADPACKAGE%') + ']');
  pattern := '<li><a class="title" href="(#地址)">(#标题)</a><span class="author">(#作者)</span><a class="latest" href="[*]">(#章节)</a></li>';
  url := 'http://%SITE%/search.php?key=%E6%9E%97&page=1';
  print('records ' + IntToStr(MatchSearchList('onRecord', httpget(url), url, pattern)));
  url := 'http://%SITE%/search.php?key=%E6%9E%97&page=2';
  print('records ' + IntToStr(MatchSearchList('onRecord', httpget(url), url, pattern)));
  url := 'http://%SITE%/search.php?key=%E6%97%A0%E6%AD%A4%E4%B9%A6&page=1';
  print('records ' + IntToStr(MatchSearchList('onRecord', httpget(url), url, pattern)));
  cfg := TInfo.Create;
  cfg['pat_title'] := '<h1>(*)</h1>';
  cfg['pat_author'] := '作者：<a href="[*]">(*)</a>';
  cfg['pat_desc'] := '<div id="intro">(*)</div>';
  cfg['pat_img'] := '/img/cover(*)';
  book := 0;
  url := 'http://%SITE%/book/1/';
  MatchBookInfo(book, cfg, httpget(url), url);
  print(book['title'] + ' ' + book['author'] + ' ' + book['desc'] + ' ' + book['cover'] + ' ' + book['url']);
  url := 'http://%SITE%/book/5/';
  MatchBookInfo(book, cfg, httpget(url), url);
  print(book['title'] + ' ' + book['author'] + ' ' + book['desc'] + ' [' + book['cover'] + '] ' + IntToStr(book.Count));
  none := 0;
  noRules := 0;
  MatchBookInfo(none, noRules, '<h1>x</h1>', url);
  print('without rules ' + VarToStr(none));
  print('records ' + IntToStr(MatchSearchList('nosuch', '', url, pattern)));
  print('not reached');
end.
