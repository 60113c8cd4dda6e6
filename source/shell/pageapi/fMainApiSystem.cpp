// The page API's version, host objects, text functions, files and folders
// and the save and folder dialogs (see fMainApiSystem.h).
#include "shell/pageapi/fMainApiSystem.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "common/uPinYin2.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncFolder.h"
#include "common/uPublicFuncHtml.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "common/umd5.h"
#include "controls/uQdTheme.h"
#include "platform/uException.h"
#include "platform/uRtl.h"
#include "script/host/extension/uExtension.h"
#include "script/host/library/uScriptDesktop.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/services/uHostXmlHttp.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

namespace {

// Pairs of caption and mask, each part ended by "|", as Qt's filter lines.
QString QtFilter(const QString &Filter) {
  // "Text|*.txt;*.log|" splits into "Text", "*.txt;*.log" and an empty last part, and becomes
  // "Text (*.txt *.log)".
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList lines;
  // The bound i + 1 drops a last part without a partner, such as the empty one after the closing
  // "|".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts.at(i).isEmpty() && parts.at(i + 1).isEmpty()) {
      continue;
    }
    lines.append(parts.at(i) + QStringLiteral(" (") +
                 QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return lines.join(QStringLiteral(";;"));
}

// A file, or a link to a folder that cannot go as a file, removed.
bool RemoveEntry(const QString &Path) {
  if (QFile::remove(Path)) {
    return true;
  }
  // The link test keeps rmdir away from real folders: an empty one would otherwise be removed
  // here.
  return QFileInfo(Path).isSymLink() && QDir().rmdir(Path);
}

}  // namespace

namespace PageApiSystem {

void Version(TPageApiCall &C) {
  C.Result = AppVersion();
}

void CreateObject(TPageApiCall &C) {
  const QString id = C.Need(0, "ProgId").ToString();
  // These ids raise before CreateHostObject is asked, so the page gets an error that names the id
  // rather than null.
  for (const char *name :
       {"ADODB.Connection", "ADODB.recordset", "ADOX.Catalog", "DAO.DBEngine.36", "DAO.DBEngine.120"}) {
    if (id.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
      throw Exception(QStringLiteral("Class not registered: %1 (no database objects here)").arg(id));
    }
  }
  // "MSXML2.DOMDocument" is the page's own (the frame's script makes it).
  const Variant object = CreateHostObject(id);
  // The page sees null, not an empty value, for an id that yields no object.
  C.Result = object.IsEmpty() ? Variant::NullValue() : object;
}

void Md5(TPageApiCall &C) {
  C.Result = MD5Hex(C.Text(0));
}

void Md5File(TPageApiCall &C) {
  C.Result = FileMD5Hex(C.Path(0, "Path"));
}

void Sign(TPageApiCall &C) {
  // Compatible with the old callers' signatures; it protects nothing.
  const QString prefix = SettingValue(QString(), QStringLiteral("signprefix"), QStringLiteral("Q"), false).left(1);
  // The prefix is both hashed with the text and put in front. With a one-character prefix the
  // result has 1 + 31 = 32 characters, as long as a plain MD5 text.
  C.Result = prefix + MD5Hex(prefix + C.Text(0)).left(31);
}

void PinYin(TPageApiCall &C) {
  C.Result = getpy(C.Text(0), C.Bool(1, false) ? 0 : pyWholeSyllable, 255);
}

void UrlEncode(TPageApiCall &C) {
  C.Result = urlencode(C.Text(0), C.Bool(1, false));
}

// The number of arguments picks the form: none gives the program folder, one a path below it, and
// two an extension and a file within it.
void Path(TPageApiCall &C) {
  if (!C.Has(0)) {
    C.Result = AppDir();
  } else if (!C.Has(1)) {
    C.Result = ExpandAppPath(AppDir() + C.Text(0));
  } else {
    const QString rest = C.Text(0) + QLatin1Char('/') + C.Text(1);
    const QString user = ExpandAppPath(UserExtensionDir() + rest);
    // The user's copy wins when it exists. Otherwise the answer is the path under ExtensionDir,
    // whether or not anything is there, so a caller cannot take it as proof of a file.
    C.Result = (!user.isEmpty() && QFileInfo::exists(user)) ? user : ExpandAppPath(ExtensionDir() + rest);
  }
}

void GetFiles(TPageApiCall &C) {
  QString folder = C.Path(0, "Folder");
  // The folder is handed on with exactly one added "/" when it lacks one; GetDirs does the same.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  C.Result = getfiles(folder, C.Text(1, QStringLiteral("*")));
}

void GetDirs(TPageApiCall &C) {
  QString folder = C.Path(0, "Folder");
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  C.Result = getdirs(folder, QStringLiteral("*"));
}

void RenameFile(TPageApiCall &C) {
  const QString from = C.Path(0, "Old");
  const QString to = C.Path(1, "New");
  // QFileInfo::exists follows links and is false for a link whose target is gone, yet that link
  // still occupies the name; hence the second test.
  if (C.Bool(2, false) && (QFileInfo::exists(to) || QFileInfo(to).isSymLink())) {
    // The outcome is not checked here: if the old entry stays, the rename below decides the
    // answer.
    RemoveEntry(to);
  }
  C.Result = QDir().rename(from, to);
}

void ReplaceFileNameChar(TPageApiCall &C) {
  C.Result = replacefilenamechars(C.Text(0));
}

void DeleteFile(TPageApiCall &C) {
  const QString path = C.Path(0, "Path");
  const QFileInfo info(path);
  // isFile follows links, so a link to a folder or a broken link passes only through isSymLink.
  // Real folders and missing paths answer false.
  if (!info.isFile() && !info.isSymLink()) {
    C.Result = false;
    return;
  }
  C.Result = RemoveEntry(path);
}

void IsFile(TPageApiCall &C) {
  C.Result = QFileInfo(C.Path(0, "Path")).isFile();
}

void IsDir(TPageApiCall &C) {
  C.Result = QFileInfo(C.Path(0, "Path")).isDir();
}

void Html2Txt(TPageApiCall &C) {
  C.Result = html2txt(C.Text(0), 0, false);
}

void FormatWordBranch(TPageApiCall &C) {
  C.Result = FormatWord(C.Text(0));
}

void TimeStamp(TPageApiCall &C) {
  // More than two arguments: the current time, whatever the first holds.
  if (C.Count == 2) {
    // With two arguments the first is the format and the second the Unix time in seconds.
    C.Result = FormatDateTime(C.Text(0), UnixToDateTime(C.Arg(1).ToInt64()));
    return;
  }
  if (C.Count == 1) {
    const qint64 seconds = C.Arg(0).ToInt64();
    // Zero or a negative number, like a text that converts to zero, is not formatted but falls
    // through to the current time.
    if (seconds > 0) {
      C.Result = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), UnixToDateTime(seconds));
      return;
    }
  }
  C.Result = TIMESTAMP(-999);
}

