// Persistent objects, collections, lists, string lists and components (see
// fs_iclassesrttilist.h).
#include "script/engine/fs_iclassesrttilist.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <new>

#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uTextBlock.h"
#include "platform/uTextLanes.h"
#include "script/engine/fs_iclassesrttistream.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/engine/fs_isysrtti.h"

namespace {

QString IndexError(int index) {
  return QStringLiteral("List index out of bounds (%1)").arg(index);
}

// The largest file or stream a string list loads: as many bytes as the
// longest text a script may hold has code units, twice.
constexpr qint64 kMaxTextBytes = fsMaxScriptText * 2;

// Where the line that starts at i ends: the first CR or LF from i on, or n.
// Four characters at a time; the last few and the lane that matched one by one.
qsizetype LineEnd(const char16_t *p, qsizetype i, qsizetype n) {
  for (; i + 4 <= n; i += 4) {
    if (TextLanes::HasEither(TextLanes::Load(p + i), u'\r', u'\n')) {
      break;
    }
  }
  while (i < n && p[i] != u'\r' && p[i] != u'\n') {
    ++i;
  }
  return i;
}

}  // namespace

// ---- TPersistent ----

void TPersistent::Assign(TPersistent *source) {
  AssignError(source);
}

void TPersistent::AssignError(const TObject *source) const {
  const QString from = source ? source->ClassName() : QStringLiteral("nil");
  throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(from, ClassName()));
}

// ---- TCollectionItem, TCollection ----

TCollectionItem::~TCollectionItem() {
  if (FCollection) {
    auto &items = FCollection->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
}

void TCollectionItem::Assign(TPersistent *source) {
  if (!source || source->ClassName() != ClassName()) {
    AssignError(source);
  }
}

int TCollectionItem::Index() const {
  if (!FCollection) {
    return -1;
  }
  const auto &items = FCollection->FItems;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

TCollection::TCollection(TItemFactory itemClass) : FItemClass(std::move(itemClass)) {}

TCollection::~TCollection() {
  Clear();
}

void TCollection::Assign(TPersistent *source) {
  auto *other = dynamic_cast<TCollection *>(source);
  if (!other) {
    AssignError(source);
  }
  if (other == this) {
    return;
  }
  Clear();
  for (TCollectionItem *item : other->FItems) {
    Add()->Assign(item);
  }
}

TCollectionItem *TCollection::Add() {
  if (Count() >= fsMaxListSize) {
    throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(Count()));
  }
  TCollectionItem *item = FItemClass ? FItemClass() : new TCollectionItem;
  item->FCollection = this;
  FItems.push_back(item);
  return item;
}

void TCollection::Clear() {
  while (!FItems.empty()) {
    delete FItems.back();  // the item leaves the list
  }
}

TCollectionItem *TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(IndexError(index));
  }
  return FItems[static_cast<size_t>(index)];
}

// ---- TList ----

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(IndexError(index));
  }
}

int TList::Add(int item) {
  Insert(Count(), item);
  return Count() - 1;
}

void TList::Delete(int index) {
  CheckIndex(index);
  FItems.removeAt(index);
}

void TList::Insert(int index, int item) {
  if (index < 0 || index > Count()) {
    throw EListError(IndexError(index));
  }
  if (Count() >= fsMaxListSize) {
    throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(Count()));
  }
  FItems.insert(index, item);
}

int TList::Remove(int item) {
  const int index = IndexOf(item);
  if (index >= 0) {
    FItems.removeAt(index);
  }
  return index;
}

int TList::Items(int index) const {
  CheckIndex(index);
  return FItems.at(index);
}

void TList::SetItems(int index, int item) {
  CheckIndex(index);
  FItems[index] = item;
}

// ---- TStrings ----

void TStrings::Error(const QString &message) {
  throw EStringListError(message);
}

void TStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    Error(IndexError(index));
  }
}

