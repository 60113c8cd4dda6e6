// The shell's services over the system: the user's desktop folder, the
// memory the process holds (its resident set) and giving freed memory back,
// and the program's launchers (.desktop entries) on the desktop and in the
// applications menu.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The user's desktop folder of the XDG user folders (user-dirs.dirs under
// $XDG_CONFIG_HOME, else ~/Desktop), absolute, without a trailing "/";
// empty when that folder does not exist.
QString GetDesktopFolder();
// $XDG_DATA_HOME/applications (~/.local/share/applications by default),
// without a trailing "/"; made on the first launcher written there.
QString GetApplicationsFolder();

// Gives the heap's free memory back to the system (malloc_trim).
void TrimWorkingSet();
// The process's resident set in bytes (/proc/self/statm); 0 on failure.
qint64 GetWorkingSetSize();

// The launcher's file name: AppName + ".desktop" when the application name
// differs from the built-in title, else AppName, the first character of the
// version text and ".desktop".
QString ShortcutFileName(const QString &AppName, const QString &BuiltInTitle, const QString &VersionText);

// One argument of an Exec line, quoted by the Desktop Entry rules: an
// argument with a reserved character (blank, quote, "\", "$", "`", ...) goes
// between double quotes with '"', '`', '$' and '\' escaped; every "%"
// becomes "%%". The string escapes of the file come on top (EntryValue).
QString DesktopExecArgument(const QString &Argument);
// A value of the file: "\" as "\\", line breaks, tabs and CR as "\n", "\t",
// "\r", a leading blank as "\s".
QString DesktopEntryValue(const QString &Value);
// The whole entry: Name, Comment, Exec (the executable alone), Path (its
// folder), Type Application.
QString DesktopEntryText(const QString &ExePath, const QString &Name, const QString &Description);

// Writes the launcher of ExePath under FileName (a plain name ending in
// ".desktop"; a name holding "/" or naming "." or ".." is refused) on the
// desktop (only when GetDesktopFolder is known; executable, as file managers
// want of a launcher) and in the applications folder, each through the
// program's one save. The entry's Name is FileName without ".desktop". False
// when a write failed or nothing was written.
bool CreateProgramShortcuts(const QString &ExePath, const QString &FileName, const QString &Description);

// The folder opener: the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1, the file selected when given), else the
// desktop's opener of the folder.
void OpenFolderInFileManager(const QString &Folder, const QString &File = QString());

// --- the menus' services ---

// The IE version the menus offer modes up to: fixed, as this engine has no
// emulation modes (a stored "ieenum" changes nothing).
int GetIEMajorVersion();
// The cookie "_auth" of the service's base address in the program's cookie
// jar (the engine's cookies mirrored), URL-decoded; empty when absent.
QString GetAuthCookie();
// The setting "background_history" split at "|" (empty entries dropped),
// newest first; its clear, and a picture put first (five kept at most).
QStringList GetBackgroundHistory();
void ClearBackgroundHistory();
void AddBackgroundHistory(const QString &Picture);
// The history after Picture was put first (no duplicates ignoring case,
// five at most, newest first).
QStringList AddedBackgroundHistory(const QStringList &History, const QString &Picture);

// --- URLs and text files of pages -------------------------------------------------

// Prefix tests on the trimmed text, ignoring case: "http://" or "https://";
// "qd:" (also empty text); "about:" (also empty text).
bool IsHttpUrl(const QString &Text);
bool IsPrivateUrl(const QString &Text);
bool IsAboutUrl(const QString &Text);
// Two addresses name different documents: their parts before "#" differ,
// ignoring case.
bool UrlsDiffer(const QString &A, const QString &B);

// The text of the file at Path (expanded to a full path) through Cache
// (when given): read once while DebugMode is 0, afresh otherwise. UTF-8,
// a byte-order mark dropped; UTF-16LE after FF FE. Empty when unreadable.
QString ReadTextFileCached(const QString &Path, QHash<QString, QString> *Cache);

// The system URL history: Url with Title added (flags 0), or Url deleted.
void AddUrlHistory(const QString &Url, const QString &Title);
void DeleteUrlHistory(const QString &Url);
// The user agent of a mode: empty or "pc" the engine's own with
// " Quenda/5.0" appended, "phone" (exact) the phone's, any other text
// itself.
QString GetUserAgentByMode(const QString &Mode, const QString &EngineAgent);

// A page's script error as the status line and the log show it.
QString ScriptErrorText(int Line, int Character, int Code, const QString &Message, const QString &Url);
// A console.log call of Text for the page; Text goes as a JSON string, so
// whatever it holds stays inside the argument.
QString ConsoleLogCall(const QString &Text);

// --- the address bar's decisions ---

// What the address box opens for typed Text: empty when the text is to be
// searched (it holds neither "." nor ":"); a text that begins with a scheme
// as it is; any other gets one (QUrl::fromUserInput).
QString AddressNavigationTarget(const QString &Text);
// The search page's kind for a text typed (or dropped) to be searched.
inline constexpr QLatin1String AddressSearchKind{"key&from=addressbar"};
// Url when it is an http, https or qd: address (prefix tests), else empty:
// what a reload from an error page or the reader button may open.
QString ReopenableUrl(const QString &Url);
// For a "qd://error" or "qd:error" address: its "u=" value up to "&",
// URL-decoded, when reopenable; else empty.
QString ErrorPageReloadTarget(const QString &Url);
// For a reader page: its "url=" value (up to "&", else "#", else the end),
// URL-decoded (UTF-8), and unescaped when that leaves "%uXXXX" escapes (the
// addresses the program wrote before), when reopenable; else empty.
QString ReaderReturnTarget(const QString &Url);
// The reader page and the search page for a text and kind: the text goes
// in UTF-8 percent-encoded, as the pages' own links write it, so that the
// address reads back as the text.
QString ReaderPageAddress(const QString &Url, const QString &Kind);
QString SearchPageAddress(const QString &Text, const QString &Kind);
// An address as the address box shows it, as browsers do: what the engine
// gives decoded (a search's key reads as typed), except that blanks,
// control, format (direction) and separator characters stay percent-encoded,
// so the text never hides what it stands for and opens the same address
// again. A text that is no address is shown as it is.
QString AddressShownText(const QString &Url);
// A history menu item's caption: the title without "http://", "https://" and
// "file://" (any case), cut to 20 characters and trimmed; when that is empty
// the URL without them, trimmed and cut to 30.
QString HistoryMenuCaption(const QString &Title, const QString &Url);
// The owner rows of the drop-down for Text, by their codes (-5 visit, -3
// list chapters, -2 author search, -1 book search), in order: none for
// empty, qd: or about: text; a web URL list chapters and visit; any other
// text book search and author search, and visit when Enter opens it as an
// address (AddressNavigationTarget): a word is searched, so no row offers
// to visit it.
QList<int> AddressOwnerRowCodes(const QString &Text);

// --- downloads ---

// The XDG download folder (user-dirs.dirs, else ~/Downloads), with "/".
QString GetDownloadFolder();
// The longest name a download in Folder is given (UTF-8 bytes): the limit
// of Folder's file system (255 where it tells none) less the 11 bytes of
// the ".crdownload" the engine adds while the file comes in.
qsizetype DownloadNameBytes(const QString &Folder);
// A name for Suggested in Folder that names no file there yet: the
// suggested name without folders, control characters and direction marks
// ("download" when nothing is left), cut to DownloadNameBytes before its
// extension (Path::NameExtension), then " (2)", " (3)" and on before the
// extension.
QString UniqueDownloadName(const QString &Folder, const QString &Suggested);

// --- the desktop ---
