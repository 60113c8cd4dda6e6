// One step of the main window that must not stop what follows it: what it
// raises is logged (log "error") with the step's name and never crosses the
// event loop. Used by the timer and the exit sequence.
#pragma once

#include <QString>
#include <exception>

#include "common/uPublicFuncLog.h"
#include "platform/uException.h"

// The logged text of an exception: the class name, ":" and the message for
// the program's own, the message for others.
inline QString MainStepErrorText(const std::exception &E) {
  if (const auto *own = dynamic_cast<const Exception *>(&E)) {
    return own->ClassName() + QLatin1Char(':') + own->Message();
  }
  return QString::fromUtf8(E.what());
}

// Runs Work; true when it returned, false when it raised (then logged).
template <class F>
bool RunMainStep(const QString &Step, F &&Work) {
  try {
    Work();
    return true;
  } catch (const std::exception &e) {
    WriteLog(Step + QStringLiteral(": ") + MainStepErrorText(e), QStringLiteral("error"));
  } catch (...) {
    WriteLog(Step + QStringLiteral(": unknown exception"), QStringLiteral("error"));
  }
  return false;
}
