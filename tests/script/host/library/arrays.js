#language js
// Array functions.
var empty = VarArrayCreate([0, -1], 12);
var two = ["a", "b"];
var notArray = "x";
print(high(empty)); print(high(two)); print(high(notArray)); print(low(two));
var numbers = [3, 10, 2];
intsort(numbers);
print(implode(",", numbers));
print(inarray("A", ["a"])); print(inarray("z", two)); print(inarray("a", notArray));
var list = empty;
print(arrayadd(list, "x")); arrayadd(list, "y");
print(implode(",", list)); print(high(empty));
var nothing = null;
arrayadd(nothing, 1);
print(implode(",", nothing));
var letters = ["a", "b", "c", "d"];
arraydel(letters, 1); print(implode(",", letters));
arraydel(letters, 9); print(implode(",", letters));
arraydelbyindex(letters, [0, 2]); print(implode(",", letters));
var dups = ["a", "A", "b", "a"];
print(implode(",", arraygetdulpicate(dups))); print(implode(",", arraygetdulpicate(dups, false)));
var chapters = ["c3", "c1", "c2"];
print(implode(",", arraysortbyreg(chapters, "(reg)c(\d)"))); print(implode(",", chapters));
var order = ["x", "y", "z"];
arraysortbyindex(order, [2, 0, 1]); print(implode(",", order));
arraysortbyindex(order, [0]); print(implode(",", order));
