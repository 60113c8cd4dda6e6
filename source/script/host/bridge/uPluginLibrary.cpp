// Plug-in libraries of a script thread over dlopen (see uPluginLibrary.h).
#include "script/host/bridge/uPluginLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>

#include "common/uPublicFuncFolder.h"
#include "platform/uLimits.h"
#include "platform/uPath.h"
#include "script/host/bridge/qdPlugin.h"
#include "script/host/bridge/uElfExports.h"

struct TPluginLibraries::TLibrary {
  QString Key;
  void *Handle = nullptr;
  qd_do_free_fn DoFree = nullptr;
  QHash<QString, qd_function_fn> Exports;  // lower-case name; nullptr: missing
};

namespace {

// What the registration callbacks of a DoInit in progress on this thread
// reach; a call with another script pointer, or outside DoInit, is ignored.
struct TInitContext {
  TfsScript *Script = nullptr;
  TfsCallMethodEvent Handler;
};
thread_local TInitContext *tInit = nullptr;

QString FromUtf8(const char *text) {
  return text ? QString::fromUtf8(text) : QString();
}

// A library's result or registration value as a script value; Empty for
// QD_EMPTY and unknown kinds.
Variant FromPluginValue(const qd_value &value) {
  switch (value.kind) {
    case QD_NULL:
      return Variant::NullValue();
    case QD_INT:
      if (value.integer >= INT32_MIN && value.integer <= INT32_MAX) {
        return Variant(static_cast<int>(value.integer));
      }
      return Variant(static_cast<qint64>(value.integer));
    case QD_FLOAT:
      return Variant(value.number);
    case QD_BOOL:
      return Variant(value.integer != 0);
    case QD_TEXT: {
      if (value.text == nullptr || value.length <= 0) {
        return Variant(QString());
      }
      const qint64 length = std::min<qint64>(value.length, Limits::MaxScriptText * 3);
      return Variant(QString::fromUtf8(value.text, static_cast<qsizetype>(length)));
    }
    default:
      return Variant();
  }
}

// A script value for a library; texts go through storage, which must live
// for the call. Arrays and objects have no form there and pass as Null.
qd_value ToPluginValue(const Variant &value, QByteArray &storage) {
  qd_value out{};
  switch (value.Kind()) {
    case Variant::vkEmpty:
      out.kind = QD_EMPTY;
      break;
    case Variant::vkInteger:
    case Variant::vkInt64:
      out.kind = QD_INT;
      out.integer = value.AsInt64();
      break;
    case Variant::vkDouble:
      out.kind = QD_FLOAT;
      out.number = value.AsDouble();
      break;
    case Variant::vkDate:
      out.kind = QD_FLOAT;
      out.number = value.ToDouble();
      break;
    case Variant::vkBoolean:
      out.kind = QD_BOOL;
      out.integer = value.AsBoolean() ? 1 : 0;
      break;
    case Variant::vkString:
    case Variant::vkAnsiString:
      storage = value.ToString().toUtf8();
      out.kind = QD_TEXT;
      out.text = storage.constData();
      out.length = storage.size();
      break;
    default:
      out.kind = QD_NULL;
      break;
  }
  return out;
}

TInitContext *ContextFor(void *script) {
  return tInit != nullptr && tInit->Script == script ? tInit : nullptr;
}

// The registration callbacks. Nothing may unwind into the library: a
// declaration the script cannot take is dropped.
extern "C" void PluginAddFunction(void *script, const char *declaration, const char *category,
                                  const char *description) {
  if (TInitContext *context = ContextFor(script)) {
    try {
      context->Script->AddMethod(FromUtf8(declaration), FromUtf8(category), FromUtf8(description), context->Handler);
    } catch (...) {
    }
  }
}

extern "C" void PluginAddVariable(void *script, const char *name, const char *typeName, const qd_value *value) {
  if (TInitContext *context = ContextFor(script)) {
    try {
      context->Script->AddVariable(FromUtf8(name), FromUtf8(typeName), value ? FromPluginValue(*value) : Variant());
    } catch (...) {
    }
  }
}

extern "C" void PluginAddConst(void *script, const char *name, const char *typeName, const qd_value *value) {
  if (TInitContext *context = ContextFor(script)) {
    try {
      context->Script->AddConst(FromUtf8(name), FromUtf8(typeName), value ? FromPluginValue(*value) : Variant());
    } catch (...) {
    }
  }
}

extern "C" void PluginAddEnum(void *script, const char *typeName, const char *names) {
  if (TInitContext *context = ContextFor(script)) {
    try {
      context->Script->AddEnum(FromUtf8(typeName), FromUtf8(names));
    } catch (...) {
    }
  }
}

template <class T>
T Symbol(void *handle, const char *name) {
  return reinterpret_cast<T>(dlsym(handle, name));
}

// Loads the open file fd. The system's loader takes a file by name only,
// and gives the library it already has of a name it was given before (a
// descriptor's number is used again once it is closed), so the descriptor
// is reached through a name never used before: a link to /proc/self/fd/<fd>
// named by a number of this process's own, in a private folder of its own,
// both gone again once the load is done. A file the loader has already
// (loaded by another thread) is the same library, as the loader counts it.
void *LoadDescriptor(int fd) {
  static std::atomic<quint64> serial{0};
  const QTemporaryDir folder(GetTempDirectory() + QStringLiteral("quenda-plugin-XXXXXX"));
  if (!folder.isValid()) {
    return nullptr;
  }
  const QByteArray link = QFile::encodeName(folder.path()) + '/' + QByteArray::number(++serial) + ".so";
  if (::symlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), link.constData()) != 0) {
    return nullptr;
  }
  return dlopen(link.constData(), RTLD_NOW | RTLD_LOCAL);
}

