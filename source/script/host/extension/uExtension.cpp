// One extension: its manifest, the files the manifest names (each confined
// to the extension's folder), its site script and its settings file.
#include "script/host/extension/uExtension.h"

#include <QBuffer>
#include <QFileInfo>

#include "common/qdDataFile.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_xml.h"
#include "script/host/extension/uExtensionPaths.h"

namespace {

// A manifest's URL pattern list: every "*" becomes the capture mark "(*)",
// then the text is split at ";".
TArrStr PatternList(const QString &text) {
  // With "a*;b" this gives "a(*)" and "b". An empty text still gives one entry, the empty string,
  // so callers never get a list of length zero.
  QString converted = text;
  converted.replace(QLatin1String("*"), QLatin1String("(*)"));
  return converted.split(u';');
}

// The text of an element: its CDATA content.
QString ElementText(const TfsXMLItem &item) {
  return item.Prop(QStringLiteral("_text"));
}

quint8 RunKind(const QString &run) {
  // Any other value takes the default kind, never the previous entry's.
  return run.compare(QLatin1String("doc_end"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

// The result is the position in the table plus one, so the table order has to match the numbers of
// TSearchRecord::Kind: "Author" is found at k = 1 and gives 2. An unknown or empty type gives 0.
quint8 SearchKind(const QString &type) {
  static const char *const kinds[] = {"key", "author", "class"};
  for (int k = 0; k < 3; ++k) {
    if (type.compare(QLatin1String(kinds[k]), Qt::CaseInsensitive) == 0) {
      return static_cast<quint8>(k + 1);
    }
  }
  return 0;
}

// ";" + host of url + ";" + domain + ";" (or ";" + domain + ";"), runs of
// ";" collapsed, one leading and one trailing ";" removed.
QString SiteList(const QString &url, const QString &domain) {
  QString list = url.isEmpty() ? u';' + domain + u';' : u';' + getdomain(url, true) + u';' + domain + u';';
  // One replace pass only halves a run (";;;;" becomes ";;"), hence the loop. With an empty
  // domain, ";host;;" ends as "host"; with both parts empty, ";;" ends as the empty string.
  while (list.contains(QLatin1String(";;"))) {
    list.replace(QLatin1String(";;"), QLatin1String(";"));
  }
  if (list.startsWith(u';')) {
    list.remove(0, 1);
  }
  if (list.endsWith(u';')) {
    list.chop(1);
  }
  return list;
}

// Fills one extension from a parsed manifest. ReadRoot has to run before the first ReadChild,
// because search entries and toolbar items fall back on the title, icon16 and name it puts into
// Info. The reader keeps only a reference, so the extension must outlive it.
class TManifestReader {
 public:
  explicit TManifestReader(TqdExtension &extension) : E(extension) {}

  void ReadRoot(const TfsXMLItem &root, qint64 modified, qint64 created) {
    TInfo &info = E.Info;
    // The name comes from the extension object, not from an attribute of the root element.
    info.SetItems(QStringLiteral("name"), Trim(E.Name));
    info.SetItems(QStringLiteral("title"), Trim(root.Prop(QStringLiteral("title"))));
    info.SetItems(QStringLiteral("author"), Trim(root.Prop(QStringLiteral("author"))));
    const QString version = root.Prop(QStringLiteral("version"));
    info.SetItems(QStringLiteral("version"), version);
    info.SetItems(QStringLiteral("vercode"), QString::number(VersionNumberOf(version)));
    info.SetItems(QStringLiteral("time"), QString::number(modified));
    info.SetItems(QStringLiteral("createtime"), QString::number(created));
    info.SetItems(QStringLiteral("index"), Trim(root.Prop(QStringLiteral("index"))));
    info.SetItems(QStringLiteral("setting"), Trim(root.Prop(QStringLiteral("setting"))));
    QString type = Trim(root.Prop(QStringLiteral("type"))).toLower();
    info.SetItems(QStringLiteral("type"), type.isEmpty() ? QStringLiteral("site") : type);
    // A missing or non-numeric sort counts as 0, the same rank as an extension that asks for none.
    E.Sort = StrToIntDef(Trim(root.Prop(QStringLiteral("sort"))), 0);
    // Icons are stored as full paths, or as empty text when the file is not found in the folder;
    // ReadSearch relies on that when it borrows icon16.
    info.SetItems(QStringLiteral("icon16"), OwnFile(root.Prop(QStringLiteral("icon16"))));
    info.SetItems(QStringLiteral("icon72"), OwnFile(root.Prop(QStringLiteral("icon72"))));
    info.SetItems(QStringLiteral("desc"), root.Prop(QStringLiteral("description")));
    const QString url = root.Prop(QStringLiteral("url"));
    info.SetItems(QStringLiteral("url"), url);
    info.SetItems(QStringLiteral("domain"), SiteList(url, root.Prop(QStringLiteral("domain"))));
    info.SetItems(QStringLiteral("loginurl"), root.Prop(QStringLiteral("loginurl")));
  }

  void ReadChild(const TfsXMLItem &item) {
    const QString name = item.Name().toLower();
    if (name == QLatin1String("execute")) {
      ReadExecute(item);
    } else if (name == QLatin1String("filter")) {
      // The three lists have the same type, so the compiler would not notice a swap: the order
      // must stay that of the TFilterRecord fields, Urls, Include, Exclude.
      E.Filters.push_back(TFilterRecord{PatternList(item.Prop(QStringLiteral("urls"))),
                                        PatternList(item.Prop(QStringLiteral("include"))),
                                        PatternList(item.Prop(QStringLiteral("exclude")))});
    } else if (name == QLatin1String("search")) {
      ReadSearch(item);
    } else if (name == QLatin1String("app")) {
      ReadApp(item);
    } else if (name == QLatin1String("hook")) {
      const QString file = OwnFile(item.Prop(QStringLiteral("file")));
      // A hook whose file was refused or does not exist is left out altogether, so a stored hook
      // always has a path.
      if (!file.isEmpty()) {
        E.Hooks.push_back(THookRecord{item.Prop(QStringLiteral("page")), file});
      }
    } else if (name == QLatin1String("script_extra")) {
      ReadScriptExtra(Trim(ElementText(item)));
    } else {
      // Any other element is kept under its name as a value of Info, next to the root's
      // attributes. Empty text sets nothing, so the key is not marked as present by an empty
      // element.
      const QString text = ElementText(item);
      if (!text.isEmpty()) {
        E.Info.SetItems(item.Name(), text);
      }
    }
  }

 private:
  // Path + entry when that file exists inside the folder, else empty.
  QString OwnFile(const QString &entry) const { return ExtensionFileInside(E.Path, entry, E.Name); }

  void ReadExecute(const TfsXMLItem &item) {
    TExecuteRecord record;
    record.Urls = PatternList(item.Prop(QStringLiteral("urls")));
    record.Run = RunKind(item.Prop(QStringLiteral("run")));
    for (const QString &entry : item.Prop(QStringLiteral("css")).split(u';')) {
      const QString file = OwnFile(entry);
      if (!file.isEmpty()) {
        record.Css.append(file);
      }
    }
    QString js = item.Prop(QStringLiteral("js"));
    // Scripts may be separated by "," or ";", style sheets by ";" only. The order of the entries
    // is kept in the record.
    js.replace(u',', u';');
    for (const QString &entry : js.split(u';')) {
      QString file = OwnFile(entry);
      // The extension's own file wins over the shared one. For js="jquery,my.js" with only my.js
      // in the folder, "jquery" is looked up as system/lib/jquery.js. An entry with ":" is not
      // tried there, and one found in neither place is skipped.
      if (file.isEmpty() && !entry.contains(u':')) {
        // The shared script library of the program.
        file =
            ExtensionFileInside(ResolveAppPath(QStringLiteral("system/lib/")), entry + QStringLiteral(".js"), E.Name);
      }
      if (!file.isEmpty()) {
        record.Js.append(file);
      }
    }
    const QString allFrame = item.Prop(QStringLiteral("allframe"));
    record.AllFrame =
        allFrame == QLatin1String("1") || allFrame.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    E.Executes.push_back(std::move(record));
  }

  void ReadSearch(const TfsXMLItem &item) {
    TSearchRecord record;
    record.Name = item.Prop(QStringLiteral("name"));
    if (record.Name.isEmpty()) {
      record.Name = E.Info.Items(QStringLiteral("title"));
    }
    record.Url = item.Prop(QStringLiteral("url"));
    const QString icon = item.Prop(QStringLiteral("icon"));
    record.Icon = icon.isEmpty() ? QString() : OwnFile(icon);
    // Tests the resolved path, not the attribute, so an icon that is named but not found also
    // falls back to the extension's icon.
    if (record.Icon.isEmpty()) {
      record.Icon = E.Info.Items(QStringLiteral("icon16"));
    }
    record.Kind = SearchKind(item.Prop(QStringLiteral("type")));
    E.Searches.push_back(std::move(record));
  }

  // The extension's own icon, else the skin's icon of that name, else empty.
  QString IconOf(const QString &entry) const {
    QString file = OwnFile(entry);
    if (file.isEmpty() && !entry.isEmpty()) {
      file = ExtensionFileInside(ResolveAppPath(QStringLiteral("skin/")), entry, E.Name);
    }
    return file;
  }

  void ReadApp(const TfsXMLItem &item) {
    TAppRecord app;
    app.Name = item.Prop(QStringLiteral("name"));
    if (app.Name.isEmpty()) {
      // The number is the count of apps stored so far: in extension "foo" a nameless first item
      // becomes "foo_0", a nameless third one "foo_2".
      app.Name = E.Info.Items(QStringLiteral("name")) + u'_' + QString::number(E.Apps.size());
    }
    app.AppType = item.Prop(QStringLiteral("type"));
    app.Icon16 = IconOf(item.Prop(QStringLiteral("icon16")));
    if (app.Icon16.isEmpty()) {
      app.Icon16 = ResolveAppPath(QStringLiteral("skin/default/img/app_16.png"));
    }
    app.Prop = item.Prop(QStringLiteral("prop"));
    app.Caption = item.Prop(QStringLiteral("caption"));
    const QString match = Trim(item.Prop(QStringLiteral("match")));
    // The flag is kept apart from the list because splitting an empty text would give one empty
    // pattern instead of none.
    app.HasMatch = !match.isEmpty();
    if (app.HasMatch) {
      app.Match = match.split(QStringLiteral("||"));
    }
    // The whole value must be "menu", in any case. Such an item gets its children as menu entries
    // and no Url; for other items children are ignored.
    if (app.Prop.compare(QLatin1String("menu"), Qt::CaseInsensitive) != 0) {
      app.Url = item.Prop(QStringLiteral("url"));
    } else {
      // The element names of the children are not checked: each child becomes one menu entry, in
      // document order.
      for (int k = 0; k < item.Count(); ++k) {
        const TfsXMLItem &child = *item.Items(k);
        TAppMenuRecord menu;
        menu.Text = ElementText(child);
        const QString icon = child.Prop(QStringLiteral("icon16"));
        menu.Icon16 = IconOf(icon);
        // An entry that resolved to no file is kept as text only if it does not lead out of the
        // extension's folder; otherwise the icon stays empty.
        if (menu.Icon16.isEmpty() && !ExtensionEntryEscapes(E.Path, icon)) {
          menu.Icon16 = icon;  // as written (a URL, or a name the skin resolves later)
        }
        menu.Url = child.Prop(QStringLiteral("url"));
        menu.Prop = child.Prop(QStringLiteral("prop"));
        app.Menu.push_back(std::move(menu));
      }
    }
    E.Apps.push_back(std::move(app));
  }

  void ReadScriptExtra(const QString &text) {
    // Decides between script text and a file name: a line break or "#language" means the script
    // itself. The caller trims the text first, so line breaks around a lone file name do not turn
    // it into a script.
    if (text.contains(u'\r') || text.contains(u'\n') || text.contains(QLatin1String("#language"))) {
      E.Info.SetItems(QStringLiteral("script_extra"), text);
      return;
    }
    const QString file = OwnFile(text);
    // When the file is not found the key stays unset, which lets ReadXML still try
    // script_extra.dst.
    if (!file.isEmpty()) {
      E.Info.SetItems(QStringLiteral("script_extra"), readfile(file, CHARSET_UTF8));
    }
  }

  TqdExtension &E;
};

}  // namespace

TqdExtension::TqdExtension(const QString &Name, const QString &Path) : Name(Name), Path(Path) {}

void TqdExtension::ReadManifest(const QByteArray &Xml, qint64 ModifiedTime, qint64 CreatedTime) {
  // Everything a manifest can fill is reset first, since the reader only appends to the lists; a
  // second call would otherwise double the entries.
  Info.Clear();
  Sort = 0;
  Filters.clear();
  Executes.clear();
  Searches.clear();
  Apps.clear();
  Hooks.clear();
  TfsXMLDocument document;
  bool wellFormed = false;
  if (!Xml.isEmpty()) {
    // QBuffer takes a pointer to a non-const array, hence the copy. It is declared before the
    // buffer and so outlives it.
    QByteArray bytes = Xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
      document.LoadFromStream(&buffer);
      wellFormed = true;
    } catch (const Exception &) {
      // Read as a manifest without attributes and elements.
    }
  }
  TfsXMLItem empty;
  // After a parse error the half-read document is not used; the empty item stands in. ReadRoot
  // still runs on it, so name, times and the default type "site" are set even then.
  const TfsXMLItem &root = wellFormed ? *document.Root() : empty;
  TManifestReader reader(*this);
  reader.ReadRoot(root, ModifiedTime, CreatedTime);
  for (int k = 0; k < root.Count(); ++k) {
    reader.ReadChild(*root.Items(k));
  }
}

QString TqdExtension::ManifestSizeError() {
  return QStringLiteral("manifest.xml is larger than %1 bytes").arg(MaxManifestSize);
}

void TqdExtension::ReadXML(const QString &SettingsFile) {
  const QString manifest = ::Path::FindExisting(Path + QStringLiteral("manifest.xml"));
  QByteArray bytes;
  qint64 modified = 0;
  qint64 created = 0;
  // One byte more than the limit is asked for, so that a full result proves the file too large
  // without reading the rest: 1048576 bytes pass, 1048577 raise.
  if (::Path::ReadRegularFilePrefix(manifest, MaxManifestSize + 1, &bytes)) {
    if (bytes.size() > MaxManifestSize) {
      throw Exception(ManifestSizeError());
    }
    modified = getfiletime(manifest, 1);
    created = getfiletime(manifest, 0);
  } else {
    bytes.clear();
  }
  ReadManifest(bytes, modified, created);
  const QString extra = ::Path::FindExisting(Path + QStringLiteral("script_extra.dst"));
  // Fallback only: a script_extra that the manifest supplied, inline or by file name, takes
  // precedence over script_extra.dst.
  if (!Info.Isset(QStringLiteral("script_extra")) && QFileInfo(extra).isFile()) {
    // A byte-order mark chooses UTF-8 or UTF-16, else the system page.
    Info.SetItems(QStringLiteral("script_extra"), readfile(extra, CHARSET_ANSI));
  }
  // The settings come last on purpose: they are written into the same Info, so a stored value
  // replaces the manifest's value of the same key, script_extra included.
  if (!SettingsFile.isEmpty() && QFileInfo(SettingsFile).isFile()) {
    TqdDataFileLocker store(SharedDataFile(SettingsFile));
    store->ForEachValue(
        [this](const QString &key, const QString &value, bool &, TDateTime) { Info.SetItems(key, value); });
  }
}

int TqdExtensionList::IndexOf(const QString &Name) const {
  return Name.isEmpty() ? -1 : NameIndex.Items(Name);
}

TqdExtensionRef TqdExtensionList::Find(const QString &Name) const {
  const int index = IndexOf(Name);
  // The index is checked against the list as well, so an entry of NameIndex that does not fit
  // Items yields null instead of an access past the end. The returned pointer shares ownership and
  // keeps the extension alive after the list is gone.
  return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)] : nullptr;
}
