// Ini files in the system's profile format (see uIniFile.h).
#include "common/uIniFile.h"

#include <QFileInfo>
#include <QStringList>
#include <mutex>

#include "common/uPublicFuncFile.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

enum class TIniEncoding { Utf16Bom, Utf8Bom, Utf8, Ansi };

std::mutex &IniLock() {
  static auto *lock = new std::mutex;  // outlives every static object
  return *lock;
}

bool SameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A "[name]" line gives its trimmed name (to the end when "]" is missing).
bool SectionOfLine(const QString &line, QString *name) {
  const QString trimmed = Trim(line);
  if (!trimmed.startsWith(QLatin1Char('['))) {
    return false;
  }
  const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
  *name = Trim(trimmed.mid(1, close < 0 ? -1 : close - 1));
  return true;
}

// A "key=value" line gives its key and value.
bool KeyOfLine(const QString &line, QString *key, QString *value) {
  const QString trimmed = Trim(line);
  if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))) {
    return false;
  }
  const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
  if (equals <= 0) {
    return false;
  }
  *key = Trim(trimmed.left(equals));
  if (value) {
    QString v = Trim(trimmed.mid(equals + 1));
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))) {
      v = v.mid(1, v.size() - 2);
    }
    *value = v;
  }
  return !key->isEmpty();
}

QStringList LinesOf(const QString &text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString &line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) {
      line.chop(1);
    }
  }
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();  // the break after the last line
  }
  return lines;
}

QString WithoutBreaks(QString text) {
  return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

QString Decode(const QByteArray &bytes, TIniEncoding *encoding) {
  if (bytes.startsWith("\xFF\xFE")) {
    *encoding = TIniEncoding::Utf16Bom;
    return DecodeCodePage(bytes.mid(2), CodePages::UTF16LE);
  }
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    *encoding = TIniEncoding::Utf8Bom;
    return DecodeCodePage(bytes.mid(3), CodePages::UTF8);
  }
  if (IsValidUtf8(bytes)) {
    *encoding = TIniEncoding::Utf8;
    return QString::fromUtf8(bytes);
  }
  *encoding = TIniEncoding::Ansi;
  return AnsiToText(bytes);
}

QByteArray Encode(const QString &text, TIniEncoding encoding) {
  switch (encoding) {
    case TIniEncoding::Utf16Bom:
      return QByteArray("\xFF\xFE") + EncodeCodePage(text, CodePages::UTF16LE);
    case TIniEncoding::Utf8Bom:
      return QByteArray("\xEF\xBB\xBF") + EncodeCodePage(text, CodePages::UTF8);
    case TIniEncoding::Ansi: {
      bool lossy = false;
      QByteArray bytes = TextToAnsi(text, &lossy);
      if (!lossy) {
        return bytes;
      }
      break;  // the page cannot hold the text: UTF-8 keeps it
    }
    case TIniEncoding::Utf8:
      break;
  }
  return EncodeCodePage(text, CodePages::UTF8);
}

// The file's text and encoding; false when it is missing or unreadable.
bool ReadIniText(const QString &path, QString *text, TIniEncoding *encoding) {
  QByteArray bytes;
  if (!Path::ReadRegularFile(path, MaxIniFileSize, &bytes)) {
    return false;
  }
  *text = Decode(bytes, encoding);
  return true;
}

}  // namespace

QString IniValue(const QString &Text, const QString &Section, const QString &Key, const QString &Default, bool *Found) {
  if (Found) {
    *Found = false;
  }
  bool inSection = false;
  bool seen = false;
  for (const QString &line : LinesOf(Text)) {
    QString name;
    if (SectionOfLine(line, &name)) {
      if (seen) {
        break;  // only the first section of the name counts
      }
      inSection = SameName(name, Section);
      seen = inSection;
      continue;
    }
    QString key;
    QString value;
    if (inSection && KeyOfLine(line, &key, &value) && SameName(key, Key)) {
      if (Found) {
        *Found = true;
      }
      return value;
    }
  }
  return Default;
}

QString WithIniValue(const QString &Text, const QString &Section, const QString &Key, const QString &Value) {
  const QString section = Trim(WithoutBreaks(Section));
  const QString key = Trim(WithoutBreaks(Key));
  if (key.isEmpty()) {
    return Text;
  }
  const QString entry = key + QLatin1Char('=') + WithoutBreaks(Value);
  QStringList lines = LinesOf(Text);
  qsizetype sectionAt = -1;
  qsizetype insertAt = -1;  // after the last non-empty line of the section
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString name;
    if (SectionOfLine(lines[i], &name)) {
      if (sectionAt >= 0) {
        break;
      }
      if (SameName(name, section)) {
        sectionAt = i;
        insertAt = i + 1;
      }
      continue;
    }
    if (sectionAt < 0) {
      continue;
    }
    QString found;
    if (KeyOfLine(lines[i], &found, nullptr) && SameName(found, key)) {
      lines[i] = found + QLatin1Char('=') + WithoutBreaks(Value);
      return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
    if (!Trim(lines[i]).isEmpty()) {
      insertAt = i + 1;
    }
  }
  if (sectionAt >= 0) {
    lines.insert(insertAt, entry);
  } else {
    lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
    lines.append(entry);
  }
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString ReadIniString(const QString &FilePath, const QString &Section, const QString &Key, const QString &Default) {
  const QString path = Trim(FilePath).isEmpty() ? QString() : LocateAppPath(FilePath);
  if (path.isEmpty()) {
    return Default;
  }
  std::lock_guard<std::mutex> lock(IniLock());
  QString text;
  TIniEncoding encoding;
  if (!ReadIniText(path, &text, &encoding)) {
    return Default;
  }
  return IniValue(text, Section, Key, Default);
}

bool WriteIniString(const QString &FilePath, const QString &Section, const QString &Key, const QString &Value) {
  const QString path = Trim(FilePath).isEmpty() ? QString() : LocateAppPath(FilePath);
  if (path.isEmpty() || Trim(Key).isEmpty()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(IniLock());
  QString text;
  TIniEncoding encoding = TIniEncoding::Utf8;
  if (!ReadIniText(path, &text, &encoding)) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
      return false;  // there, but not a file we may rewrite (too large, a folder)
    }
    text.clear();
    encoding = TIniEncoding::Utf8;
  }
  return Path::WriteWholeFile(path, Encode(WithIniValue(text, Section, Key, Value), encoding));
}
