// The provider of the private scheme: which requests the program takes over
// (the URL filter) and the bytes of a qd: page, with its template and hook
// markers expanded. It works on plain values: its folders, the extension
// manager and the file-text cache are handed to it, so it runs without a
// window.
//
// Every file it reads (pages, templates, hooks) must lie, links resolved,
// inside the program folder, its system folder or an extension root; a
// cached body only inside the HTTP cache folder.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class TqdExtensionManage;

struct TQdProviderFolders {
  QString AppDir;     // the program folder, ends with "/"
  QString SystemDir;  // AppDir + "system/"
  QString CacheDir;   // the HTTP response cache
};

class TQdProvider {
 public:
  TQdProvider(const TqdExtensionManage &Extensions, TQdProviderFolders Folders, QHash<QString, QString> *TextCache);

  // A qd: URL (any case), or a web URL an extension's filter claims. Logs
  // the decision under "filter_url" while DebugMode is not 0.
  bool FilterUrl(const QString &Url) const;
  // The bytes of a qd: page into Content; false when nothing is served (a
  // claimed web URL, a missing or refused file).
  bool GetSchemePageContent(const QString &Url, QByteArray &Content);

  // Expands the template and hook markers of Text; Depth 1 from the page.
  QString ReplaceTemplate(const QString &Text, const QString &BaseDir, int Depth);
  // The file of a template marker, empty when there is none (or it lies
  // outside the roots).
  QString FindTemplateFile(const QString &Name, const QString &BaseDir) const;
  // Path's text through the cache (see ReadTextFileCached), empty for a
  // file outside the roots.
  QString ReadText(const QString &Path);

  // Path, links resolved, lies inside one of the roots pages come from.
  bool InsideRoots(const QString &Path) const;

  // The folder of the page being served ("/" at the end); set by
  // GetSchemePageContent, for templates named relative to it.
  QString PageDir;

 private:
  QString ExpandHooks(const QString &Name);
  QString ExpandOnce(const QString &Text, const QString &BaseDir, int Depth, bool Templates);
  QString ResolvePagePath(const QString &Path) const;
  bool ServeCacheEntry(const QString &Path, QByteArray &Content) const;

  const TqdExtensionManage &FExtensions;
  TQdProviderFolders FFolders;
  QHash<QString, QString> *FTextCache;
};

// The page's code page kept when it holds every character of Text, else
// UTF-8 with the meta charset of the page rewritten to "utf-8". CodePage
// as DetectHtmlCodePage gives it (-1 for UTF-16LE).
QByteArray EncodePageText(const QString &Text, int CodePage);
// Bytes of a page in its code page to text.
QString DecodePageBytes(const QByteArray &Bytes, int CodePage);
