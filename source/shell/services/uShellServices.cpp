// The shell's services over the system (see uShellServices.h).
#include "shell/services/uShellServices.h"

#include <malloc.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <QVariantList>

#include "common/uCookieJar.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncUrl.h"
#include "controls/uUrlHistory.h"
#include "platform/uPath.h"
#include "script/host/library/uScriptDesktop.h"

namespace {

// The size test keeps the root folder: "/a//" becomes "/a", while "/" stays "/".
QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
  }
  return path;
}

const QString DesktopSuffix = QStringLiteral(".desktop");

}  // namespace

// Empty unless the folder exists; CreateProgramShortcuts takes an empty result as "no desktop" and
// writes nothing there.
QString GetDesktopFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    return QString();
  }
  return WithoutTrailingSlash(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

// Unlike the desktop folder, this one need not exist yet: CreateProgramShortcuts makes it before
// writing.
QString GetApplicationsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  return folder.isEmpty() ? QString() : WithoutTrailingSlash(QDir::cleanPath(folder));
}

// Hands the free memory of the C heap back to the system; 0 asks for no spare room at the heap's
// top.
void TrimWorkingSet() {
  malloc_trim(0);
}

// In bytes; every failure gives 0, so 0 means "not known". 2500 resident pages of 4096 bytes give
// 10240000.
qint64 GetWorkingSetSize() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  // "size resident shared ...", in pages.
  const QList<QByteArray> fields = statm.readLine(256).simplified().split(' ');
  if (fields.size() < 2) {
    return 0;
  }
  bool ok = false;
  const qint64 pages = fields.at(1).toLongLong(&ok);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return ok && pages >= 0 && pageSize > 0 ? pages * pageSize : 0;
}

// Only the built-in title gets the version's first character: with the title "App", "App" and
// "5.0" give "App5.desktop", while a name of another kind, or an empty version, gives just the
// name and the suffix.
QString ShortcutFileName(const QString &AppName, const QString &BuiltInTitle, const QString &VersionText) {
  if (AppName != BuiltInTitle || VersionText.isEmpty()) {
    return AppName + DesktopSuffix;
  }
  return AppName + VersionText.at(0) + DesktopSuffix;
}

// The first of two layers for an Exec line; DesktopEntryValue then escapes the backslashes written
// here once more. A reader undoes the layers in reverse, so the order must stay: /a$b becomes
// "/a\$b" here and stands as "/a\\$b" in the file.
QString DesktopExecArgument(const QString &Argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument has to be quoted, or it would vanish from the command line instead of
  // arriving as "".
  bool quote = Argument.isEmpty();
  for (const QChar c : Argument) {
    if (reserved.contains(c)) {
      quote = true;
      break;
    }
  }
  QString out;
  out.reserve(Argument.size() + 8);
  if (quote) {
    out += QLatin1Char('"');
  }
  for (const QChar c : Argument) {
    // A percent sign starts a field code in an Exec line, quoted or not, so it is doubled in both
    // cases.
    if (c == QLatin1Char('%')) {
      out += QStringLiteral("%%");
      continue;
    }
    // Inside the quotes these four still have a meaning and need a backslash; for the other
    // reserved characters the quotes are enough.
    if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))) {
      out += QLatin1Char('\\');
    }
    out += c;
  }
  if (quote) {
    out += QLatin1Char('"');
  }
  return out;
}

// Keeps a value on its own line: an unescaped line break in a name or description would end the
// entry and let the rest be read as another key.
QString DesktopEntryValue(const QString &Value) {
  QString out;
  out.reserve(Value.size() + 8);
  for (qsizetype i = 0; i < Value.size(); ++i) {
    const QChar c = Value.at(i);
    if (c == QLatin1Char('\\')) {
      out += QStringLiteral("\\\\");
    } else if (c == QLatin1Char('\n')) {
      out += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\t')) {
      out += QStringLiteral("\\t");
    } else if (c == QLatin1Char('\r')) {
      out += QStringLiteral("\\r");
    } else if (c == QLatin1Char(' ') && i == 0) {
      // Only the first blank needs this, since readers drop blanks after the "="; those further in
      // are kept as they are.
      out += QStringLiteral("\\s");
    } else {
      out += c;
    }
  }
  return out;
}

