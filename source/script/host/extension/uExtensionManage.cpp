// The extension manager: loading and publishing snapshots, the questions of
// the browser shell and the reader (filters, page scripts, site settings,
// apps, hooks), and installing, exporting and deleting packages.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "common/uZipFile.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_xml.h"
#include "script/host/extension/uExtension.h"
#include "script/host/extension/uExtensionPaths.h"

// The debug output of the filter decisions (off unless enabled through
// QT_LOGGING_RULES="quenda.extension.debug=true").
Q_LOGGING_CATEGORY(lcExtension, "quenda.extension", QtInfoMsg)

namespace {

// An empty folder stays empty and does not become "/", because the getters below read an empty
// root as "use the default".
QString WithSlash(const QString &folder) {
  return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

// Larger Sort first; extensions of equal Sort keep their order.
void SortAndIndex(TqdExtensionList &list) {
  // The sort has to be stable because the list order carries meaning: the load order decides
  // between extensions of equal Sort, and the lookups walk the list from its end.
  std::stable_sort(list.Items.begin(), list.Items.end(),
                   [](const TqdExtensionRef &a, const TqdExtensionRef &b) { return a->Sort > b->Sort; });
  // The index stores positions, so it is cleared and rebuilt after the sort. Any change to Items
  // makes it stale, which is why the reload paths call this function last, just before Publish.
  list.NameIndex.Clear();
  for (int k = 0; k < list.Count(); ++k) {
    list.NameIndex.SetItems(list.Items[static_cast<size_t>(k)]->Name, k);
  }
}

// Copies the references, not the extensions, so the new list shares its entries with the old one.
// Reloads edit such a copy because a published list may be in use by other threads without a lock.
std::shared_ptr<TqdExtensionList> CopyList(const TqdExtensionList &from) {
  auto list = std::make_shared<TqdExtensionList>();
  list->Items = from.Items;
  SortAndIndex(*list);
  return list;
}

}  // namespace

// Empty arguments are stored as they are and replaced by the default folders on each call of the
// getters. FList starts as an empty list, so Snapshot has a list to return before the first
// Reload.
TqdExtensionManage::TqdExtensionManage(const QString &SystemRoot, const QString &UserRoot, const QString &SettingsDir)
    : FSystemRoot(WithSlash(SystemRoot)),
      FUserRoot(WithSlash(UserRoot)),
      FSettingsDir(WithSlash(SettingsDir)),
      FList(std::make_shared<TqdExtensionList>()),
      FDefaultInfo(std::make_shared<TInfo>(true)) {}

QString TqdExtensionManage::SystemRoot() const {
  return FSystemRoot.isEmpty() ? WithSlash(ExtensionDir()) : FSystemRoot;
}

QString TqdExtensionManage::UserRoot() const {
  return FUserRoot.isEmpty() ? WithSlash(UserExtensionDir()) : FUserRoot;
}

QString TqdExtensionManage::SettingsDir() const {
  return FSettingsDir.isEmpty() ? DataDir() + QStringLiteral("extension/") : FSettingsDir;
}

// A refused name gives an empty path, so a name with separators cannot lead to a file outside the
// settings folder.
QString TqdExtensionManage::SettingsFile(const QString &Name) const {
  return IsValidName(Name) ? SettingsDir() + Name + QStringLiteral(".cfg") : QString();
}

// Names are appended directly to a root, so whatever could turn the result into another path is
// refused: separators, a colon, and the names "." and "..". Dots inside a name are fine, so "a..b"
// passes.
bool TqdExtensionManage::IsValidName(const QString &Name) {
  return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(u'/') &&
         !Name.contains(u'\\') && !Name.contains(u':');
}

// The lock covers only the copy of the pointer. The caller then reads the list without a lock, and
// its reference keeps that list alive even if a reload publishes another one meanwhile.
TqdExtensionListRef TqdExtensionManage::Snapshot() const {
  std::lock_guard<std::mutex> lock(FListLock);
  return FList;
}

void TqdExtensionManage::Publish(std::shared_ptr<TqdExtensionList> list) {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so after the swap
  // the old list is let go once the mutex is free. Destroying extensions under the lock would hold
  // up every Snapshot call.
  std::shared_ptr<const TqdExtensionList> published = std::move(list);
  std::lock_guard<std::mutex> lock(FListLock);
  FList.swap(published);
  // The old list is released after the lock, by whoever holds it last.
}

// Reads the extension afresh; on success it takes the place of the one of
// the same name (or is appended), on failure that one is dropped.
void TqdExtensionManage::LoadExtension(TqdExtensionList &list, const QString &Name, const QString &Folder) const {
  if (Name.isEmpty()) {
    return;
  }
  // At most one entry per name is kept, compared without regard to case. The iterator stays valid
  // down to its uses because nothing changes Items in between.
  const auto found = std::find_if(list.Items.begin(), list.Items.end(),
                                  [&](const TqdExtensionRef &e) { return SameText(e->Name, Name); });
  // A new object is built instead of rereading the old one, since snapshots held elsewhere may
  // still share the old extension.
  auto extension = std::make_shared<TqdExtension>(Name, Folder);
  try {
    extension->ReadXML(SettingsFile(Name));
  } catch (const std::exception &e) {
    if (found != list.Items.end()) {
      list.Items.erase(found);
    }
    WriteLog(QStringLiteral("fail load extension:") + Name + u':' + QString::fromUtf8(e.what()),
             QStringLiteral("error"));
    return;
  }
  if (found != list.Items.end()) {
    *found = std::move(extension);
  } else {
    // Appended at the end regardless of Sort; neither order nor index is updated here, so the
    // caller must run SortAndIndex before publishing.
    list.Items.push_back(std::move(extension));
  }
}

// With a name, one extension is refreshed in a copy of the current list; with an empty name, the
// whole list is rebuilt from both roots. The lock is recursive because ReloadFrom takes it again.
void TqdExtensionManage::Reload(const QString &Name) {
  std::lock_guard<std::recursive_mutex> reload(FReloadLock);
  if (!Name.isEmpty()) {
    if (!IsValidName(Name)) {
      WriteLog(QStringLiteral("extension name refused:") + Name, QStringLiteral("error"));
      return;
    }
    // The user root is asked first and the first folder found ends the search, so a user extension
    // hides a system one of the same name, as in the full reload.
    for (const QString &root : {UserRoot(), SystemRoot()}) {
      if (QFileInfo(Path::FindExisting(root + Name)).isDir()) {
        ReloadFrom(root, Name);
        return;
      }
    }
    return;
  }
  // The full reload starts from an empty list, so extensions whose folders are gone disappear.
  // Readers keep the old list until Publish.
  auto list = std::make_shared<TqdExtensionList>();
  // The order is the reverse of the one above: system first, so that LoadExtension replaces a
  // system entry with the user one of the same name. If both roots hold "reader", the one in the
  // user root stays.
  for (const QString &root : {SystemRoot(), UserRoot()}) {
    for (const QString &folder : Path::List(root, QStringLiteral("*"), Path::lkDirs)) {
      if (!IsValidName(folder)) {
        WriteLog(QStringLiteral("extension name refused:") + folder, QStringLiteral("error"));
        continue;
      }
      if (!PathInsideFolder(root + folder, root)) {
        continue;  // a link that leads out of the root
      }
      // The name is lower-cased for the list and the settings file, while the folder keeps its
      // spelling on disk, which matters on a case-sensitive file system.
      LoadExtension(*list, folder.toLower(), root + folder + u'/');
    }
  }
  SortAndIndex(*list);
  Publish(std::move(list));
}

// Loads one extension from the given root into a copy of the list.
void TqdExtensionManage::ReloadFrom(const QString &Root, const QString &Name) {
  // Held from the copy to the publish. Otherwise two threads could start from the same snapshot,
  // and the later publish would undo the change of the earlier one.
  std::lock_guard<std::recursive_mutex> reload(FReloadLock);
  const QString folder = Path::FindExisting(Root + Name);
  if (!QFileInfo(folder).isDir() || !PathInsideFolder(folder, Root)) {
    return;
  }
  auto list = CopyList(*Snapshot());
  LoadExtension(*list, Name.toLower(), WithSlash(folder));
  SortAndIndex(*list);
  Publish(std::move(list));
}

// Visits the extensions from last to first, so the smallest Sort comes first and, among equals,
// the one loaded last. The walk function returns false to end the walk. One snapshot serves the
// whole walk, so a reload started meanwhile, even by a callback, does not disturb it.
template <class TWalk>
void TqdExtensionManage::WalkBackwards(const TWalk &walk) const {
  const TqdExtensionListRef list = Snapshot();
  for (auto it = list->Items.rbegin(); it != list->Items.rend(); ++it) {
    if (!walk(**it)) {
      return;
    }
  }
}

namespace {

// Folds only A to Z, 'A' (65) becoming 'a' (97); other letters are left as they are, so no locale
// rule can alter the result.
char16_t LowerAscii(char16_t C) {
  return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C;
}

QString LowerAsciiText(const QString &Text) {
  QString lower = Text;
  for (QChar &c : lower) {
    c = QChar(LowerAscii(c.unicode()));
  }
  return lower;
}

// Whether Lower (ASCII lower-cased) holds Piece, ASCII letters in any case,
// as the pattern engine compares its anchors.
bool HoldsFolded(QStringView Lower, QStringView Piece) {
  const qsizetype n = Piece.size();
  if (n == 0) {
    return true;
  }
  const char16_t first = LowerAscii(Piece[0].unicode());
  // The bound keeps Lower[i + k] in range, and a piece longer than the text never enters the loop.
  for (qsizetype i = 0; i + n <= Lower.size(); ++i) {
    if (Lower[i].unicode() != first) {
      continue;
    }
    qsizetype k = 1;
    while (k < n && Lower[i + k].unicode() == LowerAscii(Piece[k].unicode())) {
      ++k;
    }
    if (k == n) {
      return true;
    }
  }
  return false;
}

// False when a text between the "[*]" and "(*)" masks of Pattern stands
// nowhere in Lower: then the pattern cannot match. One pass, no search
// set-up, since every request asks it of every filter pattern.
bool PiecesOccur(QStringView Lower, QStringView Pattern) {
  const qsizetype size = Pattern.size();
  qsizetype from = 0;
  qsizetype at = 0;
  while (at <= size) {
    // A mask is exactly three characters, "[*]" or "(*)"; a lone "*" counts as ordinary text of a
    // piece.
    const bool mask =
        at + 2 < size && Pattern[at + 1] == u'*' &&
        ((Pattern[at] == u'[' && Pattern[at + 2] == u']') || (Pattern[at] == u'(' && Pattern[at + 2] == u')'));
    if (!mask && at < size) {
      ++at;
      continue;
    }
    // Reached at a mask or at the end of the pattern, which closes the last piece. For "a[*]b" the
    // piece "a" is tested at position 1, from becomes 4, and "b" is tested at position 5, the end.
    // The order of the pieces is not checked; that is left to match.
    if (at > from && !HoldsFolded(Lower, Pattern.mid(from, at - from))) {
      return false;
    }
    at += 3;
    from = at;
  }
  return true;
}

// MatchUrl with the URL's ASCII lower-cased text at hand.
bool MatchUrlLowered(const QString &Url, const QString &Lower, const QString &Pattern) {
  // Tested before the negation, so an empty URL does not match even a "!" pattern.
  if (Url.isEmpty() || Pattern.isEmpty()) {
    return false;
  }
  const bool negated = Pattern.startsWith(u'!');
  const QString pattern = negated ? Pattern.mid(1) : Pattern;
  bool matched;
  if (pattern.contains(u'*')) {
    // Every page request asks every filter: a pattern with a fixed piece
    // the URL does not hold is passed over at once.
    matched = PiecesOccur(Lower, pattern) &&
              !match(Url, pattern, QStringLiteral("||"), QStringLiteral("[*]"), QStringLiteral("(*)"), true).isEmpty();
  } else {
    // Without a mask it is enough that one text contains the other, so a pattern longer than the
    // URL can match too.
    matched = posex(pattern, Url) > 0 || posex(Url, pattern) > 0;
  }
  // Acts as an exclusive or: a leading "!" turns a hit into false and a miss into true.
  return matched != negated;
}

}  // namespace

// For single questions. The walks below lower the URL once and call MatchUrlLowered directly,
// which saves a copy per pattern.
bool TqdExtensionManage::MatchUrl(const QString &Url, const QString &Pattern) {
  return MatchUrlLowered(Url, LowerAsciiText(Url), Pattern);
}

void TqdExtensionManage::EnumExecutes(quint8 Run, const QString &Url, const TExecuteCallback &Callback,
                                      bool IsTopFrame) const {
  bool stop = false;
  const QString lower = LowerAsciiText(Url);
  WalkBackwards([&](const TqdExtension &extension) {
    for (const TExecuteRecord &entry : extension.Executes) {
      // Entries without AllFrame apply to the top frame only, and Run must be equal to the value
      // asked for.
      if (!(entry.AllFrame || IsTopFrame) || entry.Run != Run) {
        continue;
      }
      // One call per entry, however many of its patterns match.
      const bool matches = std::any_of(entry.Urls.begin(), entry.Urls.end(),
                                       [&](const QString &pattern) { return MatchUrlLowered(Url, lower, pattern); });
      if (matches) {
        // The callback may set stop, which ends the walk over the remaining entries and extensions
        // alike.
        Callback(entry.Css, entry.Js, stop);
        if (stop) {
          return false;
        }
      }
    }
    return true;
  });
}

// The first exclude or include hit decides, and everything after it is skipped. A record whose
// Urls match but whose lists do not decides nothing, so the search goes on. With no decision at
// all the answer is false, the same as excluded.
bool TqdExtensionManage::MatchFilter(const QString &Url) const {
  qCDebug(lcExtension).noquote() << QStringLiteral("filter:") + Url;
  QElapsedTimer timer;
  timer.start();
  int decision = -1;  // -1 none, 0 excluded, 1 included
  const QString lower = LowerAsciiText(Url);
  WalkBackwards([&](const TqdExtension &extension) {
    for (const TFilterRecord &filter : extension.Filters) {
      for (const QString &pattern : filter.Urls) {
        if (!MatchUrlLowered(Url, lower, pattern)) {
          continue;
        }
        // Excludes are asked before includes, so within a record an address found in both lists is
        // excluded.
        for (const QString &exclude : filter.Exclude) {
          if (MatchUrlLowered(Url, lower, exclude)) {
            decision = 0;
            return false;
          }
        }
        for (const QString &include : filter.Include) {
          if (MatchUrlLowered(Url, lower, include)) {
            decision = 1;
            return false;
          }
        }
      }
    }
    return true;
  });
  qCDebug(lcExtension).noquote() << QString::number(timer.elapsed());
  return decision == 1;
}

TqdExtensionRef TqdExtensionManage::FindSiteExtension(const QString &Url) const {
  const TqdExtensionListRef list = Snapshot();
  // The whole list is searched for the first form of the domain before the second is tried, so a
  // hit on the first form wins even if an extension matching the second would be met earlier in
  // the walk.
  for (const QString &key : {getdomain(Url, true), getdomain(Url, false)}) {
    if (key.isEmpty()) {
      continue;
    }
    // Semicolons around both sides make whole entries match: ";a.com;" is found in ";x.org;a.com;"
    // but not in ";ba.com;".
    const QString wanted = u';' + key + u';';
    for (auto it = list->Items.rbegin(); it != list->Items.rend(); ++it) {
      if (posex(wanted, u';' + (*it)->Info.Items(QStringLiteral("domain")) + u';') > 0) {
        return *it;
      }
    }
  }
  return nullptr;
}

// Does not return null for an unknown site: FDefaultInfo stands in, so callers can read settings
// without a check.
TSiteInfoRef TqdExtensionManage::FindSiteInfo(const QString &Url) const {
  TqdExtensionRef extension = FindSiteExtension(Url);
  // The settings share the extension's lifetime.
  return extension ? TSiteInfoRef(extension, &extension->Info) : FDefaultInfo;
}

// Hands each accepted extension's records of one kind to the callback, from
// the last extension to the first.
template <class TRecord, class TCallback>
void TqdExtensionManage::WalkRecords(std::vector<TRecord> TqdExtension::*Records, const TAcceptCallback &Accept,
                                     const TCallback &Callback) const {
  bool stop = false;
  WalkBackwards([&](const TqdExtension &extension) {
    // Without an Accept callback every extension counts as accepted; with one, the callback sees
    // true and clears it to skip the extension.
    bool accept = true;
    if (Accept) {
      Accept(extension, accept);
    }
    const std::vector<TRecord> &records = extension.*Records;
    const int count = static_cast<int>(records.size());
    // k and count restart for each extension, while stop is shared by the whole walk.
    for (int k = 0; accept && k < count && !stop; ++k) {
      Callback(k, count, records[static_cast<size_t>(k)], stop);
    }
    return !stop;
  });
}

void TqdExtensionManage::EnumApps(const TAcceptCallback &Accept, const TAppCallback &Callback) const {
  WalkRecords(&TqdExtension::Apps, Accept, Callback);
}

void TqdExtensionManage::EnumHooks(const TAcceptCallback &Accept, const THookCallback &Callback) const {
  WalkRecords(&TqdExtension::Hooks, Accept, Callback);
}

// Looks in the user root, then in the system root. An existing folder comes back with a trailing
// slash and a file without one, both as spelled on disk.
QString TqdExtensionManage::ResolvePath(const QString &Path) const {
  QString result;
  for (const QString &root : {UserRoot(), SystemRoot()}) {
    const QString full = Path::Resolve(Path, root);
    if (full.isEmpty() || !PathInsideFolder(full, root)) {
      // A path that leaves the root ends the search at once instead of moving on to the next root.
      return QString();
    }
    const QFileInfo found(Path::FindExisting(full));
    result = full;
    if (found.isDir()) {
      return WithSlash(found.filePath());
    }
    if (found.isFile()) {
      return found.filePath();
    }
  }
  // Found in neither root: the result is the path it would have in the system root, the last one
  // tried. Callers therefore cannot take a non-empty result as proof that the file exists.
  return result;
}

// Works on the user root only. It removes files but leaves the published list alone, so a reload
// has to follow before readers notice.
bool TqdExtensionManage::DeleteExtension(const QString &Name) const {
  if (!IsValidName(Name)) {
    return false;
  }
  const QString root = UserRoot();
  const QString folder = Path::FindExisting(root + Name);
  const QFileInfo info(folder);
  // A link is refused even if it points inside the root, since what would be deleted is not the
  // folder of that name.
  if (!info.isDir() || info.isSymLink() || !PathInsideFolder(folder, root)) {
    return false;
  }
  return DeleteDirTree(folder);
}

// Returns an empty text on success and a message otherwise.
QString TqdExtensionManage::ExportExtension(const QString &Name, const QString &FileName) const {
  const QString root = UserRoot();
  const QString folder = IsValidName(Name) ? Path::FindExisting(root + Name) : QString();
  const QFileInfo info(folder);
  if (folder.isEmpty() || !info.isDir() || info.isSymLink() || !PathInsideFolder(folder, root)) {
    return QStringLiteral("export error:extension not found");
  }
  try {
    TZipFile zip;
    // An incomplete collection returns before SaveToFile, so no partial package is written.
    if (!zip.AddDir(folder, QStringLiteral("*"), true, QStringLiteral("/"))) {
      return QStringLiteral("export error:cannot read every file of the extension");
    }
    zip.SaveToFile(FileName);
  } catch (const Exception &e) {
    return QStringLiteral("export error:") + e.Message();
  }
  return QString();
}

// Key is lower-cased but Prop is not, so Prop needs lower-case keys. With "width=300||resize",
// "Width" gives "300", the flag "resize" gives its own name, and "height" gives an empty text.
QString TqdExtensionManage::GetPropValue(const QString &Prop, const QString &Key) {
  const QString key = Key.toLower();
  if (Prop.contains(key + u'=')) {
    return StrBefore(StrAfter(Prop, key + u'='), QStringLiteral("||"));
  }
  return Prop.contains(key) ? key : QString();
}

// Returns an empty text on success and a message otherwise. Everything that can be judged from the
// package alone is checked before Install touches the disk.
QString TqdExtensionManage::ExtensionImport(const QString &FileName) {
  try {
    TZipFile zip;
    zip.LoadFromFile(FileName);
    int manifest = -1;
    for (int k = 0; k < zip.Count() && manifest < 0; ++k) {
      // The full entry name is compared, so a manifest.xml in a subfolder does not count. The
      // first hit ends the loop.
      if (zip.GetNameText(k).compare(QLatin1String("manifest.xml"), Qt::CaseInsensitive) == 0) {
        manifest = k;
      }
    }
    if (manifest < 0) {
      return QStringLiteral("manifest.xml must in top folder");
    }
    // Bounded by what the package declares, before a byte is inflated.
    if (zip.Files()[static_cast<size_t>(manifest)].Header.UncompressedSize > MaxManifestSize) {
      return TqdExtension::ManifestSizeError();
    }
    // Checked on the declared sizes first; Install passes the same limit to Unpack for the actual
    // extraction.
    if (zip.DeclaredSize() > MaxPackageSize) {
      return QStringLiteral("package unpack error:the package holds more than %1 bytes").arg(MaxPackageSize);
    }
    QByteArray bytes = zip.GetUncompressed(manifest);
    if (!QString::fromUtf8(bytes).contains(QLatin1String("<manifest"), Qt::CaseInsensitive)) {
      return QStringLiteral("manifest format error!");
    }
    TfsXMLDocument document;
    // The buffer works on bytes directly without a copy, so bytes must outlive it and stay
    // unchanged while the document loads.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
      document.LoadFromStream(&buffer);
    } catch (const Exception &e) {
      return QStringLiteral("manifest format error:") + e.Message();
    }
    const QString name = Trim(document.Root()->Prop(QStringLiteral("name")));
    // The name becomes a folder name in Install, so it has to pass the same test as folder names
    // found by Reload.
    if (name.isEmpty() || document.Root()->Prop(QStringLiteral("version")).isEmpty() || !IsValidName(name)) {
      return QStringLiteral("manifest item must has name/version property");
    }
    return Install(zip, name.toLower());
  } catch (const Exception &e) {
    return e.Message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

// Unpacks into a fresh folder beside the user root, then replaces the
// installed folder with it, so a package that fails to unpack leaves the
// installed extension as it was.
QString TqdExtensionManage::Install(TZipFile &Zip, const QString &Name) {
  // Held across delete, rename and load, so that no reload scans the user root while the folder is
  // missing.
  std::lock_guard<std::recursive_mutex> reload(FReloadLock);
  const QString root = UserRoot();
  if (!Path::MakeDirs(root)) {
    return QStringLiteral("cannot create folder:") + root;
  }
  // The trailing slash is cut off first; for "/a/ext/" absolutePath would otherwise return
  // "/a/ext" itself instead of "/a".
  const QString parent = QFileInfo(root.chopped(1)).absolutePath();
  // Staging beside the root keeps a half-unpacked package out of the folders Reload lists, and
  // normally on the same file system, where a rename is enough. On an early return the destructor
  // removes the folder.
  QTemporaryDir staging(parent + QStringLiteral("/.extension-import-XXXXXX"));
  if (!staging.isValid()) {
    return QStringLiteral("cannot create folder:") + parent;
  }
  if (!Zip.Unpack(staging.path(), QStringLiteral("*.*"), MaxPackageSize)) {
    return QStringLiteral("package unpack error:") + Zip.FilePath();
  }
  // The installed folder may differ in case, so DeleteExtension gets the name as it stands on
  // disk.
  const QString existing = Path::FindExisting(root + Name);
  if (QFileInfo::exists(existing) && !DeleteExtension(QFileInfo(existing).fileName())) {
    return QStringLiteral("cannot delete extension:") + Name;
  }
  if (!QDir().rename(staging.path(), root + Name)) {
    return QStringLiteral("cannot create folder:") + root + Name;
  }
  // The package was installed in the user root: load it from there even
  // when the system root has an extension of that name.
  ReloadFrom(root, Name);
  return QString();
}

// Initialization of a function static is thread-safe, so concurrent first callers get the same
// manager.
TqdExtensionManage &ExtensionManage() {
  // Kept for the whole run: threads may still hold snapshots at exit.
  static auto *manager = new TqdExtensionManage;
  return *manager;
}
