// What the program gives scripts of its user interface: alert in Qt's
// message box, input in an input box of ours, and a desktop whose clipboard
// is the Qt clipboard. Windows of other programs cannot be reached here, so
// findwindow and findwindowex find none (0) and sendmessage and postmessage
// go nowhere. Callable from any thread: the dialogs run on the application's
// thread (controls/uDialogProviders.h, RunOnUiThread).
#pragma once

#include <QString>

// The dialogs of scripts' alert and input (uScriptDialogs.h).
// alert: the platform's message box at its default position, with the icon
// of Type (1 error, 2 warning, otherwise information) and the buttons of
// Buttons (1 OK Cancel, 2 Abort Retry Ignore, 3 Yes No Cancel, 4 Yes No,
// 5 Retry Cancel, otherwise OK); the code of the pressed button
// (ScriptDialogs::MROK to MRNo). Escape or closing the box answers Cancel
// where the set has it, No for Yes No, Abort for Abort Retry Ignore, OK for
// OK alone.
int ScriptAlertWithDialog(const QString &Text, int Type, int Buttons);
// input: our input box, with Title as caption, Prompt above a line holding
// Default (selected), and the buttons GetUIText("yes") and GetUIText("no").
// True with the entered text in Value for the first; false when cancelled.
bool ScriptInputWithDialog(const QString &Title, const QString &Prompt, const QString &Default, QString &Value);

// Installs the two as the script host's dialog provider and desktop.
void InstallScriptProviders();
