#language c
// Plug-in libraries: one named by the script (as scripts written for
// Windows name it), one that lacks the ABI export, one from packages/.
#include "%DIR%plugins/libqdtest.dll", "%DIR%plugins/libqdnoabi.so"
{
  print(IntToStr(qdtest_add(2, 40)) + " " + qdtest_join("中", "文") + " " + Qdtest_Upper("abc"));
  print(qdtest_kind(1.5) + " " + qdtest_kind("x") + " " + qdtest_kind(True) + " " + qdtest_kind(7));
  print("[" + VarToStr(qdtest_seven(1, 2, 3, 4, 5, 6, 7)) + "] [" + VarToStr(qdtest_missing(1)) + "]");
  print(qdpkg_echo("hi") + " [" + qdnone_echo("x") + "]");
  print(IntToStr(QDTEST_VERSION) + " " + qdtest_greeting + " " + IntToStr(qcGreen));
}
