// The JSON document tree: nodes with single ownership, the compact writer
// and the parser.
#include "common/JSON.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/uHashes.h"
#include "platform/uRtl.h"

namespace {

[[noreturn]] void Raise(const QString &message) {
  throw TJSONError(message);
}
[[noreturn]] void Raise(const char *message) {
  throw TJSONError(QString::fromLatin1(message));
}

constexpr const char *NotAnArray = "TJSONbase is not an array and does not support indexes";
constexpr const char *NoValue = "TJSONlist does not have a value by itself - it is an indexed array";
constexpr const char *ListByName = "TJSONlist use only Integer indexes - not String";
constexpr const char *EmptyIndex = "Associative arrays does not support empty index";
constexpr const char *OnlyContainers = "Only TJSONlist or TJSONobject object can be assigned to TJSONbase";

[[noreturn]] void RaiseOutside(int index, int count) {
  Raise(QStringLiteral("Index (%1) is outside the array (%2)").arg(index).arg(count));
}

[[noreturn]] void RaiseTooDeep() {
  Raise(QStringLiteral("Maximum nesting depth (%1) exceeded").arg(JSONMaxDepth));
}

void WriteString(std::string &out, const QString &text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  out.push_back('"');
  const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
  const char16_t *end = p + text.size();
  auto plain = [](char16_t u) { return u >= 32 && u <= 126 && u != '"' && u != '/' && u != '\\'; };
  for (; p < end; ++p) {
    if (plain(*p)) {
      // A run of characters that stand for themselves goes in at once.
      const char16_t *run = p;
      while (run < end && plain(*run)) {
        ++run;
      }
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(run - p));
      char *o = out.data() + at;
      for (; p < run; ++p) {
        *o++ = static_cast<char>(*p);
      }
      --p;
      continue;
    }
    const char16_t u = *p;
    switch (u) {
      case 8:
        out.append("\\b", 2);
        break;
      case 9:
        out.append("\\t", 2);
        break;
      case 10:
        out.append("\\n", 2);
        break;
      case 12:
        out.append("\\f", 2);
        break;
      case 13:
        out.append("\\r", 2);
        break;
      case '"':
        out.append("\\\"", 2);
        break;
      case '/':
        out.append("\\/", 2);
        break;
      case '\\':
        out.append("\\\\", 2);
        break;
      default: {
        const char escape[6] = {'\\', 'u', Hex[(u >> 12) & 15], Hex[(u >> 8) & 15], Hex[(u >> 4) & 15], Hex[u & 15]};
        out.append(escape, 6);
      }
    }
  }
  out.push_back('"');
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain nodes

TJSONbase::~TJSONbase() {
  if (FOwner != nullptr) {
    Detach(this);
  }
  ReleaseObject();
}

TJSONarray *TJSONbase::Parent() const {
  if (FOwner == nullptr || FOwner->FObject == this) {
    return nullptr;
  }
  return static_cast<TJSONarray *>(FOwner);
}

Variant TJSONbase::GetValue() const {
  if (FObject != nullptr) {
    return Variant(FObject->Handle());
  }
  if (FKind == jkNull) {
    return Variant::NullValue();
  }
  return FValue;
}

void TJSONbase::SetValue(const Variant &value) {
  TJSONKind kind = jkString;
  Variant stored;
  switch (value.Kind()) {
    case Variant::vkEmpty:
    case Variant::vkNull:
      kind = jkNull;
      break;
    case Variant::vkInteger:
    case Variant::vkInt64:
      kind = jkInteger;
      stored = Variant(value.ToInt64());
      break;
    case Variant::vkDouble:
      kind = jkFloat;
      stored = Variant(value.AsDouble());
      break;
    case Variant::vkBoolean:
      kind = jkBoolean;
      stored = Variant(value.AsBoolean());
      break;
    case Variant::vkString:
    case Variant::vkAnsiString:
      stored = Variant(value.ToString());
      break;
    default:  // dates, arrays, objects: kept as they are
      stored = value;
      break;
  }
  ReleaseObject();
  FKind = kind;
  FValue = std::move(stored);
}

void TJSONbase::SetObject(TObject *object) {
  if (object == nullptr) {
    ReleaseObject();
    FKind = jkNull;
    FValue = Variant();
    return;
  }
  auto *container = dynamic_cast<TJSONarray *>(object);
  if (container == nullptr) {
    Raise(OnlyContainers);
  }
  if (container == FObject) {
    return;
  }
  CheckNotAncestor(container);
  Detach(container);
  ReleaseObject();
  FObject = container;
  container->FOwner = this;
  FKind = container->Kind();
  FValue = Variant();
}

void TJSONbase::ReleaseObject() {
  if (FObject != nullptr) {
    TJSONarray *held = FObject;
    FObject = nullptr;
    held->FOwner = nullptr;
    delete held;
  }
}

void TJSONbase::Detach(TJSONbase *node) {
  TJSONbase *owner = node->FOwner;
  if (owner == nullptr) {
    return;
  }
  node->FOwner = nullptr;
  if (owner->FObject == node) {
    owner->FObject = nullptr;
    owner->FKind = jkNull;
    owner->FValue = Variant();
    return;
  }
  auto *container = static_cast<TJSONarray *>(owner);
  const int index = container->IndexOf(node);
  if (index >= 0) {
    container->RemoveAt(index);
  }
}

void TJSONbase::CheckNotAncestor(const TJSONbase *node) const {
  for (const TJSONbase *p = this; p != nullptr; p = p->FOwner) {
    if (p == node) {
      Raise("A JSON node cannot be placed inside itself");
    }
  }
}

QByteArray TJSONbase::Text() const {
  std::string buffer;
  buffer.reserve(256);
  WriteTo(buffer);
  return QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size()));
}

