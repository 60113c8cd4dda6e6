// The tables the script library registers from (internal to the module):
// one per family, each row a declaration text, a category and the branch
// that serves it (none: registered without a branch, value 0).
#pragma once

#include <span>

#include "script/engine/fs_iinterpreteritems.h"

namespace fs_idoscriptrtti {

// Argument i as an integer, as the families read their integer arguments.
inline int IntArg(const TfsMethodCall &c, int i) {
  return c.GetParamValue(i).ToInt();
}

struct TLibraryFunction {
  const char16_t *Declaration;
  const char *Category;
  Variant (*Branch)(TfsMethodCall &call);
};

std::span<const TLibraryFunction> SystemFunctions();
std::span<const TLibraryFunction> TextFunctions();
std::span<const TLibraryFunction> ArrayFunctions();
std::span<const TLibraryFunction> WebFunctions();
std::span<const TLibraryFunction> EncodeFunctions();
std::span<const TLibraryFunction> FileFunctions();

// The class TInfo and its members.
void RegisterInfoClass(TfsScript *script);

}  // namespace fs_idoscriptrtti
