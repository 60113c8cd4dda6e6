// What the window's engine tests share: the event loop turned until a
// condition holds or a time passes, and the screenshot folder.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "support/qdTestSupport.h"

namespace qdwindow {

// Serves events (deferred deletes included) until Done or Ms pass; false
// when Done never held.
inline bool Pump(const std::function<bool()> &Done, int Ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

inline void Wait(int Ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

inline QString ScreenshotPath(const QString &Name) {
  const QString dir = qdtest::BinaryDir() + QStringLiteral("/screenshots/");
  QDir().mkpath(dir);
  return dir + Name + QStringLiteral(".png");
}

}  // namespace qdwindow
