// The engine's XML tree, its reader and its writer.
#include "script/engine/fs_xml.h"

#include "platform/uCodePage.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iclassesrttistream.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>

namespace {

const QString kInvalidFormat = QStringLiteral("Invalid file format");

[[noreturn]] void InvalidFormat() {
  throw Exception(kInvalidFormat);
}

// Blanks between a tag's parts: every code up to 32 (tabs and line breaks
// too), the same set that trimming removes.
inline bool IsSpace(QChar c) {
  return c.unicode() <= 32;
}

inline bool IsSpaceByte(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// Names are ANSI bytes; nearly all are ASCII, which needs no code page.
QString NameFromBytes(const char *data, qsizetype size) {
  for (qsizetype i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) {
      return DecodeCodePage(data, size, CodePages::ANSI);
    }
  }
  return QString::fromLatin1(data, size);
}

// Attribute text and CDATA are UTF-8; a byte-order mark at their start is a
// character of the text, not a mark to drop.
QString TextFromUtf8(const char *data, qsizetype size) {
  if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') {
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(data, size));
  }
  return QString::fromUtf8(data, size);
}

QByteArray NameToBytes(const QString &name) {
  for (QChar c : name) {
    if (c.unicode() >= 0x80) {
      return TextToAnsi(name);
    }
  }
  return name.toLatin1();
}

// Position of attribute Name's pair in Text ("name=\"" preceded by the start
// or a blank), -1 when absent.
qsizetype FindPair(const QString &text, const QString &name) {
  const qsizetype n = name.size();
  if (n == 0) {
    return -1;
  }
  // The first name="..." that starts the text or follows a blank.
  const QChar *t = text.constData();
  for (qsizetype at = 0; at + n + 2 <= text.size(); ++at) {
    if ((at > 0 && !IsSpace(t[at - 1])) || t[at + n] != u'=' || t[at + n + 1] != u'"') {
      continue;
    }
    if (QStringView(t + at, n).compare(name, Qt::CaseInsensitive) == 0) {
      return at;
    }
  }
  return -1;
}

// One numeric reference at text[i] ("&#...;"): appends its character and
// gives the index after the ";", or -1 when it is not a well-formed one.
qsizetype DecodeReference(const QString &text, qsizetype i, QString &out) {
  constexpr qsizetype kMaxDigits = 10;
  qsizetype p = i + 2;  // after "&#"
  int base = 10;
  if (p < text.size() && (text.at(p) == u'x' || text.at(p) == u'X' || text.at(p) == u'$')) {
    base = 16;
    ++p;
  }
  const qsizetype digitsStart = p;
  quint32 code = 0;
  while (p < text.size() && p - digitsStart <= kMaxDigits) {
    const char16_t c = text.at(p).unicode();
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      break;
    }
    if (code > 0x10FFFF) {
      return -1;
    }
    code = code * base + digit;
    ++p;
  }
  if (p == digitsStart || p >= text.size() || text.at(p) != u';' || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return -1;
  }
  if (code > 0xFFFF) {
    out += QChar(QChar::highSurrogate(code));
    out += QChar(QChar::lowSurrogate(code));
  } else {
    out += QChar(static_cast<char16_t>(code));
  }
  return p + 1;
}

}  // namespace

QString fsXMLEscape(const QString &text) {
  QString out;
  out.reserve(text.size() + 8);
  for (QChar c : text) {
    switch (c.unicode()) {
      case 10:
        out += QLatin1String("&#10;");
        break;
      case 13:
        out += QLatin1String("&#13;");
        break;
      case u'"':
        out += QLatin1String("&#34;");
        break;
      case u'&':
        out += QLatin1String("&#38;");
        break;
      case u'<':
        out += QLatin1String("&#60;");
        break;
      case u'>':
        out += QLatin1String("&#62;");
        break;
      default:
        out += c;
    }
  }
  return out;
}

