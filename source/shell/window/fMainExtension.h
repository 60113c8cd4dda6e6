// Plain decisions of the extension controls and app actions of the main
// window (fMainExtension.cpp): control names, the extension behind an app,
// the "$url" placeholder, the "only_one" comparison, the "jsfile" path and
// the document scripts of a frame. Tested without a window.
#pragma once

#include <QString>
#include <QStringList>

#include "script/host/extension/uExtension.h"

// "app_" + the app's name with every "." removed.
QString AppControlName(const QString &AppName);
// The extension's name of an app: the app's name without a trailing "_"
// and digits (apps without a name of their own are named so). An
// extension whose own name ends in "_<digits>" is found under the shorter
// name: the manifests rely on this rule.
QString AppExtensionName(const QString &AppName);
// Url with every "$url" (any letter case) replaced by ActiveUrl; where the
// placeholder stands in the query or fragment, the address goes in
// percent-encoded, so that its "&", "#" and "?" stay its own.
QString ExpandActiveUrl(const QString &Url, const QString &ActiveUrl);
// The part of an address that "only_one" compares: before the first "#",
// lower case.
QString OnlyOneKey(const QString &Url);
// The script file of a "jsfile" action: the extension folder + Url,
// normalised; empty when it leaves the folder.
QString ExtensionScriptPath(const QString &ExtensionFolder, const QString &Url);
// What the button of an app looks like: none for "checkbar" (unless it
// belongs on the status bar), on the status bar for "statusbar", the
// caption shown for "showtext"; visible unless its match list names no
// pattern that matches Url.
struct TAppControlPlan {
  bool Made = false;
  bool OnStatusBar = false;
  bool ShowText = false;
  bool Visible = true;
};
TAppControlPlan AppControlPlan(const TAppRecord &App, const QString &Url);
// The width of a button that shows its caption: text width + 30 + 3.
inline int ShowTextButtonWidth(int TextWidth) {
  return TextWidth + 30 + 3;
}
// The document-end script of a frame: every qualifying entry's script
// files, each followed by ";" and CR LF, in one wrapped
// function; empty when no entry applies. The files are read as UTF-8
// (empty when missing).
QString DocumentEndScript(const TqdExtensionManage &Manage, const QString &Url, bool TopFrame);
