// Extension packages and the extension manager: the folders of the system
// root (extension/) and the user root (data/user_extension/), each holding a
// manifest.xml and what it names (URL filters, page scripts and style
// sheets, search entries, toolbar items and menus, template hooks, site
// rules), and the one manager that loads, answers questions about, installs,
// exports and deletes them.
//
// Snapshots. A loaded extension never changes: every (re)load reads a fresh
// TqdExtension and publishes a new immutable list, which replaces the old one
// as a whole. Callers take the list (Snapshot) or an extension or its site
// settings (FindSiteInfo) as shared pointers and may keep them as long as
// they like, on any thread: a reload never frees what someone still holds.
// The walks run on a snapshot without holding any lock, so their callbacks
// may call the manager again, reloads included (they keep seeing the list
// they started with).
//
// Names and paths. An extension's name is its folder name in lower case. A
// name is valid when it is not empty, not "." or "..", and holds none of "/",
// "\" and ":"; every operation that takes a name refuses other names. Every
// file a manifest names (style sheets, scripts, icons, hooks, the site
// script) must lie inside the extension's folder (scripts of the shared
// library inside system/lib/, icons of the skin inside skin/); entries that
// escape are dropped and written to the log "error". ResolvePath refuses
// paths that leave the roots.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/uHashes.h"
#include "common/uPublicDefTypes.h"

// A URL filter: a request whose URL matches one of Urls is claimed when an
// Include pattern matches it, unless an Exclude pattern matches first.
struct TFilterRecord {
  TArrStr Urls;
  TArrStr Include;
  TArrStr Exclude;
};

// Page style sheets and scripts for the pages whose URL matches Urls.
struct TExecuteRecord {
  TArrStr Urls;
  quint8 Run = 0;  // 0: no "run" (never applied), 1: "doc_end"
  TArrStr Css;     // full paths
  TArrStr Js;      // full paths
  bool AllFrame = false;
};

// A search entry.
struct TSearchRecord {
  QString Name;
  QString Url;
  quint8 Kind = 0;  // 0 none, 1 "key", 2 "author", 3 "class"
  QString Icon;     // full path, or empty
};

struct TAppMenuRecord {
  QString Text;
  QString Icon16;
  QString Url;
  QString Prop;
};

// A toolbar item (with its menu when Prop is "menu").
struct TAppRecord {
  QString Name;
  QString AppType;
  QString Icon16;
  QString Caption;
  QString Url;
  QString Prop;
  bool HasMatch = false;
  TArrStr Match;
  std::vector<TAppMenuRecord> Menu;
};

// A template hook: the file FileName is inserted where pages ask for Page.
struct THookRecord {
  QString Page;
  QString FileName;  // full path
};

// One loaded extension. Built and read by the manager; once published it is
// only read (from any thread). Info is the manifest's values, the texts of
// its other elements (the site rules) and the extension's settings, keyed
// without regard to case.
class TqdExtension {
 public:
  // Key (lower-case folder name) and folder (root + folder name + "/").
  TqdExtension(const QString &Name, const QString &Path);
  TqdExtension(const TqdExtension &) = delete;
  TqdExtension &operator=(const TqdExtension &) = delete;

  // Reads Path + "manifest.xml", the site script file and the settings file
  // SettingsFile (a data file; skipped when it does not exist). A missing,
  // unreadable or broken manifest reads as one without attributes and
  // elements. Raises ManifestSizeError() for a manifest of more than
  // MaxManifestSize bytes (read no further), and what reading the settings
  // file or the site script raises.
  void ReadXML(const QString &SettingsFile);
  // The bound of a manifest, unpacked or in a package, and its message.
  static constexpr qint64 MaxManifestSize = qint64(1) << 20;
  static QString ManifestSizeError();
  // The manifest part of ReadXML from manifest bytes (files it names are
  // still looked up in Path). Never raises: broken bytes read as an empty
  // manifest.
  void ReadManifest(const QByteArray &Xml, qint64 ModifiedTime = 0, qint64 CreatedTime = 0);

  QString Name;
  QString Path;
  TInfo Info{true};
  int Sort = 0;
  std::vector<TFilterRecord> Filters;
  std::vector<TExecuteRecord> Executes;
  std::vector<TSearchRecord> Searches;
  std::vector<TAppRecord> Apps;
  std::vector<THookRecord> Hooks;
};
using TqdExtensionRef = std::shared_ptr<const TqdExtension>;

// The extensions in list order (larger Sort first, loading order among
// equals), immutable once published.
class TqdExtensionList {
 public:
  int Count() const { return static_cast<int>(Items.size()); }
  // Position of the extension of that name (any case), -1 when none.
  int IndexOf(const QString &Name) const;
  // The extension of that name, or null.
  TqdExtensionRef Find(const QString &Name) const;

  std::vector<TqdExtensionRef> Items;
  TIntegerHash NameIndex{true};
};
using TqdExtensionListRef = std::shared_ptr<const TqdExtensionList>;
using TSiteInfoRef = std::shared_ptr<const TInfo>;