QString DesktopEntryText(const QString &ExePath, const QString &Name, const QString &Description) {
  const QString folder = QFileInfo(ExePath).absolutePath();
  QString text = QStringLiteral("[Desktop Entry]\n");
  text += QStringLiteral("Type=Application\n");
  text += QStringLiteral("Name=") + DesktopEntryValue(Name) + QLatin1Char('\n');
  if (!Description.isEmpty()) {
    text += QStringLiteral("Comment=") + DesktopEntryValue(Description) + QLatin1Char('\n');
  }
  // The argument's quoting comes first, the value's escaping second (see DesktopExecArgument).
  text += QStringLiteral("Exec=") + DesktopEntryValue(DesktopExecArgument(ExePath)) + QLatin1Char('\n');
  // The program's own folder becomes the working directory of a start from the launcher.
  text += QStringLiteral("Path=") + DesktopEntryValue(folder) + QLatin1Char('\n');
  text += QStringLiteral("Terminal=false\n");
  return text;
}

// True only when at least one of the two folders was available and every attempted write
// succeeded. A failure on the desktop does not stop the applications copy, and a copy already
// written stays in place.
bool CreateProgramShortcuts(const QString &ExePath, const QString &FileName, const QString &Description) {
  // FileName must be a bare name: a "/" would lead to another folder and a zero character would
  // cut the path short. The suffix alone is refused too, as it would leave the entry's Name empty.
  if (FileName.contains(QLatin1Char('/')) || FileName.contains(QChar(0)) || !FileName.endsWith(DesktopSuffix) ||
      FileName.size() == DesktopSuffix.size()) {
    return false;
  }
  const QString name = FileName.chopped(DesktopSuffix.size());
  const QByteArray bytes = DesktopEntryText(ExePath, name, Description).toUtf8();
  bool written = false;
  bool ok = true;
  const QString desktop = GetDesktopFolder();
  if (!desktop.isEmpty()) {
    Path::TSaveOptions options;
    options.NewFileMode = 0755;  // file managers run only launchers marked executable
    options.SpecialFiles = false;
    ok = Path::WriteWholeFile(desktop + QLatin1Char('/') + FileName, bytes, options, nullptr) && ok;
    written = true;
  }
  const QString applications = GetApplicationsFolder();
  if (!applications.isEmpty()) {
    Path::TSaveOptions options;
    options.NewFileMode = 0644;
    options.SpecialFiles = false;
    // "ok" stands last so that the write is tried even after the desktop copy failed; put first,
    // it would skip the write.
    ok = QDir().mkpath(applications) &&
         Path::WriteWholeFile(applications + QLatin1Char('/') + FileName, bytes, options, nullptr) && ok;
    written = true;
  }
  return written && ok;
}

// Blocks the caller for up to two seconds while the file manager answers. The fallback opens
// Folder alone, so File is then not pointed out.
void OpenFolderInFileManager(const QString &Folder, const QString &File) {
  // The desktop's file manager over D-Bus shows the file or the folder;
  // without one the folder opens as the desktop opens folders.
  const bool item = !File.isEmpty();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"),
      item ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
  // Both calls take a list of file URLs and a startup id, which is left empty here.
  call << QStringList{QUrl::fromLocalFile(item ? File : Folder).toString(QUrl::FullyEncoded)} << QString();
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  // A missing service, a refused call and a timeout all come back as a message of another type, so
  // this one test covers them.
  if (reply.type() != QDBusMessage::ReplyMessage) {
    OpenWithDesktop(Folder);
  }
}

// --- the menus' services ---

int GetIEMajorVersion() {
  return 11;
}

// The first matching pair wins, and no match gives an empty text. Pairs after the first begin with
// a blank once split at ";", hence the trimming; 6 is the length of "_auth=".
QString GetAuthCookie() {
  const QString text = ProgramCookieJar().CookieText(QString(ServiceBaseUrl), true);
  for (const QString &pair : text.split(QLatin1Char(';'))) {
    const QString trimmed = pair.trimmed();
    if (trimmed.startsWith(QLatin1String("_auth="))) {
      return urldecode(trimmed.mid(6), true);
    }
  }
  return QString();
}

QStringList GetBackgroundHistory() {
  QStringList list;
  for (const QString &entry :
       SettingValue(QString(), QStringLiteral("background_history"), QString(), false).split(QLatin1Char('|'))) {
    // An empty setting splits into one empty part; dropping it makes "no history" an empty list.
    if (!entry.isEmpty()) {
      list.append(entry);
    }
  }
  return list;
}

