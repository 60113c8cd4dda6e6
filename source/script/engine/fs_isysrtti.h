// The standard function library of scripts (module TfsSysFunctions, the
// first registration module of the global script): the basic type names,
// True, False, nil and Null, the element helpers, the exception variables,
// the variant type codes and the functions of the categories "ctConv",
// "ctFormat", "ctDate", "ctString", "ctMath" and "ctOther".
//
// Dates and numbers use the program's fixed locale (uRtl.h): "." as the
// decimal separator, "," between thousands, dates "yyyy-mm-dd", times
// "hh:nn:ss". The functions run on the calling script's thread; each thread
// has its own random generator. Sizes that scripts ask for (SetLength,
// VarArrayCreate) are bounded: past the bound they raise a script error
// instead of exhausting memory, and negative lengths count as 0.
#pragma once

#include <QString>
#include <memory>

#include "platform/uLimits.h"
#include "script/engine/fs_iinterpreteritems.h"
#include "script/engine/fs_isysrttiformat.h"

class TfsSysFunctions : public TfsRTTIModule {
 public:
  explicit TfsSysFunctions(TfsScript *script);
};

// The category texts of the registered functions.
namespace fsCategories {
extern const QString ctString;
extern const QString ctDate;
extern const QString ctConv;
extern const QString ctFormat;
extern const QString ctMath;
extern const QString ctOther;
}  // namespace fsCategories

// The dialogs of scripts (ShowMessage) go through the provider the shell
// installs. ShowMessage returns when the provider returns, so a provider
// shows a modal box on the user-interface thread and waits for it to close
// when it is called from a script thread. Without a provider the text is
// written to standard error. Thread-safe.
class TfsDialogProvider {
 public:
  virtual ~TfsDialogProvider() = default;
  virtual void ShowMessage(const QString &text) = 0;
};
void fsSetDialogProvider(std::shared_ptr<TfsDialogProvider> provider);
std::shared_ptr<TfsDialogProvider> fsDialogProvider();

// The longest text a script may make in one piece (SetLength, stream
// reads), in characters.
constexpr qsizetype fsMaxScriptText = Limits::MaxScriptText;
// Raises EOutOfMemory "Out of memory", the script error of a size past the bounds.
[[noreturn]] void fsRaiseOutOfMemory();

// Seeds this thread's random generator (Randomize) and draws from it.
void fsRandomize();
void fsRandomize(quint64 seed);
double fsRandom();
