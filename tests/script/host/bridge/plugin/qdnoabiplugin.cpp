// A library for the tests with the names of a plug-in but without the ABI
// export: the host must call nothing in it, nor load it (libqdnoabi.so). Its
// constructor appends a line to the file QD_NOABI_MARKER names, so that a
// test can tell whether it was ever loaded.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "script/host/bridge/qdPlugin.h"

namespace {
std::atomic<int> gCalls{0};

__attribute__((constructor)) void Loaded() {
  const char *marker = std::getenv("QD_NOABI_MARKER");
  if (marker != nullptr && *marker != '\0') {
    if (std::FILE *file = std::fopen(marker, "a")) {
      std::fputs("loaded\n", file);
      std::fclose(file);
    }
  }
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void DoInit(void *script, qd_add_function_fn add_function, qd_add_variable_fn,
                                                   qd_add_const_fn, qd_add_enum_fn) {
  ++gCalls;
  add_function(script, "function qdnoabi_hello():integer;", "ctOther", "");
}

__attribute__((visibility("default"))) void DoFree(void) {
  ++gCalls;
}

__attribute__((visibility("default"))) void qdnoabi_hello(qd_value *result, int32_t, const qd_value *) {
  ++gCalls;
  result->kind = QD_INT;
  result->integer = 1;
}

__attribute__((visibility("default"))) int32_t qd_noabi_calls(void) {
  return gCalls.load();
}

}  // extern "C"