void ClearBackgroundHistory() {
  SettingValue(QString(), QStringLiteral("background_history"), QString(), true);
}

// Newest first, at most five, and no second entry for a picture that differs only in case. From a,
// b, c, d, e, adding "C" gives C, a, b, d, e; adding "f" gives f, a, b, c, d.
QStringList AddedBackgroundHistory(const QStringList &History, const QString &Picture) {
  QStringList list;
  for (const QString &entry : History) {
    if (!entry.isEmpty() && entry.compare(Picture, Qt::CaseInsensitive) != 0) {
      list.append(entry);
    }
  }
  list.prepend(Picture);
  while (list.size() > 5) {
    list.removeLast();
  }
  return list;
}

void AddBackgroundHistory(const QString &Picture) {
  if (Picture.isEmpty()) {
    return;
  }
  SettingValue(QString(), QStringLiteral("background_history"),
               AddedBackgroundHistory(GetBackgroundHistory(), Picture).join(QLatin1Char('|')), true);
}

// --- URLs and text files of pages ---

namespace {

bool StartsWithTrimmed(const QString &Text, QLatin1String Prefix) {
  return Text.trimmed().startsWith(Prefix, Qt::CaseInsensitive);
}

QString BeforeFragment(const QString &Url) {
  const qsizetype at = Url.indexOf(QLatin1Char('#'));
  return at < 0 ? Url : Url.left(at);
}

}  // namespace

bool IsHttpUrl(const QString &Text) {
  return StartsWithTrimmed(Text, QLatin1String("http://")) || StartsWithTrimmed(Text, QLatin1String("https://"));
}

// Blank text counts as private, and IsAboutUrl accepts it as well, so both can be true of the same
// text.
bool IsPrivateUrl(const QString &Text) {
  return Text.trimmed().isEmpty() || StartsWithTrimmed(Text, QLatin1String("qd:"));
}

bool IsAboutUrl(const QString &Text) {
  return Text.trimmed().isEmpty() || StartsWithTrimmed(Text, QLatin1String("about:"));
}

bool UrlsDiffer(const QString &A, const QString &B) {
  return BeforeFragment(A).compare(BeforeFragment(B), Qt::CaseInsensitive) != 0;
}

