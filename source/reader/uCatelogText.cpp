// Reading and writing the object texts of catalogue files.
#include "reader/uCatelogText.h"

#include <memory>

#include "common/uGlobalJS.h"
#include "common/uPublicFuncText.h"
#include "platform/uRtl.h"

namespace {

// Turns the member list of a catalogue object, written without its braces as in title:"A",index:3,
// into TCatelogMembers, writes it back, and passes it on as a script object. ParseCatelogMembers
// runs TMemberReader once over the text; its steps share the position FPos, and each moves it past
// what it has read. The first step that fails records its message in FError and returns false,
// which ends the reading. Numbers and words keep their source text in Value, so they are written
// back as they were read. Repeated names all stay in the list.
class TMemberReader {
 public:
  explicit TMemberReader(const QString &text) : FText(text) {}

  bool Read(TCatelogMembers &members) {
    SkipBlanks();
    // Empty or blank text is a valid list without members.
    while (FPos < FText.size()) {
      TCatelogMember member;
      if (!ReadName(member) || !Expect(u':') || !ReadValue(member)) {
        return false;
      }
      members.append(member);
      SkipBlanks();
      if (FPos >= FText.size()) {
        break;
      }
      if (!Expect(u',')) {
        return false;
      }
      SkipBlanks();  // a trailing comma ends the list
    }
    return true;
  }
  QString Error() const { return FError; }