void TJSONbase::WriteTo(std::string &buffer) const {
  WriteNode(buffer, 0);
}

void TJSONbase::WriteNode(std::string &out, int depth) const {
  if (FObject != nullptr) {
    FObject->WriteNode(out, depth);
    return;
  }
  const TJSONKind kind = Kind();
  switch (kind) {
    case jkNull:
      out.append("null", 4);
      return;
    case jkBoolean:
      if (FValue.AsBoolean()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return;
    case jkInteger: {
      char digits[24];
      const auto result = std::to_chars(digits, digits + sizeof digits, FValue.AsInt64());
      out.append(digits, static_cast<size_t>(result.ptr - digits));
      return;
    }
    case jkFloat: {
      const double value = FValue.AsDouble();
      if (!std::isfinite(value)) {
        out.append("null", 4);  // JSON has no NaN or infinities
        return;
      }
      char digits[32];
      auto result = std::to_chars(digits, digits + sizeof digits, value);
      const std::string_view text(digits, static_cast<size_t>(result.ptr - digits));
      // A whole number past 18 digits would read back as an integer that
      // does not fit: write it with an exponent.
      if (text.find_first_of(".e") == std::string_view::npos && text.size() - (value < 0) > 18) {
        result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
      }
      out.append(digits, static_cast<size_t>(result.ptr - digits));
      return;
    }
    case jkString:
      if (FValue.Kind() == Variant::vkString) {
        WriteString(out, FValue.AsString());
      } else {
        QString text;
        try {
          text = VarToStr(FValue);
        } catch (const Exception &e) {
          Raise(e.Message());
        }
        WriteString(out, text);
      }
      return;
    case jkList:
    case jkObject: {
      if (depth >= JSONMaxDepth) {
        RaiseTooDeep();
      }
      const auto *container = static_cast<const TJSONarray *>(this);
      const bool isObject = kind == jkObject;
      out.push_back(isObject ? '{' : '[');
      const int count = container->Count();
      for (int i = 0; i < count; ++i) {
        if (i > 0) {
          out.push_back(',');
        }
        if (isObject) {
          WriteString(out, container->ChildName(i));
          out.push_back(':');
        }
        container->FItems[static_cast<size_t>(i)]->WriteNode(out, depth + 1);
      }
      out.push_back(isObject ? '}' : ']');
      return;
    }
  }
  Raise("Unsupported data type in TJSONbase.Text");
}

TJSONbase *TJSONbase::GetItem(int) const {
  Raise(NotAnArray);
}
void TJSONbase::SetItem(int, TJSONbase *) {
  Raise(NotAnArray);
}
TJSONbase *TJSONbase::GetField(const QString &) const {
  Raise(NotAnArray);
}
void TJSONbase::SetField(const QString &, TJSONbase *) {
  Raise(NotAnArray);
}
QString TJSONbase::GetName(int) const {
  Raise(NotAnArray);
}
int TJSONbase::Count() const {
  Raise("TJSONbase is not an array and does not have Count property");
}

// ---------------------------------------------------------------------------
// Containers

TJSONarray::~TJSONarray() {
  for (TJSONbase *child : FItems) {
    child->FOwner = nullptr;
    delete child;
  }
  FItems.clear();
}

TJSONarray *TJSONarray::Parent() const {
  return TJSONbase::Parent();
}
Variant TJSONarray::GetValue() const {
  Raise(NoValue);
}
void TJSONarray::SetValue(const Variant &) {
  Raise(NoValue);
}
void TJSONarray::SetObject(TObject *) {
  Raise(NoValue);
}

TJSONbase *TJSONarray::GetItem(int index) const {
  if (index < 0 || index >= Count()) {
    return nullptr;
  }
  return FItems[static_cast<size_t>(index)];
}

void TJSONarray::SetItem(int index, TJSONbase *node) {
  if (index < 0 || index >= Count()) {
    RaiseOutside(index, Count());
  }
  if (node == nullptr) {
    node = new TJSONbase;
  }
  TJSONbase *old = FItems[static_cast<size_t>(index)];
  if (old == node) {
    return;
  }
  CheckNotAncestor(node);
  const bool fromHere = node->FOwner == this;
  Detach(node);
  ReplaceAt(fromHere ? IndexOf(old) : index, node);
}

void TJSONarray::Clear() {
  std::vector<TJSONbase *> items;
  items.swap(FItems);
  for (TJSONbase *child : items) {
    child->FOwner = nullptr;
    delete child;
  }
}

void TJSONarray::ForEach(TJSONForEachProc callback, void *data) const {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) {
    callback(ChildName(i), FItems[static_cast<size_t>(i)], data, stop);
  }
}

