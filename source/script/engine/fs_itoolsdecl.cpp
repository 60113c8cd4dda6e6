// Declaration texts, constants and type compatibility.
#include "script/engine/fs_itoolsdecl.h"

#include "platform/uRtl.h"
#include "script/engine/fs_iinterpreter.h"

namespace {

// The lexer of declaration texts in its default settings: no reserved
// words, "//", "{ }" and "(* *)" comments, strings in single quotes, "$" for
// hexadecimal numbers. Every scan stops at the end of the text.
class TDeclScanner {
 public:
  explicit TDeclScanner(const QString &text) : FText(text) {}

  bool AtEnd() const { return FPos >= FText.size(); }
  int Position() const { return FPos; }
  void SetPosition(int pos) { FPos = pos; }
  QChar Current() const { return AtEnd() ? QChar() : FText[FPos]; }

  void SkipBlanks() {
    while (!AtEnd()) {
      const QChar c = FText[FPos];
      if (c.unicode() <= 32) {
        ++FPos;
      } else if (Starts(u"//")) {
        while (!AtEnd() && FText[FPos] != QLatin1Char('\n')) {
          ++FPos;
        }
      } else if (c == QLatin1Char('{')) {
        SkipTo(1, u"}");
      } else if (Starts(u"(*")) {
        SkipTo(2, u"*)");
      } else {
        return;
      }
    }
  }

  QString ReadWord() {
    SkipBlanks();
    const int start = FPos;
    if (AtEnd() || !IsWordStart(FText[FPos])) {
      return QString();
    }
    while (!AtEnd() && IsWordChar(FText[FPos])) {
      ++FPos;
    }
    return FText.mid(start, FPos - start);
  }

  // One ASCII punctuation character at the position, without skipping blanks.
  QChar ReadPunct() {
    if (AtEnd()) {
      return QChar();
    }
    const ushort c = FText[FPos].unicode();
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
      ++FPos;
      return QChar(c);
    }
    return QChar();
  }

  QString ReadNumber() {
    SkipBlanks();
    const int start = FPos;
    if (Current() == QLatin1Char('$')) {
      ++FPos;
      const int digits = FPos;
      while (!AtEnd() && IsHexDigit(FText[FPos])) {
        ++FPos;
      }
      if (FPos == digits) {
        FPos = start;
        return QString();
      }
      return FText.mid(start, FPos - start);
    }
    if (!SkipDigits()) {
      return QString();
    }
    if (Current() == QLatin1Char('.') && FPos + 1 < FText.size() && FText[FPos + 1].isDigit()) {
      ++FPos;
      SkipDigits();
      if (Current() == QLatin1Char('e') || Current() == QLatin1Char('E')) {
        const int e = FPos++;
        if (Current() == QLatin1Char('+') || Current() == QLatin1Char('-')) {
          ++FPos;
        }
        if (!SkipDigits()) {
          FPos = e;
        }
      }
    }
    return FText.mid(start, FPos - start);
  }

  // A string token between single quotes (pieces and #codes joined).
  QString ReadString() {
    SkipBlanks();
    QString result;
    bool any = false;
    for (;;) {
      if (Current() == QLatin1Char('\'')) {
        const int open = FPos++;
        QString piece;
        bool closed = false;
        while (!AtEnd()) {
          const QChar c = FText[FPos];
          if (c == QLatin1Char('\'')) {
            if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('\'')) {
              piece += c;
              FPos += 2;
              continue;
            }
            ++FPos;
            closed = true;
            break;
          }
          if (c.unicode() < 32 && c.unicode() != 9) {
            break;
          }
          piece += c;
          ++FPos;
        }
        if (!closed) {
          FPos = open;
          break;
        }
        result += piece;
        any = true;
      } else if (Current() == QLatin1Char('#')) {
        const int hash = FPos++;
        const QString number = ReadDigitsAt();
        int code = 0;
        if (number.isEmpty() || !TryStrToInt(number, code) || code < 0 || code > 0xFFFF) {
          FPos = hash;
          break;
        }
        result += QChar(code);
        any = true;
      } else {
        break;
      }
    }
    return any ? QLatin1Char('\'') + result + QLatin1Char('\'') : QString();
  }

 private:
  bool Starts(const char16_t *s) const { return QStringView(FText).mid(FPos).startsWith(QStringView(s)); }
  void SkipTo(int openLength, const char16_t *close) {
    const int end = FText.indexOf(QStringView(close), FPos + openLength);
    FPos = end < 0 ? static_cast<int>(FText.size()) : end + static_cast<int>(QStringView(close).size());
  }
  static bool IsWordStart(QChar c) {
    const ushort u = c.unicode();
    return u >= 127 || u == '_' || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  }
  static bool IsWordChar(QChar c) { return IsWordStart(c) || (c.unicode() >= '0' && c.unicode() <= '9'); }
  static bool IsHexDigit(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
  }
  bool SkipDigits() {
    const int start = FPos;
    while (!AtEnd() && FText[FPos].unicode() >= '0' && FText[FPos].unicode() <= '9') {
      ++FPos;
    }
    return FPos > start;
  }
  QString ReadDigitsAt() {
    const int start = FPos;
    if (Current() == QLatin1Char('$')) {
      ++FPos;
      while (!AtEnd() && IsHexDigit(FText[FPos])) {
        ++FPos;
      }
    } else {
      SkipDigits();
    }
    return FText.mid(start, FPos - start);
  }

  const QString &FText;
  int FPos = 0;
};

