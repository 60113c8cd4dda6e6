// The provider of the private scheme (see uQdProvider.h).
#include "shell/services/uQdProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include "common/uHttpCache.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncPattern.h"
#include "controls/uQdTheme.h"
#include "platform/uCodePage.h"
#include "platform/uLimits.h"
#include "platform/uPath.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uShellServices.h"
#include "shell/web/uQdHandler.h"

namespace {

// Answers "qd:" addresses with bytes from files and expands template and hook markers in pages on
// the way. GetSchemePageContent branches off cache addresses, lets ResolvePagePath find a page or
// a picture, and sends text with markers through ReplaceTemplate and ExpandOnce, which call each
// other for nested templates. A file is used only when its canonical path lies in a folder allowed
// for its kind. During an expansion PageDir is where relative templates are sought first, and
// FBudget counts text and markers over all levels; once it is passed, the result is dropped and
// PassedBoundsPage is served instead.
const QString TemplateOpen = QStringLiteral("<!--{template ");
const QString HookOpen = QStringLiteral("<!--{hook ");
const QString MarkerClose = QStringLiteral("}-->");
// The page itself is depth 1. Its templates are expanded at depths 2 and 3; text that reaches
// depth 4 has its markers disabled instead, which ends a template that includes itself.
constexpr int MaxDepth = 4;

QString Canonical(const QString &path) {
  // Resolves links and ".."; the result is empty for a path that does not exist, so a missing file
  // never counts as inside a folder.
  return QFileInfo(path).canonicalFilePath();
}

bool CanonicalInside(const QString &path, const QString &root) {
  if (root.isEmpty()) {
    return false;
  }
  // Both sides are made canonical, so a link that stands in an allowed folder but points elsewhere
  // is refused, while a root that is itself a link still works.
  const QString file = Canonical(path);
  const QString folder = Canonical(root);
  return !file.isEmpty() && !folder.isEmpty() && Path::IsInside(file, folder);
}

bool Exists(const QString &path) {
  return !path.isEmpty() && QFileInfo::exists(path);
}

const QString HtmlType = QStringLiteral("text/html");

// One level deeper while it lives.
struct TNesting {
  // Counting by object lifetime lowers the level again on each early return and on an exception.
  explicit TNesting(int &Level) : FLevel(Level) { ++FLevel; }
  ~TNesting() { --FLevel; }
  TNesting(const TNesting &) = delete;
  TNesting &operator=(const TNesting &) = delete;
  int &FLevel;
};

}  // namespace

QByteArray PassedBoundsPage(const QString &Url) {
  const QString title = GetUIText(QStringLiteral("page too large")).toHtmlEscaped();
  // Url is escaped, since it comes from the request, and joined with +, so that a "%20" in it
  // cannot be taken for a place marker of arg.
  return (QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
          QStringLiteral("</title><link rel=\"stylesheet\" href=\"qd://lib/qd.css\"></head><body>"
                         "<div class=\"qd-page\"><h1>") +
          title + QStringLiteral("</h1><div class=\"qd-notice qd-error\"><span class=\"qd-notice-text\">") +
          GetUIText(QStringLiteral("this page is too large to show")).toHtmlEscaped() +
          QStringLiteral("</span></div><p><code>") + Url.toHtmlEscaped() +
          QStringLiteral("</code></p></div></body></html>\n"))
      .toUtf8();
}

TQdProvider::TQdProvider(const TqdExtensionManage &Extensions, TQdProviderFolders Folders,
                         QHash<QString, QString> *TextCache)
    : FExtensions(Extensions), FFolders(std::move(Folders)), FTextCache(TextCache) {}

bool TQdProvider::FilterUrl(const QString &Url) const {
  // An address claimed only through the extensions' filter gets no content from
  // GetSchemePageContent, which is what blocks it.
  const bool claimed = Url.startsWith(QLatin1String("qd:"), Qt::CaseInsensitive) || FExtensions.MatchFilter(Url);
  if (DebugMode() != 0) {
    WriteLog((claimed ? QStringLiteral("-1:") : QStringLiteral("0:")) + Url, QStringLiteral("filter_url"));
  }
  return claimed;
}

