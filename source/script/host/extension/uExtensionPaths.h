// Path confinement of extensions: files a manifest names, and paths under
// the extension roots, must stay inside their folder (symbolic links
// resolved), whatever "..", rooted names or links they hold.
#pragma once

#include <QString>

// True when Path (resolved, "." and ".." applied) lies inside Folder, the
// folder itself included; when both exist, also after resolving symbolic
// links.
bool PathInsideFolder(const QString &Path, const QString &Folder);
// True when Folder + Entry leaves Folder (an entry the path layer refuses
// counts as not escaping: it names nothing).
bool ExtensionEntryEscapes(const QString &Folder, const QString &Entry);
// Folder + Entry when that is an existing file inside Folder (the name found
// without regard to case); empty otherwise. An entry that leaves the folder
// is written to the log "error" with the extension's name Owner.
QString ExtensionFileInside(const QString &Folder, const QString &Entry, const QString &Owner);
