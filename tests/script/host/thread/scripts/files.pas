#language pascal
{ Files through handles, and zip archives made and read back. }
var h: Integer;
    lines: String;
    zip, back, evil, fresh: TZipFile;
begin
  h := fopen('%DIR%sub/a.txt', 'w');
  print('write ' + IntToStr(fwrite(h, 'line1' + #13#10 + 'line2' + #13 + 'line3' + #10 + 'last')));
  fclose(h);
  h := fopen('%DIR%sub/a.txt', 'rb');
  lines := '';
  while not feof(h) do
    lines := lines + '[' + fgets(h) + ']';
  print(lines + ' [' + fgets(h) + '] ' + IntToStr(Ord(fgetc(h))));
  fseek(h, 2);
  print(fread(h, 3) + ' ' + IntToStr(Ord(fgetc(h))) + ' ' + IntToStr(Length(fread(h, 1024))));
  print('read-only ' + IntToStr(fwrite(h, 'x')));
  fclose(h);
  print('closed [' + fgets(h) + '] ' + VarToStr(feof(h)));
  h := fopen('%DIR%sub/a.txt', 'a');
  print('append at end ' + VarToStr(feof(h)) + ' ' + IntToStr(fwrite(h, '!')));
  fclose(h);
  h := fopen('%DIR%sub/a.txt', 'wb');
  fwrite(h, 'short');
  fclose(h);
  h := fopen('%DIR%sub/a.txt', 'r');
  print('truncated ' + fread(h));
  fclose(h);
  print('missing ' + IntToStr(fopen('%DIR%new/dir/none.txt', 'r')) + ' ' + IntToStr(fopen('%DIR%none.txt')));
  h := fopen('%DIR%utf.txt', 'w+');
  fwrite(h, '中文');
  fseek(h, 0);
  print('code page ' + fread(h) + ' ' + IntToStr(fseek(h, -1)));
  fclose(h);
  zip := TZipFile.Create;
  print('add ' + VarToStr(zip.addfile('%DIR%sub/a.txt', 'docs/a.txt')) + ' ' + VarToStr(zip.adddir('%DIR%', '*.txt', false, 'top')) + ' ' + VarToStr(zip.addfile('%DIR%none.txt', 'n.txt')));
  zip.comment := 'my comment';
  print('save ' + VarToStr(zip.savetofile('%DIR%a.zip')) + ' ' + VarToStr(zip.iszipfile('%DIR%a.zip')) + ' ' + VarToStr(zip.iszipfile('%DIR%sub/a.txt')));
  zip.free;
  back := TZipFile.Create;
  print('load ' + VarToStr(back.loadfromfile('%DIR%a.zip')) + ' ' + back.filelist('|') + ' ' + back.comment + ' ' + VarToStr(back.filepath = '%DIR%a.zip'));
  print('comment ' + back.comment('default') + ' / ' + back.comment('new one', true) + ' / ' + back.comment);
  fresh := TZipFile.Create;
  print('no comment ' + fresh.comment('default') + ' [' + fresh.comment + ']');
  fresh.free;
  print('unpack ' + VarToStr(back.unpack('%DIR%unpacked')) + ' ' + VarToStr(back.loadfromfile('%DIR%nothere.zip')));
  h := fopen('%DIR%unpacked/docs/a.txt', 'r');
  print('unpacked ' + fread(h));
  fclose(h);
  evil := TZipFile.Create;
  print('slip ' + VarToStr(evil.loadfromfile('%DATA%slip.zip')) + ' ' + evil.filelist() + ' ' + VarToStr(evil.unpack('%DIR%slip')) + ' ' + IntToStr(fopen('%DIR%escaped.txt', 'r')) + ' inside ' + VarToStr(fopen('%DIR%slip/inside.txt', 'r') > 0));
end.