bool TQdProvider::InsideRoots(const QString &Path) const {
  // The program folder is not among the roots: a file found through AppDir must still lie in the
  // system, skin or an extension folder, or else be a picture.
  return CanonicalInside(Path, FFolders.SystemDir) || CanonicalInside(Path, FFolders.SkinDir) ||
         CanonicalInside(Path, FExtensions.SystemRoot()) || CanonicalInside(Path, FExtensions.UserRoot());
}

bool TQdProvider::InsidePictureDirs(const QString &Path) const {
  for (const QString &folder : FFolders.PictureDirs) {
    if (CanonicalInside(Path, folder)) {
      return true;
    }
  }
  return false;
}

QString TQdProvider::ResolvePagePath(const QString &Path, TServed &Served) const {
  // The program folder, its system folder, then the extension roots; the
  // first that exists wins: a page in the page roots, a picture in a
  // picture folder, else nothing. Each candidate is checked before it is
  // used.
  Served = TServed::Page;
  const QString candidates[] = {
      QDir::cleanPath(FFolders.AppDir + Path),
      QDir::cleanPath(FFolders.SystemDir + Path),
  };
  for (const QString &candidate : candidates) {
    if (Exists(candidate)) {
      if (InsideRoots(candidate)) {
        return candidate;
      }
      if (InsidePictureDirs(candidate)) {
        Served = TServed::Picture;
        return candidate;
      }
      // An existing file outside the allowed folders ends the search; the same path is not tried
      // in the system folder or the extensions.
      return QString();
    }
  }
  const QString extension = FExtensions.ResolvePath(Path);
  return Exists(extension) && InsideRoots(extension) ? extension : QString();
}

bool TQdProvider::ServePicture(const QString &File, QByteArray &Content, QString *ContentType) const {
  QByteArray bytes;
  if (!Path::ReadRegularFile(File, Limits::MaxQdFile, &bytes)) {
    return false;
  }
  // The type is judged from the bytes and not from the file name, so a script named like a picture
  // is not served.
  const QString type = PictureContentType(bytes);
  if (type.isEmpty()) {
    return false;  // never a document, a script or a style sheet from there
  }
  Content = bytes;
  if (ContentType) {
    *ContentType = type;
  }
  return true;
}

bool TQdProvider::ServeCacheEntry(const QString &Path, QByteArray &Content) const {
  const QString path = QDir::cleanPath(Path);
  // The path comes from the address as an absolute one, so this test alone confines it to the
  // cache folder.
  if (!QFileInfo(path).isFile() || !CanonicalInside(path, FFolders.CacheDir)) {
    return false;
  }
  QByteArray body;
  if (!ReadHttpCacheBody(path, body)) {
    return false;
  }
  Content = body;
  return true;
}

