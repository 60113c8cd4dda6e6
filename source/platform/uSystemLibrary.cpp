// System libraries over dlopen (see uSystemLibrary.h).
#include "platform/uSystemLibrary.h"

#include <dlfcn.h>

namespace {

// dlerror hands out a pending message once and clears it, and a later dl call may overwrite its
// buffer, so the text is read once and copied at once.
QString LastError() {
  const char *reason = dlerror();
  return reason != nullptr ? QString::fromLocal8Bit(reason) : QString();
}

}  // namespace

void *OpenSystemLibrary(const char *soname, QString *error) {
  void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    *error = QStringLiteral("The library %1 cannot be loaded: %2").arg(QLatin1String(soname), LastError());
  }
  return library;
}

void *SystemLibrarySymbol(void *library, const char *soname, const char *name, QString *error) {
  // With glibc a null handle would make dlsym search the global scope, so a library that failed to
  // open yields nullptr here.
  void *symbol = library != nullptr ? dlsym(library, name) : nullptr;
  if (symbol == nullptr && error != nullptr) {
    *error = QStringLiteral("The library %1 has no function %2").arg(QLatin1String(soname), QLatin1String(name));
  }
  return symbol;
}