 private:
  bool Fail(const QString &what) {
    // FPos counts from 0 and the message from 1: the text "a" alone reports "':' expected at 2".
    FError = what + QStringLiteral(" at ") + QString::number(FPos + 1);
    return false;
  }
  void SkipBlanks() {
    while (FPos < FText.size() && (FText[FPos].isSpace() || FText[FPos] == u'\u2028' || FText[FPos] == u'\u2029')) {
      ++FPos;
    }
  }
  bool Expect(char16_t c) {
    SkipBlanks();
    if (FPos >= FText.size() || FText[FPos] != c) {
      return Fail(QStringLiteral("'") + QChar(c) + QStringLiteral("' expected"));
    }
    ++FPos;
    return true;
  }
  static bool EndsBareName(QChar c) {
    return c.isSpace() || c == u':' || c == u',' || c == u'"' || c == u'\'' || c == u'{' || c == u'}' || c == u'[' ||
           c == u']';
  }
  bool ReadName(TCatelogMember &member) {
    SkipBlanks();
    if (FPos < FText.size() && (FText[FPos] == u'"' || FText[FPos] == u'\'')) {
      member.QuotedName = true;
      return ReadString(member.Name);
    }
    const qsizetype start = FPos;
    // Takes in more than a JavaScript identifier would, such as a-b or 1x; only blanks and the
    // marks in EndsBareName stop it.
    while (FPos < FText.size() && !EndsBareName(FText[FPos])) {
      ++FPos;
    }
    if (FPos == start) {
      return Fail(QStringLiteral("name expected"));
    }
    member.Name = FText.mid(start, FPos - start);
    return true;
  }
  bool ReadValue(TCatelogMember &member) {
    SkipBlanks();
    if (FPos >= FText.size()) {
      return Fail(QStringLiteral("value expected"));
    }
    const QChar c = FText[FPos];
    if (c == u'"' || c == u'\'') {
      member.Kind = TCatelogMember::mkString;
      return ReadString(member.Value);
    }
    // isDigit also accepts digits of other scripts, but ReadDigits takes only 0 to 9, so those end
    // in "digit expected".
    if (c == u'-' || c.isDigit()) {
      member.Kind = TCatelogMember::mkNumber;
      return ReadNumber(member.Value);
    }
    for (const auto &[word, kind] : {std::pair{QLatin1String("true"), TCatelogMember::mkTrue},
                                     std::pair{QLatin1String("false"), TCatelogMember::mkFalse},
                                     std::pair{QLatin1String("null"), TCatelogMember::mkNull}}) {
      // The word must be followed by the end of the text or something that ends a bare name, so
      // trueish is not read as true.
      if (QStringView(FText).mid(FPos).startsWith(word) &&
          (FPos + word.size() >= FText.size() || EndsBareName(FText[FPos + word.size()]))) {
        member.Kind = kind;
        member.Value = word;
        FPos += word.size();
        return true;
      }
    }
    return Fail(QStringLiteral("value expected"));
  }
  bool ReadDigits() {
    const qsizetype start = FPos;
    while (FPos < FText.size() && FText[FPos] >= u'0' && FText[FPos] <= u'9') {
      ++FPos;
    }
    return FPos > start;
  }
  bool ReadNumber(QString &value) {
    const qsizetype start = FPos;
    if (FText[FPos] == u'-') {
      ++FPos;
    }
    if (!ReadDigits()) {
      return Fail(QStringLiteral("digit expected"));
    }
    // A point needs digits on both sides: "1." fails here, and ".5" is already refused by
    // ReadValue.
    if (FPos < FText.size() && FText[FPos] == u'.') {
      ++FPos;
      if (!ReadDigits()) {
        return Fail(QStringLiteral("digit expected"));
      }
    }
    if (FPos < FText.size() && (FText[FPos] == u'e' || FText[FPos] == u'E')) {
      ++FPos;
      if (FPos < FText.size() && (FText[FPos] == u'+' || FText[FPos] == u'-')) {
        ++FPos;
      }
      if (!ReadDigits()) {
        return Fail(QStringLiteral("digit expected"));
      }
    }
    // The number is kept as text, so 1.50 does not turn into 1.5 when the list is written back.
    value = FText.mid(start, FPos - start);
    return true;
  }
  // The value of count hexadecimal digits, -1 (nothing read) when they are not.
  int HexDigits(int count) {
    const int value = HexRun(FText, FPos, count);
    if (value >= 0) {
      FPos += count;
    }
    return value;
  }
  static bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\u2029'; }
  // A string literal from its opening quote; JavaScript's escapes.
  bool ReadString(QString &out) {
    // FPos must stand on the opening quote. Only the same mark closes the string, so "it's" needs
    // no escape.
    const QChar quote = FText[FPos++];
    out.clear();
    while (FPos < FText.size()) {
      const QChar c = FText[FPos++];
      if (c == quote) {
        return true;
      }
      if (c == u'\r' || c == u'\n') {
        return Fail(QStringLiteral("line break in a string"));
      }
      if (c != u'\\') {
        out += c;
        continue;
      }
      // A backslash as the very last character leaves the string unclosed.
      if (FPos >= FText.size()) {
        break;
      }
      const QChar e = FText[FPos++];
      switch (e.unicode()) {
        case u'b':
          out += QChar(u'\b');
          break;
        case u'f':
          out += QChar(u'\f');
          break;
        case u'n':
          out += QChar(u'\n');
          break;
        case u'r':
          out += QChar(u'\r');
          break;
        case u't':
          out += QChar(u'\t');
          break;
        case u'v':
          out += QChar(u'\v');
          break;
        case u'0':
          out += QChar(u'\0');
          break;
        case u'x': {
          const int value = HexDigits(2);
          if (value < 0) {
            return Fail(QStringLiteral("bad escape"));
          }
          out += QChar(static_cast<char16_t>(value));
          break;
        }
        case u'u': {
          if (FPos < FText.size() && FText[FPos] == u'{') {
            ++FPos;
            qint64 code = 0;
            const qsizetype start = FPos;
            while (FPos < FText.size() && FText[FPos] != u'}' && FPos - start < 7) {
              const int digit = HexDigits(1);
              if (digit < 0) {
                return Fail(QStringLiteral("bad escape"));
              }
              code = code * 16 + digit;
            }
            if (FPos == start || FPos >= FText.size() || FText[FPos] != u'}' || code > 0x10FFFF) {
              return Fail(QStringLiteral("bad escape"));
            }
            ++FPos;
            const char32_t point = static_cast<char32_t>(code);
            out += QString::fromUcs4(&point, 1);
            break;
          }
          const int value = HexDigits(4);
          if (value < 0) {
            return Fail(QStringLiteral("bad escape"));
          }
          out += QChar(static_cast<char16_t>(value));
          break;
        }
        case u'\r':
          // CR LF after the backslash is a single line break, so the LF is taken along with it.
          if (FPos < FText.size() && FText[FPos] == u'\n') {
            ++FPos;
          }
          break;  // a continued line
        default:
          if (!IsLineBreak(e)) {
            out += e;
          }
          break;
      }
    }
    return Fail(QStringLiteral("string not closed"));
  }