class TqdExtensionManage {
 public:
  using TExecuteCallback = std::function<void(const TArrStr &Css, const TArrStr &Js, bool &Stop)>;
  using TAcceptCallback = std::function<void(const TqdExtension &Extension, bool &Accept)>;
  using TAppCallback = std::function<void(int Index, int Count, const TAppRecord &App, bool &Stop)>;
  using THookCallback = std::function<void(int Index, int Count, const THookRecord &Hook, bool &Stop)>;

  // Roots and the folder of the settings files; empty ones follow the
  // application folders (ExtensionDir, UserExtensionDir, DataDir +
  // "extension/") at the time of each call. Starts empty.
  explicit TqdExtensionManage(const QString &SystemRoot = QString(), const QString &UserRoot = QString(),
                              const QString &SettingsDir = QString());
  TqdExtensionManage(const TqdExtensionManage &) = delete;
  TqdExtensionManage &operator=(const TqdExtensionManage &) = delete;

  QString SystemRoot() const;
  QString UserRoot() const;
  QString SettingsDir() const;
  // The settings file of an extension: SettingsDir + Name + ".cfg".
  QString SettingsFile(const QString &Name) const;

  // The current list; stays valid (and unchanged) for as long as it is held.
  TqdExtensionListRef Snapshot() const;
  int Count() const { return Snapshot()->Count(); }

  // Empty Name: loads every folder of the system root, then of the user root
  // (a user folder replaces the system extension of the same name), and
  // replaces the list. A Name: loads that one extension from the folder a
  // full reload would use (the user root when it has the folder, else the
  // system root); nothing happens when neither has it or the name is not
  // valid. An extension that fails to load is dropped and logged ("fail
  // load extension:" and its name, ":" and the reason).
  void Reload(const QString &Name = QString());

  // Walks the extensions from the last to the first and each one's execute
  // entries in order; an entry of kind Run that applies to the frame and
  // whose Urls match Url is handed to Callback once. Stop ends the walk.
  void EnumExecutes(quint8 Run, const QString &Url, const TExecuteCallback &Callback, bool IsTopFrame) const;
  // True when an extension's filter claims the URL.
  bool MatchFilter(const QString &Url) const;
  // One URL pattern: "!" negates; with "*" a match pattern ("(*)" captures,
  // "[*]" skips); else either text holding the other, ignoring case.
  static bool MatchUrl(const QString &Url, const QString &Pattern);
  // The settings of the extension that serves the URL's host, else of its
  // domain, else DefaultInfo (empty).
  TSiteInfoRef FindSiteInfo(const QString &Url) const;
  // The extension behind FindSiteInfo, or null.
  TqdExtensionRef FindSiteExtension(const QString &Url) const;
  const TSiteInfoRef &DefaultInfo() const { return FDefaultInfo; }
  // Walks the extensions from the last to the first; for each one Accept
  // (preset to true) keeps, Callback receives its apps (hooks) in order.
  void EnumApps(const TAcceptCallback &Accept, const TAppCallback &Callback) const;
  void EnumHooks(const TAcceptCallback &Accept, const THookCallback &Callback) const;

  // The full path of Path under the user root when a file or folder exists
  // there, else under the system root (even when nothing exists there);
  // folders end with "/". Empty for a path that leaves the roots.
  QString ResolvePath(const QString &Path) const;
  // Deletes the user-root folder of the extension; false when the name is
  // not valid, the folder does not exist or cannot be deleted.
  bool DeleteExtension(const QString &Name) const;
  // Installs a package (.qde or .zip) into the user root and loads it; an
  // empty text on success, else the message. A package whose manifest.xml
  // declares more than MaxManifestSize bytes, or whose files declare (or
  // would write) more than MaxPackageSize bytes in all, is refused before
  // anything is inflated or written.
  QString ExtensionImport(const QString &FileName);
  static constexpr qint64 MaxManifestSize = TqdExtension::MaxManifestSize;
  static constexpr qint64 MaxPackageSize = qint64(256) << 20;
  // Writes the user-root folder of the extension into a new zip file; an
  // empty text on success, else "export error:" and the reason.
  QString ExportExtension(const QString &Name, const QString &FileName) const;
  // The value of Key in a property text "key=value||key2=value2||flag".
  static QString GetPropValue(const QString &Prop, const QString &Key);
  static bool IsValidName(const QString &Name);

 private:
  void Publish(std::shared_ptr<TqdExtensionList> list);
  void LoadExtension(TqdExtensionList &list, const QString &Name, const QString &Folder) const;
  void ReloadFrom(const QString &Root, const QString &Name);
  QString Install(class TZipFile &Zip, const QString &Name);
  template <class TWalk>
  void WalkBackwards(const TWalk &walk) const;
  template <class TRecord, class TCallback>
  void WalkRecords(std::vector<TRecord> TqdExtension::*Records, const TAcceptCallback &Accept,
                   const TCallback &Callback) const;

  QString FSystemRoot;
  QString FUserRoot;
  QString FSettingsDir;
  // Standard locks (not Qt's), so that the thread sanitizer sees them.
  mutable std::mutex FListLock;      // guards FList (the pointer only)
  std::recursive_mutex FReloadLock;  // one reload or install at a time
  std::shared_ptr<const TqdExtensionList> FList;
  TSiteInfoRef FDefaultInfo;
};

// The program's manager (roots from the application folders), made on first
// use and kept for the whole run.
TqdExtensionManage &ExtensionManage();
