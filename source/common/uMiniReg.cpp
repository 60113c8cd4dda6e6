// Registry values in a text file of the data folder, with the shell folders
// taken from the XDG user folders.
#include "common/uMiniReg.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QtEndian>
#include <vector>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"

namespace {

const QLatin1String ShellFoldersKey{"software\\microsoft\\windows\\currentversion\\explorer\\shell folders"};
const QLatin1String StoreHeader{"# Quenda registry values: root, key, value name, type, data (hex)"};

struct TRegValue {
  quint32 Root;
  QString Key;
  QString Name;
  quint32 Type;
  QByteArray Data;
};

struct TRegPath {
  QString Key;
  QString Name;
};

QMutex &StoreLock() {
  static QMutex lock;
  return lock;
}

bool SplitPath(const QString &Path, TRegPath &result) {
  const qsizetype slash = Path.lastIndexOf(QLatin1Char('\\'));
  if (slash < 0) {
    return false;
  }
  result.Key = Path.left(slash);
  while (result.Key.startsWith(QLatin1Char('\\'))) {
    result.Key.remove(0, 1);
  }
  result.Name = Path.mid(slash + 1);
  return true;
}

bool SameName(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString Escape(const QString &text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '%':
        result += QLatin1String("%25");
        break;
      case '\t':
        result += QLatin1String("%09");
        break;
      case '\r':
        result += QLatin1String("%0D");
        break;
      case '\n':
        result += QLatin1String("%0A");
        break;
      default:
        result += c;
    }
  }
  return result;
}

bool IsHexDigit(QChar c) {
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString Unescape(const QString &text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool escaped =
        text[i] == QLatin1Char('%') && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2]);
    if (escaped) {
      result += QChar(text.mid(i + 1, 2).toUShort(nullptr, 16));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The stored values; unreadable lines are skipped.
std::vector<TRegValue> LoadStore() {
  std::vector<TRegValue> values;
  QByteArray bytes;
  if (!Path::ReadWholeFile(MiniRegFile(), bytes, Limits::MaxFileRead)) {
    return values;
  }
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  for (const QString &line : lines) {
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    const QStringList fields = line.split(QLatin1Char('\t'));
    bool rootOk = false;
    bool typeOk = false;
    if (fields.size() != 5) {
      continue;
    }
    TRegValue value{fields[0].toUInt(&rootOk, 16), Unescape(fields[1]), Unescape(fields[2]), fields[3].toUInt(&typeOk),
                    QByteArray::fromHex(fields[4].toLatin1())};
    if (rootOk && typeOk) {
      values.push_back(std::move(value));
    }
  }
  return values;
}

bool SaveStore(const std::vector<TRegValue> &values) {
  QByteArray text = QByteArray(StoreHeader.data(), StoreHeader.size()) + '\n';
  for (const TRegValue &value : values) {
    text += QByteArray::number(value.Root, 16) + '\t' + Escape(value.Key).toUtf8() + '\t' +
            Escape(value.Name).toUtf8() + '\t' + QByteArray::number(value.Type) + '\t' + value.Data.toHex() + '\n';
  }
  const QString path = MiniRegFile();
  EnsureDirectory(path, true);
  Path::TSaveOptions options;
  options.NewFileMode = 0600;
  return Path::WriteWholeFile(path, text, options, nullptr);
}

auto FindValue(std::vector<TRegValue> &values, quint32 Root, const TRegPath &path) {
  return std::find_if(values.begin(), values.end(), [&](const TRegValue &value) {
    return value.Root == Root && SameName(value.Key, path.Key) && SameName(value.Name, path.Name);
  });
}

bool IsShellFolder(quint32 Root, const TRegPath &path) {
  return (Root == HKEY_CURRENT_USER || Root == HKEY_LOCAL_MACHINE) && SameName(path.Key, ShellFoldersKey);
}

QByteArray Utf16z(const QString &text) {
  QByteArray bytes(text.size() * 2 + 2, '\0');
  qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
  return bytes;
}

// A shell folder's REG_SZ data; false when the folder is unknown or missing.
bool ReadShellFolder(const TRegPath &path, QByteArray &Data) {
  QString folder;
  if (SameName(path.Name, QStringLiteral("Desktop"))) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  } else if (SameName(path.Name, QStringLiteral("Start Menu")) || SameName(path.Name, QStringLiteral("Programs"))) {
    folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
  }
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    return false;
  }
  Data = Utf16z(folder);
  return true;
}

}  // namespace

QString MiniRegFile() {
  return DataDir() + QStringLiteral("registry.txt");
}

bool RegSetValueByPath(TRegRoot Root, const QString &Path, quint32 Type, const QByteArray &Data) {
  TRegPath path;
  if (!SplitPath(Path, path) || IsShellFolder(Root, path)) {
    return false;
  }
  QMutexLocker lock(&StoreLock());
  std::vector<TRegValue> values = LoadStore();
  auto found = FindValue(values, Root, path);
  if (found != values.end()) {
    found->Type = Type;
    found->Data = Data;
  } else {
    values.push_back({Root, path.Key, path.Name, Type, Data});
  }
  return SaveStore(values);
}

bool RegSetDwordValue(TRegRoot Root, const QString &Path, quint32 Value) {
  QByteArray data(4, '\0');
  qToLittleEndian<quint32>(Value, data.data());
  return RegSetValueByPath(Root, Path, REG_DWORD, data);
}

bool RegGetValueByPath(TRegRoot Root, const QString &Path, quint32 Type, QByteArray &Data) {
  TRegPath path;
  if (!SplitPath(Path, path)) {
    return false;
  }
  if (IsShellFolder(Root, path)) {
    return Type == REG_SZ && ReadShellFolder(path, Data);
  }
  QMutexLocker lock(&StoreLock());
  std::vector<TRegValue> values = LoadStore();
  auto found = FindValue(values, Root, path);
  if (found == values.end() || found->Type != Type) {
    return false;
  }
  Data = found->Data;
  return true;
}

bool RegGetStringValue(TRegRoot Root, const QString &Path, QString &Text) {
  QByteArray data;
  if (!RegGetValueByPath(Root, Path, REG_SZ, data)) {
    return false;
  }
  const qsizetype units = data.size() / 2;
  QString text(units, Qt::Uninitialized);
  qFromLittleEndian<quint16>(data.constData(), units, text.data());
  if (text.endsWith(QChar(0))) {
    text.chop(1);
  }
  Text = text;
  return true;
}

bool RegDeleteValueByPath(TRegRoot Root, const QString &Path) {
  TRegPath path;
  if (!SplitPath(Path, path) || IsShellFolder(Root, path)) {
    return false;
  }
  QMutexLocker lock(&StoreLock());
  std::vector<TRegValue> values = LoadStore();
  auto found = FindValue(values, Root, path);
  if (found == values.end()) {
    return false;
  }
  values.erase(found);
  return SaveStore(values);
}
