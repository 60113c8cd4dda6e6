// The shared icon list of tool buttons, menus and panels: 16x16 pictures
// loaded from skin files on first use and named by their icon key.
//
// Main thread only. The list holds images, not pixmaps, so it may outlive
// the application object; widgets draw Pixmap() or Icon() of an index.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

// The icon key of a file name: "_" is kept, "/" and "\" become "_", runs of
// "__" from separators become "_", then replacefilenamechars. So
// "toolbar/yes.png" and "toolbar\yes.png" both give "toolbar_yes.png".
QString IconKeyOf(const QString &FileName);

// A name from a page (an "[icon:name]" in a title) is probed as a file only
// when it is relative and holds no ".." component, no drive and no UNC form.
bool IsPlainIconName(const QString &Name);

class TqdIconList : public QObject {
  Q_OBJECT

 public:
  // The most items a list takes; further files answer -1, so that pages
  // cannot grow it without end.
  static constexpr int MaxItems = 1024;
  // The largest icon file that is loaded.
  static constexpr qint64 MaxFileSize = 1024 * 1024;

  explicit TqdIconList(QSize Size = QSize(16, 16), QObject *Parent = nullptr);

  QSize IconSize() const { return FSize; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // The item's name (its icon key) and the full path it was loaded from.
  QString Name(int Index) const;
  QString FilePath(int Index) const;
  // The picture, IconSize() large; null for an index out of range.
  QImage Image(int Index) const;
  QPixmap Pixmap(int Index) const;
  QIcon Icon(int Index) const;
  // The first item of that name (ignoring case) or loaded from that full
  // path; -1 when none.
  int IndexOfName(const QString &Key) const;
  int IndexOfPath(const QString &File) const;

  // Adds the picture of a regular file (PNG, ICO or any other picture
  // format Qt reads), scaled into IconSize() with its own transparency;
  // -1 when the file is not a regular file of at most MaxFileSize bytes,
  // does not decode, or the list is full.
  int AddFile(const QString &Key, const QString &File);

 Q_SIGNALS:
  void Changed();

 private:
  struct TItem {
    QString Key;
    QString Path;
    QImage Picture;
  };
  QSize FSize;
  QList<TItem> FItems;
};

// The shared list, made on first use; Recreate frees the current list first
// (indexes handed out before then mean nothing).
TqdIconList *GetIconList(bool Recreate = false);
// Frees the shared list (at the end of the program).
void FreeIconList();

// The index of an icon in List (the shared list when null), loading it on
// first use: the file is the theme's ResolvePath of FileName. Items are found
// by their full path, so two names with the same key never share a picture.
// -1 when the file is missing or refused (see TqdIconList::AddFile).
int GetIconIndex(const QString &FileName, TqdIconList *List = nullptr);