QString fsXMLDecode(const QString &text) {
  qsizetype i = text.indexOf(u'&');
  if (i < 0) {
    return text;
  }
  QString out = text.left(i);
  out.reserve(text.size());
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (c == u'&' && i + 1 < text.size()) {
      if (text.at(i + 1) == u'#' && i + 3 < text.size()) {
        const qsizetype next = DecodeReference(text, i, out);
        if (next > 0) {
          i = next;
          continue;
        }
      } else if (QStringView(text).mid(i + 1, 5) == QLatin1String("quot;")) {
        out += u'"';
        i += 6;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// ---- TfsXMLItem ----

TfsXMLItem::~TfsXMLItem() {
  Clear();
  if (FParent) {
    FParent->Detach(this);
  }
}

void TfsXMLItem::Detach(TfsXMLItem *child) {
  for (auto it = FItems.end(); it != FItems.begin();) {
    --it;
    if (*it == child) {
      FItems.erase(it);
      break;
    }
  }
  child->FParent = nullptr;
}

void TfsXMLItem::Clear() {
  // Iterative, so that a deep tree never exhausts the stack.
  std::vector<TfsXMLItem *> pending;
  pending.swap(FItems);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    TfsXMLItem *item = pending.back();
    pending.pop_back();
    for (auto it = item->FItems.rbegin(); it != item->FItems.rend(); ++it) {
      pending.push_back(*it);
    }
    item->FItems.clear();
    item->FParent = nullptr;
    delete item;
  }
  FItems.shrink_to_fit();
}

TfsXMLItem *TfsXMLItem::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  }
  return FItems[static_cast<size_t>(index)];
}

TfsXMLItem *TfsXMLItem::Add() {
  auto *item = new TfsXMLItem;
  AddItem(item);
  return item;
}

void TfsXMLItem::AddItem(TfsXMLItem *item) {
  if (!item || item == this) {
    return;
  }
  // An item never becomes a descendant of itself (only an item with children
  // can be an ancestor).
  for (TfsXMLItem *p = item->FItems.empty() ? nullptr : FParent; p; p = p->FParent) {
    if (p == item) {
      throw EInvalidOperation(QStringLiteral("Cannot add an item to its own subtree"));
    }
  }
  if (item->FParent) {
    item->FParent->Detach(item);
  }
  FItems.push_back(item);
  item->FParent = this;
}

void TfsXMLItem::InsertItem(int index, TfsXMLItem *item) {
  AddItem(item);
  if (!item || item->FParent != this) {
    return;
  }
  if (index < 0 || index >= Count()) {
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  }
  FItems.pop_back();
  FItems.insert(FItems.begin() + index, item);
}