bool TQdProvider::GetSchemePageContent(const QString &Url, QByteArray &Content, QString *ContentType) {
  Content.clear();
  if (!Url.startsWith(QLatin1String("qd:"))) {
    return false;  // a claimed web URL: no bytes, so it is blocked
  }
  QString rest = Url.mid(3);
  while (rest.startsWith(QLatin1Char('/'))) {
    rest.remove(0, 1);
  }
  // Only the part before the first "/", "?" or "#" tells the form, so a
  // colon in a query is data.
  qsizetype headEnd = rest.size();
  for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = rest.indexOf(c);
    if (at >= 0 && at < headEnd) {
      headEnd = at;
    }
  }
  const QString head = rest.left(headEnd);
  // Both forms leave the same path: "cache:/tmp/a" loses 6 characters, "cache/tmp/a" loses 5, and
  // "/tmp/a" remains. ContentType is not set for cache entries.
  if (head.compare(QLatin1String("cache"), Qt::CaseInsensitive) == 0 ||
      head.startsWith(QLatin1String("cache:"), Qt::CaseInsensitive)) {
    // "qd:cache:/path" as typed, "qd://cache/path" as the engine gives it.
    QString path = rest.mid(head.startsWith(QLatin1String("cache:"), Qt::CaseInsensitive) ? 6 : 5);
    path = QUrl::fromPercentEncoding(path.toUtf8());
    return ServeCacheEntry(path, Content);
  }
  if (head.contains(QLatin1Char(':'))) {
    return false;
  }
  QString path = rest;
  // Query and fragment are cut before decoding, so an encoded "%3F" or "%23" stays part of the
  // file name.
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  if (query >= 0) {
    path.truncate(query);
  }
  const qsizetype fragment = path.indexOf(QLatin1Char('#'));
  if (fragment >= 0) {
    path.truncate(fragment);
  }
  path = QUrl::fromPercentEncoding(path.toUtf8());
  // Tested after decoding, so that "%00" and "%5C" are caught as well as the plain characters.
  if (path.trimmed().isEmpty() || path.contains(QChar(0)) || path.contains(QLatin1Char('\\'))) {
    return false;
  }
  TServed served = TServed::Page;
  QString file = ResolvePagePath(path, served);
  if (file.isEmpty()) {
    return false;
  }
  if (served == TServed::Picture) {
    return ServePicture(file, Content, ContentType);
  }
  if (QFileInfo(file).isDir()) {
    file = QDir::cleanPath(file) + QStringLiteral("/index.htm");
    // The index file is checked anew, because it can be a link that leads out of a folder which
    // itself passed.
    if (!QFileInfo(file).isFile() || !InsideRoots(file)) {
      return false;
    }
  }
  if (!QFileInfo(file).isFile()) {
    return false;
  }
  const QString type = ContentTypeOfFile(file);
  // Replaces the answer by the notice page and sets the type to HTML, whatever type was set
  // before.
  const auto passed = [&] {
    Content = PassedBoundsPage(Url);
    if (ContentType) {
      *ContentType = HtmlType;
    }
    return true;
  };
  if (QFileInfo(file).size() > Limits::MaxQdFile) {
    // Only an HTML page is replaced by the notice; a script, style sheet or other file that is too
    // large simply fails, since HTML in its place would be of no use.
    return type == HtmlType && passed();
  }
  QByteArray bytes;
  if (!Path::ReadRegularFile(file, Limits::MaxQdFile, &bytes)) {
    return false;
  }
  if (ContentType) {
    *ContentType = type;
  }
  // The lower-case copy serves the search only; a file without markers goes out unchanged, with no
  // decoding that could alter it.
  const QByteArray lower = bytes.toLower();
  if (!lower.contains("<!--{template") && !lower.contains("<!--{hook")) {
    Content = bytes;  // no markers: the bytes as they are
    return true;
  }
  const int codePage = DetectHtmlCodePage(bytes, QString());
  // Set only for the time of the expansion, so that templates named in this page are looked up
  // beside it first; cleared at once so the next page does not inherit it.
  PageDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
  const QString expanded = ReplaceTemplate(DecodePageBytes(bytes, codePage), QString(), 1);
  PageDir.clear();
  if (PassedBounds()) {
    return passed();
  }
  Content = EncodePageText(expanded, codePage);
  return true;
}

QString TQdProvider::FindTemplateFile(const QString &Name, const QString &BaseDir) const {
  QString name = Name;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Only the last part of the name counts: "a.b/head" becomes "a.b/head.htm", while "head.html"
  // stays as it is.
  if (!QFileInfo(name).fileName().contains(QLatin1Char('.'))) {
    name += QStringLiteral(".htm");
  }
  QString path;
  // With a BaseDir the template is sought there and nowhere else. Without one the order is the
  // page's folder, "view/" in the system folder, then the program folder; a name with a leading
  // "/" goes straight to the last.
  if (!BaseDir.isEmpty()) {
    const QString candidate = QDir::cleanPath(BaseDir + QLatin1Char('/') + name);
    path = Exists(candidate) ? candidate : QString();
  } else {
    if (!name.startsWith(QLatin1Char('/'))) {
      if (!PageDir.isEmpty()) {
        path = QDir::cleanPath(PageDir + name);
      }
      if (!Exists(path)) {
        path = QDir::cleanPath(FFolders.SystemDir + QStringLiteral("view/") + name);
      }
    }
    if (!Exists(path)) {
      QString relative = name;
      while (relative.startsWith(QLatin1Char('/'))) {
        relative.remove(0, 1);
      }
      path = QDir::cleanPath(FFolders.AppDir + relative);
    }
  }
  // The name may hold "..", so the path found is checked against the roots whichever step gave it.
  if (!QFileInfo(path).isFile() || !InsideRoots(path)) {
    return QString();
  }
  return path;
}

QString TQdProvider::ReadText(const QString &Path) {
  if (!QFileInfo(Path).isFile() || !InsideRoots(Path)) {
    return QString();
  }
  if (QFileInfo(Path).size() > Limits::MaxQdFile) {
    // A file that is too large fails the whole page, whereas a missing one only leaves its marker
    // empty.
    FBudget.Passed = true;
    return QString();
  }
  return ReadTextFileCached(Path, FTextCache);
}

