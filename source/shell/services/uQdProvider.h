// The provider of the private scheme: which requests the program takes over
// (the URL filter) and the bytes of a qd: page, with its template and hook
// markers expanded. It works on plain values: its folders, the extension
// manager and the file-text cache are handed to it, so it runs without a
// window.
//
// Pages, templates and hooks come, links resolved, from the page roots
// only: the system folder, the skin folder and the extension roots (the
// user's, under data/, is written by the package import alone). Nothing
// else of the program folder is a page: not data/ (the settings, the
// engine's profile and storage, the caches), book/, logs/ or any other
// folder the program or the engine writes downloaded or page-made content
// into. From the picture folders (the books' folders, the stored chapters'
// pictures) a file is served only as a picture, its type judged by its
// bytes. A cached body comes only from the HTTP cache folder, as web
// content. Every file is read whole, so none larger than Limits::MaxQdFile
// is; a page past that or past the bounds of its expansion is answered with
// a short page that says so.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class TqdExtensionManage;

struct TQdProviderFolders {
  QString AppDir;           // the program folder, ends with "/"
  QString SystemDir;        // AppDir + "system/"
  QString CacheDir;         // the HTTP response cache
  QString SkinDir;          // AppDir + "skin/"
  QStringList PictureDirs;  // AppDir + "book/", the stored chapters' pictures
};

class TQdProvider {
 public:
  TQdProvider(const TqdExtensionManage &Extensions, TQdProviderFolders Folders, QHash<QString, QString> *TextCache);

  // A qd: URL (any case), or a web URL an extension's filter claims. Logs
  // the decision under "filter_url" while DebugMode is not 0.
  bool FilterUrl(const QString &Url) const;
  // The bytes of a qd: page into Content, and into ContentType (when given)
  // the type of the file served (a cached body leaves it); false when
  // nothing is served (a claimed web URL, a missing or refused file, a file
  // too large that is not a page).
  bool GetSchemePageContent(const QString &Url, QByteArray &Content, QString *ContentType = nullptr);

  // Expands the template and hook markers of Text; Depth 1 from the page.
  // An expansion that would write more than Limits::MaxQdExpandedText
  // characters in all, replace more than Limits::MaxQdExpansions markers or
  // read a file larger than Limits::MaxQdFile stops: the result is empty
  // and PassedBounds() true (until the next expansion).
  QString ReplaceTemplate(const QString &Text, const QString &BaseDir, int Depth);
  bool PassedBounds() const { return FBudget.Passed; }
  // The file of a template marker, empty when there is none (or it lies
  // outside the roots).
  QString FindTemplateFile(const QString &Name, const QString &BaseDir) const;
  // Path's text through the cache (see ReadTextFileCached), empty for a
  // file outside the roots (and for one too large, which passes the bounds).
  QString ReadText(const QString &Path);

  // Path, links resolved, lies inside one of the page roots.
  bool InsideRoots(const QString &Path) const;
  // Path, links resolved, lies inside one of the picture folders.
  bool InsidePictureDirs(const QString &Path) const;

  // The folder of the page being served ("/" at the end); set by
  // GetSchemePageContent, for templates named relative to it.
  QString PageDir;

 private:
  enum class TServed { Page, Picture };
  QString ExpandHooks(const QString &Name);
  QString ExpandOnce(const QString &Text, const QString &BaseDir, int Depth, bool Templates);
  // Counts Chars more written and one marker more (Marker); false, with the
  // bounds passed, past either bound.
  bool Spend(qsizetype Chars, bool Marker = false);
  QString ResolvePagePath(const QString &Path, TServed &Served) const;
  bool ServeCacheEntry(const QString &Path, QByteArray &Content) const;
  bool ServePicture(const QString &File, QByteArray &Content, QString *ContentType) const;

  const TqdExtensionManage &FExtensions;
  TQdProviderFolders FFolders;
  QHash<QString, QString> *FTextCache;
  // What the expansion of the page being served has spent.
  struct TBudget {
    qint64 Chars = 0;
    int Markers = 0;
    bool Passed = false;
  } FBudget;
  int FNesting = 0;
};

// The page served in place of one past the provider's bounds: what it is
// and its address, in UTF-8.
QByteArray PassedBoundsPage(const QString &Url);

// The page's code page kept when it holds every character of Text, else
// UTF-8 with the meta charset of the page rewritten to "utf-8". CodePage
// as DetectHtmlCodePage gives it (-1 for UTF-16LE).
QByteArray EncodePageText(const QString &Text, int CodePage);
// Bytes of a page in its code page to text.
QString DecodePageBytes(const QByteArray &Bytes, int CodePage);
