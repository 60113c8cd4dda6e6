// A plug-in library for the tests (libqdtest.so): speaks the interface of
// qdPlugin.h, registers functions, a constant, a variable and an
// enumeration in DoInit, serves them, and counts its DoInit and DoFree
// calls for the test process, which keeps the library loaded to read them.
#include <atomic>
#include <cctype>
#include <string>

#include "script/host/bridge/qdPlugin.h"

namespace {

std::atomic<int> gInits{0};
std::atomic<int> gFrees{0};

// Result texts stay valid until the next call on the same thread.
thread_local std::string tResult;

void SetText(qd_value *result, std::string text) {
  tResult = std::move(text);
  result->kind = QD_TEXT;
  result->text = tResult.c_str();
  result->length = static_cast<int64_t>(tResult.size());
}

std::string TextOf(const qd_value &value) {
  return value.kind == QD_TEXT && value.text ? std::string(value.text, static_cast<size_t>(value.length))
                                             : std::string();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t qd_plugin_abi(void) {
  return QD_PLUGIN_ABI_VERSION;
}

__attribute__((visibility("default"))) void DoInit(void *script, qd_add_function_fn add_function,
                                                   qd_add_variable_fn add_variable, qd_add_const_fn add_const,
                                                   qd_add_enum_fn add_enum) {
  ++gInits;
  add_function(script, "function qdtest_add(a,b:integer):integer;", "ctOther", "sum");
  add_function(script, "function qdtest_join(a,b:string):string;", "ctString", "");
  add_function(script, "function Qdtest_Upper(s:string):string;", "ctString", "");
  add_function(script, "function qdtest_kind(v:variant):string;", "ctOther", "");
  add_function(script, "function qdtest_seven(a,b,c,d,e,f,g:integer):integer;", "ctOther", "");
  add_function(script, "function qdtest_missing(a:integer):integer;", "ctOther", "");
  add_function(script, "function qdpkg_echo(s:string):string;", "ctString", "served from packages/");
  add_function(script, "function qdnone_echo(s:string):string;", "ctString", "no such package");
  add_function(script, "function broken declaration(", "ctOther", "");  // dropped by the host
  qd_value version{};
  version.kind = QD_INT;
  version.integer = 7;
  add_const(script, "QDTEST_VERSION", "Integer", &version);
  qd_value greeting{};
  greeting.kind = QD_TEXT;
  greeting.text = "hello 插件";
  greeting.length = static_cast<int64_t>(std::string(greeting.text).size());
  add_variable(script, "qdtest_greeting", "String", &greeting);
  add_enum(script, "TQdColor", "qcRed, qcGreen, qcBlue");
  add_function(nullptr, "function qdtest_stray():integer;", "ctOther", "");  // not the script: ignored
}

__attribute__((visibility("default"))) void DoFree(void) {
  ++gFrees;
}

__attribute__((visibility("default"))) int32_t qd_test_init_count(void) {
  return gInits.load();
}
__attribute__((visibility("default"))) int32_t qd_test_free_count(void) {
  return gFrees.load();
}

__attribute__((visibility("default"))) void qdtest_add(qd_value *result, int32_t argc, const qd_value *argv) {
  result->kind = QD_INT;
  result->integer = 0;
  for (int32_t i = 0; i < argc; ++i) {
    result->integer += argv[i].integer;
  }
}

__attribute__((visibility("default"))) void qdtest_join(qd_value *result, int32_t argc, const qd_value *argv) {
  SetText(result, argc == 2 ? TextOf(argv[0]) + "+" + TextOf(argv[1]) : std::string("?"));
}

__attribute__((visibility("default"))) void qdtest_upper(qd_value *result, int32_t argc, const qd_value *argv) {
  std::string text = argc > 0 ? TextOf(argv[0]) : std::string();
  for (char &c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  SetText(result, text);
}

__attribute__((visibility("default"))) void qdtest_kind(qd_value *result, int32_t argc, const qd_value *argv) {
  static const char *const names[] = {"empty", "null", "int", "float", "bool", "text"};
  const int32_t kind = argc > 0 ? argv[0].kind : -1;
  SetText(result, kind >= 0 && kind <= 5 ? names[kind] : "none");
}

__attribute__((visibility("default"))) void qdtest_seven(qd_value *result, int32_t, const qd_value *) {
  result->kind = QD_INT;
  result->integer = 777;  // never called: seven arguments are too many
}

__attribute__((visibility("default"))) void qdpkg_echo(qd_value *result, int32_t argc, const qd_value *argv) {
  SetText(result, "pkg:" + (argc > 0 ? TextOf(argv[0]) : std::string()));
}

}  // extern "C"
