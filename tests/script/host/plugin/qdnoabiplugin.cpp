// A library for the tests with the names of a plug-in but without the ABI
// export: the host must call nothing in it (libqdnoabi.so).
#include <atomic>

#include "script/host/qdPlugin.h"

namespace {
std::atomic<int> gCalls{0};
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
