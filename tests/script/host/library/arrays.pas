#language Pascal
{ Array functions. }
var
  empty, two, notArray, numbers, list, nothing, letters, dups, chapters, order: Variant;

begin
  empty := VarArrayCreate([0, -1], 12);
  two := ['a', 'b'];
  notArray := 'x';
  print(high(empty)); print(high(two)); print(high(notArray)); print(low(two));
  numbers := [3, 10, 2];
  intsort(numbers);
  print(implode(',', numbers));
  print(inarray('A', ['a'])); print(inarray('z', two)); print(inarray('a', notArray));
  list := empty;
  print(arrayadd(list, 'x')); arrayadd(list, 'y');
  print(implode(',', list)); print(high(empty));
  nothing := Null;
  arrayadd(nothing, 1);
  print(implode(',', nothing));
  letters := ['a', 'b', 'c', 'd'];
  arraydel(letters, 1); print(implode(',', letters));
  arraydel(letters, 9); print(implode(',', letters));
  arraydelbyindex(letters, [0, 2]); print(implode(',', letters));
  dups := ['a', 'A', 'b', 'a'];
  print(implode(',', arraygetdulpicate(dups))); print(implode(',', arraygetdulpicate(dups, false)));
  chapters := ['c3', 'c1', 'c2'];
  print(implode(',', arraysortbyreg(chapters, '(reg)c(\d)'))); print(implode(',', chapters));
  order := ['x', 'y', 'z'];
  arraysortbyindex(order, [2, 0, 1]); print(implode(',', order));
  arraysortbyindex(order, [0]); print(implode(',', order));
end.
