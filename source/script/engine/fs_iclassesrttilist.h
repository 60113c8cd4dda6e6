// The library classes that scripts use as lists and components: persistent
// objects, collections, lists of object references, string lists and
// components. Object references inside lists are handles of the handle
// table (uHandleTable.h), never pointers, so a list that outlives an object
// holds a stale handle, not a dangling pointer.
//
// An object belongs to one thread (the script that made it). Index errors
// raise EListError (TList, TCollection) or EStringListError (string lists)
// "List index out of bounds (i)".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/uException.h"
#include "platform/uHandleTable.h"

class TStream;

QD_DECLARE_EXCEPTION(EAbstractError, Exception)  // "Abstract Error"
QD_DECLARE_EXCEPTION(EComponentError, Exception)

// Lists hold at most this many entries ("List capacity out of bounds").
constexpr int fsMaxListSize = 128 * 1024 * 1024 - 1;

class TPersistent : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TPersistent"); }
  // Copies source into this object by the class's own rules; raises
  // EConvertError "Cannot assign a <source class> to a <class>" (source
  // nullptr: "a nil") when the classes do not allow it.
  virtual void Assign(TPersistent *source);
  [[noreturn]] void AssignError(const TObject *source) const;
};

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  // Leaves its collection.
  ~TCollectionItem() override;
  QString ClassName() const override { return QStringLiteral("TCollectionItem"); }
  // From an item of the same class: the plain item has nothing to copy.
  void Assign(TPersistent *source) override;
  TCollection *Collection() const { return FCollection; }
  // Position in the collection, -1 without one.
  int Index() const;

 private:
  friend class TCollection;
  TCollection *FCollection = nullptr;
};

class TCollection : public TPersistent {
 public:
  using TItemFactory = std::function<TCollectionItem *()>;
  // Items are made by itemClass (plain TCollectionItem without one).
  explicit TCollection(TItemFactory itemClass = TItemFactory());
  // Frees the items.
  ~TCollection() override;
  QString ClassName() const override { return QStringLiteral("TCollection"); }
  // From a collection: as many new items, each assigned from its source.
  void Assign(TPersistent *source) override;

  TCollectionItem *Add();
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem *Items(int index) const;

 private:
  friend class TCollectionItem;
  TItemFactory FItemClass;
  std::vector<TCollectionItem *> FItems;
};

// A list of object references (handles).
class TList : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TList"); }
  int Add(int item);
  void Clear() { FItems.clear(); }
  void Delete(int index);
  int IndexOf(int item) const { return static_cast<int>(FItems.indexOf(item)); }
  void Insert(int index, int item);
  // Removes the first occurrence; its former index, or -1.
  int Remove(int item);
  int Count() const { return static_cast<int>(FItems.size()); }
  int Items(int index) const;
  void SetItems(int index, int item);

 private:
  void CheckIndex(int index) const;
  QList<int> FItems;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A line of a string list and its object. Relocatable (a text and a
// number), so that a long list grows by reallocating its block instead of
// moving every line into a new one.
struct TStringsItem {
  QString S;
  int Object = 0;
};
Q_DECLARE_TYPEINFO(TStringsItem, Q_RELOCATABLE_TYPE);

// Lines of text, each with an optional object reference. Lines compare
// without regard to case (CompareStrings). File and stream loads detect a
// byte-order mark (UTF-8, UTF-16 LE or BE) and otherwise read the system
// ANSI page; saves write the encoding of the last load, and write UTF-8
// with a byte-order mark when the ANSI page cannot hold the text.
class TStrings : public TPersistent {
 public:
  enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

  QString ClassName() const override { return QStringLiteral("TStrings"); }
  // From string lists: the lines and their objects.
  void Assign(TPersistent *source) override;

  virtual int Add(const QString &s) { return AddObject(s, 0); }
  virtual int AddObject(const QString &s, int object);
  void Clear() { FItems.clear(); }
  void Delete(int index);
  virtual int IndexOf(const QString &s) const;
  // The line whose part before "=" is name (ignoring case), else -1.
  int IndexOfName(const QString &name) const;
  int IndexOfObject(int object) const;
  void Insert(int index, const QString &s) { InsertObject(index, s, 0); }
  virtual void InsertObject(int index, const QString &s, int object);
  // Both indexes are checked before the line leaves its place.
  virtual void Move(int curIndex, int newIndex);

  // Paths go through the script path policy (fs_ipathpolicy.h). A load of
  // more than 2 * fsMaxScriptText bytes raises "Out of memory".
  void LoadFromFile(const QString &fileName);
  void SaveToFile(const QString &fileName);
  // From the stream's position to its end; at its position.
  void LoadFromStream(TStream *stream);
  void SaveToStream(TStream *stream);
  // The bytes a save writes, and a load from bytes.
  QByteArray SaveToBytes();
  void LoadFromBytes(const QByteArray &bytes);
  TEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TEncoding encoding) { FEncoding = encoding; }

  QString CommaText() const;
  void SetCommaText(const QString &text);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Each line followed by CR LF; setting splits at CR LF, CR or LF.
  QString Text() const;
  void SetText(const QString &text);

  QString Names(int index) const;
  int Objects(int index) const;
  void SetObjects(int index, int object);
  QString Values(const QString &name) const;
  // Replaces the value of the line of that name, adds "name=value" when
  // absent, deletes the line for an empty value.
  void SetValues(const QString &name, const QString &value);
  QString Strings(int index) const;
  virtual void SetStrings(int index, const QString &s);

  static int CompareStrings(const QString &a, const QString &b);

 protected:
  using TItem = TStringsItem;
  void CheckIndex(int index) const;
  void InsertItem(int index, const QString &s, int object);
  [[noreturn]] static void Error(const QString &message);
  QList<TItem> FItems;
  TEncoding FEncoding = TEncoding::Ansi;
};

class TStringList : public TStrings {
 public:
  QString ClassName() const override { return QStringLiteral("TStringList"); }
  // A sorted list inserts in order and follows Duplicates.
  int AddObject(const QString &s, int object) override;
  int IndexOf(const QString &s) const override;
  // Raises "Operation not allowed on sorted list" when sorted.
  void InsertObject(int index, const QString &s, int object) override;
  void SetStrings(int index, const QString &s) override;
  void Move(int curIndex, int newIndex) override;
  // Binary search: true and the index when found, else false and the index
  // where s belongs.
  bool Find(const QString &s, int &index) const;
  void Sort();
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);

 private:
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
};

// A component owns the components made with it as owner and frees them
// (last first) when it is freed; a component freed first leaves its owner.
class TComponent : public TPersistent {
 public:
  TComponent() = default;
  ~TComponent() override;
  QString ClassName() const override { return QStringLiteral("TComponent"); }
  TComponent *Owner() const { return FOwner; }
  // Moves the component to owner (nullptr: none).
  void SetOwner(TComponent *owner);
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent *Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
  QString Name;
  int Tag = 0;

 private:
  TComponent *FOwner = nullptr;
  std::vector<TComponent *> FComponents;
};
