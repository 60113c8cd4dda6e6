// The hot key F10 on a real X display (the tests' own Xvfb): F10 sent
// through XTEST by another client activates it, with Caps Lock on too but
// not with Shift; a key another client grabbed first gives busy; the
// setting "hotkey_f10" 0 grabs nothing; offscreen it is unavailable, logged
// once.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "hotkey_support.h"
#include "platform/uProgramFolder.h"
#include "shell/services/uHotKey.h"
#include "support/qdTestSupport.h"

namespace {

constexpr xcb_keysym_t F10 = 0xFFC7;
constexpr xcb_keysym_t ShiftL = 0xFFE1;
constexpr xcb_keysym_t CapsLock = 0xFFE5;

using qdtest::Pump;

// Another client of the display: it grabs keys and types through XTEST.
class TOtherClient {
 public:
  TOtherClient() {
    FConnection = xcb_connect(hotkeytest::XDisplay.constData(), nullptr);
    if (xcb_connection_has_error(FConnection) == 0) {
      FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
  }
  ~TOtherClient() { xcb_disconnect(FConnection); }
  TOtherClient(const TOtherClient &) = delete;
  TOtherClient &operator=(const TOtherClient &) = delete;

  bool Ok() const { return xcb_connection_has_error(FConnection) == 0 && Code(F10) != 0; }

  xcb_keycode_t Code(xcb_keysym_t sym) const {
    const xcb_setup_t *setup = xcb_get_setup(FConnection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    if (reply != nullptr) {
      const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
      const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
      for (int i = 0; i < length && found == 0; ++i) {
        if (syms[i] == sym) {
          found = static_cast<xcb_keycode_t>(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
      }
      free(reply);
    }
    return found;
  }

  // F10 without modifiers, as the program grabs it; false when the display
  // refuses (another client holds it).
  bool GrabF10() {
    xcb_generic_error_t *error = xcb_request_check(
        FConnection,
        xcb_grab_key_checked(FConnection, 1, FRoot, 0, Code(F10), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    free(error);
    return error == nullptr;
  }
  void UngrabF10() {
    xcb_ungrab_key(FConnection, Code(F10), FRoot, 0);
    Sync();
  }

  void Press(xcb_keysym_t sym) { Fake(XCB_KEY_PRESS, Code(sym)); }
  void Release(xcb_keysym_t sym) { Fake(XCB_KEY_RELEASE, Code(sym)); }
  void Tap(xcb_keysym_t sym) {
    Press(sym);
    Release(sym);
  }

 private:
  void Fake(uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(FConnection, type, code, XCB_CURRENT_TIME, FRoot, 0, 0, 0);
    Sync();
  }
  // A round trip: every request before it has been handled.
  void Sync() { free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

  xcb_connection_t *FConnection = nullptr;
  xcb_window_t FRoot = 0;
};

class HotKey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (hotkeytest::XDisplay.isEmpty()) {
      GTEST_SKIP() << "Xvfb could not start here";
    }
    SettingValue(QString(), QStringLiteral("hotkey_f10"), QStringLiteral("1"), true);
  }
};

}  // namespace

TEST_F(HotKey, F10FromAnotherClientActivatesItWithLocksButNotWithShift) {
  TOtherClient other;
  ASSERT_TRUE(other.Ok());
  THotKey key;
  int activated = 0;
  QObject::connect(&key, &THotKey::Activated, [&] { ++activated; });
  ASSERT_EQ(key.Register(), THotKey::hkRegistered);
  EXPECT_TRUE(key.Registered());
  EXPECT_EQ(key.Register(), THotKey::hkRegistered) << "a second call keeps the grab";
  EXPECT_FALSE(other.GrabF10()) << "the grab is the display's, not only ours";

  other.Tap(F10);
  EXPECT_TRUE(Pump([&] { return activated == 1; }, 5000));
  // Caps Lock on: still F10.
  other.Tap(CapsLock);
  other.Tap(F10);
  EXPECT_TRUE(Pump([&] { return activated == 2; }, 5000));
  other.Tap(CapsLock);
  // Shift+F10 is another key.
  other.Press(ShiftL);
  other.Tap(F10);
  other.Release(ShiftL);
  Pump([] { return false; }, 300);
  EXPECT_EQ(activated, 2);

  key.Unregister();
  EXPECT_FALSE(key.Registered());
  other.Tap(F10);
  Pump([] { return false; }, 300);
  EXPECT_EQ(activated, 2);
  EXPECT_TRUE(other.GrabF10()) << "given back";
  other.UngrabF10();
}

TEST_F(HotKey, F10HeldByAnotherClientIsBusyUntilItLetsGo) {
  TOtherClient other;
  ASSERT_TRUE(other.Ok());
  ASSERT_TRUE(other.GrabF10());
  THotKey key;
  EXPECT_EQ(key.Register(), THotKey::hkBusy);
  EXPECT_FALSE(key.Registered());
  other.UngrabF10();
  EXPECT_EQ(key.Register(), THotKey::hkRegistered);
  {
    // One holder in the process: a second one is busy, and going does not
    // take the first one's grab with it.
    THotKey second;
    EXPECT_EQ(second.Register(), THotKey::hkBusy);
  }
  EXPECT_FALSE(other.GrabF10()) << "still held";
  key.Unregister();
  EXPECT_TRUE(other.GrabF10());
  other.UngrabF10();
  {
    THotKey held;
    ASSERT_EQ(held.Register(), THotKey::hkRegistered);
  }
  EXPECT_TRUE(other.GrabF10()) << "the destructor gave the key back";
  other.UngrabF10();
}

TEST_F(HotKey, SettingZeroGrabsNothing) {
  TOtherClient other;
  ASSERT_TRUE(other.Ok());
  SettingValue(QString(), QStringLiteral("hotkey_f10"), QStringLiteral("0"), true);
  THotKey key;
  int activated = 0;
  QObject::connect(&key, &THotKey::Activated, [&] { ++activated; });
  EXPECT_EQ(key.Register(), THotKey::hkOff);
  EXPECT_FALSE(key.Registered());
  EXPECT_TRUE(other.GrabF10()) << "F10 is free";
  other.UngrabF10();
  other.Tap(F10);
  Pump([] { return false; }, 300);
  EXPECT_EQ(activated, 0);
}

// Offscreen (as on Wayland) there is no X11 connection: a child process of
// this test on that platform, on a machine without a display. The test's
// own Xvfb stays out of its environment: with a display named, the
// offscreen platform opens it for OpenGL and loads the system's GL driver,
// which is unloaded again before the process ends.
TEST(HotKeyOffscreen, UnavailableAndLoggedOnce) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUENDA_HOTKEY_CHILD"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  for (const char *name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
    env.remove(QString::fromLatin1(name));
  }
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HotKeyChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(HotKeyChild, UnavailableIsLoggedOnce) {
  if (qEnvironmentVariableIsEmpty("QUENDA_HOTKEY_CHILD")) {
    GTEST_SKIP() << "runs as the child of HotKeyOffscreen";
  }
  THotKey key;
  EXPECT_EQ(key.Register(), THotKey::hkUnavailable);
  THotKey other;
  EXPECT_EQ(other.Register(), THotKey::hkUnavailable);
  EXPECT_FALSE(key.Registered());
  const QString log = readfile(ProgramFolder() + QStringLiteral("logs/init.log"), CHARSET_UTF8);
  EXPECT_EQ(log.count(QStringLiteral("hot key F10 unavailable")), 1) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("platform offscreen"))) << log.toStdString();
  // Off wins over unavailable: nothing is looked at.
  SettingValue(QString(), QStringLiteral("hotkey_f10"), QStringLiteral("0"), true);
  EXPECT_EQ(key.Register(), THotKey::hkOff);
}
