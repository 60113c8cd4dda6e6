// The application's exception handler: what an event handler lets escape
// is logged and the event counts as not handled, so that no handler's fault
// ends the program.
#include "shell/fMainException.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

#include "common/uPublicFuncLog.h"

void AppEventException(const std::exception &E) {
  try {
    QString name = QString::fromLatin1(typeid(E).name());
    int status = 0;
    if (char *readable = abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &status)) {
      name = QString::fromLatin1(readable);
      std::free(readable);
    }
    WriteLog(name + QLatin1Char(':') + QString::fromUtf8(E.what()), QStringLiteral("error"));
  } catch (...) {
    // A failure while logging is swallowed.
  }
}

bool DeliverGuarded(const std::function<bool()> &Deliver) {
  try {
    return Deliver();
  } catch (const std::exception &e) {
    AppEventException(e);
  } catch (...) {
    WriteLog(QStringLiteral("unknown exception"), QStringLiteral("error"));
  }
  return false;
}

bool TQdApplication::notify(QObject *Receiver, QEvent *Event) {
  return DeliverGuarded([&] { return QApplication::notify(Receiver, Event); });
}