  // Held by reference, so the text must outlive the reader.
  const QString &FText;
  qsizetype FPos = 0;
  QString FError;
};

QString Quoted(const QString &text) {
  return QLatin1Char('"') + EscapeJsString(text) + QLatin1Char('"');
}

// A name that reads back bare: nothing that ends a bare name.
bool IsPlainName(const QString &name) {
  // ReadName refuses a bare name of no length, so an empty name has to be quoted.
  if (name.isEmpty()) {
    return false;
  }
  for (const QChar c : name) {
    // Stricter than EndsBareName: a backslash or control character would end no bare name but is
    // still written in quotes.
    if (c.isSpace() || c == u':' || c == u',' || c == u'"' || c == u'\'' || c == u'{' || c == u'}' || c == u'[' ||
        c == u']' || c == u'\\' || c.unicode() < 0x20 || c == u'\u2028' || c == u'\u2029') {
      return false;
    }
  }
  return true;
}

Variant ValueOf(const TCatelogMember &member) {
  switch (member.Kind) {
    case TCatelogMember::mkString:
      return Variant(member.Value);
    case TCatelogMember::mkTrue:
      return Variant(true);
    case TCatelogMember::mkFalse:
      return Variant(false);
    case TCatelogMember::mkNull:
      return Variant::NullValue();
    case TCatelogMember::mkNumber:
      break;
  }
  qint64 whole = 0;
  // Whole numbers within 32 bits become an Integer and larger ones a Double: 3 is an Integer,
  // 3000000000 a Double. Text with a $ is not taken as a whole number here.
  if (TryStrToInt64(member.Value, whole) && !member.Value.contains(QLatin1Char('$'))) {
    if (whole >= INT32_MIN && whole <= INT32_MAX) {
      return Variant(static_cast<int>(whole));
    }
    return Variant(static_cast<double>(whole));
  }
  // Fractions such as 1.5 come here; a text that cannot be read as a number gives 0.
  return Variant(StrToFloatDef(member.Value, 0));
}

}  // namespace

bool ParseCatelogMembers(const QString &Text, TCatelogMembers &Members, QString *Error) {
  Members.clear();
  TMemberReader reader(Text);
  // After a failure Members still holds what was read before it, so callers must check the result.
  // Error is written only on failure and may be null.
  const bool ok = reader.Read(Members);
  if (!ok && Error) {
    *Error = reader.Error();
  }
  return ok;
}

QString WriteCatelogMembers(const TCatelogMembers &Members) {
  QString text;
  for (const TCatelogMember &member : Members) {
    // A written member has at least its colon, so the text is empty only before the first one.
    if (!text.isEmpty()) {
      text += QLatin1Char(',');
    }
    // Quotes that were read are kept, and added where a bare name would not read back.
    text += member.QuotedName || !IsPlainName(member.Name) ? Quoted(member.Name) : member.Name;
    text += QLatin1Char(':');
    // Values of other kinds go out unquoted, so Value must then hold a valid literal.
    text += member.Kind == TCatelogMember::mkString ? Quoted(member.Value) : member.Value;
  }
  return text;
}

QString CatelogMemberValue(const TCatelogMembers &Members, const QString &Name, const QString &def) {
  for (const TCatelogMember &member : Members) {
    // The first match wins, ignoring case, and its text is returned whatever its kind: a true
    // member gives "true".
    if (SameText(member.Name, Name)) {
      return member.Value;
    }
  }
  return def;
}

void SetCatelogMember(TCatelogMembers &Members, const QString &Name, const QString &Value) {
  bool found = false;
  // Every member of that name is changed, not just the first, while its spelling and place stay.
  // The kind becomes a string, so index:3 set to 4 is written as index:"4".
  for (TCatelogMember &member : Members) {
    if (SameText(member.Name, Name)) {
      member.Kind = TCatelogMember::mkString;
      member.Value = Value;
      found = true;
    }
  }
  if (!found) {
    TCatelogMember member = CatelogString(Name, Value);
    member.QuotedName = true;
    Members.append(member);
  }
}

Variant CatelogMembersToVariant(const TCatelogMembers &Members, const QList<QPair<QString, Variant>> &Extra) {
  QList<TJSObject::TMember> members;
  members.reserve(Members.size() + Extra.size());
  for (const TCatelogMember &member : Members) {
    members.append({member.Name, ValueOf(member)});
  }
  // Extra members follow the parsed ones; a name found in both is not merged here.
  for (const auto &[name, value] : Extra) {
    members.append({name, value});
  }
  return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(members))));
}

TCatelogMember CatelogString(const QString &Name, const QString &Value) {
  TCatelogMember member;
  member.Name = Name;
  member.Value = Value;
  return member;
}

QString CatelogChapterText(const QString &Url, const QString &Title, const QString &Vip, int Index) {
  // Gives url:"u",title:"t",vip:"",index:3, which ParseCatelogMembers can read; only the index is
  // an unquoted number.
  return QStringLiteral("url:") + Quoted(Url) + QStringLiteral(",title:") + Quoted(Title) + QStringLiteral(",vip:") +
         Quoted(Vip) + QStringLiteral(",index:") + QString::number(Index);
}

QString InfoMembersText(const TStringHash &Info) {
  TCatelogMembers members;
  // The members follow the order of Info.Keys(), and every value is written as a string.
  for (const QString &key : Info.Keys()) {
    members.append(CatelogString(key, Info.Items(key)));
  }
  return WriteCatelogMembers(members);
}
