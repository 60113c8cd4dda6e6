// The program's global hot key F10: a key grab on the X11 display (through
// the xcb connection Qt's X11 interface gives), so that F10 reaches the
// program whichever window has the focus. On Wayland, offscreen, or any
// platform without an X11 connection, there is no global key: registering
// reports that it is unavailable (logged once per process, log "init").
#pragma once

#include <QList>
#include <QObject>
#include <memory>

class THotKey : public QObject {
  Q_OBJECT

 public:
  enum TResult {
    hkRegistered,   // F10 is ours until Unregister
    hkBusy,         // another client holds F10: the caller tells the user
    hkUnavailable,  // no X11 display (Wayland, offscreen); already logged
    hkOff,          // the setting "hotkey_f10" is 0: nothing grabbed
  };

  explicit THotKey(QObject *parent = nullptr);
  ~THotKey() override;  // unregisters
  THotKey(const THotKey &) = delete;
  THotKey &operator=(const THotKey &) = delete;

  // Grabs F10 without modifiers (Caps Lock and Num Lock states included, so
  // that either lock does not hide the key) on every screen's root window,
  // unless the integer setting "hotkey_f10" (default 1) is 0. A grab that is
  // already in place is kept (hkRegistered); while another THotKey of this
  // process holds F10 the answer is hkBusy. Main thread.
  TResult Register();
  // Gives the grab back; nothing when there is none.
  void Unregister();
  bool Registered() const { return !FGrabs.isEmpty(); }

 Q_SIGNALS:
  // F10 was pressed (each press; a held key repeats as the display
  // repeats it).
  void Activated();

 private:
  class TFilter;
  struct TGrab {
    quint32 Root;
    quint16 Modifiers;
    quint8 KeyCode;
  };
  bool IsOurKey(quint32 Root, quint8 KeyCode, quint16 State) const;

  void *FConnection = nullptr;  // Qt's xcb_connection_t, while grabbed
  QList<TGrab> FGrabs;
  std::unique_ptr<TFilter> FFilter;
};
