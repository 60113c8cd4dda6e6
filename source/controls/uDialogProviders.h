// The real dialogs behind the foundation's folder and file pickers and the
// script engine's ShowMessage: the message dialog and Qt's file and folder
// dialogs. The program's main installs them when it runs with a display.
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

// Loads Qt's own translations for Language, a locale name such as
// "zh_CN", from Qt's translations folder, in place of those loaded before:
// the labels and buttons of Qt's dialogs and the engine's own texts (the
// page context menu). False, and nothing changed, when there are none for
// it or there is no application object. Main thread.
bool LoadQtTranslations(const QString &Language);
// Makes Language (EnglishLanguage or ChineseLanguage of uPublicDef.h) the
// language of Qt's texts: its translations and the default locale (the
// dates and numbers Qt writes). The UI text table follows the setting
// "language" by itself (InterfaceIsEnglish of uQdTheme.h); the engine's own
// pages take the language the engine started with. Main thread.
void ApplyInterfaceLanguage(const QString &Language);

// Makes the two pickers of the foundation (uPublicFuncFile.h) use the
// dialogs above.
void InstallDialogProviders();
