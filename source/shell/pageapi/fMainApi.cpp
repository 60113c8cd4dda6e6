// The page API's table, its gate and the one resolver of page paths (see
// fMainApi.h).
#include "shell/pageapi/fMainApi.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "shell/pageapi/fMainApiBooks.h"
#include "shell/pageapi/fMainApiExtensions.h"
#include "shell/pageapi/fMainApiSettings.h"
#include "shell/pageapi/fMainApiSystem.h"
#include "shell/pageapi/fMainApiTabs.h"
#include "shell/pageapi/fMainApiWindow.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

namespace S = PageApiSystem;
namespace G = PageApiSettings;
namespace B = PageApiBooks;
namespace E = PageApiExtensions;
namespace T = PageApiTabs;
namespace W = PageApiWindow;

// Names without a branch here yet answer undefined.
constexpr std::array<TPageApiName, 70> Table{{
    {"version", S::Version, apAll},
    {"createobject", S::CreateObject, apAll},
    {"md5", S::Md5, apAll},
    {"md5file", S::Md5File, apAll},
    {"sign", S::Sign, apAll},
    {"pinyin", S::PinYin, apAll},
    {"urlencode", S::UrlEncode, apAll},
    {"path", S::Path, apAll},
    {"bookdir", B::BookDir, apAll},
    {"getbookinfo", B::GetBookInfo, apAll},
    {"setbookinfo", B::SetBookInfo, apAll},
    {"deletebook", B::DeleteBook, apAll},
    {"importbook", B::ImportBook, apAll},
    {"cleantmpcatelog", B::CleanTmpCatelog, apAll},
    {"getfiles", S::GetFiles, apAll},
    {"getdirs", S::GetDirs, apAll},
    {"fullscreen", W::FullScreen, apAll},
    {"run", B::Run, apAll},
    {"stop", B::Stop, apAll},
    {"getthreadid", B::GetThreadId, apAll},
    {"getthreadname", B::GetThreadName, apAll},
    {"getthreadhandle", B::GetThreadHandle, apAll},
    {"load", T::Load, apAll},
    {"source", T::Source, apAll},
    {"tip", W::Tip, apAll},
    {"menu", W::Menu, apAll},
    {"renamefile", S::RenameFile, apAll},
    {"relacefilenamechar", S::ReplaceFileNameChar, apAll},
    {"deletefile", S::DeleteFile, apAll},
    {"isfile", S::IsFile, apAll},
    {"isdir", S::IsDir, apAll},
    {"html2txt", S::Html2Txt, apAll},
    {"formatword", S::FormatWordBranch, apAll},
    {"timestamp", S::TimeStamp, apAll},
    {"writefile", S::WriteFile, apAll},
    {"readfile", S::ReadFile, apAll},
    {"savedialog", S::SaveDialog, apAll},
    {"opendirectory", S::OpenDirectory, apAll},
    {"selectdir", S::SelectDir, apAll},
    {"search", B::Search, apAll},
    {"getsearchtask", B::GetSearchTask, apAll},
    {"gosearch", B::GoSearch, apAll},
    {"reader", B::Reader, apAll},
    {"getextension", E::GetExtension, apAll},
    {"refreshextension", E::RefreshExtension, apAll},
    {"getuserextension", E::GetUserExtension, apAll},
    {"importextension", E::ImportExtension, apAll},
    {"deleteextension", E::DeleteExtension, apAll},
    {"exportextension", E::ExportExtension, apAll},
    {"matchsite", E::MatchSite, apAll},
    {"status", T::Status, apAll},
    {"go", T::Go, apAll},
    {"urlhistory", T::UrlHistory, apAll},
    {"window", W::Window, apAll},
    {"windowclose", W::WindowClose, apAll},
    {"popwindow", W::PopWindow, apAll},
    {"tabopen", T::TabOpen, apAll},
    {"tabset", T::TabSet, apAll},
    {"topwindowrun", W::TopWindowRun, apAll},
    {"backgroundrun", W::BackgroundRun, apProgramPage},
    {"cookie", G::Cookie, apAll},
    {"config", G::Config, apAll},
    {"useragent", T::UserAgent, apAll},
    {"appconfig", G::AppConfig, apAll},
    {"data", G::Data, apAll},
    {"datafile", G::DataFile, apAll},
    {"getauth", G::GetAuth, apProgramPage},
    {"skinchange", W::SkinChange, apAll},
    {"speech", B::Speech, apAll},
    {"test", S::Test, apAll},
}};

