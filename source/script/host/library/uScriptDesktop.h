// The desktop that script functions reach: the clipboard, and the windows
// and window messages of the Windows-era functions (findwindow, sendmessage).
// They belong to the user interface, so the shell installs a provider; a
// provider runs on the calling script thread and hands the work to the UI
// thread itself (and, for SendMessage and CopyToClipboard, waits for it).
// Without a provider there is no window to find (0), messages go nowhere and
// the clipboard is left alone. Thread-safe.
#pragma once

#include <QString>
#include <memory>

class TScriptDesktop {
 public:
  virtual ~TScriptDesktop() = default;
  virtual void CopyToClipboard(const QString &Text) = 0;
  // A top-level window by class name or, when ClassName is empty, by title;
  // 0 when none.
  virtual int FindWindow(const QString &ClassName, const QString &Title) = 0;
  // The next child window of Parent after Child by class name or, when
  // ClassName is empty, by title; 0 when none.
  virtual int FindWindowEx(int Parent, int Child, const QString &ClassName, const QString &Title) = 0;
  // Delivers the message and returns once it was handled.
  virtual void SendMessage(int Window, quint32 Msg, qint64 WParam, qint64 LParam) = 0;
  // Queues the message and returns at once.
  virtual void PostMessage(int Window, quint32 Msg, qint64 WParam, qint64 LParam) = 0;
};

void SetScriptDesktop(std::shared_ptr<TScriptDesktop> Desktop);
std::shared_ptr<TScriptDesktop> ScriptDesktop();

// The desktop's "open" of run: a URL or an existing document or folder goes
// to the desktop's opener (xdg-open), a program is started; never through a
// shell. False when nothing could be started.
bool OpenWithDesktop(const QString &Target);
