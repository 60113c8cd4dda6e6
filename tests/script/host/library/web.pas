#language Pascal
{ Patterns, HTML, URLs and cookies. }
const
  Gone = '; expires=Thu, 01 Jan 1970 00:00:00 GMT';

begin
  print('-- patterns');
  print(match('name: Tom; age: 5', 'name: (*);[*]age: (*)'));
  print(match('name: Tom; age: 5', 'name: (*);[*]age: (*)', '/'));
  print('[' + match('axbyc', 'a(*)b[*]c', '||', Null) + ']'); print(match('axb[*]c', 'a(*)b[*]c', '||', Null));
  print(match('<b>x</b>', '<b>(*)</b>', '||', '[*]', '(*)', true));
  print(matchcontent('<p>hi</p>', '<div>(*)</div>||<p>(*)</p>'));
  print(matchcontent('id=42;', '(reg)id=(\d+)'));
  print(matchreplace('aXbx', 'x', '-')); print(replacecontent('<b>x</b> <b>y</b>', '<b>(*)</b>', '[$1]'));

  print('-- HTML');
  print(html2txt('<p>a&amp;b</p><br>c'));
  print(analyzetitle('<html><head><title>Book - Site</title></head></html>'));
  print(Length(analyzecontent('<div>' + '<p>这是正文的一段文字，足够长。</p><p>又一段正文文字在这里。</p>' + '</div>')) > 0);

  print('-- URLs');
  print(abspath('http://h/a/b.html', 'c.html')); print(abspath('http://h/a/', '/x')); print(abspath('http://h/a/', '../y.html'));
  print(getdomain('http://www.a.com.cn/x')); print(getdomain('http://www.a.com.cn/x', true)); print('[' + getdomain('') + ']');
  print(urlencode(' ')); print(urlencode('中', true)); print(urlencode('中')); print(urlencode(Null));
  print(urldecode('%E4%B8%AD', true)); print(urldecode('a+b%20c')); print(urldecode('%D6%D0'));
  print(escape('a 中')); print(unescape(escape('a 中')));
  print(isURL('http://x.com/a')); print(isURL('abc'));
  print(url2creg('http://www.example.com/book/12.html')); print(url2reg('http://www.example.com/book/12.html'));
  print(creg2reg('/book/数字.html')); print(reg2creg('/book/\d+\.html'));

  print('-- cookies');
  setcookie('http://www.example.com/', 'sid=' + Gone);
  setcookie('https://www.example.com/', 'safe=' + Gone);
  print('[' + getcookie('http://www.example.com/') + ']');
  print(setcookie('http://www.example.com/', 'sid=1; path=/'));
  print(setcookie('https://www.example.com/', 'safe=2; secure'));
  print(getcookie(' http://www.example.com/page '));
  print(getcookie('https://www.example.com/'));
  print(setcookie('http://www.example.com/', 'hidden=3; HttpOnly'));
  print(setcookie('http://www.example.com/', 'other=4; domain=elsewhere.org'));
  print(setcookie('http://www.example.com/', 'tld=5; domain=com'));
  print(setcookie('not a url', 'x=1'));
  print('[' + getcookie('http://elsewhere.org/') + ']');
  print(setcookie('http://www.example.com/', 'sid=' + Gone));
  print('[' + getcookie('http://www.example.com/') + ']');
end.