int TfsXMLItem::Find(const QString &name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->FName.compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TfsXMLItem *TfsXMLItem::FindItem(const QString &name) {
  const int i = Find(name);
  if (i >= 0) {
    return FItems[static_cast<size_t>(i)];
  }
  TfsXMLItem *item = Add();
  item->FName = name;
  return item;
}

const TfsXMLItem *TfsXMLItem::FindChild(const QString &name) const {
  const int i = Find(name);
  return i >= 0 ? FItems[static_cast<size_t>(i)] : nullptr;
}

TfsXMLItem *TfsXMLItem::Root() {
  TfsXMLItem *item = this;
  while (item->FParent) {
    item = item->FParent;
  }
  return item;
}

QString TfsXMLItem::Prop(const QString &name) const {
  const qsizetype at = FindPair(FText, name);
  if (at < 0) {
    return QString();
  }
  const qsizetype start = at + name.size() + 2;
  const qsizetype end = FText.indexOf(u'"', start);
  if (end < 0) {
    return QString();
  }
  return fsXMLDecode(FText.mid(start, end - start));
}

void TfsXMLItem::SetProp(const QString &name, const QString &value) {
  qsizetype at = FindPair(FText, name);
  if (at >= 0) {
    const qsizetype end = FText.indexOf(u'"', at + name.size() + 2);
    FText.remove(at, end < 0 ? FText.size() - at : end + 1 - at);
  } else {
    at = FText.size();
  }
  QString pair = name + QStringLiteral("=\"") + fsXMLEscape(value) + u'"';
  if (at > 0 && !IsSpace(FText.at(at - 1))) {
    pair.prepend(u' ');
  }
  FText.insert(at, pair);
}

void TfsXMLItem::AssignTree(const TfsXMLItem *source) {
  if (!source || source == this) {
    return;
  }
  Clear();
  FName = source->FName;
  FText = source->FText;
  FData = source->FData;
  // Iterative copy: pairs of (copy target, source) still to fill.
  std::vector<std::pair<TfsXMLItem *, const TfsXMLItem *>> pending{{this, source}};
  while (!pending.empty()) {
    auto [target, from] = pending.back();
    pending.pop_back();
    target->FItems.reserve(from->FItems.size());
    for (const TfsXMLItem *child : from->FItems) {
      auto *copy = new TfsXMLItem;
      copy->FName = child->FName;
      copy->FText = child->FText;
      copy->FData = child->FData;
      copy->FParent = target;
      target->FItems.push_back(copy);
      if (!child->FItems.empty()) {
        pending.emplace_back(copy, child);
      }
    }
  }
}

// ---- TfsXMLDocument ----

TfsXMLDocument::TfsXMLDocument() : FRoot(new TfsXMLItem) {}

TfsXMLDocument::~TfsXMLDocument() {
  delete FRoot;
}

void TfsXMLDocument::LoadFromStream(QIODevice *stream) {
  FRoot->Clear();
  TfsXMLReader reader(stream);
  reader.ReadDeclaration();
  reader.ReadRoot(FRoot);
}

// Through the scripts' file stream: regular files only, opened without
// blocking, so a FIFO or device in the file's place never stalls the thread.
void TfsXMLDocument::LoadFromFile(const QString &fileName) {
  TFileStream file;
  file.Open(fileName, fsFileModes::fmOpenRead);
  TfsStreamDevice device(&file);
  LoadFromStream(&device);
}

void TfsXMLDocument::SaveToStream(QIODevice *stream) const {
  TfsXMLWriter writer(stream);
  writer.WriteDeclaration();
  writer.WriteTree(FRoot);
}

// A failed write is reported, never taken as done; the old file stays whole.
void TfsXMLDocument::SaveToFile(const QString &fileName) const {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  SaveToStream(&buffer);
  QString error;
  if (!Path::WriteWholeFile(fileName, buffer.data(), &error)) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, error));
  }
}

// ---- TfsXMLReader ----

TfsXMLReader::TfsXMLReader(QIODevice *stream) : FStream(stream), FPosition(stream->pos()), FSize(stream->size()) {}

TfsXMLReader::~TfsXMLReader() {
  if (!FStream->isSequential()) {
    FStream->seek(FPosition);
  }
}

bool TfsXMLReader::ReadByte(char &c) {
  if (FBufPos >= FBufEnd) {
    if (!FStream->isSequential() && FPosition >= FSize) {
      return false;
    }
    const qint64 n = FStream->read(FBuffer, sizeof(FBuffer));
    if (n <= 0) {
      return false;
    }
    FBufPos = 0;
    FBufEnd = static_cast<int>(n);
  }
  c = FBuffer[FBufPos++];
  ++FPosition;
  return true;
}

