// The provider of the desktop functions (see uScriptDesktop.h).
#include "script/host/library/uScriptDesktop.h"

#include <mutex>

namespace {

std::mutex gLock;
std::shared_ptr<TScriptDesktop> &Installed() {
  static auto *desktop = new std::shared_ptr<TScriptDesktop>;  // outlives every static object
  return *desktop;
}

}  // namespace

void SetScriptDesktop(std::shared_ptr<TScriptDesktop> Desktop) {
  std::lock_guard<std::mutex> lock(gLock);
  Installed() = std::move(Desktop);
}

std::shared_ptr<TScriptDesktop> ScriptDesktop() {
  std::lock_guard<std::mutex> lock(gLock);
  return Installed();
}
