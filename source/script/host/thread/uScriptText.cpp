// Templates to script source, script-file bytes to text, and the packaged
// script format.
#include "script/host/thread/uScriptText.h"

#include <QStringList>

#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "common/umd5.h"
#include "platform/uCodePage.h"
#include "platform/uRtl.h"

namespace {

// ---- templates ----

bool KnownLanguage(const QString &name) {
  // Wrapping both sides in commas keeps a fragment such as "pas" from matching inside "pascal",
  // and an empty name becomes ",,", which is not found either. The test is case-sensitive, so
  // callers lower-case the name first.
  return QStringLiteral(",js,pascal,c,basic,").contains(QLatin1Char(',') + name + QLatin1Char(','));
}

// The end of the first line: the index of its first CR or LF (the text's
// size when it has none).
qsizetype FirstLineEnd(const QString &text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')) {
      return i;
    }
  }
  return text.size();
}

// How a literal part is written in one language: its quote, the statement
// end ("Basic" ends statements with ":" or a line end, never ";"), and what
// continues an expression onto the next line ("Basic" needs " _").
struct TLiteralForm {
  QChar Quote;
  QString End;
  QString Continue;
};

// Every language other than "pascal" and "basic" falls through to the last form, so "js" and "c"
// share double quotes and ";". TemplateToScript has already replaced an unknown name with "js"
// before it asks.
TLiteralForm FormOf(const QString &language) {
  if (language == QLatin1String("pascal")) {
    return {QLatin1Char('\''), QStringLiteral(";"), QStringLiteral("+")};
  }
  if (language == QLatin1String("basic")) {
    return {QLatin1Char('"'), QStringLiteral(":"), QStringLiteral("+ _")};
  }
  return {QLatin1Char('"'), QStringLiteral(";"), QStringLiteral("+")};
}

// echo of a literal part: quotes doubled; every line end (CR LF, LF or CR)
// stays a line end of the source and becomes its characters in the string.
void AppendLiteral(QString &out, const QString &literal, const TLiteralForm &form) {
  // Without this, two adjacent blocks, or a template that opens with a block, would put an echo of
  // an empty string between the code.
  if (literal.isEmpty()) {
    return;
  }
  out += QStringLiteral("echo(");
  out += form.Quote;
  for (qsizetype i = 0; i < literal.size(); ++i) {
    const QChar c = literal[i];
    if (c == form.Quote) {
      out += form.Quote;
      out += form.Quote;
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      // CR LF counts as one line end, so it costs one source line. In "js" the text a, CR LF, b
      // becomes echo("a"+ on one line and #13#10"b"); on the next: the string is closed, continued
      // with the character codes, and opened again.
      const bool pair = c == QLatin1Char('\r') && i + 1 < literal.size() && literal[i + 1] == QLatin1Char('\n');
      out += form.Quote;
      out += form.Continue;
      if (pair) {
        out += QStringLiteral("\r\n#13#10");
        // Skips the LF already written with its CR; otherwise it would be written again as a
        // second line end and push later code down a line.
        ++i;
      } else if (c == QLatin1Char('\n')) {
        out += QStringLiteral("\n#10");
      } else {
        out += QStringLiteral("\r#13");
      }
      out += form.Quote;
    } else {
      out += c;
    }
  }
  out += form.Quote;
  out += QLatin1Char(')');
  out += form.End;
}

void AppendExpression(QString &out, QString expression, const TLiteralForm &form) {
  // The expression lands inside parentheses, where a closing ";" would break the call. The block
  // "<?= x; ?>" arrives as " x; " and leaves as "echo( x);" in "js".
  while (!expression.isEmpty() && (expression.endsWith(QLatin1Char(';')) || expression.back() <= QLatin1Char(' '))) {
    expression.chop(1);
  }
  out += QStringLiteral("echo(") + expression + QLatin1Char(')') + form.End;
}

// The directive line, read as TemplateToScript reads it: trimmed, lower-
// cased, and unwrapped from "<?" and "?>" when it carries both.
QString DirectiveLine(const QString &text) {
  QString line = Trim(text.left(FirstLineEnd(text))).toLower();
  // The size test matters for "<?>", where both marks share one question mark: its length of 3
  // would give mid a count of -1.
  if (line.startsWith(QLatin1String("<?")) && line.endsWith(QLatin1String("?>")) && line.size() >= 4) {
    line = Trim(line.mid(2, line.size() - 4));
  }
  return line;
}