void TJSONarray::ForEach(TJSONForEachDataFirstProc callback, void *data) const {
  bool stop = false;
  for (int i = 0; i < Count() && !stop; ++i) {
    callback(data, ChildName(i), FItems[static_cast<size_t>(i)], stop);
  }
}

void TJSONarray::RemoveAt(int index) {
  FItems.erase(FItems.begin() + index);
}

void TJSONarray::Append(TJSONbase *node) {
  CheckNotAncestor(node);
  Detach(node);
  FItems.push_back(node);
  node->FOwner = this;
}

int TJSONarray::IndexOf(const TJSONbase *node) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i] == node) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TJSONarray::ReplaceAt(int index, TJSONbase *node) {
  TJSONbase *old = FItems[static_cast<size_t>(index)];
  FItems[static_cast<size_t>(index)] = node;
  node->FOwner = this;
  old->FOwner = nullptr;
  delete old;
}

TJSONbase *TJSONlist::GetField(const QString &) const {
  if (Count() == 0) {
    return nullptr;
  }
  Raise(ListByName);
}

void TJSONlist::SetField(const QString &, TJSONbase *) {
  Raise(ListByName);
}
QString TJSONlist::GetName(int) const {
  Raise(ListByName);
}

TJSONobject::TJSONobject() : TJSONarray(jkObject) {}
TJSONobject::~TJSONobject() = default;

TJSONbase *TJSONobject::GetField(const QString &name) const {
  if (name.isEmpty()) {
    Raise(EmptyIndex);
  }
  const int index = FindMember(name);
  return index < 0 ? nullptr : GetItem(index);
}