int TStrings::CompareStrings(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive);
}

void TStrings::Assign(TPersistent *source) {
  auto *other = dynamic_cast<TStrings *>(source);
  if (!other) {
    AssignError(source);
  }
  if (other == this) {
    return;
  }
  const QList<TItem> items = other->FItems;
  Clear();
  for (const TItem &item : items) {
    AddObject(item.S, item.Object);
  }
}

void TStrings::InsertItem(int index, const QString &s, int object) {
  if (Count() >= fsMaxListSize) {
    Error(QStringLiteral("List capacity out of bounds (%1)").arg(Count()));
  }
  FItems.insert(index, TItem{s, object});
}

int TStrings::AddObject(const QString &s, int object) {
  InsertItem(Count(), s, object);
  return Count() - 1;
}

void TStrings::Delete(int index) {
  CheckIndex(index);
  FItems.removeAt(index);
}

int TStrings::IndexOf(const QString &s) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(FItems.at(i).S, s) == 0) {
      return i;
    }
  }
  return -1;
}

int TStrings::IndexOfName(const QString &name) const {
  for (int i = 0; i < Count(); ++i) {
    const QString &s = FItems.at(i).S;
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq >= 0 && CompareStrings(s.left(eq), name) == 0) {
      return i;
    }
  }
  return -1;
}

int TStrings::IndexOfObject(int object) const {
  for (int i = 0; i < Count(); ++i) {
    if (FItems.at(i).Object == object) {
      return i;
    }
  }
  return -1;
}

void TStrings::InsertObject(int index, const QString &s, int object) {
  if (index < 0 || index > Count()) {
    Error(IndexError(index));
  }
  InsertItem(index, s, object);
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) {
    return;
  }
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  FItems.move(curIndex, newIndex);
}

QString TStrings::CommaText() const {
  if (Count() == 1 && FItems.at(0).S.isEmpty()) {
    return QStringLiteral("\"\"");
  }
  QString out;
  for (int i = 0; i < Count(); ++i) {
    const QString &s = FItems.at(i).S;
    const bool quote = std::any_of(s.begin(), s.end(), [](QChar c) {
      return c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(',');
    });
    if (i > 0) {
      out += QLatin1Char(',');
    }
    if (quote) {
      QString q = s;
      q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      out += QLatin1Char('"') + q + QLatin1Char('"');
    } else {
      out += s;
    }
  }
  return out;
}