[[noreturn]] void RaiseBadDeclaration(const QString &text) {
  throw Exception(QStringLiteral("Invalid declaration: ") + text);
}

// A default value after "=": a number, a string, "-" and a number, or the
// value of a named item; Null when none.
Variant ReadDefault(TDeclScanner &s, TfsScript *script) {
  QString token = s.ReadNumber();
  if (!token.isEmpty()) {
    return ParseConstant(token);
  }
  token = s.ReadString();
  if (!token.isEmpty()) {
    return ParseConstant(token);
  }
  s.SkipBlanks();
  if (s.Current() == QLatin1Char('-')) {
    const int minus = s.Position();
    s.SetPosition(minus + 1);
    token = s.ReadNumber();
    if (!token.isEmpty()) {
      return VarNeg(ParseConstant(token));
    }
    s.SetPosition(minus);
    return Variant::NullValue();
  }
  const QString name = s.ReadWord();
  if (!name.isEmpty() && script) {
    if (TfsCustomVariable *item = script->Find(name)) {
      return item->GetValue();
    }
  }
  return Variant::NullValue();
}

}  // namespace

TfsMethodHelper *ParseDeclaration(const QString &text, TfsScript *script) {
  TDeclScanner s(text);
  QString kind = s.ReadWord();
  bool isMacro = false;
  if (kind.toLower().startsWith(QLatin1String("macro"))) {
    isMacro = true;
    kind = kind.mid(5);
  }
  const bool isFunc = kind.compare(QLatin1String("function"), Qt::CaseInsensitive) == 0;
  const QString name = s.ReadWord();
  if (name.isEmpty()) {
    RaiseBadDeclaration(text);
  }

  QString resultType;
  TfsVarType resultTyp = fvtClass;
  if (isFunc) {
    resultTyp = fvtVariant;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
      const int back = s.Position();
      s.SetPosition(colon + 1);
      resultType = s.ReadWord();
      s.SetPosition(back);
    }
    if (!resultType.isEmpty()) {
      resultTyp = StrToVarType(resultType, script);
    }
  }

  std::unique_ptr<TfsMethodHelper> item(new TfsMethodHelper(name, resultTyp, resultType));
  item->SetMacro(isMacro);

  s.SkipBlanks();
  if (s.ReadPunct() == QLatin1Char('(')) {
    for (;;) {
      bool byRef = false;
      QStringList names;
      bool groupEnded = false;
      for (;;) {
        const QString word = s.ReadWord();
        if (word.compare(QLatin1String("var"), Qt::CaseInsensitive) == 0) {
          byRef = true;
        } else if (word.compare(QLatin1String("const"), Qt::CaseInsensitive) == 0) {
          // no effect
        } else if (!word.isEmpty()) {
          names.append(word);
        }
        s.SkipBlanks();
        const QChar p = s.ReadPunct();
        if (p == QLatin1Char(',')) {
          continue;
        }
        if (p == QLatin1Char(')')) {
          s.SetPosition(s.Position() - 1);
          groupEnded = true;
          break;
        }
        if (p == QLatin1Char(':')) {
          break;
        }
        if (word.isEmpty() || s.AtEnd()) {
          RaiseBadDeclaration(text);
        }
      }
      if (!groupEnded) {
        // A parameter with a default and no type ("Splitstr:='||'") takes
        // any value.
        QString typeName = s.ReadWord();
        if (typeName.isEmpty()) {
          typeName = QStringLiteral("Variant");
        }
        Variant def = Variant::NullValue();
        // Words after the type name are skipped ("Array of String").
        for (;;) {
          s.SkipBlanks();
          const QChar c = s.Current();
          if (s.AtEnd() || c == QLatin1Char(';') || c == QLatin1Char(')')) {
            break;
          }
          if (c == QLatin1Char('=')) {
            s.SetPosition(s.Position() + 1);
            def = ReadDefault(s, script);
            continue;
          }
          if (s.ReadWord().isEmpty()) {
            s.SetPosition(s.Position() + 1);
          }
        }
        const TfsVarType typ = StrToVarType(typeName, script);
        for (int i = 0; i < names.size(); ++i) {
          auto *param = new TfsParamItem(names[i], typ, typeName, false, byRef);
          if (i == names.size() - 1 && !def.IsNull()) {
            param->SetDefValue(def);
            param->SetOptional(true);
          }
          item->Add(param);
        }
      }
      s.SkipBlanks();
      const QChar p = s.ReadPunct();
      if (p == QLatin1Char(';')) {
        continue;
      }
      if (p == QLatin1Char(')')) {
        break;
      }
      RaiseBadDeclaration(text);
    }
  }
  return item.release();
}