void TJSONobject::SetField(const QString &name, TJSONbase *node) {
  if (name.isEmpty()) {
    Raise(EmptyIndex);
  }
  const int index = FindMember(name);
  if (index < 0) {
    AppendMember(name, node == nullptr ? new TJSONbase : node);
    return;
  }
  SetItem(index, node);
}

QString TJSONobject::GetName(int index) const {
  if (index < 0 || index >= Count()) {
    RaiseOutside(index, Count());
  }
  return FNames[static_cast<size_t>(index)];
}

void TJSONobject::Clear() {
  TJSONarray::Clear();
  FNames.clear();
  FNameIndex.reset();
}

void TJSONobject::RemoveAt(int index) {
  TJSONarray::RemoveAt(index);
  FNames.erase(FNames.begin() + index);
  FNameIndex.reset();  // positions moved
}

void TJSONobject::AppendMember(const QString &name, TJSONbase *node) {
  Append(node);
  FNames.push_back(name);
  if (FNameIndex) {
    FNameIndex->SetItems(name, Count() - 1);
  }
}

int TJSONobject::FindMember(const QString &name) const {
  if (!FNameIndex) {
    FNameIndex = std::make_unique<TIntegerHash>(true);
    for (size_t i = 0; i < FNames.size(); ++i) {
      FNameIndex->SetItems(FNames[i], static_cast<qint32>(i));  // the later name wins
    }
  }
  return FNameIndex->Isset(name) ? FNameIndex->Items(name) : -1;
}

TJSONbase *AddItem(TJSONlist *list, TJSONbase *node) {
  if (node == nullptr) {
    node = new TJSONbase;
  }
  list->Append(node);
  return node;
}

TJSONbase *AddField(TJSONobject *object, const QString &name, TJSONbase *node) {
  if (name.isEmpty()) {
    Raise(EmptyIndex);
  }
  if (node == nullptr) {
    node = new TJSONbase;
  }
  object->AppendMember(name, node);
  return node;
}

// ---------------------------------------------------------------------------
// The parser. Positions count UTF-16 units from 0.

class TJSONParser {
 public:
  explicit TJSONParser(const QString &text)
      : FText(text), FData(reinterpret_cast<const char16_t *>(text.utf16())), FLength(static_cast<int>(text.size())) {}
  ~TJSONParser() {
    for (TJSONbase *node : FNodes) {
      delete node;  // left over from a refused text
    }
  }
  TJSONParser(const TJSONParser &) = delete;
  TJSONParser &operator=(const TJSONParser &) = delete;

  std::unique_ptr<TJSONarray> ParseRoot() {
    SkipWhite();
    std::unique_ptr<TJSONarray> root;
    if (FPos < FLength && FData[FPos] == '[') {
      root = ParseList();
    } else if (FPos < FLength && FData[FPos] == '{') {
      root = ParseObject();
    } else {
      RaiseUnexpected();
    }
    SkipWhite();
    if (FPos < FLength) {
      RaiseUnexpected();
    }
    return root;
  }

 private:
  enum TState { stOpened, stElement, stComma };

  [[noreturn]] void RaiseAt(const char *message, int position) const {
    Raise(QString::fromLatin1(message).arg(position));
  }
  [[noreturn]] void RaiseUnexpected() const {
    Raise(QStringLiteral("Unexpected character at position %1 - %2").arg(QString::number(FPos), FText.mid(FPos, 20)));
  }