void TStrings::SetCommaText(const QString &text) {
  Clear();
  const qsizetype n = text.size();
  qsizetype i = 0;
  // Every control character separates, NUL too: an unquoted item ends at
  // one, so one that did not separate would be met again and again.
  auto blank = [&](qsizetype k) { return k < n && text.at(k).unicode() <= ' '; };
  while (blank(i)) {
    ++i;
  }
  while (i < n) {
    QString item;
    if (text.at(i) == QLatin1Char('"')) {
      // A quoted item: a doubled quote stands for one, the next one ends it.
      ++i;
      while (i < n) {
        if (text.at(i) == QLatin1Char('"')) {
          if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
            item += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text.at(i++);
      }
    } else {
      const qsizetype start = i;
      while (i < n && text.at(i).unicode() > ' ' && text.at(i) != QLatin1Char(',')) {
        ++i;
      }
      item = text.mid(start, i - start);
    }
    Add(item);
    while (blank(i)) {
      ++i;
    }
    if (i < n && text.at(i) == QLatin1Char(',')) {
      if (i + 1 >= n) {
        Add(QString());
      }
      do {
        ++i;
      } while (blank(i));
    }
  }
}

QString TStrings::Text() const {
  // One block of the exact size, each line and its CR LF copied into place.
  qsizetype size = 0;
  for (const TItem &item : FItems) {
    size += item.S.size() + 2;
  }
  if (size == 0) {
    return QString();
  }
  QString out = NewText(size);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  for (const TItem &item : FItems) {
    o = std::copy_n(reinterpret_cast<const char16_t *>(item.S.constData()), item.S.size(), o);
    *o++ = u'\r';
    *o++ = u'\n';
  }
  return out;
}

void TStrings::SetText(const QString &text) {
  Clear();
  const qsizetype n = text.size();
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  qsizetype i = 0;
  while (i < n) {
    const qsizetype start = i;
    i = LineEnd(p, i, n);
    Add(text.mid(start, i - start));
    if (i < n && text.at(i) == QLatin1Char('\r')) {
      ++i;
    }
    if (i < n && text.at(i) == QLatin1Char('\n')) {
      ++i;
    }
  }
}

QString TStrings::Names(int index) const {
  CheckIndex(index);
  const QString &s = FItems.at(index).S;
  const qsizetype eq = s.indexOf(QLatin1Char('='));
  return eq < 0 ? QString() : s.left(eq);
}

int TStrings::Objects(int index) const {
  CheckIndex(index);
  return FItems.at(index).Object;
}

void TStrings::SetObjects(int index, int object) {
  CheckIndex(index);
  FItems[index].Object = object;
}

QString TStrings::Values(const QString &name) const {
  const int i = IndexOfName(name);
  if (i < 0) {
    return QString();
  }
  const QString &s = FItems.at(i).S;
  return s.mid(s.indexOf(QLatin1Char('=')) + 1);
}

void TStrings::SetValues(const QString &name, const QString &value) {
  const int i = IndexOfName(name);
  if (value.isEmpty()) {
    if (i >= 0) {
      Delete(i);
    }
    return;
  }
  const QString line = name + QLatin1Char('=') + value;
  if (i < 0) {
    Add(line);
    return;
  }
  auto *sorted = dynamic_cast<TStringList *>(this);
  if (sorted && sorted->Sorted()) {
    // A sorted list keeps its order: the line moves to its new place.
    const int object = FItems.at(i).Object;
    Delete(i);
    AddObject(line, object);
    return;
  }
  SetStrings(i, line);
}

QString TStrings::Strings(int index) const {
  CheckIndex(index);
  return FItems.at(index).S;
}

void TStrings::SetStrings(int index, const QString &s) {
  CheckIndex(index);
  FItems[index].S = s;
}

// ---- loads and saves ----

void TStrings::LoadFromBytes(const QByteArray &bytes) {
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    FEncoding = TEncoding::Utf8;
    text = DecodeCodePage(bytes.constData() + 3, bytes.size() - 3, CodePages::UTF8);
  } else if (bytes.startsWith("\xFF\xFE")) {
    FEncoding = TEncoding::Utf16LE;
    text = DecodeCodePage(bytes.constData() + 2, bytes.size() - 2, CodePages::UTF16LE);
  } else if (bytes.startsWith("\xFE\xFF")) {
    FEncoding = TEncoding::Utf16BE;
    text = DecodeCodePage(bytes.constData() + 2, bytes.size() - 2, CodePages::UTF16BE);
  } else {
    FEncoding = TEncoding::Ansi;
    text = AnsiToText(bytes);
  }
  SetText(text);
}

QByteArray TStrings::SaveToBytes() {
  const QString text = Text();
  switch (FEncoding) {
    case TEncoding::Ansi: {
      bool lossy = false;
      QByteArray bytes = TextToAnsi(text, &lossy);
      if (!lossy) {
        return bytes;
      }
      break;  // the page cannot hold the text: UTF-8 keeps every character
    }
    case TEncoding::Utf16LE:
      return QByteArray("\xFF\xFE") + EncodeCodePage(text, CodePages::UTF16LE);
    case TEncoding::Utf16BE:
      return QByteArray("\xFE\xFF") + EncodeCodePage(text, CodePages::UTF16BE);
    case TEncoding::Utf8:
      break;
  }
  return QByteArray("\xEF\xBB\xBF") + EncodeCodePage(text, CodePages::UTF8);
}

