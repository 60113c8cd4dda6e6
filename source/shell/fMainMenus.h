// The settings and skin menus of the main window as models: item lists
// (caption, icon, hint, checked, enabled, command) built from plain inputs,
// so that every menu is tested as a table and shown by one path
// (TQDMainFrm5::ShowMenuModel). Building a model reads; it never writes a
// setting. Also the plain rules behind the items: the page options, the
// cache folders, shortened paths and the background history.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

#include "script/host/extension/uExtension.h"
#include "script/host/update/uUpdateThread.h"
#include "shell/web/uWebEngine.h"

enum class TMenuCommand {
  None,
  App,  // Hint: the app's control name
  CatchWord,
  CatchScreen,
  PageImage,
  FullScreen,
  ViewSource,
  DevTools,
  PageOption,  // Hint: the setting key
  UserAgent,   // Hint: "phone" or "pc"
  IEMode,      // Hint: the version
  ManageExtension,
  ReloadExtension,
  CleanCache,  // Hint: the item key
  InternetOption,
  About,
  QueryUpdate,
  ApplyUpdate,
  Quit,
  Skin,  // Hint: a skin folder name, "_self", or a picture path
  ClearBackgroundHistory,
  Language,  // Hint: the setting "language" it stores ("zh" or "en")
};

struct TMenuModelItem {
  bool Separator = false;
  QString Name;  // the control name of an app item
  QString Caption;
  QString Icon;  // a file of the shared icon list, or a full path
  QString Hint;
  QString ShortCut;
  bool Checkable = false;
  bool Checked = false;
  bool Enabled = true;
  TMenuCommand Command = TMenuCommand::None;
  QList<TMenuModelItem> Children;
};
using TMenuModel = QList<TMenuModelItem>;

// The page option keys in menu order ("dont_show_image" ...).
const QStringList &PageOptionKeys();
// Options changed for one page option switched on (content not shown) or
// off.
TDownloadOptions ApplyPageOption(TDownloadOptions Options, const QString &Key, bool On);
// The options of the settings Values (key to state) over the defaults.
TDownloadOptions PageOptionsOf(const QMap<QString, bool> &Values);

// The folders under DataDir that a cache item cleans (relative, with "/");
// empty for the engine's items and unknown keys.
QStringList CacheFoldersOf(const QString &Key);
// Path itself up to 30 characters; else its first 5, "..." and last 23.
QString ShortenPathForMenu(const QString &Path);

// The page picture's types as its save dialog lists them ("JPEG (*.jpg)"
// ...), in that order.
QStringList PageImageNameFilters();
// Where and how the page picture is written for the name and the type
// chosen in the dialog: the type decides the format, and a name that does
// not end in its extension (".jpeg" too for JPEG, any case) gets it. A type
// the dialog does not list (none chosen) leaves it to the name's extension,
// JPEG when that is none of the four.
struct TPageImageTarget {
  QString FileName;
  QString Ext;  // ".jpg", ".png", ".gif" or ".bmp"
};
TPageImageTarget PageImageTarget(const QString &FileName, const QString &NameFilter);

struct TSettingMenuInput {
  QList<TAppRecord> SettingApps;    // apps of the type "settingmenu"
  QMap<QString, bool> PageOptions;  // every key of PageOptionKeys
  QString UserAgent;                // "useragent" as stored (empty: absent)
  int IEMajor = 11;
  QString IEEnum;  // "ieenum" as stored
  int ExtensionCount = 0;
  QString AppName;
  QString VersionText;
  int ProgramVersion = 0;
  bool Updating = false;
  bool UpdateFailed = false;    // the last check of this run failed
  bool HasNewVersion = false;   // DataDir + "_update/" exists
  QString UpdateVersion;        // "_updateversion"
  qint64 ExtensionCfgTime = 0;  // Unix seconds; 0 when unreadable
  QString Language;             // "language" as stored
};
TMenuModel SettingMenuModel(const TSettingMenuInput &Input);

// How an update check ended, in the status line's words.
struct TUpdateEndInput {
  bool Stopped = false;
  TUpdateOutcome Outcome = TUpdateOutcome::Pending;
  TUpdateFailure Failure = TUpdateFailure::None;
  QString FailureDetail;
  bool HasNewVersion = false;  // DataDir + "_update/" exists
  QString UpdateVersion;       // "_updateversion"
  int ProgramVersion = 0;
};
QString UpdateEndText(const TUpdateEndInput &Input);

struct TSkinMenuEntry {
  QString Folder;
  QString Name;  // the skin's "name"; empty when it has none
  QString Icon;  // its skin_16.png
};
TMenuModel SkinMenuModel(const QList<TSkinMenuEntry> &Skins, const QStringList &BackgroundHistory);