bool TQdProvider::Spend(qsizetype Chars, bool Marker) {
  // Passed stays set until the next page resets the budget, so later calls fail too. Nested text
  // is charged at each level it is copied through: 100 characters from a template at depth 3 count
  // again at depths 2 and 1.
  FBudget.Chars += Chars;
  FBudget.Markers += Marker ? 1 : 0;
  if (FBudget.Chars > Limits::MaxQdExpandedText || FBudget.Markers > Limits::MaxQdExpansions) {
    FBudget.Passed = true;
  }
  return !FBudget.Passed;
}

QString TQdProvider::ExpandHooks(const QString &Name) {
  QString text;
  QString extensionName;
  // The first callback leaves the extension's name for the second, which puts it in the label
  // before each hook's text; this relies on an extension being announced before its hooks.
  FExtensions.EnumHooks(
      [&](const TqdExtension &Extension, bool &Accept) {
        extensionName = Extension.Name;
        Accept = true;
      },
      [&](int, int, const THookRecord &Hook, bool &) {
        bool qualifies = Hook.Page.compare(Name, Qt::CaseInsensitive) == 0;
        // A "*" in the marker's name makes it a pattern, so one marker can bring in the hooks of
        // several pages.
        if (!qualifies && Name.contains(QLatin1Char('*'))) {
          qualifies =
              !match(Hook.Page, Name, QStringLiteral("|"), QStringLiteral("[*]"), QStringLiteral("*"), true).isEmpty();
        }
        if (!qualifies || FBudget.Passed || !QFileInfo(Hook.FileName).isFile() || !InsideRoots(Hook.FileName)) {
          return;
        }
        const QString body = ReadText(Hook.FileName);
        // Charged before it is added, so text beyond the bound is not collected. The label is
        // counted later, when ExpandOnce inserts the whole text.
        if (!Spend(body.size())) {
          return;
        }
        // The label must be a comment in the language around it: a "//" line for script, whose
        // line break keeps the body out of the comment, and an HTML comment otherwise.
        if (Hook.FileName.contains(QLatin1String(".js"), Qt::CaseInsensitive)) {
          text +=
              QStringLiteral("\r\n//") + extensionName + QLatin1Char(':') + Hook.Page + QStringLiteral("\r\n") + body;
        } else {
          text += QStringLiteral("\r\n<!--{") + extensionName + QLatin1Char('=') + Hook.Page +
                  QStringLiteral("}-->\r\n") + body;
        }
      });
  return text;
}