// ---- packaged scripts ----

const char *const kHeaders[] = {"RUDIRIREVI1.0", "RUDIRIREVI2.0", "RUDIRIREVI3.0"};
// All the headers have this length, so the key starts at index 13 and the body at index 45. A
// header of another length would shift both.
constexpr int kHeaderLength = 13;
constexpr int kKeyLength = 32;

bool IsHexKey(const QString &key) {
  // A text cut off inside the key gives a shorter string from mid, and is caught here.
  if (key.size() != kKeyLength) {
    return false;
  }
  for (QChar c : key) {
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
      return false;
    }
  }
  return true;
}

// The program's Base64 alphabet, the only characters Encrypt writes.
bool IsBase64Text(const QString &text) {
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/' ||
          u == '=')) {
      return false;
    }
  }
  return true;
}

// Callers rely on this not returning and go straight on after it, with no return of their own.
[[noreturn]] void Damaged(const QString &why) {
  throw EScriptFileError(QStringLiteral("damaged packaged script (%1)").arg(why));
}

bool IsGzipMember(const QByteArray &bytes) {
  // The size is tested first so that the four index reads stay in range. The casts are needed
  // because a plain char may be signed, and 0x8B would then compare as a negative number.
  return bytes.size() >= 10 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
         static_cast<unsigned char>(bytes[1]) == 0x8B && static_cast<unsigned char>(bytes[2]) == 0x08 &&
         static_cast<unsigned char>(bytes[3]) < 32;
}

}  // namespace

QString TemplateLanguage(const QString &text) {
  const QString line = DirectiveLine(text);
  // Empty means "no directive" and makes TemplateToScript keep the first line as content. A
  // directive with a missing or unknown name still counts as one and gives "js", so the caller's
  // default language is not used for it.
  if (!line.startsWith(QLatin1String("#language"))) {
    return QString();
  }
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const QString language = blank < 0 ? QString() : Trim(line.mid(blank + 1));
  return KnownLanguage(language) ? language : QStringLiteral("js");
}

QString TemplateToScript(const QString &text, const QString &defaultLanguage) {
  QString rest = text;
  QString language = TemplateLanguage(text);
  if (!language.isEmpty()) {
    // The directive goes together with its line end, two characters for CR LF and one otherwise.
    // The "#language" line written below takes its place, so the code after it keeps its line
    // numbers.
    qsizetype end = FirstLineEnd(rest);
    if (end < rest.size()) {
      end += (rest[end] == QLatin1Char('\r') && end + 1 < rest.size() && rest[end + 1] == QLatin1Char('\n')) ? 2 : 1;
    }
    rest.remove(0, end);
  } else {
    language = defaultLanguage.toLower();
    if (!KnownLanguage(language)) {
      language = QStringLiteral("js");
    }
  }
  const TLiteralForm form = FormOf(language);
  QString out = QStringLiteral("#language ") + language + QStringLiteral("\r\n");
  qsizetype at = 0;
  for (;;) {
    // Each round writes the literal before a block, then the block, and moves on past "?>". For
    // "a<?b?>c" open is 1 and close is 4, so the literal is "a", the block is "b" and the next
    // round starts at 6.
    const qsizetype open = rest.indexOf(QLatin1String("<?"), at);
    if (open < 0) {
      AppendLiteral(out, rest.mid(at), form);
      break;
    }
    // The search starts after the whole opening mark, so the question mark of "<?>" cannot also
    // serve as the start of a closing mark.
    const qsizetype close = rest.indexOf(QLatin1String("?>"), open + 2);
    if (close < 0) {
      AppendLiteral(out, rest.mid(at), form);  // an unclosed block is literal text
      break;
    }
    AppendLiteral(out, rest.mid(at, open - at), form);
    const QString block = rest.mid(open + 2, close - open - 2);
    if (block.startsWith(QLatin1Char('='))) {
      AppendExpression(out, block.mid(1), form);
    } else {
      // Code goes in unchanged with no separator added, so a block has to end its own last
      // statement.
      out += block;
    }
    at = close + 2;
  }
  if (language == QLatin1String("basic")) {
    out += QStringLiteral("\r\n");  // "Basic" wants a line end after the last ":"
  }
  return out;
}

