#language pascal
{ The HTTP functions against the loopback server: GET through the cache,
  POST, HEAD, downloads, cookies, the proxy and the client's fields. }
var first, second, answer: String;
    size: Variant;
    h: Integer;
begin
  setproxy(PROXY_NONE);
  GET.CacheDir := '%DIR%cache/';
  first := httpget('%HTTP%/nolastmod?id=%LANG%', 'CHECK', ':t', 60);
  second := httpget('%HTTP%/nolastmod?id=%LANG%', 'CHECK', ':t', 60);
  print('first hit ' + regmatch(first, '/hit (\d+)/i', 1));
  print('cached ' + VarToStr(first = second));
  print('cache file ' + VarToStr(Length(GET.LastCacheFile) > 0));
  GET.ClearLastCache;
  print('after ClearLastCache hit ' + regmatch(httpget('%HTTP%/nolastmod?id=%LANG%', 'CHECK', ':t', 60), '/hit (\d+)/i', 1));
  print('uncached hit ' + regmatch(httpget('%HTTP%/nolastmod?id=%LANG%'), '/hit (\d+)/i', 1));
  answer := httppost('%HTTP%/echo', 'UTF-8', 'a=1&b=2');
  print(regmatch(answer, '/"method": "(\w+)"/i', 1) + ' ' + regmatch(answer, '/"body_hex": "(\w+)"/i', 1));
  print(regmatch(down('%HTTP%/echo', 'UTF-8', 'POST', 'q=1'), '/"method": "(\w+)"/i', 1));
  print('status ' + httpget('%HTTP%/status?code=404'));
  print('[' + httphead('%HTTP%/file?size=1234') + '] ' + IntToStr(GET.ContentLength) + ' ' + IntToStr(GET.ResponseCode));
  size := httpdownload('%HTTP%/file?size=600000', '%DIR%dl.bin');
  h := fopen('%DIR%dl.bin', 'rb');
  fseek(h, 599999);
  print('download ' + VarToStr(size) + ' last byte ' + IntToStr(Ord(fgetc(h))) + ' eof ' + VarToStr(feof(h)));
  fclose(h);
  httpget('%HTTP%/setcookie?c=k%3Dv');
  print('response cookies [' + GET.Cookie + ']');
  print('sent ' + httpget('%HTTP%/cookies'));
  cleardowncache;
  print('after clear [' + httpget('%HTTP%/cookies') + ']');
  GET.Cookie := 'x=y';
  print('own ' + httpget('%HTTP%/cookies') + ' ' + GET.Cookie);
  setproxy(PROXY_USER, '127.0.0.1:%PROXYPORT%', '%PROXYUSER%', '%PROXYPASS%');
  print('via ' + regmatch(httpget('%HTTP%/echo'), '/"via": "([^"]+)"/i', 1));
  setproxy(PROXY_NONE);
  print('direct [' + regmatch(httpget('%HTTP%/echo'), '/"via": "([^"]+)"/i', 1) + ']');
  setproxy(PROXY_IE);
  print('system ' + regmatch(httpget('%HTTP%/echo'), '/"via": "([^"]+)"/i', 1));
  print(GET.ResponseHead['Content-Type'] + ' ' + VarToStr(GET.ResponseSuccess) + ' ' + GET.Format);
end.