  bool AtEnd() const { return FPos >= FLength; }
  static bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
  bool DigitHere() const { return FPos < FLength && IsDigit(FData[FPos]); }
  void SkipWhite() {
    while (FPos < FLength) {
      const char16_t c = FData[FPos];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        break;
      }
      ++FPos;
    }
  }

  void Enter() {
    if (++FDepth > JSONMaxDepth) {
      Raise(QStringLiteral("Maximum nesting depth (%1) exceeded at position %2").arg(JSONMaxDepth).arg(FPos));
    }
    ++FPos;  // past the opening bracket
  }

  // The shared end and comma rules of lists and objects. True when the
  // container ends here; false when an element or member starts at FPos.
  bool NextSlot(char16_t closing, TState &state) {
    for (;;) {
      if (AtEnd()) {
        return true;  // a text that stops here ends the container quietly
      }
      SkipWhite();
      if (AtEnd()) {
        Raise("Missing closing bracket for array");
      }
      const char16_t c = FData[FPos];
      if (c == ',') {
        if (state != stElement) {
          RaiseAt("Empty element at position %1", FPos);
        }
        ++FPos;
        state = stComma;
        continue;
      }
      if (c == closing) {
        if (state == stComma) {
          RaiseAt("Empty element at position %1", FPos);
        }
        ++FPos;
        return true;
      }
      return false;
    }
  }

  // Children collect on one stack for the whole parse and move into their
  // container once it is complete, sized exactly.
  std::unique_ptr<TJSONarray> ParseList() {
    Enter();
    auto list = std::make_unique<TJSONlist>();
    const size_t mark = FNodes.size();
    TState state = stOpened;
    while (!NextSlot(']', state)) {
      std::unique_ptr<TJSONbase> value = ParseValue();
      if (!value) {
        RaiseAt("Empty element at position %1", FPos);
      }
      FNodes.push_back(value.release());
      state = stElement;
    }
    Adopt(*list, mark);
    --FDepth;
    return list;
  }

  std::unique_ptr<TJSONarray> ParseObject() {
    Enter();
    auto object = std::make_unique<TJSONobject>();
    const size_t mark = FNodes.size();
    const size_t nameMark = FNames.size();
    TState state = stOpened;
    while (!NextSlot('}', state)) {
      QString name = ParseName();
      ++FPos;  // past ":"
      SkipWhite();
      if (!AtEnd() && (FData[FPos] == ',' || FData[FPos] == '}')) {
        RaiseAt("Missing property value at position %1", FPos);
      }
      std::unique_ptr<TJSONbase> value = ParseValue();
      if (!value) {
        RaiseAt("Missing property value at position %1", FPos);
      }
      FNodes.push_back(value.release());
      FNames.push_back(std::move(name));
      state = stElement;
    }
    object->FNames.assign(std::make_move_iterator(FNames.begin() + static_cast<std::ptrdiff_t>(nameMark)),
                          std::make_move_iterator(FNames.end()));
    FNames.resize(nameMark);
    Adopt(*object, mark);
    --FDepth;
    return object;
  }

  void Adopt(TJSONarray &container, size_t mark) {
    container.FItems.assign(FNodes.begin() + static_cast<std::ptrdiff_t>(mark), FNodes.end());
    FNodes.resize(mark);
    for (TJSONbase *child : container.FItems) {
      child->FOwner = &container;
    }
  }

  // Member names repeat from object to object: a name without escapes is
  // made once per parse and shared after that.
  QString Intern(const char16_t *text, int length) {
    if (length > 64) {
      return QString(reinterpret_cast<const QChar *>(text), length);
    }
    quint32 hash = 2166136261u;
    for (int i = 0; i < length; ++i) {
      hash = (hash ^ text[i]) * 16777619u;
    }
    TNameSlot &slot = FNameCache[hash & (NameCacheSize - 1)];
    if (slot.Hash != hash || slot.Name.size() != length ||
        std::memcmp(slot.Name.constData(), text, sizeof(char16_t) * static_cast<size_t>(length)) != 0) {
      slot.Hash = hash;
      slot.Name = QString(reinterpret_cast<const QChar *>(text), length);
    }
    return slot.Name;
  }

  // A member name up to its ":" (FPos is left on the ":").
  QString ParseName() {
    const int start = FPos;
    if (FData[FPos] == '"') {
      QString name = ParseString(true);
      if (name.isEmpty()) {
        RaiseAt("Empty property name at position %1", start);
      }
      SkipWhite();
      if (AtEnd() || FData[FPos] != ':') {
        RaiseAt("Missing property name/value delimiter (:) at position %1", FPos);
      }
      return name;
    }
    // Unquoted: lower-case letters and "_", then blanks before the ":".
    while (FPos < FLength && ((FData[FPos] >= 'a' && FData[FPos] <= 'z') || FData[FPos] == '_')) {
      ++FPos;
    }
    const int end = FPos;
    while (FPos < FLength && FData[FPos] == ' ') {
      ++FPos;
    }
    if (AtEnd() || FData[FPos] != ':') {
      RaiseAt("Unterminated string at position %1", start);
    }
    if (end == start) {
      RaiseAt("Empty property name at position %1", start);
    }
    return Intern(FData + start, end - start);
  }

  std::unique_ptr<TJSONbase> Scalar(TJSONKind kind, Variant value) {
    std::unique_ptr<TJSONbase> node(new TJSONbase(kind));
    node->FValue = std::move(value);
    return node;
  }

  bool Word(const char *word, int length) {
    if (FLength - FPos < length) {
      return false;
    }
    for (int i = 0; i < length; ++i) {
      char16_t c = FData[FPos + i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char16_t>(c + 32);
      }
      if (c != static_cast<char16_t>(word[i])) {
        return false;
      }
    }
    FPos += length;
    return true;
  }

  // A value at FPos, nullptr when none starts there.
  std::unique_ptr<TJSONbase> ParseValue() {
    if (AtEnd()) {
      return nullptr;
    }
    const char16_t c = FData[FPos];
    switch (c) {
      case '"':
        return Scalar(jkString, Variant(ParseString()));
      case '[':
        return ParseList();
      case '{':
        return ParseObject();
      case 't':
      case 'T':
        return Word("true", 4) ? Scalar(jkBoolean, Variant(true)) : nullptr;
      case 'f':
      case 'F':
        return Word("false", 5) ? Scalar(jkBoolean, Variant(false)) : nullptr;
      case 'n':
      case 'N':
        return Word("null", 4) ? Scalar(jkNull, Variant()) : nullptr;
      default:
        if (c == '-' || IsDigit(c)) {
          return ParseNumber();
        }
        return nullptr;
    }
  }

  std::unique_ptr<TJSONbase> ParseNumber() {
    const int start = FPos;
    bool isFloat = false;
    if (FData[FPos] == '-') {
      ++FPos;
    }
    while (DigitHere()) {
      ++FPos;
    }
    if (FPos < FLength && FData[FPos] == '.') {
      ++FPos;
      if (!DigitHere()) {
        RaiseAt("Missing fractional part of a floating-point number at position %1", FPos);
      }
      while (DigitHere()) {
        ++FPos;
      }
      isFloat = true;
    }
    if (FPos < FLength && (FData[FPos] == 'e' || FData[FPos] == 'E')) {
      ++FPos;
      if (FPos < FLength && (FData[FPos] == '+' || FData[FPos] == '-')) {
        ++FPos;
      }
      if (!DigitHere()) {
        RaiseAt("Exponent of the number is not integer at position %1", FPos);
      }
      while (DigitHere()) {
        ++FPos;
      }
      isFloat = true;
    }
    const int length = FPos - start;
    const bool negative = FData[start] == '-';
    if (!isFloat && length - negative >= 1 && length - negative <= 18) {
      qint64 value = 0;  // 18 digits always fit
      for (int i = start + negative; i < FPos; ++i) {
        value = value * 10 + (FData[i] - '0');
      }
      return Scalar(jkInteger, Variant(negative ? -value : value));
    }
    // The number is plain ASCII from here on.
    std::string ascii(static_cast<size_t>(length), '\0');
    for (int i = 0; i < length; ++i) {
      ascii[static_cast<size_t>(i)] = static_cast<char>(FData[start + i]);
    }
    const char *first = ascii.data();
    const char *last = first + ascii.size();
    if (!isFloat) {
      qint64 value = 0;
      const auto result = std::from_chars(first, last, value);
      if (result.ec == std::errc() && result.ptr == last) {
        return Scalar(jkInteger, Variant(value));
      }
      // An integer past 64 bits reads as a double, as one with an exponent.
      if (result.ec != std::errc::result_out_of_range) {
        Raise(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(ascii)));
      }
    }
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
      // Tiny numbers read as 0 (or their denormal); huge ones do not fit.
      static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
      value = strtod_l(first, nullptr, cLocale);
      if (std::isinf(value)) {
        Raise(QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromLatin1(ascii)));
      }
    } else if (result.ec != std::errc() || result.ptr != last) {
      Raise(QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromLatin1(ascii)));
    }
    return Scalar(jkFloat, Variant(value));
  }

  // A string at FPos (on its opening quote); FPos ends past the closing one.
  QString ParseString(bool name = false) {
    const int start = FPos;
    const int first = ++FPos;
    bool plain = true;
    while (FPos < FLength) {
      const char16_t c = FData[FPos];
      if (c == '"') {
        break;
      }
      if (c == '\\') {
        plain = false;
        FPos += 2;
        continue;
      }
      if (c < 32) {
        plain = false;
      }
      ++FPos;
    }
    if (FPos >= FLength) {
      FPos = start;
      RaiseAt("Unterminated string at position %1", start);
    }
    const int end = FPos++;
    if (plain) {
      return name ? Intern(FData + first, end - first)
                  : QString(reinterpret_cast<const QChar *>(FData + first), end - first);
    }
    return Unescape(first, end);
  }

  QString Unescape(int first, int end) const {
    QString result(end - first, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    char16_t *const start = out;
    auto raw = [&] { return QString(reinterpret_cast<const QChar *>(FData + first), end - first); };
    for (int i = first; i < end; ++i) {
      const char16_t c = FData[i];
      if (c < 32) {
        Raise(QStringLiteral("Control character (%1) encountered at position %2 in %3")
                  .arg(QString::number(c), QString::number(i), raw()));
      }
      if (c != '\\') {
        *out++ = c;
        continue;
      }
      const char16_t e = FData[i + 1];  // a backslash never ends the run
      switch (e) {
        case '"':
          *out++ = u'"';
          break;
        case '/':
          *out++ = u'/';
          break;
        case '\\':
          *out++ = u'\\';
          break;
        case 'b':
          *out++ = 8;
          break;
        case 'f':
          *out++ = 12;
          break;
        case 'n':
          *out++ = 10;
          break;
        case 'r':
          *out++ = 13;
          break;
        case 't':
          *out++ = 9;
          break;
        case 'u': {
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            const int digit = i + 2 + k < end ? HexDigitValue(FData[i + 2 + k]) : -1;
            if (digit < 0) {
              Raise(QStringLiteral("Invalid UNICODE escape sequence at position %1 in \"%2\"")
                        .arg(QString::number(i), raw()));
            }
            code = code * 16 + digit;
          }
          *out++ = static_cast<char16_t>(code);
          i += 4;
          break;
        }
        default:
          Raise(QStringLiteral("Unrecognized escape sequence at position %1 in \"%2\"").arg(QString::number(i), raw()));
      }
      ++i;
    }
    result.truncate(out - start);
    return result;
  }

  struct TNameSlot {
    quint32 Hash = 0;
    QString Name;
  };
  static constexpr int NameCacheSize = 256;

  const QString &FText;
  std::vector<TNameSlot> FNameCache = std::vector<TNameSlot>(NameCacheSize);
  std::vector<TJSONbase *> FNodes;  // parsed, not yet in their container
  std::vector<QString> FNames;
  const char16_t *FData;
  int FLength;
  int FPos = 0;
  int FDepth = 0;
};

std::unique_ptr<TJSONarray> ParseJSON(const QString &Text) {
  if (Text.isEmpty()) {
    return nullptr;
  }
  return TJSONParser(Text).ParseRoot();
}
