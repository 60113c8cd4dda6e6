#language pascal
{ The classes of the thread: its HTTP client and threads seen from scripts. }
var answer: String;
    t, w: TRuDirirevi;
    many, d, kept: Variant;

// A child that has ended, right away and long after its object is gone,
// and its handle as the finish callback gave it.
procedure onOver(thread: TRuDirirevi);
begin
  kept := thread;
  print('over ' + thread.ThreadName + ' ' + VarToStr(thread.Vars['state']));
end;

procedure ended(when: String);
begin
  print(when + ' [' + d.ThreadName + '] [' + VarToStr(d.Vars['state']) + '] [' + VarToStr(d._GET()) + '] [' + kept.ThreadName + '] [' + VarToStr(kept.Vars['state']) + ']');
  d.Vars['state'] := 'again';
  d.Start;
  d.Over;
  d.Stop;
  d.Free;
  kept.Stop;
end;

begin
  setproxy(PROXY_NONE);
  GET.RequestHead['X-A'] := '1';
  print('X-A ' + GET.RequestHead['X-A'] + ' [' + GET.RequestHead['x-b'] + ']');
  GET.Cookie := 'c=1';
  print('after Cookie [' + GET.RequestHead['X-A'] + '] ' + Trim(GET.RequestHead['']));
  many := 'many';
  GET.RequestTimeOut := many;
  GET.RequestTimeOut := 5000;
  print('timeout ' + IntToStr(GET.RequestTimeOut));
  GET.UserAgent := 'QD/1';
  GET.Referer := 'http://r.test/';
  answer := httpget('%HTTP%/echo');
  print(GET.UserAgent + ' [' + GET.Referer + '] ' + regmatch(answer, '/"user-agent": "([^"]+)"/i', 1) + ' ' + regmatch(answer, '/"referer": "([^"]+)"/i', 1));
  print(IntToStr(GET.ResponseCode) + ' ' + GET.ContentType + ' ' + VarToStr(GET.URL = '%HTTP%/echo') + ' ' + VarToStr(GET.HTML = answer));
  GET.ProtocolVer := '2.0';
  print(GET.ProtocolVer);
  GET.ProtocolVer := '1.0';
  print(GET.ProtocolVer + ' ' + regmatch(httpget('%HTTP%/echo'), '/"method": "(\w+)"/i', 1));
  GET.RequestHead[''] := '';
  print('cleared [' + GET.RequestHead[''] + '] ' + VarToStr(GET.UserAgent = 'QD/1'));
  GET.Format := 'PNG';
  GET.Clear;
  print('clear [' + GET.Format + '] ' + GET.ProtocolVer + ' ' + IntToStr(GET.RequestTimeOut) + ' ' + VarToStr(_Get.UserAgent = GET.UserAgent));
  GET.Date := 1;
  GET.Cookies := GET.Cookies;
  print('[' + GET.From + '] [' + VarToStr(GET.Cookies) + ']');
  SELF.HTMLOutput := 'kept';
  print(VarToStr(SELF.HTMLFilter) + ' ' + SELF.HTMLOutput + ' [' + SELF.ThreadName + '] ' + PARENT.ThreadName);
  t := runthread('#language js' + #13#10 + 'echo(''child '' + IntToStr(n + 1) + '' '' + IntToStr(VarType(n)) + '' '' + VarToStr(flag) + '' '' + s + '' '' + PARENT.ThreadName);', 'kid', '', '', false);
  t.Vars['n'] := 5;
  t.Vars['flag'] := True;
  t.Vars['s'] := 'text';
  print(t.ThreadName + ' ' + VarToStr(t.Vars['n']));
  t.Start;
  waitthread;
  t.Start;
  waitthread;
  w := runthread('#language js' + #13#10 + 'GET.UserAgent = ''child agent''; var state = ''running''; sleep(20000); echo(''woken'');', 'worker');
  while w.Vars['state'] <> 'running' do
    sleep(5);
  print('running ' + w.Vars['state'] + ' ' + w._GET().UserAgent + ' ' + VarToStr(w._GET().UserAgent = GET.UserAgent));
  w.Free;
  waitthread;
  d := runthread('#language js' + #13#10 + 'var state = ''done'';', 'done', '', 'onOver');
  waitthread;
  ended('at once');
  sleep(800);
  ended('later');
  print('end');
end.