// One walk from the start; each marker is replaced where it stands and the
// walk goes on after the text it brought in, which is never searched again
// (a hook holding its own marker keeps it as text). Every character written
// and every marker replaced counts against the page's bounds, so that a
// template that includes itself many times (the text grows as a power of
// its markers) stops at the bound instead of at the memory's end.
QString TQdProvider::ExpandOnce(const QString &Text, const QString &BaseDir, int Depth, bool Templates) {
  QString result;
  // Each name is read and expanded once per walk, and lower-casing lets "Head" and "head" share
  // the result. A repeated marker is still charged in full. The maps are local because the result
  // depends on BaseDir and Depth.
  QHash<QString, QString> templates;
  QHash<QString, QString> hooks;
  qsizetype from = 0;
  for (;;) {
    const qsizetype atTemplate = Templates ? Text.indexOf(TemplateOpen, from, Qt::CaseInsensitive) : -1;
    const qsizetype atHook = Text.indexOf(HookOpen, from, Qt::CaseInsensitive);
    qsizetype at = -1;
    bool isTemplate = false;
    // The nearer marker goes first: with a template at 40 and a hook at 12, the hook is replaced
    // and the template is found on the next round.
    if (atTemplate >= 0 && (atHook < 0 || atTemplate < atHook)) {
      at = atTemplate;
      isTemplate = true;
    } else {
      at = atHook;
    }
    if (at < 0) {
      break;
    }
    const qsizetype nameStart = at + (isTemplate ? TemplateOpen.size() : HookOpen.size());
    const qsizetype close = Text.indexOf(MarkerClose, nameStart);
    // A marker that is never closed is no marker: the rest of the text is kept as it stands by the
    // append after the loop.
    if (close < 0) {
      break;
    }
    // Charged even when the marker brings in nothing, so a page of many empty markers is bounded
    // too.
    if (!Spend(0, true)) {
      return QString();
    }
    const QString name = Text.mid(nameStart, close - nameStart);
    QString replacement;
    const QString key = name.toLower();
    if (isTemplate) {
      auto it = templates.constFind(key);
      if (it == templates.constEnd()) {
        const QString file = FindTemplateFile(name, BaseDir);
        QString body = file.isEmpty() ? QString() : ReadText(file);
        // A body with template markers goes one level deeper, where its hooks are handled too. One
        // with hooks alone stays at this depth: hook text is not searched again, so it cannot
        // nest.
        if (body.contains(TemplateOpen, Qt::CaseInsensitive)) {
          body = ReplaceTemplate(body, BaseDir, Depth + 1);
        } else if (body.contains(HookOpen, Qt::CaseInsensitive)) {
          body = ExpandOnce(body, BaseDir, Depth, false);
        }
        it = templates.insert(key, body);
      }
      replacement = *it;
    } else {
      auto it = hooks.constFind(key);
      if (it == hooks.constEnd()) {
        it = hooks.insert(key, ExpandHooks(name));
      }
      replacement = *it;
    }
    // Both pieces are charged before they are copied: 20 characters up to the marker and a
    // replacement of 300 cost 320. Passed is tested as well, because a nested level may have given
    // up and returned an empty text.
    if (FBudget.Passed || !Spend(at - from + replacement.size())) {
      return QString();
    }
    result += QStringView(Text).mid(from, at - from);
    result += replacement;
    from = close + MarkerClose.size();
  }
  if (!Spend(Text.size() - from)) {
    return QString();
  }
  result += QStringView(Text).mid(from);
  return result;
}

QString TQdProvider::ReplaceTemplate(const QString &Text, const QString &BaseDir, int Depth) {
  // Only the outermost call sees 0 here, so nested templates go on spending the same budget. The
  // test must come before the counter is raised.
  if (FNesting == 0) {
    FBudget = TBudget();  // a page's expansion starts
  }
  const TNesting nesting(FNesting);
  if (Depth < MaxDepth) {
    const QString result = ExpandOnce(Text, BaseDir, Depth, true);
    return FBudget.Passed ? QString() : result;
  }
  // At the depth limit "<!--{template x}-->" becomes "<!--{template(notload)x}-->", which no
  // longer begins with TemplateOpen. The browser takes it for a comment, and the name stays
  // readable in the source.
  QString result = Text;
  if (result.contains(TemplateOpen)) {
    result =
        matchreplace(result, QStringLiteral("<!--{template (*)}-->"), QStringLiteral("<!--{template(notload)$1}-->"));
  }
  if (result.contains(HookOpen)) {
    result = matchreplace(result, QStringLiteral("<!--{hook(*)}-->"), QStringLiteral("<!--{hook(notload)$1}-->"));
  }
  return result;
}

QString DecodePageBytes(const QByteArray &Bytes, int CodePage) {
  // -1 stands for UTF-16 little endian, which is handled here and in EncodePageText apart from the
  // numbered code pages.
  if (CodePage == -1) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder(Bytes);
  }
  return DecodeCodePage(Bytes, CodePage);
}

QByteArray EncodePageText(const QString &Text, int CodePage) {
  if (CodePage == -1) {
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    return encoder(Text);
  }
  if (CodePage != CodePages::UTF8) {
    // A template or hook can bring in characters that the page's code page lacks. The page then
    // goes out as UTF-8 as a whole instead of losing them.
    bool lossy = false;
    QByteArray bytes = EncodeCodePage(Text, CodePage, &lossy);
    if (!lossy) {
      return bytes;
    }
  }
  QString text = Text;
  if (CodePage != CodePages::UTF8) {
    // The declared charset must follow the bytes, or the engine would read UTF-8 in the old code
    // page. Group 1 keeps all up to the value, quote included: <meta charset="gbk"> becomes <meta
    // charset="utf-8">.
    static const QRegularExpression charset(QStringLiteral("(<meta\\b[^>]*?charset\\s*=\\s*[\"']?)([-\\w]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    text.replace(charset, QStringLiteral("\\1utf-8"));
  }
  return text.toUtf8();
}