// Works for paths that do not exist yet, such as a file about to be written. If /a/b is a link to
// /c and holds no "new", then /a/b/new/x.txt is cut back to /a/b with the tail "new/x.txt", and
// the result is /c/new/x.txt.
QString CanonicalOf(const QString &Path) {
  // The deepest existing part with its links resolved, the rest as written.
  QString head = Path;
  QString tail;
  // exists() follows links and is false for a dangling one. The isSymLink test stops the loop
  // there; otherwise the link's name would move to the tail unresolved and the path would look
  // like a plain new file.
  while (!head.isEmpty() && !QFileInfo::exists(head) && !QFileInfo(head).isSymLink()) {
    // The search starts at the last character but one when the path ends in a slash, so "/a/b/" is
    // cut before "b" and the tail becomes "b/".
    const qsizetype slash = head.lastIndexOf(QLatin1Char('/'), head.endsWith(QLatin1Char('/')) ? -2 : -1);
    // A relative path with no existing part has nothing to anchor it; the empty result tells the
    // caller so.
    if (slash < 0) {
      return QString();
    }
    tail = head.mid(slash + 1) + (tail.isEmpty() ? QString() : QStringLiteral("/") + tail);
    head = head.left(slash);
  }
  // Cutting at the first slash leaves nothing: "/new" gives the tail "new" and an empty head,
  // which stands for the root folder.
  if (head.isEmpty()) {
    head = QStringLiteral("/");
  }
  QString canonical = QFileInfo(head).canonicalFilePath();
  if (canonical.isEmpty()) {
    // A dangling link: where it points is outside anything known.
    return QString();
  }
  // The root folder already ends in a slash; adding another would give "//new".
  if (!tail.isEmpty()) {
    canonical += (canonical.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + tail;
  }
  return canonical;
}

// Path must already have gone through CanonicalOf; here only the folder does, so that both sides
// are compared with their links resolved. In Path::IsInside the parameter of the same name does
// not get in the way, since a name before :: is looked up among types and namespaces only.
bool Inside(const QString &Path, const QString &Folder) {
  const QString root = CanonicalOf(Folder);
  return !root.isEmpty() && Path::IsInside(Path, root);
}

// For each browser, the address of the page the user chose paths on, and those paths. The pointer
// serves as a key.
QHash<TQdWB *, std::pair<QString, QStringList>> &ChosenStore() {
  static QHash<TQdWB *, std::pair<QString, QStringList>> store;
  return store;
}

}  // namespace

const std::array<TPageApiName, 70> &PageApiTable() {
  return Table;
}

QStringList PageApiNames() {
  QStringList names;
  for (const TPageApiName &n : Table) {
    // Name is passed on with its length, so the text needs no terminating zero.
    names.append(QString::fromLatin1(n.Name.data(), static_cast<qsizetype>(n.Name.size())));
  }
  return names;
}

// The pointer leads into the static table: it stays valid for the whole run and must not be freed.
// Null means an unknown name.
const TPageApiName *FindPageApiName(const QString &Name) {
  for (const TPageApiName &n : Table) {
    if (Name.compare(QLatin1String(n.Name.data(), static_cast<qsizetype>(n.Name.size())), Qt::CaseInsensitive) == 0) {
      return &n;
    }
  }
  return nullptr;
}

// Gives back the canonical path, the very one that was checked, so callers must open this result
// and not the text the page sent. A path passes when it equals a chosen one or lies inside one of
// the four program folders; everything else raises an exception with the argument's name.
QString ResolvePagePath(const QString &Given, const QString &Argument, const QStringList &Chosen) {
  const auto refuse = [&] { throw Exception(QStringLiteral("%1: path not allowed: %2").arg(Argument, Given)); };
  QString path = Given;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // System calls end a file name at a zero character, so the name opened could differ from the
  // name checked.
  if (path.trimmed().isEmpty() || path.contains(QChar(0))) {
    refuse();
  }
  QString full = Path::Resolve(path, AppDir());
  if (full.isEmpty()) {
    refuse();
  }
  // FindExisting may change the path, so it has to come before CanonicalOf: the checks below must
  // see the final one.
  full = Path::FindExisting(full);
  const QString real = CanonicalOf(full);
  if (real.isEmpty()) {
    refuse();
  }
  for (const QString &chosen : Chosen) {
    // Equality, not containment: choosing a folder allows that folder itself, not the files in it.
    // Chosen paths are resolved anew on each call, so both sides follow the links as they are now.
    if (CanonicalOf(chosen) == real) {
      return real;
    }
  }
  for (const QString &root : {AppDir(), DataDir(), ExtensionDir(), UserExtensionDir()}) {
    if (Inside(real, root)) {
      return real;
    }
  }
  refuse();
  // Not reached, since refuse always throws; the compiler cannot tell that from the lambda and
  // wants a return value.
  return QString();
}

