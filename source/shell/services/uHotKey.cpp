// The global hot key F10 over an X11 key grab (see uHotKey.h).
#include "shell/services/uHotKey.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <cstdlib>

#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"

namespace {

// Grabs F10 on the root windows of the X11 display and turns its presses into the Activated
// signal. Register checks the setting, the connection and the process-wide Holder, reads the
// keyboard map, and asks the server for one grab per screen, key code and lock state. Only when
// all are granted does it set Holder and install TFilter, which sees native events before Qt
// handles them and tests them with IsOurKey. FGrabs is both the registered state and the list
// Unregister gives back, so it must match what the server holds.
constexpr xcb_keysym_t KeySymF10 = 0xFFC7;
constexpr xcb_keysym_t KeySymNumLock = 0xFF7F;

// The display holds one grab per client and key: a second grab of this
// process would take the same one, and its release would end the first.
// So one THotKey of the process holds F10 at a time, as one window did.
const THotKey *Holder = nullptr;

// The cast gives null without an application and also for a plain QCoreApplication, so callers may
// ask at any time. The connection belongs to Qt and must not be closed here.
xcb_connection_t *X11Connection() {
  auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
  if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
    return nullptr;
  }
  auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

void LogUnavailableOnce() {
  static bool logged = false;
  if (logged) {
    return;
  }
  logged = true;
  WriteLog(
      QStringLiteral("hot key F10 unavailable: no X11 display (platform %1)")
          .arg(QGuiApplication::platformName().isEmpty() ? QStringLiteral("none") : QGuiApplication::platformName()),
      QStringLiteral("init"));
}

// The key codes that give the key symbol, and the keyboard's key symbols
// read once per call.
struct TKeyMap {
  QList<xcb_keycode_t> CodesOf(xcb_keysym_t sym) const {
    QList<xcb_keycode_t> codes;
    if (PerCode == 0) {
      return codes;
    }
    // Syms holds PerCode symbols for each key code, starting at Min, so the index gives the code:
    // with Min 8 and PerCode 7, index 415 is code 8 + 59 = 67. A key can carry the same symbol in
    // several places, hence the test for duplicates.
    for (int i = 0; i < Syms.size(); ++i) {
      if (Syms.at(i) == sym) {
        const auto code = static_cast<xcb_keycode_t>(Min + i / PerCode);
        if (!codes.contains(code)) {
          codes.append(code);
        }
      }
    }
    return codes;
  }
  xcb_keycode_t Min = 0;
  int PerCode = 0;
  QList<xcb_keysym_t> Syms;
};

TKeyMap ReadKeyMap(xcb_connection_t *c) {
  TKeyMap map;
  const xcb_setup_t *setup = xcb_get_setup(c);
  map.Min = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t *reply =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
  // PerCode stays 0 here, which CodesOf tests before it divides; Register then finds no F10 and
  // answers hkUnavailable.
  if (reply == nullptr) {
    return map;
  }
  map.PerCode = reply->keysyms_per_keycode;
  // The symbols lie inside the reply, so they are copied before it is freed.
  const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
  map.Syms.reserve(length);
  for (int i = 0; i < length; ++i) {
    map.Syms.append(syms[i]);
  }
  free(reply);
  return map;
}

// The modifier bit that Num Lock sets (Mod2 on most keyboards).
quint16 NumLockMask(xcb_connection_t *c, const TKeyMap &map) {
  const QList<xcb_keycode_t> numLock = map.CodesOf(KeySymNumLock);
  xcb_get_modifier_mapping_reply_t *reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (reply == nullptr) {
    return XCB_MOD_MASK_2;
  }
  quint16 mask = 0;
  const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  // The reply has eight rows of perModifier codes, in the order Shift, Lock, Control, Mod1 to
  // Mod5, with 0 in unused places. The row is the bit number: Num Lock in row 4 gives 1 << 4 =
  // 0x10, Mod2.
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      const xcb_keycode_t code = codes[modifier * perModifier + i];
      if (code != 0 && numLock.contains(code)) {
        mask = static_cast<quint16>(1u << modifier);
        break;
      }
    }
  }
  free(reply);
  return mask != 0 ? mask : static_cast<quint16>(XCB_MOD_MASK_2);
}

}  // namespace