void TfsXMLReader::ScanTag(QString &name, QString &text) {
  enum { Outside, InTag, Comment, CData } state = Outside;
  FTag.clear();
  int hyphens = 0;
  bool ended = false;
  char c;
  while (ReadByte(c)) {
    if (state == Outside) {
      if (c == '<') {
        state = InTag;
      } else if (c == '\0') {
        InvalidFormat();  // binary data, or an endless device such as /dev/zero
      }
      continue;
    }
    if (state == Comment) {
      if (c == '-') {
        ++hyphens;
      } else if (c == '>' && hyphens >= 2) {
        state = Outside;
        hyphens = 0;
      } else {
        hyphens = 0;
      }
      continue;
    }
    if (FTag.size() >= MaxTagSize) {
      InvalidFormat();
    }
    if (state == CData) {
      FTag.append(c);
      if (c == '>' && FTag.endsWith("]]>")) {
        FTag.chop(3);
        ended = true;
        break;
      }
      continue;
    }
    // In a tag.
    if (c == '>') {
      ended = true;
      break;
    }
    if (c == '<') {
      InvalidFormat();
    }
    FTag.append(c);
    if (FTag.size() == 3 && FTag == "!--") {
      state = Comment;
      FTag.clear();
    } else if (FTag.size() == 8 && FTag == "![CDATA[") {
      state = CData;
    }
  }
  if (!ended && state == InTag) {
    InvalidFormat();
  }
  if (state == CData) {
    name = QStringLiteral("![CDATA[");
    const QString content = TextFromUtf8(FTag.constData() + 8, FTag.size() - 8);
    text = QStringLiteral("_text=\"") + fsXMLEscape(content) + u'"';
    return;
  }
  qsizetype size = FTag.size();
  while (size > 0 && IsSpaceByte(FTag.at(size - 1))) {
    --size;
  }
  qsizetype split = 0;
  while (split < size && !IsSpaceByte(FTag.at(split))) {
    ++split;
  }
  name = NameFromBytes(FTag.constData(), split);
  text = split < size ? TextFromUtf8(FTag.constData() + split + 1, size - split - 1) : QString();
}

void TfsXMLReader::ReadDeclaration() {
  QString name, text;
  ScanTag(name, text);
  if (!name.startsWith(QLatin1String("?xml"))) {
    InvalidFormat();
  }
}

TfsXMLReader::TReadResult TfsXMLReader::ReadOneTag(TfsXMLItem *item, TfsXMLItem *holder, QString &lastName) {
  QString name, text;
  ScanTag(name, text);
  lastName = name;
  TReadResult result = TReadResult::Open;
  if (name.isEmpty() || name.startsWith(u'/')) {
    result = TReadResult::Closed;
  } else if (name.endsWith(u'/')) {
    name.chop(1);
    result = TReadResult::Leaf;
  } else if (text.endsWith(u'/')) {
    text.chop(1);
    result = TReadResult::Leaf;
  }
  item->SetName(name);
  item->SetText(text);
  if (result == TReadResult::Open && holder && name == QLatin1String("![CDATA[")) {
    // A second section continues the holder's value.
    if (holder->Text().startsWith(QLatin1String("_text=\""))) {
      holder->SetProp(QStringLiteral("_text"),
                      holder->Prop(QStringLiteral("_text")) + item->Prop(QStringLiteral("_text")));
    } else {
      holder->SetText(Trim(holder->Text() + u' ' + text));
    }
    return TReadResult::Discard;
  }
  return result;
}

void TfsXMLReader::ReadRoot(TfsXMLItem *item) {
  // Elements whose children are being read, innermost last; kept on the heap
  // so that nesting depth costs no stack.
  QString lastName;
  if (ReadOneTag(item, nullptr, lastName) != TReadResult::Open) {
    return;
  }
  std::vector<TfsXMLItem *> open{item};
  while (!open.empty()) {
    TfsXMLItem *parent = open.back();
    auto *child = new TfsXMLItem;
    TReadResult r;
    try {
      r = ReadOneTag(child, parent, lastName);
    } catch (...) {
      delete child;
      throw;
    }
    switch (r) {
      case TReadResult::Closed:
        delete child;
        if (lastName.isEmpty()) {
          return;  // the stream ended: every open element closes silently
        }
        if (lastName.compare(u'/' + parent->Name(), Qt::CaseInsensitive) != 0) {
          InvalidFormat();
        }
        open.pop_back();
        break;
      case TReadResult::Discard:
        delete child;
        break;
      case TReadResult::Leaf:
        parent->AddItem(child);
        break;
      case TReadResult::Open:
        parent->AddItem(child);
        if (static_cast<int>(open.size()) >= MaxDepth) {
          InvalidFormat();
        }
        open.push_back(child);
        break;
    }
  }
}

