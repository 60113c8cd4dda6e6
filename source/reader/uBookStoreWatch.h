// Tells when the book store's list of books changes: a book's folder in
// book/ made or removed, whoever did it (an import, a book kept from a
// site, a deletion, a script, the user's file manager).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>

// Watches book/ of the program folder, and the program folder itself so
// that a book/ made afresh is watched again. A burst of changes is told
// once, QuietMs after its last change. Main thread: made, changed and
// destroyed there, and OnChanged runs there.
class TBookStoreWatch : public QObject {
 public:
  static constexpr int QuietMs = 200;

  explicit TBookStoreWatch(QObject *Parent = nullptr);
  std::function<void()> OnChanged;

 private:
  void Watch();

  QFileSystemWatcher FWatcher;
  QTimer FQuiet;
};
