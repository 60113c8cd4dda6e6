// The page API's extension methods (see fMainApiExtensions.h).
#include "shell/pageapi/fMainApiExtensions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "controls/uQdTheme.h"
#include "platform/uException.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"

namespace {

// The filter "Quenda Extension|*.qde;*.zip", its caption in the interface
// language.
QString ExtensionFilter() {
  // Qt takes the patterns from the parentheses, so a translated caption does not change which
  // files are listed.
  return GetUIText(QStringLiteral("Quenda Extension")) + QStringLiteral(" (*.qde *.zip)");
}

// The file the user picks in a dialog of the main window for an extension
// package; empty when cancelled.
QString ChoosePackage(QWidget *Parent, bool Save, const QString &FileName) {
  QFileDialog dialog(Parent, QString(), QDir::homePath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(ExtensionFilter());
  if (Save) {
    // A name typed without an ending gets this one: "abc" is returned as "abc.qde".
    dialog.setDefaultSuffix(QStringLiteral("qde"));
    dialog.selectFile(FileName);
  }
  dialog.setObjectName(Save ? QStringLiteral("PageExportDialog") : QStringLiteral("PageImportDialog"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return QString();
  }
  return dialog.selectedFiles().first();
}

}  // namespace

// Guards both deletion and export: it returns a reference that is never null, or raises.
TqdExtensionRef InstalledUserExtension(const QString &Name) {
  // Separators, "." and ".." are refused before the lookup, so the name can only stand for a
  // single folder.
  const bool plain = !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) &&
                     Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QChar(0));
  const TqdExtensionRef ext = plain ? ExtensionManage().Snapshot()->Find(Name) : TqdExtensionRef();
  // Its folder (the path ends with "/") lies right in the user root.
  const QFileInfo folder(ext ? QDir::cleanPath(ext->Path) : QString());
  if (!ext || folder.absolutePath() != QDir::cleanPath(ExtensionManage().UserRoot()) ||
      folder.fileName().compare(Name, Qt::CaseInsensitive) != 0) {
    throw Exception(QStringLiteral("Name: not an installed user extension: ") + Name);
  }
  return ext;
}

namespace PageApiExtensions {

void GetExtension(TPageApiCall &C) {
  // A missing name raises through Need, while an unknown name or a missing second argument leaves
  // the answer undefined.
  const TqdExtensionRef ext = ExtensionManage().Snapshot()->Find(C.Need(0, "Name").ToString());
  if (!ext || !C.Has(1)) {
    return;
  }
  // The upper-case copy serves only to recognise the two special words; the lookup in Info below
  // gets the text as the page wrote it.
  const QString what = C.Text(1).toUpper();
  if (what == QLatin1String("SORT")) {
    C.Result = ext->Sort;
  } else if (what == QLatin1String("_MANIFEST")) {
    C.Result = readfile(ExtensionManage().ResolvePath(ext->Name) + QStringLiteral("manifest.xml"), CHARSET_UTF8);
  } else {
    C.Result = ext->Info.Items(C.Text(1));
  }
}

void RefreshExtension(TPageApiCall &C) {
  // With a name only that extension is reloaded; without one the host refreshes.
  if (C.Has(0)) {
    ExtensionManage().Reload(C.Text(0));
  } else {
    C.Host.RefreshExtesnion();
  }
}

void GetUserExtension(TPageApiCall &C) {
  QStringList names;
  for (const TqdExtensionRef &ext : ExtensionManage().Snapshot()->Items) {
    if (ext->Path.contains(QLatin1String("user_"))) names.append(ext->Name);
  }
  C.Result = names.join(ListSeparator);
}

// The page tells three outcomes apart: "skip" when the user cancels, an empty string on success,
// and otherwise the error text. ExportExtension answers in the same way.
void ImportExtension(TPageApiCall &C) {
  const QString file = ChoosePackage(C.Host.DialogParent(), false, QString());
  if (file.isEmpty()) {
    C.Result = QStringLiteral("skip");
    return;
  }
  const QString error = ExtensionManage().ExtensionImport(file);
  if (error.isEmpty()) {
    C.Host.RefreshExtesnion();
  }
  C.Result = error;
}

void DeleteExtension(TPageApiCall &C) {
  // Only the folder of an installed user extension, by its bare name; any
  // other name deletes nothing.
  const QString name = C.Need(0, "Name").ToString();
  // Declared outside the try block because it is still needed after the check. The refusal is
  // turned into false here, whereas ExportExtension lets the exception pass to its caller.
  TqdExtensionRef ext;
  try {
    ext = InstalledUserExtension(name);
  } catch (const Exception &) {
    C.Result = false;
    return;
  }
  // Deletes by the name the extension list holds, not by the page's spelling, which may differ in
  // letter case.
  const bool done = ExtensionManage().DeleteExtension(ext->Name);
  if (done) {
    C.Host.RefreshExtesnion();
  }
  C.Result = done;
}

void ExportExtension(TPageApiCall &C) {
  const TqdExtensionRef ext = InstalledUserExtension(C.Need(0, "Name").ToString());
  // The folder's own name is used both for the suggested file and for the export.
  const QString name = QFileInfo(QDir::cleanPath(ext->Path)).fileName();
  const QString file = ChoosePackage(C.Host.DialogParent(), true, name + QStringLiteral(".qde"));
  if (file.isEmpty()) {
    C.Result = QStringLiteral("skip");
    return;
  }
  const QString error = ExtensionManage().ExportExtension(name, file);
  if (error.isEmpty()) {
    C.Host.RefreshExtesnion();
  }
  C.Result = error;
}

void MatchSite(TPageApiCall &C) {
  const TSiteInfoRef info = ExtensionManage().FindSiteInfo(C.Need(0, "Url").ToString());
  // A url that matches no site answers an empty string, not undefined.
  C.Result = info ? info->Items(C.Text(1, QStringLiteral("name"))) : QString();
}

}  // namespace PageApiExtensions