void TStrings::LoadFromFile(const QString &fileName) {
  const QString path = fsScriptPath(fileName, TfsPathAccess::Read);
  // Regular files only, opened without blocking (a FIFO never stalls).
  QString reason;
  const int fd = Path::OpenRegularFile(path, O_RDONLY, 0, &reason);
  QFile file;
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) {
      ::close(fd);
      reason = file.errorString();
    }
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
  }
  if (file.size() > kMaxTextBytes) {
    fsRaiseOutOfMemory();
  }
  try {
    const QByteArray bytes = fsReadDevice(file, kMaxTextBytes);
    LoadFromBytes(bytes);
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
}

void TStrings::SaveToFile(const QString &fileName) {
  const QString path = fsScriptPath(fileName, TfsPathAccess::Write);
  const QByteArray bytes = SaveToBytes();
  // The path layer's save: the old file stays whole unless every byte of the
  // new one landed.
  QString error;
  if (!Path::WriteWholeFile(path, bytes, &error)) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
  }
}

void TStrings::LoadFromStream(TStream *stream) {
  try {
    LoadFromBytes(stream->ReadRest(kMaxTextBytes));
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
}

void TStrings::SaveToStream(TStream *stream) {
  const QByteArray bytes = SaveToBytes();
  stream->WriteBuffer(bytes.constData(), bytes.size());
}

// ---- TStringList ----

bool TStringList::Find(const QString &s, int &index) const {
  int low = 0;
  int high = Count();
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (CompareStrings(FItems.at(mid).S, s) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  index = low;
  return low < Count() && CompareStrings(FItems.at(low).S, s) == 0;
}

int TStringList::AddObject(const QString &s, int object) {
  if (!FSorted) {
    return TStrings::AddObject(s, object);
  }
  int index = 0;
  if (Find(s, index)) {
    if (FDuplicates == dupIgnore) {
      return index;
    }
    if (FDuplicates == dupError) {
      Error(QStringLiteral("String list does not allow duplicates"));
    }
  }
  InsertItem(index, s, object);
  return index;
}

int TStringList::IndexOf(const QString &s) const {
  if (!FSorted) {
    return TStrings::IndexOf(s);
  }
  int index = 0;
  return Find(s, index) ? index : -1;
}

void TStringList::InsertObject(int index, const QString &s, int object) {
  if (FSorted) {
    Error(QStringLiteral("Operation not allowed on sorted list"));
  }
  TStrings::InsertObject(index, s, object);
}

void TStringList::SetStrings(int index, const QString &s) {
  if (FSorted) {
    Error(QStringLiteral("Operation not allowed on sorted list"));
  }
  TStrings::SetStrings(index, s);
}

void TStringList::Move(int curIndex, int newIndex) {
  if (FSorted && curIndex != newIndex) {
    Error(QStringLiteral("Operation not allowed on sorted list"));
  }
  TStrings::Move(curIndex, newIndex);
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TItem &a, const TItem &b) { return CompareStrings(a.S, b.S) < 0; });
}

void TStringList::SetSorted(bool value) {
  if (value && !FSorted) {
    Sort();
  }
  FSorted = value;
}

// ---- TComponent ----

TComponent::~TComponent() {
  while (!FComponents.empty()) {
    delete FComponents.back();  // the component leaves this owner
  }
  SetOwner(nullptr);
}

void TComponent::SetOwner(TComponent *owner) {
  if (owner == FOwner) {
    return;
  }
  for (TComponent *o = owner; o; o = o->FOwner) {
    if (o == this) {
      throw EComponentError(QStringLiteral("A component cannot own itself"));
    }
  }
  if (FOwner) {
    auto &list = FOwner->FComponents;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FOwner = owner;
  if (owner) {
    owner->FComponents.push_back(this);
  }
}
