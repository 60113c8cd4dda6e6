#language Pascal
{ The script and system functions, the constants and TInfo. }
var
  info: TInfo;
  keys, p: String;
  n: Variant;
  sorted: Variant;

function add(a, b: Variant): Variant;
begin
  Result := a + b;
end;

function twice(var x: Variant): String;
begin
  x := x * 2;
  Result := 'done';
end;

function bad: String;
var z: Integer;
begin
  z := 1 div 0;
  Result := 'never';
end;

begin
  print('-- constants');
  print(SplitStr + UseRegStr);
  print(MAXINT); print(WM_KEYDOWN); print(CHARSET_UNICODE);

  print('-- TInfo');
  info := TInfo.Create;
  info['Name'] := 'first';
  info['other'] := 2;
  info.Items['third'] := Null;
  print(info.Count); print(info['NAME']); print('[' + info['third'] + ']'); print('[' + info['absent'] + ']');
  print(info.Isset('name')); print(info.Delete('other')); print(info.Delete('other')); print(info.Count);
  print(info.ReName('name', 'renamed')); print(info['renamed']); print(info.Isset('name'));
  info.ReStart;
  keys := '';
  while info.Next do
    keys := keys + info.Key + '=' + info.Value + ';';
  print(keys);
  print(info.Clear); print(info.Count);
  info.Free;
  info.Free;
  try
    print(info.Count);
  except
    print(ExceptionMessage);
  end;

  print('-- names');
  n := 21;
  print(isset('n')); print(isset('nowhere')); print(isnull('n')); print(isnull('nowhere')); print(isnull(Null));

  print('-- funcall');
  print(funexists('add')); print(funexists('print')); print(funexists('nothing'));
  print(funcall('add', 2, 3)); print(call('add', 'a', 'b')); print('[' + funcall('nothing', 1) + ']');
  print(funcall('twice', n)); print(n);
  print(funcall('posex', 'b', 'abcb', 3)); print(call('rand', 1)); print('[' + funcall('bad') + ']');
  sorted := [3, 1, 2];
  funcall('intsort', sorted); print(sorted[0]);
  p := 'abcb';
  print(funcall('replace', p, 'b', 'x')); print(p);

  print('-- eval and program variables');
  print('[' + eval('var fromEval: Integer = 7; begin end.') + ']'); print(isset('fromEval'));
  print(Length(eval('var broken = ;')) > 0);
  print(GetAppVar('never set', 'default')); print(SetAppVar('shared', 42)); print(GetAppVar('shared', 0));

  print('-- system');
  print(free(123)); print(findwindow('cls', 'title')); print(findwindowex(0, 0, '', 't'));
  print(gettickcount > 0);
  print(rand(1)); print(rand(0)); print(rand(-5)); print(rand(5, 10) >= 5); print(rand(5, 10) < 15);
  print(run('true', true)); print(run('false', true)); print(run('no-such-program-here', true)); print(run('', true));
  try
    createobject('No.Such.Class');
  except
    print(ExceptionMessage);
  end;
end.
