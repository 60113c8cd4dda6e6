// The book store's watch (see uBookStoreWatch.h).
#include "reader/uBookStoreWatch.h"

#include <QDir>
#include <QFileInfo>

#include "common/uAppInfo.h"
#include "reader/uReadThread.h"

TBookStoreWatch::TBookStoreWatch(QObject *Parent) : QObject(Parent) {
  FQuiet.setSingleShot(true);
  FQuiet.setInterval(QuietMs);
  connect(&FQuiet, &QTimer::timeout, this, [this] {
    if (OnChanged) {
      OnChanged();
    }
  });
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
    Watch();
    FQuiet.start();
  });
  Watch();
}

// A folder that was removed drops out of the watcher; it is taken up again
// once it exists.
void TBookStoreWatch::Watch() {
  const QString store = QDir::cleanPath(TReadThread::BookStoreDir());
  const QString program = QDir::cleanPath(AppDir());
  const QStringList watched = FWatcher.directories();
  for (const QString &folder : {program, store}) {
    if (!watched.contains(folder) && QFileInfo(folder).isDir()) {
      FWatcher.addPath(folder);
    }
  }
}
