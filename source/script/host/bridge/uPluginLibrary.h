// The plug-in libraries of one script thread (qdPlugin.h is the interface
// the libraries implement): loading with dlopen, the ABI check, DoInit with
// the registration callbacks, calls of function exports with values copied
// both ways, and DoFree before unloading.
//
// Threads: a table belongs to one script thread; whoever uses it holds
// that thread's execution lock (the thread itself, or a callback running in
// its script), so calls never overlap. Loads of one file by several threads
// are counted by the system; each thread calls DoInit and DoFree for its
// own load.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "platform/uVariant.h"
#include "script/engine/fs_iinterpreter.h"

class TPluginLibraries {
 public:
  TPluginLibraries();
  // Unloads what is still loaded (UnloadAll).
  ~TPluginLibraries();
  TPluginLibraries(const TPluginLibraries &) = delete;
  TPluginLibraries &operator=(const TPluginLibraries &) = delete;

  // The key of a library file: its name without folder and extension, in
  // lower case, less a leading "lib" (libzip.so, zip.dll: "zip").
  static QString LibraryKey(const QString &fileName);
  // The package key of a function name: the part before its first "_", in
  // lower case ("Foo_Bar": "foo"); empty without "_" or when that part is
  // no plain name.
  static QString PackageKey(const QString &functionName);

  // Whether the key was tried already (loaded, or failed and remembered).
  bool Known(const QString &key) const;
  // Loads the file (an absolute path) under the key unless the key is
  // known; a file that is missing, cannot be loaded or lacks the ABI export
  // is remembered as failed and not tried again. The file is opened once;
  // the export is looked for in it before that same open file is loaded,
  // so a library without it never runs, not even one put in the file's
  // place meanwhile. With a script, DoInit (when exported) is
  // called with it, and what DoInit registers goes into that script, its
  // functions with handler. True when the key names a live library.
  bool Load(const QString &key, const QString &path, TfsScript *initScript = nullptr,
            const TfsCallMethodEvent &handler = TfsCallMethodEvent());
  // Calls the export named by the function name in lower case in the
  // library of the key, with at most QD_PLUGIN_MAX_ARGS arguments. False,
  // and result untouched, when the library or the export is missing or
  // there are too many arguments; result untouched when the export sets no
  // value.
  bool Call(const QString &key, const QString &functionName, const QList<Variant> &args, Variant &result);
  // DoFree and unload for every library, last loaded first.
  void UnloadAll();
  // Keys of the live libraries, in load order.
  QStringList Keys() const;

 private:
  struct TLibrary;
  std::vector<std::unique_ptr<TLibrary>> FLibraries;  // live ones, in load order
  QHash<QString, TLibrary *> FByKey;                  // nullptr: failed
};