TScriptFileText DecodeScriptFile(const QByteArray &bytes) {
  if (bytes.size() > MaxScriptFileSize) {
    throw EScriptFileError(QStringLiteral("script file larger than %1 bytes").arg(MaxScriptFileSize));
  }
  TScriptFileText result;
  if (IsGzipMember(bytes)) {
    QByteArray plain;
    try {
      plain = gzdecode(bytes, MaxScriptFileSize);
    } catch (const EZDecompressionError &e) {
      throw EScriptFileError(QStringLiteral("damaged compressed script (%1)").arg(e.Message()));
    }
    const QString data = QString::fromUtf8(plain);
    // False means there was no packaged header, and the inflated text itself is the script. A
    // header followed by a bad key or body raises instead, so it never falls back to being shown
    // as plain text.
    if (!DecodePackagedText(data, result.Text, result.PackagedVersion)) {
      result.Text = data;
    }
    return result;
  }
  QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
  if (IsValidUtf8(body)) {
    // The text ends at the first NUL. Validity was checked on the whole body before this cut, so
    // invalid bytes after a NUL still lead to the other branch.
    const qsizetype nul = body.indexOf('\0');
    if (nul >= 0) {
      body.truncate(nul);
    }
    result.Text = QString::fromUtf8(body);
  } else {
    result.Text = DetectedText(bytes);
  }
  return result;
}

bool DecodePackagedText(const QString &data, QString &il, int &version) {
  version = 0;
  for (int v = 1; v <= 3; ++v) {
    if (data.startsWith(QLatin1String(kHeaders[v - 1]))) {
      version = v;
    }
  }
  if (version == 0) {
    return false;
  }
  const QString key = data.mid(kHeaderLength, kKeyLength);
  const QString body = data.mid(kHeaderLength + kKeyLength);
  if (!IsHexKey(key)) {
    Damaged(QStringLiteral("no key"));
  }
  if (body.isEmpty() || !IsBase64Text(body)) {
    Damaged(QStringLiteral("the body is not Base64 text"));
  }
  const QString plain = Decrypt(body, key);
  if (version == 3) {
    // Undoes version 3 of PackageScriptText in reverse order: decrypt, Base64, gzip, then ANSI
    // bytes to text. The bound limits what a small body can inflate to.
    try {
      il = AnsiToText(gzdecode(base64decode(TextToAnsi(plain)), MaxScriptFileSize));
    } catch (const EZDecompressionError &e) {
      Damaged(e.Message());
    }
  } else {
    il = plain;
  }
  // The last check on the result, for all versions. By now il is already assigned, so a caller
  // that catches the exception must not use it.
  if (!Trim(il).startsWith(QLatin1String("<?xml"), Qt::CaseInsensitive)) {
    Damaged(QStringLiteral("no intermediate form inside"));
  }
  return true;
}

QString PackageScriptText(const QString &il, int version) {
  QString key;
  QString body;
  // DecodePackagedText reads the key from the text and never computes it again, so the versions
  // may derive it differently as long as it is 32 hex digits. Versions 1 and 2 depend on il alone.
  switch (version) {
    case 1:
      key = MD5Hex(il);
      body = Encrypt(il, key);
      break;
    case 2:
      key = MD5Hex(QString::fromLatin1(base64encode(TextToAnsi(il))));
      body = Encrypt(il, key);
      break;
    case 3:
      key = MD5Hex(QString::fromLatin1(base64encode(TextToAnsi(FormatDateTimeFixed(Now())))));
      body = Encrypt(QString::fromLatin1(gzbase64encode(TextToAnsi(il))), key);
      break;
    default:
      // Leaves before the header table is indexed with version - 1.
      return QString();
  }
  return QLatin1String(kHeaders[version - 1]) + key + body;
}

QByteArray PackagedFileBytes(const QString &packagedText) {
  // The gzip wrapping is required: DecodeScriptFile looks for a packaged header only in inflated
  // data, and would read the bare packaged text as an ordinary script.
  return gzencode(packagedText.toUtf8());
}
