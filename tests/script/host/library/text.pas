#language Pascal
{ Strings and numbers. }
var
  parts, notArray: Variant;

begin
  print('-- replace and search');
  print(replace('aAa', 'a', 'b')); print(replace('aAa', 'a', 'b', false)); print(replace('aAa', 'a', 'b', true, false));
  print('[' + replace('', 'a', 'b') + ']'); print(replace('abc', Null, 'x'));
  print(posex('b', 'abcb', 3)); print(posex('B', 'abc')); print(instr('z', 'abc'));
  print(getmidstr('<A>mid</a>', '<a>', '</A>')); print(getmidstr('<a>rest', '<a>', '</a>', true));
  print(sqlquot('it''s')); print(bytelength('中文'));

  print('-- split and join');
  parts := split('a,b,,c', ',');
  print(high(parts)); print(implode('-', parts)); print(join('-', explode(',', 'a,b,,c')));
  print(implode('|', split('x1y22z', '/\d+/i')));
  print(implode('-', ['a', 'b']));
  notArray := 'x';
  print('[' + implode('-', notArray) + ']');
  print('[' + implode('-', [['nested'], 'b']) + ']'); print('[' + implode('-', ['a', ['nested'], 'c']) + ']');

  print('-- cutstr');
  print(cutstr('abcdef', 3, '...')); print(cutstr('abc', 5, '...')); print(cutstr('x[a]y', '[', ']'));
  print('[' + cutstr('x[a', '[', ']') + ']'); print(cutstr('x[a', '[', ']', true)); print('[' + cutstr('x]a[', '[', ']') + ']');
  print(Length(cutstr('a😀b', 2))); print(Length(cutstr('a😀b', 3)));

  print('-- numbers');
  print(strtointdef('12')); print(strtointdef('x', 5)); print(strtointdef(Null, 7)); print(strtointdef('$1F'));
  print(isnumeric('12')); print(isnumeric('1.5')); print(num2char(105)); print(char2num('二十万'));
  print(Length(getguid)); print(Copy(getguid, 9, 1));

  print('-- Chinese text');
  print(gb2big('简体中文')); print(big2gb('簡體')); print(full2half('ＡＢ　１')); print(FormatWord('第一行'#10'  第二行'));
  print(getpy('中文')); print(getpy('中文', 0));

  print('-- bytes');
  print(base16encode(ansistring('中'))); print(base16encode(utf8encode('中'))); print(utf8decode(utf8encode('中文')));
  print(utf8decode(ansistring('abc')));
end.
