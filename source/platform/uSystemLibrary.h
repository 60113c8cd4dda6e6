// System libraries opened on first use (dlopen) instead of linked: the
// speech synthesizer and the sound output pull some thirty libraries behind
// them, which every process would otherwise map and relocate at start,
// though most (the script runner, the tools) never speak.
#pragma once

#include <QString>

// Opens the shared library soname ("libespeak-ng.so.1") with its symbols
// bound at once. Returns the handle, or nullptr with the reason (naming the
// library) in *error when it is missing or cannot be loaded. A handle is
// never closed: the library stays for the life of the process. Thread-safe.
void *OpenSystemLibrary(const char *soname, QString *error);

// The function name of an opened library, or nullptr (with the reason in
// *error) when the library lacks it.
void *SystemLibrarySymbol(void *library, const char *soname, const char *name, QString *error);

// Binds *function to name of library; false when it is missing.
template <class F>
bool BindSystemFunction(void *library, const char *soname, const char *name, F **function, QString *error) {
  *function = reinterpret_cast<F *>(SystemLibrarySymbol(library, soname, name, error));
  return *function != nullptr;
}