void WriteFile(TPageApiCall &C) {
  // Without a text argument nothing is written and C.Result stays unset by this call.
  if (C.Count < 2) {
    return;
  }
  C.Result = savefile(C.Path(0, "Path"), C.Text(1), C.Bool(2, false), C.Int(3, CHARSET_UTF8));
}

void ReadFile(TPageApiCall &C) {
  C.Result = readfile(C.Path(0, "Path"), C.Int(1, CHARSET_UTF8));
}

void SaveDialog(TPageApiCall &C) {
  QString folder = ExpandAppPath(C.Text(0));
  QFileDialog dialog(C.Host.DialogParent(), QString(), folder);
  // Set before the other properties, as Qt asks: changing this option later can lose settings
  // already made on the dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QtFilter(C.Text(2, GetUIText(QStringLiteral("All Files")) + QStringLiteral("|*.*|"))));
  dialog.selectFile(C.Text(1));
  dialog.setObjectName(QStringLiteral("PageSaveDialog"));
  // exec runs its own event loop, in which the calling browser may be destroyed; the QPointer then
  // turns null instead of dangling.
  QPointer<TQdWB> sender = C.Sender;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    C.Result = QString();
    return;
  }
  const QString chosen = dialog.selectedFiles().first();
  // Only an accepted choice is recorded for the calling browser; a cancelled dialog returns above
  // with an empty string.
  AddChosenPath(sender, chosen);
  C.Result = chosen;
}

void OpenDirectory(TPageApiCall &C) {
  const QString folder = C.Path(0, "Folder");
  // The file is optional; when given, it goes through C.Path like the folder, and otherwise an
  // empty string is passed.
  OpenFolderInFileManager(folder, C.Has(1) ? C.Path(1, "File") : QString());
}

void SelectDir(TPageApiCall &C) {
  // The start folder goes by the rules of every page path; only then is a
  // missing one made.
  const QString start = C.Has(0) ? C.Path(0, "Start") : AppDir();
  if (!QFileInfo::exists(start)) {
    QDir().mkpath(start);
  }
  const QString chosen =
      SelectFolderDialog(start, GetUIText(QStringLiteral("Select Directory")), GetUIText(QStringLiteral("Select")));
  // A cancelled dialog gives an empty string, which is answered to the page but not recorded as a
  // chosen path.
  if (!chosen.isEmpty()) {
    AddChosenPath(C.Sender, chosen);
  }
  C.Result = chosen;
}

// A fixed answer whatever the arguments: a list holding one object with x 10 and y 15.
void Test(TPageApiCall &C) {
  C.Result = Variant::FromList({PageObject({{QStringLiteral("x"), 10}, {QStringLiteral("y"), 15}})});
}

}  // namespace PageApiSystem
