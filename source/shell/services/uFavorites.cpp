// The user's favourites (see uFavorites.h).
#include "shell/services/uFavorites.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "common/uPublicDef.h"
#include "platform/uPath.h"

namespace {

// Keeps favourites as small shortcut files and answers questions about them by reading the folder
// anew each time; there is no cache to keep in step. Collecting, testing and deleting all go
// through WalkFavorites, which decides what counts as a favourite, so the three agree on it.
// AddFavorite turns the title into a file name, makes it unique, and writes the section and keys
// that ShortcutValue reads back.
constexpr qint64 MaxFavoriteFileSize = 64 * 1024;
constexpr int MaxUrlLength = 4096;
constexpr int MaxNameBytes = 255;

QString FolderOf(const QString &Folder) {
  return Folder.isEmpty() ? FavoritesFolder() : Folder;
}

// The value Key ("URL", "Title") of the section "InternetShortcut", at most
// MaxUrlLength characters.
QString ShortcutValue(const QString &Path, QLatin1String Key) {
  QFile file(Path);
  // The size is tested before readAll, so a huge file with a matching name is never loaded into
  // memory.
  if (QFileInfo(Path).size() > MaxFavoriteFileSize || !file.open(QIODevice::ReadOnly)) {
    return QString();
  }
  const QString prefix = Key + QLatin1Char('=');
  bool inSection = false;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (const QByteArray &raw : lines) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Any other section header switches this off again, so a "URL=" line of a different section
      // is not taken.
      inSection = line.compare(QLatin1String("[InternetShortcut]"), Qt::CaseInsensitive) == 0;
    } else if (inSection && line.startsWith(prefix, Qt::CaseInsensitive)) {
      // The first matching line wins. Only the prefix is cut, so further equals signs stay:
      // "Title=a=b" gives "a=b".
      return line.mid(prefix.size()).left(MaxUrlLength);
    }
  }
  return QString();
}

QString ShortcutUrl(const QString &Path) {
  return ShortcutValue(Path, QLatin1String("URL"));
}

template <class TVisit>
void WalkFavorites(const QString &Folder, const TVisit &Visit) {
  // Sub-folders whose names begin with "." are left out, links never followed.
  QDirIterator it(FolderOf(Folder), {QStringLiteral("*.url")}, QDir::Files | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The dot test uses the path relative to the folder, so a dot folder above the favourites does
    // not hide them all. "a/.b/c.url" is skipped through "/.", ".c.url" through its first
    // character.
    const QString relative = QDir(FolderOf(Folder)).relativeFilePath(path);
    if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/."))) {
      continue;
    }
    const QString url = ShortcutUrl(path);
    if (!url.trimmed().isEmpty() && url.contains(QLatin1String("://"))) {
      Visit(path, url);
    }
  }
}

}  // namespace

QString FavoritesFolder() {
  return DataDir() + QStringLiteral("favorites/");
}

void CollectFavorites(QHash<QString, QString> &Hash, int Mode, const QString &Folder) {
  WalkFavorites(Folder, [&](const QString &Path, const QString &Url) {
    // Files with the same address share one key, and the one visited later replaces the earlier.
    Hash.insert(Url.toLower(), Mode == 1 ? Path : QFileInfo(Path).fileName());
  });
}

bool IsFavoriteUrl(const QString &Url, const QString &Folder) {
  const QString url = Url.trimmed().toLower();
  if (url.isEmpty() || url.startsWith(QLatin1String("about:"))) {
    return false;
  }
  QHash<QString, QString> hash;
  // Only the keys matter here, so the mode has no effect on the result. Each call reads the
  // favourite files again, which is costly in a loop.
  CollectFavorites(hash, 1, Folder);
  return hash.contains(url);
}

void DeleteFavoriteUrl(const QString &Url, const QString &Folder) {
  const QString url = Url.trimmed();
  if (url.isEmpty() || url.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
    return;
  }
  WalkFavorites(Folder, [&](const QString &Path, const QString &FileUrl) {
    // The walk goes on after a match, so duplicates of the address in sub-folders are deleted too.
    if (FileUrl.trimmed().compare(url, Qt::CaseInsensitive) == 0) {
      QFile::remove(Path);
    }
  });
}

QString FavoriteTitle(const QString &Path) {
  const QString title = ShortcutValue(Path, QLatin1String("Title")).trimmed();
  return title.isEmpty() ? QFileInfo(Path).completeBaseName() : title;
}

// "a/b: c" becomes "a_b_ c.url". Leading dots go because WalkFavorites would skip such a file, and
// a title with nothing left becomes "favorite.url".
QString FavoriteFileName(const QString &Title) {
  QString name = Title.trimmed();
  for (QChar &c : name) {
    if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c)) {
      c = QLatin1Char('_');
    }
  }
  while (name.startsWith(QLatin1Char('.'))) {
    name.remove(0, 1);
  }
  if (name.isEmpty()) {
    name = QStringLiteral("favorite");
  }
  // 255 bytes with ".url", never splitting a character.
  while ((name + QStringLiteral(".url")).toUtf8().size() > MaxNameBytes) {
    // The limit counts UTF-8 bytes while the string holds UTF-16 units, hence the measuring after
    // each cut. 300 ASCII letters shrink to 251, which with ".url" makes 255.
    name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
  }
  return name + QStringLiteral(".url");
}

QString AddFavorite(const QString &Url, const QString &Title, const QString &Folder) {
  // Folder and file name are joined as they are, so a Folder given by the caller must end with a
  // slash.
  const QString folder = FolderOf(Folder);
  if (!QDir().mkpath(folder)) {
    return QString();
  }
  const QString fileName = FavoriteFileName(Title);
  const QString stem = fileName.left(fileName.size() - 4);
  QString path = folder + fileName;
  // exists follows links and is false for a dangling one; the isSymLink test keeps that name from
  // being taken as free. Numbering starts at 2: "a.url", then "a (2).url".
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    QString numbered = stem + QStringLiteral(" (%1)").arg(n);
    while ((numbered + QStringLiteral(".url")).toUtf8().size() > MaxNameBytes) {
      // Shortens the stem, not the number: the character before the blank of " (2)" goes. A stem
      // of 251 ASCII letters gives 259 bytes, so four are removed.
      numbered.remove(numbered.lastIndexOf(QLatin1Char(' ')) - 1, 1);
    }
    path = folder + numbered + QStringLiteral(".url");
  }
  QString url = Url;
  // A line break in the address would start a new line in the file, which could be read as another
  // key.
  url.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  // The title as the page gave it (its file name cannot hold every
  // character), on one line of its own.
  QString title = Title.trimmed().left(MaxUrlLength);
  for (QChar &c : title) {
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      c = QLatin1Char(' ');
    }
  }
  QString text = QStringLiteral("[InternetShortcut]\r\nURL=%1\r\n").arg(url);
  if (!title.isEmpty()) {
    // Address and title are filled into separate templates, so a "%1" inside the address is not
    // taken as the place of the title.
    text += QStringLiteral("Title=%1\r\n").arg(title);
  }
  Path::TFileSaver saver(path);
  if (!saver.Open() || !saver.Write(text.toUtf8()) || !saver.Commit()) {
    return QString();
  }
  return path;
}
