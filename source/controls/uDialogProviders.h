// The real dialogs behind the foundation's folder and file pickers, the
// script engine's ShowMessage and scripts' alert and input: the message
// dialog, Qt's message box, file and folder dialogs, and an input box of
// ours; and the clipboard of scripts. The program's main installs them when
// it runs with a display.
//
// Every function here may be called from any thread: the dialog runs on the
// application's thread and the caller waits for it. A caller on another
// thread must not hold anything the application's thread waits for.
#pragma once

#include <QString>
#include <functional>

#include "common/uPublicDefTypes.h"

// Runs Work on the application's thread and waits for it (at once when
// called there). False, and Work not run, without a widget application.
bool RunOnUiThread(const std::function<void()> &Work);

// The message dialog with the caption GetUIText("tip") and only its first
// button; without a widget application the text goes to standard error.
void ShowMessageOnUiThread(const QString &Text);
// The folder picker: Caption as title, OkLabel on the accept button; the
// chosen folder, or empty.
QString SelectFolderWithDialog(const QString &StartDir, const QString &Caption, const QString &OkLabel);
// The file picker with the program's filter form (uOpenDlg.h); the chosen
// files, or none when cancelled.
TArrStr SelectFilesWithDialog(const QString &StartDir, const QString &Filter, bool MultiSelect);

// Loads Qt's own translations (the labels and buttons of its dialogs) for
// Language, a locale name such as "zh_CN", from Qt's translations folder,
// in place of those loaded before. False, and nothing changed, when there
// are none for it or there is no application object. Main thread.
bool LoadQtTranslations(const QString &Language);
// The language of the program's interface: its built-in texts are
// Simplified Chinese.
inline const QString UILanguage = QStringLiteral("zh_CN");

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

// Makes the two pickers of the foundation (uPublicFuncFile.h) use the
// dialogs above, gives scripts their dialogs (alert, input) and desktop
// (copytoclipboard writes the Qt clipboard; findwindow and findwindowex find
// no window (0) and sendmessage and postmessage reach none, since windows of
// other programs cannot be reached here), and loads Qt's translations for
// UILanguage so that Qt's own dialog labels speak the interface's language.
void InstallDialogProviders();