// A choice counts for the page it was made on. Once the browser shows another address the list
// reads as empty, although the entry stays in the store until the next AddChosenPath replaces it.
QStringList ChosenPaths(TQdWB *Browser) {
  const auto it = ChosenStore().constFind(Browser);
  if (it == ChosenStore().constEnd() || !Browser || it->first != Browser->LocationURL()) {
    return QStringList();
  }
  return it->second;
}

void AddChosenPath(TQdWB *Browser, const QString &Path) {
  if (!Browser) {
    return;
  }
  auto &entry = ChosenStore()[Browser];
  // A new entry has an empty address and so normally takes this branch as well; an entry of an
  // earlier page is dropped with its paths.
  if (entry.first != Browser->LocationURL()) {
    entry = {Browser->LocationURL(), QStringList()};
    // A later browser could be created at the same address in memory and would find the old entry.
    // The handler runs while the browser is being destroyed, so it may use the pointer as a key
    // but not call anything on it.
    QObject::connect(Browser, &QObject::destroyed, [Browser] { ChosenStore().remove(Browser); });
  }
  entry.second.append(Path);
}

// The reference points into Args, so it must not outlive them.
const Variant &TPageApiCall::Need(int Index, const char *Name) const {
  if (!Has(Index)) {
    throw Exception(QStringLiteral("missing argument: ") + QLatin1String(Name));
  }
  return Args.at(Index);
}

// Default stands for an absent argument only. One that is given as null or empty yields an empty
// text.
QString TPageApiCall::Text(int Index, const QString &Default) const {
  if (!Has(Index)) {
    return Default;
  }
  const Variant &v = Args.at(Index);
  return v.IsEmptyOrNull() ? QString() : v.ToString();
}

int TPageApiCall::Int(int Index, int Default) const {
  return Has(Index) ? Args.at(Index).ToInt() : Default;
}

// A value that cannot be converted counts as false, even where Default is true.
bool TPageApiCall::Bool(int Index, bool Default) const {
  if (!Has(Index)) {
    return Default;
  }
  try {
    return Args.at(Index).ToBool();
  } catch (const Exception &) {
    return false;
  }
}

// The usual way for a branch to take a path: a missing argument and a refused path both raise an
// exception with Name in its text.
QString TPageApiCall::Path(int Index, const char *Name) const {
  return ResolvePagePath(Need(Index, Name).ToString(), QLatin1String(Name), ChosenPaths(Sender));
}

// Each early return leaves Result as it came, so the page cannot tell an unknown name from a
// refused one. Exceptions of a branch, such as those of Need and ResolvePagePath, are not caught
// here and go on to the caller.
void PageApiDispatch(TPageApiHost &Host, TQdWB *Sender, const QString &Name, Variant &Result, int Count,
                     const TArrVar &Args) {
  const TPageApiName *entry = FindPageApiName(Name);
  const TQdCallContext *call = Sender ? Sender->CurrentCall() : nullptr;
  if (!entry || !entry->Branch || !call) {
    return;
  }
  // The gate let only these two through; checked again, by the engine's
  // origin, for the names that answer program pages only.
  const bool programPage = IsProgramOrigin(call->Origin);
  if (!programPage && !call->ProgramWorld) {
    return;
  }
  // The program's own script world is enough for the apAll names, but not for these: the page
  // itself must be a program page.
  if (entry->Access == apProgramPage && !programPage) {
    return;
  }
  TPageApiCall c{Host, Sender, Result, Count, Args};
  entry->Branch(c);
}