// Takes the key presses of the grab out of Qt's event stream.
class THotKey::TFilter : public QAbstractNativeEventFilter {
 public:
  explicit TFilter(THotKey &owner) : FOwner(owner) {}
  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
      return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Synthetic events (bit 7, SendEvent) come from any client: not a key.
    const quint8 type = event->response_type;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
      return false;
    }
    // A release has the same layout as a press, so one cast serves both. Releases are also
    // swallowed, without a signal, so that Qt gets no release for a press it never saw.
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (!FOwner.IsOurKey(key->event, key->detail, key->state)) {
      return false;
    }
    if (type == XCB_KEY_PRESS) {
      Q_EMIT FOwner.Activated();
    }
    return true;
  }

 private:
  THotKey &FOwner;
};

THotKey::THotKey(QObject *parent) : QObject(parent) {}

THotKey::~THotKey() {
  Unregister();
}

bool THotKey::IsOurKey(quint32 Root, quint8 KeyCode, quint16 State) const {
  for (const TGrab &grab : FGrabs) {
    // The low byte of State holds the modifiers, the bits above it the mouse buttons and keyboard
    // group. F10 under Num Lock with the left button down arrives as 0x110 and still matches 0x10.
    if (grab.Root == Root && grab.KeyCode == KeyCode && (State & 0xFF) == grab.Modifiers) {
      return true;
    }
  }
  return false;
}

THotKey::TResult THotKey::Register() {
  if (Registered()) {
    return hkRegistered;
  }
  // Read only when no grab is in place: a change to 0 does not end a running grab before
  // Unregister.
  if (SettingInteger(QString(), QStringLiteral("hotkey_f10"), 1, false) == 0) {
    return hkOff;
  }
  xcb_connection_t *c = X11Connection();
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    LogUnavailableOnce();
    return hkUnavailable;
  }
  if (Holder != nullptr) {
    return hkBusy;
  }
  const TKeyMap map = ReadKeyMap(c);
  const QList<xcb_keycode_t> codes = map.CodesOf(KeySymF10);
  if (codes.isEmpty()) {
    WriteLog(QStringLiteral("hot key F10 unavailable: the keyboard has no F10"), QStringLiteral("init"));
    return hkUnavailable;
  }
  const quint16 numLock = NumLockMask(c, map);
  // The server matches modifiers exactly, so each lock state needs its own grab. With Num Lock on
  // Mod2 these are 0, 0x02, 0x10 and 0x12.
  const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, numLock, static_cast<quint16>(XCB_MOD_MASK_LOCK | numLock)};
  QList<TGrab> grabs;
  QList<xcb_void_cookie_t> cookies;
  // All requests go out before the first answer is awaited; cookies and grabs share their index,
  // which the next loop uses to keep the granted ones.
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it)) {
    for (const xcb_keycode_t code : codes) {
      for (const quint16 modifiers : locks) {
        // Not to the focused window: F10 is the program's while it is held.
        cookies.append(
            xcb_grab_key_checked(c, 0, it.data->root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        grabs.append({it.data->root, modifiers, code});
      }
    }
  }
  bool busy = false;
  QList<TGrab> taken;
  for (int i = 0; i < cookies.size(); ++i) {
    if (xcb_generic_error_t *error = xcb_request_check(c, cookies.at(i))) {
      busy = true;  // BadAccess: another client grabbed the key first
      free(error);
    } else {
      taken.append(grabs.at(i));
    }
  }
  // Stored before the test, because Unregister works from these two fields: when one grab is
  // refused, those already granted are given back.
  FConnection = c;
  FGrabs = taken;
  if (busy || FGrabs.isEmpty()) {
    Unregister();
    return hkBusy;
  }
  Holder = this;
  FFilter = std::make_unique<TFilter>(*this);
  QCoreApplication::instance()->installNativeEventFilter(FFilter.get());
  return hkRegistered;
}

void THotKey::Unregister() {
  if (FFilter) {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeNativeEventFilter(FFilter.get());
    }
    FFilter.reset();
  }
  auto *c = static_cast<xcb_connection_t *>(FConnection);
  // The ungrab is sent only while Qt still gives the same connection; after the application has
  // gone, the stored pointer may no longer be used.
  if (c != nullptr && !FGrabs.isEmpty() && X11Connection() == c) {
    for (const TGrab &grab : FGrabs) {
      xcb_ungrab_key(c, grab.KeyCode, grab.Root, grab.Modifiers);
    }
    // Without the flush the ungrab requests could stay in xcb's output buffer and F10 would remain
    // taken.
    xcb_flush(c);
  }
  FGrabs.clear();
  FConnection = nullptr;
  // An object that was refused also comes through here and must not clear another one's hold.
  if (Holder == this) {
    Holder = nullptr;
  }
}
