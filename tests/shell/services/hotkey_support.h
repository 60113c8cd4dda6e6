// What the hot-key tests share with their entry point.
#pragma once

#include <QByteArray>

namespace hotkeytest {
// The display of the test's own Xvfb (":N"); empty when it could not start.
extern QByteArray XDisplay;
}  // namespace hotkeytest
