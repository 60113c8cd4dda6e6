// The application's exception handler: an exception that an event handler
// lets escape is logged and never ends the program.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// What a handler lets escape: one line under the log "error", the
// exception's class name, ":" and its message; never raises.
void AppEventException(const std::exception &E);
// Runs Deliver; an exception it lets escape is logged (AppEventException,
// or "unknown exception" for one that is no std::exception) and the event
// counts as not handled.
bool DeliverGuarded(const std::function<bool()> &Deliver);

// The program's application object: every event goes through
// DeliverGuarded, so that no handler's fault ends the program.
class TQdApplication : public QApplication {
 public:
  TQdApplication(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *Receiver, QEvent *Event) override;
};