bool IsPlainName(const QString &text) {
  if (text.isEmpty()) {
    return false;
  }
  for (const QChar c : text) {
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_')) {
      return false;
    }
  }
  return true;
}

}  // namespace

TPluginLibraries::TPluginLibraries() = default;

TPluginLibraries::~TPluginLibraries() {
  UnloadAll();
}

QString TPluginLibraries::LibraryKey(const QString &fileName) {
  QString key = QFileInfo(Path::Normalize(fileName)).completeBaseName().toLower();
  if (key.startsWith(QLatin1String("lib"))) {
    key.remove(0, 3);
  }
  return key;
}

QString TPluginLibraries::PackageKey(const QString &functionName) {
  const qsizetype underscore = functionName.indexOf(QLatin1Char('_'));
  if (underscore <= 0) {
    return QString();
  }
  const QString key = functionName.left(underscore).toLower();
  return IsPlainName(key) ? key : QString();
}

bool TPluginLibraries::Known(const QString &key) const {
  return FByKey.contains(key);
}

bool TPluginLibraries::Load(const QString &key, const QString &path, TfsScript *initScript,
                            const TfsCallMethodEvent &handler) {
  if (FByKey.contains(key)) {
    return FByKey.value(key) != nullptr;
  }
  FByKey.insert(key, nullptr);  // a failure is remembered
  if (key.isEmpty() || !Path::IsAbsolute(path)) {
    return false;
  }
  // Loading runs the library's constructors: a library that does not say it
  // speaks this interface is never loaded at all. The file is opened once,
  // checked and loaded through that one descriptor, so a file put in its
  // place meanwhile is neither checked nor loaded.
  const int fd = Path::OpenRegularFile(path, O_RDONLY, 0);
  if (fd < 0) {
    return false;
  }
  void *handle = ElfFileExportsFunction(fd, "qd_plugin_abi", Limits::MaxFileRead) ? LoadDescriptor(fd) : nullptr;
  ::close(fd);
  if (handle == nullptr) {
    return false;
  }
  // Nothing is called in a library that does not say it speaks this
  // interface: an export of a matching name could be any function.
  const auto abi = Symbol<qd_plugin_abi_fn>(handle, "qd_plugin_abi");
  if (abi == nullptr || abi() != QD_PLUGIN_ABI_VERSION) {
    dlclose(handle);
    return false;
  }
  auto library = std::make_unique<TLibrary>();
  library->Key = key;
  library->Handle = handle;
  library->DoFree = Symbol<qd_do_free_fn>(handle, "DoFree");
  TLibrary *made = library.get();
  FLibraries.push_back(std::move(library));
  FByKey.insert(key, made);
  if (initScript != nullptr) {
    if (const auto init = Symbol<qd_do_init_fn>(handle, "DoInit")) {
      TInitContext context{initScript, handler};
      TInitContext *saved = tInit;
      tInit = &context;
      init(initScript, &PluginAddFunction, &PluginAddVariable, &PluginAddConst, &PluginAddEnum);
      tInit = saved;
    }
  }
  return true;
}

bool TPluginLibraries::Call(const QString &key, const QString &functionName, const QList<Variant> &args,
                            Variant &result) {
  TLibrary *library = FByKey.value(key);
  if (library == nullptr || args.size() > QD_PLUGIN_MAX_ARGS) {
    return false;
  }
  const QString exportName = functionName.toLower();
  auto found = library->Exports.find(exportName);
  if (found == library->Exports.end()) {
    found =
        library->Exports.insert(exportName, Symbol<qd_function_fn>(library->Handle, exportName.toUtf8().constData()));
  }
  const qd_function_fn function = found.value();
  if (function == nullptr) {
    return false;
  }
  QByteArray storage[QD_PLUGIN_MAX_ARGS];
  qd_value argv[QD_PLUGIN_MAX_ARGS] = {};
  for (int i = 0; i < args.size(); ++i) {
    argv[i] = ToPluginValue(args[i], storage[i]);
  }
  qd_value out{};
  out.kind = QD_EMPTY;
  function(&out, static_cast<int32_t>(args.size()), argv);
  if (out.kind != QD_EMPTY) {
    result = FromPluginValue(out);
  }
  return true;
}

void TPluginLibraries::UnloadAll() {
  while (!FLibraries.empty()) {
    std::unique_ptr<TLibrary> library = std::move(FLibraries.back());
    FLibraries.pop_back();
    FByKey.remove(library->Key);
    try {
      if (library->DoFree != nullptr) {
        library->DoFree();
      }
    } catch (...) {
    }
    dlclose(library->Handle);
  }
  FByKey.clear();
}

QStringList TPluginLibraries::Keys() const {
  QStringList keys;
  for (const auto &library : FLibraries) {
    keys << library->Key;
  }
  return keys;
}
