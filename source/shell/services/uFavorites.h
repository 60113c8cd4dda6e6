// The user's favourites: ".url" files ("[InternetShortcut]", "URL=", and
// "Title=" for the page's title) in data/favorites/ and its sub-folders.
#pragma once

#include <QHash>
#include <QString>

// The favourites folder: DataDir + "favorites/".
QString FavoritesFolder();
// Walks Folder (empty: FavoritesFolder) and its sub-folders whose names do
// not begin with ".", without following links; each "*.url" file's URL
// (not blank, holding "://") goes lower-cased into Hash with the file's
// name (Mode 0) or full path (Mode 1). Unreadable files and files past
// 64 KiB are skipped.
void CollectFavorites(QHash<QString, QString> &Hash, int Mode, const QString &Folder = QString());
// Whether the trimmed, lower-cased Url is a favourite; false for an empty or
// "about:" Url.
bool IsFavoriteUrl(const QString &Url, const QString &Folder = QString());
// Deletes the favourite files of the trimmed Url (errors ignored); nothing
// for an empty Url or "about:blank".
void DeleteFavoriteUrl(const QString &Url, const QString &Folder = QString());
// A favourite of Url named from Title (forbidden characters replaced, at
// most 255 bytes with ".url", made unique) that keeps Title whole as its
// "Title" (line breaks and control characters as blanks, at most 4096
// characters); the file's path, or empty when it could not be written.
QString AddFavorite(const QString &Url, const QString &Title, const QString &Folder = QString());
// The name a favourite file is listed by: its "Title", else its file name
// without ".url".
QString FavoriteTitle(const QString &Path);
// The file name of a favourite for Title (without the folder).
QString FavoriteFileName(const QString &Title);