QString ReadTextFileCached(const QString &Path, QHash<QString, QString> *Cache) {
  const QString path = QFileInfo(Path).absoluteFilePath();
  // While DebugMode is not 0 the cache is filled but not read, so an edited file shows its new
  // text on the next call.
  if (Cache && DebugMode() == 0) {
    const auto it = Cache->constFind(path);
    if (it != Cache->constEnd()) {
      return *it;
    }
  }
  QFile file(path);
  QString text;
  if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    // The byte order mark picks the encoding and is cut off, so it never reaches the text; without
    // one the bytes are read as UTF-8.
    if (bytes.startsWith("\xFF\xFE")) {
      QStringDecoder decoder(QStringDecoder::Utf16LE);
      text = decoder(QByteArrayView(bytes).sliced(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
      text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    } else {
      text = QString::fromUtf8(bytes);
    }
  }
  // A missing or unreadable file is stored too, as empty text: with DebugMode 0, a file created
  // later stays unseen until its entry leaves the cache.
  if (Cache) {
    Cache->insert(path, text);
  }
  return text;
}

QString ScriptErrorText(int Line, int Character, int Code, const QString &Message, const QString &Url) {
  return QStringLiteral("Error Line:") + QString::number(Line) + QStringLiteral(",Character:") +
         QString::number(Character) + QStringLiteral(",Code:") + QString::number(Code) + QStringLiteral(",Msg:") +
         Message + QStringLiteral(",Url:") + Url;
}

QString ConsoleLogCall(const QString &Text) {
  // The text is the page's: as a JSON string it cannot leave the argument.
  const QByteArray json = QJsonDocument::fromVariant(QVariantList{Text}).toJson(QJsonDocument::Compact);
  // The list is there only to get a JSON document; cutting its two brackets leaves the string
  // literal. For the text a"b, ["a\"b"] becomes "a\"b".
  return QStringLiteral("console.log") + QLatin1Char('(') + QString::fromUtf8(json.mid(1, json.size() - 2)) +
         QStringLiteral(");");
}

void AddUrlHistory(const QString &Url, const QString &Title) {
  UrlHistory().Add(Url, Title);
}

void DeleteUrlHistory(const QString &Url) {
  UrlHistory().Delete(Url);
}

// A mode other than the two known words is itself taken as the complete user agent.
QString GetUserAgentByMode(const QString &Mode, const QString &EngineAgent) {
  if (Mode.isEmpty() || Mode == QLatin1String("pc")) {
    return EngineAgent + QStringLiteral(" Quenda/5.0");
  }
  if (Mode == QLatin1String("phone")) {
    return QString(PhoneUserAgent);
  }
  return Mode;
}

// --- the address bar's decisions ---

namespace {

bool HasScheme(const QString &Text) {
  static const char *const schemes[] = {"http:", "https:", "qd:", "about:", "javascript:", "file:", "ftp:", "data:"};
  for (const char *scheme : schemes) {
    if (Text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

// Removes the prefixes wherever they occur, not just at the start, so the result is for captions
// and not for navigation.
QString StripWebPrefixes(QString Text) {
  for (const char *prefix : {"http://", "https://", "file://"}) {
    Text.remove(QLatin1String(prefix), Qt::CaseInsensitive);
  }
  return Text;
}

}  // namespace

QString AddressNavigationTarget(const QString &Text) {
  const QString text = Text.trimmed();
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char(':'))) {
    return QString();
  }
  // Text with a known scheme is returned as typed, so that the guessing below does not rewrite it.
  if (HasScheme(text)) {
    return text;
  }
  const QUrl url = QUrl::fromUserInput(text);
  return url.isValid() ? url.toString() : text;
}

// Lets through web and qd: addresses only; "javascript:", "file:" or "data:" give an empty text.
// ErrorPageReloadTarget and ReaderReturnTarget pass what they take out of another address through
// here.
QString ReopenableUrl(const QString &Url) {
  const QString url = Url.trimmed();
  const bool ok = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                  url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
                  url.startsWith(QLatin1String("qd:"), Qt::CaseInsensitive);
  return ok ? url : QString();
}

QString ErrorPageReloadTarget(const QString &Url) {
  if (!Url.contains(QLatin1String("qd://error"), Qt::CaseInsensitive) &&
      !Url.contains(QLatin1String("qd:error"), Qt::CaseInsensitive)) {
    return QString();
  }
  // Decoding has to come before the scheme test: an encoded "http%3A%2F%2F" would not match any
  // accepted prefix.
  return ReopenableUrl(urldecode(match(Url, QStringLiteral("u=(*)&"))));
}

namespace {

// A "%uXXXX" escape of JavaScript's escape().
const QRegularExpression EscapedUnit(QStringLiteral("%u[0-9A-Fa-f]{4}"));

}  // namespace

QString ReaderReturnTarget(const QString &Url) {
  const qsizetype at = Url.indexOf(QLatin1String("url="), 0, Qt::CaseInsensitive);
  if (at < 0) {
    return QString();
  }
  QString value = Url.mid(at + 4);
  qsizetype end = value.indexOf(QLatin1Char('&'));
  if (end < 0) {
    end = value.indexOf(QLatin1Char('#'));
  }
  if (end >= 0) {
    value.truncate(end);
  }
  QString decoded = urldecode(value, true);
  // urldecode can leave such escapes standing. The second decoding runs only when one is found, as
  // it would otherwise also decode percent sequences that belong to the address.
  if (EscapedUnit.match(decoded).hasMatch()) {
    decoded = unescape(decoded);
  }
  return ReopenableUrl(decoded);
}

// The order of the replacements matters: the "%s" before an "&" takes the address, and what is
// left takes Kind. Encoding turns "%" into "%25" and "&" into "%26", so the address can neither
// bring in a new "%s" nor end its parameter early.
QString ReaderPageAddress(const QString &Url, const QString &Kind) {
  return QString(ReaderPageUrl)
      .replace(QLatin1String("%s&"), QString::fromLatin1(QUrl::toPercentEncoding(Url)) + QLatin1Char('&'))
      .replace(QLatin1String("%s"), Kind);
}

// Filled in the same order as ReaderPageAddress, with the search text in the place of the address.
QString SearchPageAddress(const QString &Text, const QString &Kind) {
  return QString(SearchPageUrl)
      .replace(QLatin1String("%s&"), QString::fromLatin1(QUrl::toPercentEncoding(Text)) + QLatin1Char('&'))
      .replace(QLatin1String("%s"), Kind);
}

namespace {

// Characters an address shows percent-encoded: a blank, and every control,
// format (direction marks among them) or separator character.
bool ShownEscaped(char32_t Code) {
  if (Code == U' ') {
    return true;
  }
  switch (QChar::category(Code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString AddressShownText(const QString &Url) {
  const QUrl url(Url);
  // Text that is no valid URL with a scheme is shown unchanged.
  if (Url.isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
    return Url;
  }
  // Whole code points, so that a character beyond 16 bits is judged and encoded as one and not as
  // two surrogates.
  const QList<uint> codes = url.toString().toUcs4();
  QString shown;
  shown.reserve(codes.size());
  for (const uint code : codes) {
    const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
    // A direction mark becomes visible this way: U+202E is shown as "%E2%80%AE".
    shown += ShownEscaped(code) ? QString::fromLatin1(QUrl::toPercentEncoding(character)) : character;
  }
  return shown;
}

// The prefixes go before the cut, so they use up none of the 20 characters. A title with nothing
// left gives way to the first 30 characters of the address.
QString HistoryMenuCaption(const QString &Title, const QString &Url) {
  const QString caption = StripWebPrefixes(Title).left(20).trimmed();
  return caption.isEmpty() ? StripWebPrefixes(Url).trimmed().left(30) : caption;
}

QList<int> AddressOwnerRowCodes(const QString &Text) {
  if (IsPrivateUrl(Text) || IsAboutUrl(Text)) {
    return {};
  }
  if (IsHttpUrl(Text)) {
    return {-3, -5};
  }
  if (AddressNavigationTarget(Text).isEmpty()) {
    return {-1, -2};
  }
  return {-1, -2, -5};
}

// --- downloads ---

QString GetDownloadFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) {
    folder = QDir::homePath() + QStringLiteral("/Downloads");
  }
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

namespace {

// What a download's name loses: control characters (a line break, \001)
// and the marks that turn the direction of text, with which a name reads as
// another (U+202E makes "gpj.exe" of "exe.jpg").
bool IsNameNoise(QChar C) {
  const char16_t u = C.unicode();
  return C.category() == QChar::Other_Control || u == 0x061C || u == 0x200E || u == 0x200F ||
         (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

// In bytes, less the 11 of ".crdownload": a limit of 255 leaves 244. pathconf gives -1 when it
// fails or knows no limit, and Path::MaxNameBytes steps in.
qsizetype DownloadNameBytes(const QString &Folder) {
  const long limit = ::pathconf(QFile::encodeName(Folder).constData(), _PC_NAME_MAX);
  return (limit > 0 ? qsizetype(limit) : Path::MaxNameBytes) - qsizetype(sizeof(".crdownload") - 1);
}

QString UniqueDownloadName(const QString &Folder, const QString &Suggested) {
  QString name = Suggested;
  // Comes before the tests for "." and "..", which a hidden mark between the dots would otherwise
  // slip past.
  name.removeIf(IsNameNoise);
  // Backslashes count as separators too, so "a\b.txt" and "a/b.txt" both leave "b.txt".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
    name = QStringLiteral("download");
  }
  const QString folder = Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
  const qsizetype limit = DownloadNameBytes(folder);
  const QString suffix = Path::NameExtension(name);
  const QString stem = name.left(name.size() - suffix.size());
  // Cut to the file system's limit, with room for the engine's name of the
  // file while it comes in; the number and the extension stay.
  const auto numbered = [&](int N) {
    // The first try has no number; then "a.pdf" goes on as "a (2).pdf", "a (3).pdf".
    const QString tail = N < 2 ? suffix : QStringLiteral(" (%1)").arg(N) + suffix;
    // Counted in UTF-8 bytes, not characters, and anew for each number as the tail grows: with a
    // limit of 244, " (2).pdf" takes 8 and leaves the stem 236.
    return Path::CutToBytes(stem, limit - tail.toUtf8().size()) + tail;
  };
  QString candidate = numbered(1);
  // exists() follows links and is false for one whose target is gone; the link test keeps such a
  // name from being taken as free.
  for (int n = 2; QFileInfo::exists(folder + candidate) || QFileInfo(folder + candidate).isSymLink(); ++n) {
    candidate = numbered(n);
  }
  return candidate;
}