// ---- TfsXMLWriter ----

TfsXMLWriter::~TfsXMLWriter() {
  try {
    FlushOutput();
  } catch (const Exception &) {
    // WriteTree has flushed and reported already; nothing is left to say here.
  }
}

void TfsXMLWriter::WriteDeclaration() {
  AppendOutput(QByteArrayLiteral("<?xml version=\"1.0\"?>"));
}

// The name as a tag carries it: a final "/" would read as an empty tag.
QByteArray TagName(const TfsXMLItem *item) {
  QString name = item->Name();
  while (name.endsWith(u'/')) {
    name.chop(1);
  }
  return NameToBytes(name);
}

bool TfsXMLWriter::WriteElement(const TfsXMLItem *item) {
  // No tag can carry an empty name or one that reads as a closing tag: such
  // an item (a tree that was never loaded) is left out with its children.
  const QByteArray name = TagName(item);
  if (name.isEmpty() || name.startsWith('/')) {
    return false;
  }
  const bool hasChildren = item->Count() > 0;
  QString text;
  if (!item->Text().isEmpty()) {
    if (item->Name() == QLatin1String("![CDATA[")) {
      return false;
    }
    text = Trim(item->Text());
    // A CDATA holder carries exactly one `_text` pair; a value holding "]]>"
    // cannot be a section and stays an ordinary attribute.
    if (text.startsWith(QLatin1String("_text=\"")) && text.size() >= 8 && text.indexOf(u'"', 7) == text.size() - 1) {
      const QString value = fsXMLDecode(text.mid(7, text.size() - 8));
      if (!value.contains(QLatin1String("]]>"))) {
        AppendOutput('<' + name + '>');
        AppendOutput("<![CDATA[" + value.toUtf8() + "]]>");
        if (!hasChildren) {
          AppendOutput("</" + name + '>');
        }
        return hasChildren;
      }
    }
    if (!text.isEmpty() && !IsSpace(text.at(0))) {
      text.prepend(u' ');
    }
  }
  AppendOutput('<' + name + text.toUtf8() + (hasChildren ? ">" : "/>"));
  return hasChildren;
}

void TfsXMLWriter::WriteTree(const TfsXMLItem *item) {
  // Iterative walk: (item, index of the next child to write).
  std::vector<std::pair<const TfsXMLItem *, int>> open;
  if (WriteElement(item)) {
    open.emplace_back(item, 0);
  }
  while (!open.empty()) {
    auto &[parent, next] = open.back();
    if (next >= parent->Count()) {
      AppendOutput("</" + TagName(parent) + '>');
      open.pop_back();
      continue;
    }
    const TfsXMLItem *child = parent->Items(next++);
    if (WriteElement(child)) {
      open.emplace_back(child, 0);
    }
  }
  FlushOutput();
}

void TfsXMLWriter::AppendOutput(const QByteArray &piece) {
  FOutput += piece;
  if (FOutput.size() > 4096) {
    FlushOutput();
  }
}

// A short write (a full disk) is an error, never a cut file reported as saved.
void TfsXMLWriter::FlushOutput() {
  if (!FOutput.isEmpty()) {
    const qint64 written = FStream->write(FOutput);
    const bool whole = written == FOutput.size();
    FOutput.clear();
    if (!whole) {
      throw EWriteError(QStringLiteral("Stream write error"));
    }
  }
}
