#language pascal
{ createobject's stand-ins: an XML HTTP request over the program's HTTP
  client against the loopback server, an XML document over the engine's XML
  tree, and the error that names any other class. }
var x, d, b: Variant;
    answer: String;
begin
  x := createobject('MSXML2.XMLHTTP');
  print('state ' + IntToStr(x.readyState));
  x.open('POST', '%HTTP%/echo', false);
  x.setRequestHeader('Content-Type', 'text/plain');
  x.setRequestHeader('X-Test', 't1');
  x.send('a=1');
  print(IntToStr(x.status) + ' ' + x.statusText + ' ' + x.getResponseHeader('content-type') + ' ' + IntToStr(x.readyState));
  answer := x.responseText;
  print(regmatch(answer, '/"method": "(\w+)"/i', 1) + ' ' + regmatch(answer, '/"x-test": "([^"]+)"/i', 1) + ' ' + regmatch(answer, '/"content-type": "([^"]+)"/i', 1) + ' ' + regmatch(answer, '/"body_hex": "(\w+)"/i', 1));
  x.open('GET', '%HTTP%/status?code=404');
  x.send;
  print(IntToStr(x.status) + ' ' + VarToStr(Pos('content-type', LowerCase(x.getAllResponseHeaders)) > 0));
  try x.open('PUT', '%HTTP%/echo'); except print('put: ' + replace(ExceptionMessage, #13, '')); end;
  try x.open('GET', 'file:///etc/passwd'); except print('file: ' + replace(ExceptionMessage, #13, '')); end;
  x.open('GET', '%HTTP%/echo');
  try x.setRequestHeader('X-Bad', 'a' + #13#10 + 'Injected: 1'); except print('header: ' + replace(ExceptionMessage, #13, '')); end;
  d := createobject('Microsoft.XMLDOM');
  d.async := false;
  print('loaded ' + VarToStr(d.loadXML('<?xml version="1.0"?><books><book id="1" title="星河"><![CDATA[第一章]]></book><book id="2" title="山海"/><shelf><book id="3"/></shelf></books>')));
  print(d.documentElement.nodeName + ' ' + IntToStr(d.selectNodes('/books/book').length) + ' ' + IntToStr(d.selectNodes('//book').length) + ' ' + IntToStr(d.documentElement.childNodes.length));
  b := d.selectSingleNode('books/book');
  print(b.getAttribute('title') + ' ' + b.text + ' ' + b.parentNode.nodeName + ' ' + d.selectNodes('//book').item(2).getAttribute('id') + ' ' + d.selectSingleNode('//shelf').selectSingleNode('book').getAttribute('id'));
  print('null ' + IntToStr(VarType(d.selectSingleNode('/books/none'))) + ' ' + IntToStr(VarType(d.selectNodes('//book').item(3))));
  print(d.selectSingleNode('//shelf').xml);
  print('broken ' + VarToStr(d.loadXML('<books><book')) + ' [' + d.xml + '] ' + VarToStr(Length(d.parseError) > 0));
  print('kept ' + b.getAttribute('title'));
  try createobject('No.Such.Class'); except print(ExceptionMessage); end;
end.