Variant ParseConstant(const QString &token) {
  if (token.startsWith(QLatin1Char('\''))) {
    return Variant(token.mid(1, token.size() - 2));
  }
  qint64 value = 0;
  if (TryStrToInt64(token, value)) {
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
      return Variant(value);
    }
    return Variant(static_cast<int>(value));
  }
  return Variant(StrToFloat(token));
}

void PositionPair(const QString &text, int &col, int &line) {
  col = 0;
  line = 0;
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    return;
  }
  line = StrToIntDef(text.left(colon), 0);
  col = StrToIntDef(text.mid(colon + 1), 0);
}

QStringList SplitNames(const QString &text) {
  QStringList names;
  qsizetype start = -1;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const char16_t c = i < text.size() ? text.at(i).unicode() : u',';
    const bool separator = c == u',' || c == u' ' || (c >= u'\t' && c <= u'\r');
    if (separator) {
      if (start >= 0) {
        names.append(text.mid(start, i - start));
        start = -1;
      }
    } else if (start < 0) {
      start = i;
    }
  }
  return names;
}

TfsVarType StrToVarType(const QString &typeName, TfsScript *script) {
  if (typeName.isEmpty() || !script) {
    return fvtClass;
  }
  if (TfsCustomVariable *item = script->Find(typeName)) {
    return item->Typ();
  }
  return fvtClass;
}

bool TypesCompatible(TfsVarType a, const QString &aName, TfsVarType b, const QString &bName, TfsScript *script) {
  switch (a) {
    case fvtInt:
      return b == fvtInt || b == fvtFloat || b == fvtVariant || b == fvtEnum;
    case fvtBool:
      return b == fvtBool || b == fvtVariant;
    case fvtFloat:
      return b == fvtInt || b == fvtFloat || b == fvtVariant;
    case fvtChar:
    case fvtString:
      return b == fvtChar || b == fvtString || b == fvtVariant;
    case fvtClass: {
      if (b == fvtVariant) {
        return true;
      }
      if (b != fvtClass || !script) {
        return false;
      }
      const TfsClassVariable *target = script->FindClass(aName);
      const TfsClassVariable *source = script->FindClass(bName);
      return target && source && source->InheritsFrom(target);
    }
    case fvtArray:
      return b == fvtArray || b == fvtVariant;
    case fvtVariant:
      return true;
    case fvtEnum:
      return (b == fvtEnum && aName.compare(bName, Qt::CaseInsensitive) == 0) || b == fvtInt || b == fvtVariant;
    case fvtConstructor:
      return false;
  }
  return false;
}

bool AssignCompatible(const TfsCustomVariable *v, const TfsCustomVariable *e, TfsScript *script) {
  if (TypesCompatible(v->Typ(), v->TypeName(), e->Typ(), e->TypeName(), script) &&
      !(v->Typ() == fvtInt && e->Typ() == fvtFloat)) {
    return true;
  }
  if (v->TypeName().compare(QLatin1String("string"), Qt::CaseInsensitive) == 0 && e->TypeName().isEmpty()) {
    return true;
  }
  return !v->TypeName().isEmpty() && v->TypeName().compare(e->TypeName(), Qt::CaseInsensitive) == 0;
}

namespace {

TfsConstArg ToConstArg(const Variant &v) {
  TfsConstArg arg;
  switch (v.Kind()) {
    case Variant::vkInteger:
      arg.IntValue = v.AsInteger();
      break;
    case Variant::vkInt64:
      arg.Kind = TfsConstArg::Int64;
      arg.IntValue = v.AsInt64();
      break;
    case Variant::vkDouble:
    case Variant::vkDate:
      arg.Kind = TfsConstArg::Extended;
      arg.FloatValue = v.AsDouble();
      break;
    case Variant::vkBoolean:
      arg.Kind = TfsConstArg::Boolean;
      arg.BoolValue = v.AsBoolean();
      break;
    case Variant::vkString:
    case Variant::vkAnsiString:
      arg.Kind = TfsConstArg::String;
      arg.Text = v.ToString();
      break;
    default:
      break;
  }
  return arg;
}

}  // namespace

std::vector<TfsConstArg> VariantsToConstArray(const Variant &values) {
  std::vector<TfsConstArg> result;
  if (!values.IsArray()) {
    result.push_back(ToConstArg(values));
    return result;
  }
  if (values.DimCount() != 1) {
    return result;
  }
  for (int i = values.LowBound(); i <= values.HighBound(); ++i) {
    result.push_back(ToConstArg(values.At(i)));
  }
  return result;
}
