// The program's script library (module TFunctions): the functions every
// script sees in every language beside the engine's standard functions and
// the host functions of script threads, with their constants (SplitStr,
// CHARSET_UTF8, the window-message codes...), the array types ArrayString
// and ArrayInteger, and the class TInfo, the scripts' key/value store.
//
// 125 functions in six families, each registered from one table with its
// declaration text and category: script and system functions
// (fs_idoscriptrtti.cpp), strings and numbers and arrays
// (fs_idoscriptrttitext.cpp), patterns, HTML, URLs and cookies
// (fs_idoscriptrttiweb.cpp), encodings, hashes and compression
// (fs_idoscriptrttiencode.cpp), files, folders, ini files and time
// (fs_idoscriptrttifile.cpp). Most are thin bindings over the foundation.
//
// Failures: an error inside a function ends the call with a script run-time
// error unless the function answers a fixed value on errors (isnull, funcall,
// SetAppVar, the TInfo writes and Free, abspath, getdomain, getcookie,
// strtointdef, implode, readfile, savefile). Threads: every call keeps its
// state in its frame, so the functions run on many script threads at once;
// the global script's variables (GetAppVar, SetAppVar) and the cookie jar
// are shared and locked. The objects the library hands to scripts go
// through uDoScriptHooks.h.
//
// Power: nothing narrows what a script may do here. eval, run, createobject,
// sendmessage and the file functions act with the user's full rights, so
// scripts must come from the program, its extensions or the user.
#pragma once

#include "script/engine/fs_iinterpreteritems.h"

namespace fs_idoscriptrtti {

class TFunctions : public TfsRTTIModule {
 public:
  explicit TFunctions(TfsScript *script);
};

}  // namespace fs_idoscriptrtti

// Adds the engine's own modules, then this module, to the engine's module
// list (once; thread-safe), before the page-parsing functions, so that the
// global script made afterwards has the library.
void RegisterScriptLibraryModule();
