// The keyed data-file store: header check, index loading, in-place rewrites
// that move the records after a resized one, deletes, and the registry of
// shared stores.
#include "common/qdDataFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/uPath.h"

namespace {

constexpr quint16 MagicUnit1 = 0x0071;
constexpr quint16 MagicUnit2 = 0x0064;
constexpr qint64 LoadChunk = 64 * 1024;
constexpr qint64 CopyChunk = 1024 * 1024;

QString FormatMessage() {
  return QStringLiteral("Error DataFile Format");
}
QString InvalidFormatMessage() {
  return QStringLiteral("Invalid file format.");
}
QString WriteErrorMessage() {
  return QStringLiteral("Stream write error");
}
QString ReadErrorMessage() {
  return QStringLiteral("Stream read error");
}

}  // namespace

TqdDataFile::TqdDataFile(const QString &fileName) {
  if (!fileName.isEmpty()) {
    Open(fileName);
  }
}

TqdDataFile::~TqdDataFile() {
  Close();
}

QString TqdDataFile::NormalizeKey(const QString &key) {
  qsizetype length = key.indexOf(QChar(0));
  if (length < 0) {
    length = key.size();
  }
  return key.left(std::min<qsizetype>(length, MaxKeyLength));
}

void TqdDataFile::ResetIndex() {
  FRecordList.clear();
  FKeyIndex.Clear();
  FIndexLoaded = false;
  FValidEnd = HeaderSize;
}

void TqdDataFile::RebuildKeyIndex() {
  FKeyIndex.Clear();
  for (size_t i = 0; i < FRecordList.size(); ++i) {
    FKeyIndex.SetItems(FRecordList[i].Key, static_cast<qint32>(i));
  }
}

void TqdDataFile::Open(const QString &fileName) {
  // Callers open a store once; a second Open replaces the file rather than
  // keeping the old one under the new name.
  Close();
  FFileName = fileName;
  ResetIndex();
  auto file = std::make_unique<QFile>(fileName);
  if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
    // Asked only now: most opens succeed, and every store opens often.
    const bool existed = QFileInfo::exists(fileName);
    const QString message =
        QStringLiteral("Cannot %1 file \"%2\". %3")
            .arg(existed ? QStringLiteral("open") : QStringLiteral("create"), fileName, file->errorString());
    if (existed) {
      throw EFOpenError(message);
    }
    throw EFCreateError(message);
  }
  const qint64 size = file->size();
  if (size == 0) {
    // A new file, or one left empty by an interrupted creation.
    uchar header[HeaderSize];
    qToLittleEndian<quint16>(MagicUnit1, header);
    qToLittleEndian<quint16>(MagicUnit2, header + 2);
    qToLittleEndian<qint32>(1, header + 4);
    if (file->write(reinterpret_cast<const char *>(header), HeaderSize) != HeaderSize) {
      throw EWriteError(WriteErrorMessage());
    }
    FVersion = 1;
  } else {
    const QByteArray header = file->read(HeaderSize);
    const uchar *h = reinterpret_cast<const uchar *>(header.constData());
    if (header.size() < HeaderSize || qFromLittleEndian<quint16>(h) != MagicUnit1 ||
        qFromLittleEndian<quint16>(h + 2) != MagicUnit2) {
      throw Exception(FormatMessage());
    }
    FVersion = qFromLittleEndian<qint32>(h + 4);
  }
  FStream = std::move(file);
}

void TqdDataFile::Close() {
  FStream.reset();
  ResetIndex();
}

QByteArray TqdDataFile::ReadAt(qint64 offset, qint64 length) {
  if (length <= 0) {
    return QByteArray();
  }
  if (!FStream->seek(offset)) {
    throw EReadError(ReadErrorMessage());
  }
  QByteArray bytes = FStream->read(length);
  if (bytes.size() != length) {
    throw EReadError(ReadErrorMessage());
  }
  return bytes;
}

bool TqdDataFile::WriteAt(qint64 offset, std::initializer_list<QByteArrayView> parts) {
  if (!FStream->seek(offset)) {
    return false;
  }
  // The file is unbuffered (a short write must show at once): small parts
  // go out in one call.
  qint64 total = 0;
  for (QByteArrayView part : parts) {
    total += part.size();
  }
  if (parts.size() > 1 && total <= LoadChunk) {
    QByteArray joined;
    joined.reserve(total);
    for (QByteArrayView part : parts) {
      joined.append(part);
    }
    return FStream->write(joined) == total;
  }
  for (QByteArrayView part : parts) {
    if (!part.isEmpty() && FStream->write(part.data(), part.size()) != part.size()) {
      return false;
    }
  }
  return true;
}

// Puts back the tail after the last complete record as it was before a
// failed append: no record lies there, so the file may be cut first, which
// frees the space a full disk needs. When that fails too, the index no
// longer matches the file and is read again on next use.
void TqdDataFile::RestoreTail(qint64 offset, const QByteArray &saved, qint64 oldSize) {
  bool ok = FStream->resize(offset);
  ok = ok && WriteAt(offset, {saved});
  ok = ok && FStream->resize(oldSize);
  if (!ok) {
    ResetIndex();
  }
}

// Puts back the bytes of one record after a failed rewrite of the same
// size. The file is never cut: the records after it stay where they are.
// Past a file-size limit the put-back fails where the write did, on bytes
// that never changed. Should it fail otherwise, the file still reads: a
// record of the same size keeps its marker, key and size whatever part of
// it landed. The index is read again on next use.
void TqdDataFile::RestoreInPlace(qint64 offset, const QByteArray &saved) {
  if (!WriteAt(offset, {saved})) {
    ResetIndex();
  }
}

QByteArray TqdDataFile::EncodeHeader(const QString &key, qint32 size, TDateTime time) {
  QByteArray header(RecordHeaderSize, '\0');
  uchar *h = reinterpret_cast<uchar *>(header.data());
  qToLittleEndian<qint32>(RecordMarker, h);
  qToLittleEndian<quint16>(key.utf16(), std::min<qsizetype>(key.size(), MaxKeyLength), h + 4);
  qToLittleEndian<qint32>(size, h + 76);
  qToLittleEndian<quint64>(std::bit_cast<quint64>(time), h + 80);
  return header;
}

QByteArray TqdDataFile::EncodeString(const QString &value) {
  QByteArray bytes(value.size() * 2 + 2, '\0');
  qToLittleEndian<quint16>(value.utf16(), value.size(), bytes.data());
  return bytes;
}

QByteArray TqdDataFile::EncodeFile(const std::vector<TRecordValue> &records, TDateTime time) {
  QByteArray out(HeaderSize, '\0');
  uchar *h = reinterpret_cast<uchar *>(out.data());
  qToLittleEndian<quint16>(MagicUnit1, h);
  qToLittleEndian<quint16>(MagicUnit2, h + 2);
  qToLittleEndian<qint32>(1, h + 4);
  for (const TRecordValue &record : records) {
    const QString key = NormalizeKey(record.Key);
    if (key.isEmpty() || record.Data.size() > std::numeric_limits<qint32>::max()) {
      continue;
    }
    out += EncodeHeader(key, static_cast<qint32>(record.Data.size()), time);
    out += record.Data;
  }
  return out;
}

QString TqdDataFile::DecodeString(const QByteArray &data) {
  const qsizetype units = data.size() / 2;
  QString text(units, Qt::Uninitialized);
  qFromLittleEndian<quint16>(data.constData(), units, text.data());
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) {
    text.truncate(nul);
  }
  return text;
}

// Walks the record headers through a read-ahead buffer. The size field is
// checked before it is trusted: a negative size is a broken file, and a
// record whose data would pass the end of the file ends the walk like a
// cut-off header does.
void TqdDataFile::LoadIndex() {
  ResetIndex();
  if (!FStream) {
    FIndexLoaded = true;
    return;
  }
  const qint64 fileSize = FStream->size();
  qint64 pos = HeaderSize;
  QByteArray buffer;
  qint64 bufferStart = 0;
  while (fileSize - pos >= RecordHeaderSize) {
    if (pos < bufferStart || pos + RecordHeaderSize > bufferStart + buffer.size()) {
      buffer = ReadAt(pos, std::min(LoadChunk, fileSize - pos));
      bufferStart = pos;
    }
    const uchar *h = reinterpret_cast<const uchar *>(buffer.constData()) + (pos - bufferStart);
    const qint32 marker = qFromLittleEndian<qint32>(h);
    const qint32 size = qFromLittleEndian<qint32>(h + 76);
    if (marker != RecordMarker || size < 0) {
      ResetIndex();
      throw EInvalidOperation(InvalidFormatMessage());
    }
    if (size > fileSize - pos - RecordHeaderSize) {
      break;
    }
    char16_t units[MaxKeyLength];
    qFromLittleEndian<quint16>(h + 4, MaxKeyLength, units);
    qsizetype keyLength = 0;
    while (keyLength < MaxKeyLength && units[keyLength] != 0) {
      ++keyLength;
    }
    if (keyLength > 0) {
      const TDateTime time = std::bit_cast<TDateTime>(qFromLittleEndian<quint64>(h + 80));
      const QString key(reinterpret_cast<const QChar *>(units), keyLength);
      FKeyIndex.SetItems(key, static_cast<qint32>(FRecordList.size()));
      FRecordList.push_back(TRecordEntry{key, size, time, pos});
    }
    pos += RecordHeaderSize + size;
  }
  FValidEnd = pos;
  FIndexLoaded = true;
}

int TqdDataFile::IndexOf(const QString &key) {
  EnsureIndex();
  return FKeyIndex.Items(NormalizeKey(key));
}

TDateTime TqdDataFile::GetTime(const QString &key) {
  const int position = IndexOf(key);
  if (position < 0) {
    return FClock ? FClock() : Now();
  }
  return FRecordList[position].Time;
}

QByteArray TqdDataFile::ReadData(const TRecordEntry &entry) {
  return ReadAt(entry.Offset + RecordHeaderSize, entry.Size);
}

qint64 TqdDataFile::ReadStream(const QString &key, QIODevice *target) {
  const int position = IndexOf(key);
  if (position < 0 || !target) {
    return -1;
  }
  const TRecordEntry entry = FRecordList[position];
  target->seek(0);
  qint64 done = 0;
  while (done < entry.Size) {
    const QByteArray chunk =
        ReadAt(entry.Offset + RecordHeaderSize + done, std::min<qint64>(LoadChunk, entry.Size - done));
    target->write(chunk);
    done += chunk.size();
  }
  return done;
}

QString TqdDataFile::ReadString(const QString &key, const QString &def) {
  const int position = IndexOf(key);
  if (position < 0) {
    return def;
  }
  return DecodeString(ReadData(FRecordList[position]));
}

TDateTime TqdDataFile::ReadDateTime(const QString &key, TDateTime def) {
  const QString text = ReadString(key, DateTimeToStr(def));
  TDateTime value = def;
  return TryStrToDateTime(text, value) ? value : def;
}

// Writes the file anew beside the old one through the path layer's save: the
// bytes before offset, the replacement parts, then everything from offset +
// oldLength on, streamed in chunks. The rename puts it into place only once
// every byte has landed, so a failure (a full disk) leaves the old file, and
// every record in it, as it was. The store then works on the new file.
void TqdDataFile::Rewrite(qint64 offset, qint64 oldLength, std::initializer_list<QByteArrayView> parts) {
  const qint64 fileSize = FStream->size();
  Path::TFileSaver saver(QFileInfo(FFileName).absoluteFilePath());
  const auto copy = [&](qint64 from, qint64 to) {
    for (qint64 at = from; at < to;) {
      const QByteArray chunk = ReadAt(at, std::min(CopyChunk, to - at));
      if (!saver.Write(chunk)) {
        throw EWriteError(WriteErrorMessage());
      }
      at += chunk.size();
    }
  };
  if (!saver.Open()) {
    throw EWriteError(WriteErrorMessage());
  }
  copy(0, offset);
  for (QByteArrayView part : parts) {
    if (!saver.Write(part)) {
      throw EWriteError(WriteErrorMessage());
    }
  }
  copy(offset + oldLength, fileSize);
  if (!saver.Commit()) {
    throw EWriteError(WriteErrorMessage());
  }
  // The old stream still reads the old file; the index matches the new one
  // once the caller has moved the offsets.
  auto file = std::make_unique<QFile>(FFileName);
  if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
    FStream.reset();
    ResetIndex();
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, file->errorString()));
  }
  FStream = std::move(file);
}

// A rewrite of the same size goes in place and saves the bytes it changes,
// so that a failed write can put them back (and only them); a rewrite that
// moves the records after it goes beside (Rewrite).
qint64 TqdDataFile::WriteRecord(const QString &rawKey, QByteArrayView data, bool updateTime) {
  const QString key = NormalizeKey(rawKey);
  if (key.isEmpty() || !FStream || data.size() > std::numeric_limits<qint32>::max()) {
    return -1;
  }
  EnsureIndex();
  const qint32 size = static_cast<qint32>(data.size());
  const TDateTime now = FClock ? FClock() : Now();
  const int position = FKeyIndex.Items(key);
  if (position < 0) {
    const qint64 offset = FValidEnd;
    const qint64 oldSize = FStream->size();
    const QByteArray saved = ReadAt(offset, oldSize - offset);
    const qint64 end = offset + RecordHeaderSize + size;
    bool ok = WriteAt(offset, {EncodeHeader(key, size, now), data});
    if (ok && oldSize > end) {
      ok = FStream->resize(end);
    }
    if (!ok) {
      RestoreTail(offset, saved, oldSize);
      throw EWriteError(WriteErrorMessage());
    }
    FKeyIndex.SetItems(key, static_cast<qint32>(FRecordList.size()));
    FRecordList.push_back(TRecordEntry{key, size, now, offset});
    FValidEnd = end;
    return size;
  }

  TRecordEntry &entry = FRecordList[position];
  const TDateTime time = updateTime ? now : entry.Time;
  const qint64 oldLength = RecordHeaderSize + qint64(entry.Size);
  const qint64 delta = qint64(size) - entry.Size;
  const qint64 offset = entry.Offset;
  const QByteArray header = EncodeHeader(key, size, time);
  if (delta == 0) {
    const QByteArray saved = ReadAt(offset, oldLength);
    if (!WriteAt(offset, {header, data})) {
      RestoreInPlace(offset, saved);
      throw EWriteError(WriteErrorMessage());
    }
  } else {
    Rewrite(offset, oldLength, {header, data});
  }
  entry.Key = key;
  entry.Size = size;
  entry.Time = time;
  if (delta != 0) {
    for (size_t i = position + 1; i < FRecordList.size(); ++i) {
      FRecordList[i].Offset += delta;
    }
    FValidEnd += delta;
  }
  return size;
}

qint64 TqdDataFile::WriteStream(const QString &key, QIODevice *source, bool updateTime) {
  if (!source) {
    return -1;
  }
  source->seek(0);
  QByteArray bytes;
  if (!Path::ReadDevice(*source, bytes, std::numeric_limits<qint32>::max())) {
    return -1;
  }
  return WriteRecord(key, bytes, updateTime);
}

QString TqdDataFile::WriteString(const QString &key, const QString &value, bool updateTime) {
  return WriteRecord(key, EncodeString(value), updateTime) > 0 ? value : QString();
}

void TqdDataFile::WriteInteger(const QString &key, qint64 number, bool updateTime) {
  WriteString(key, IntToStr(number), updateTime);
}

void TqdDataFile::WriteDateTime(const QString &key, TDateTime value, bool updateTime) {
  WriteString(key, DateTimeToStr(value), updateTime);
}

void TqdDataFile::DeleteEntry(int position) {
  const TRecordEntry entry = FRecordList[position];
  const qint64 length = RecordHeaderSize + qint64(entry.Size);
  Rewrite(entry.Offset, length, {});
  FRecordList.erase(FRecordList.begin() + position);
  for (size_t i = position; i < FRecordList.size(); ++i) {
    FRecordList[i].Offset -= length;
  }
  FValidEnd -= length;
}

// A key found twice in a damaged file is deleted everywhere; otherwise the
// earlier record would come back after reopening.
void TqdDataFile::Delete(const QString &rawKey) {
  const QString key = NormalizeKey(rawKey);
  if (key.isEmpty() || !FStream) {
    return;
  }
  EnsureIndex();
  if (FKeyIndex.Items(key) < 0) {
    return;
  }
  try {
    for (int i = static_cast<int>(FRecordList.size()) - 1; i >= 0; --i) {
      if (i < static_cast<int>(FRecordList.size()) && SameText(FRecordList[i].Key, key)) {
        DeleteEntry(i);
      }
    }
  } catch (...) {
    if (FIndexLoaded) {
      RebuildKeyIndex();
    }
    throw;
  }
  RebuildKeyIndex();
}

// The walk works on a copy of each entry, so a callback that changes the
// store never leaves it reading a moved entry.
void TqdDataFile::ForEach(const TForEachCallback &callback, bool backwards) {
  ForEachEntry([&](const TRecordEntry &entry, bool &stop) { callback(entry.Key, stop, entry.Time); }, backwards);
}

void TqdDataFile::ForEachValue(const TForEachValueCallback &callback, bool backwards) {
  ForEachEntry([&](const TRecordEntry &entry,
                   bool &stop) { callback(entry.Key, DecodeString(ReadData(entry)), stop, entry.Time); },
               backwards);
}

void TqdDataFile::ForEachEntry(const std::function<void(const TRecordEntry &, bool &)> &visit, bool backwards) {
  EnsureIndex();
  bool stop = false;
  if (backwards) {
    for (qsizetype i = static_cast<qsizetype>(FRecordList.size()) - 1; i >= 0 && !stop; --i) {
      if (i < static_cast<qsizetype>(FRecordList.size())) {
        const TRecordEntry entry = FRecordList[i];
        visit(entry, stop);
      }
    }
  } else {
    for (size_t i = 0; i < FRecordList.size() && !stop; ++i) {
      const TRecordEntry entry = FRecordList[i];
      visit(entry, stop);
    }
  }
}

// --- Shared stores -------------------------------------------------------

namespace {

// Opening runs under the registry's lock, so that two threads never open
// one file twice; the lock is re-entrant because a descendant's Open may use
// other shared stores.
struct TRegistry {
  QRecursiveMutex Lock;
  QHash<QString, std::weak_ptr<TqdSharedDataFile>> Stores;
};

TRegistry &Registry() {
  static TRegistry *registry = new TRegistry;  // outlives every static store
  return *registry;
}

// One name per file: symbolic links and "." / ".." resolved, also for a file
// that does not exist yet.
QString RegistryKey(const QString &fileName) {
  const QFileInfo info(fileName);
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty()) {
    return canonical;
  }
  const QString folder = info.absoluteDir().canonicalPath();
  if (!folder.isEmpty()) {
    return folder + QLatin1Char('/') + info.fileName();
  }
  return QDir::cleanPath(info.absoluteFilePath());
}

}  // namespace

TqdSharedDataFile::TqdSharedDataFile(QString path, std::unique_ptr<TqdDataFile> file)
    : FPath(std::move(path)), FFile(std::move(file)) {}

TqdSharedDataFile::~TqdSharedDataFile() {
  TRegistry &registry = Registry();
  QMutexLocker lock(&registry.Lock);
  auto found = registry.Stores.find(FPath);
  if (found != registry.Stores.end() && found->expired()) {
    registry.Stores.erase(found);
  }
}

TqdDataFileRef SharedDataFile(const QString &fileName, const TqdDataFileFactory &factory) {
  TRegistry &registry = Registry();
  QMutexLocker lock(&registry.Lock);
  const QString key = RegistryKey(fileName);
  if (TqdDataFileRef existing = registry.Stores.value(key).lock()) {
    return existing;
  }
  std::unique_ptr<TqdDataFile> file = factory ? factory() : std::make_unique<TqdDataFile>();
  file->Open(fileName);
  auto shared = std::make_shared<TqdSharedDataFile>(key, std::move(file));
  registry.Stores.insert(key, shared);
  return shared;
}

int SharedDataFileCount() {
  TRegistry &registry = Registry();
  QMutexLocker lock(&registry.Lock);
  int count = 0;
  for (const auto &store : registry.Stores) {
    count += store.expired() ? 0 : 1;
  }
  return count;
}

bool IsUnreadableDataFile(const Exception &e) {
  return dynamic_cast<const EInvalidOperation *>(&e) != nullptr ||
         (e.ClassName() == QLatin1String("Exception") && e.Message() == FormatMessage());
}

QString SetAsideDataFile(const QString &fileName) {
  const QString base =
      fileName + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = base;
  for (int n = 1; QFileInfo::exists(target); ++n) {
    target = base + QLatin1Char('-') + QString::number(n);
  }
  return QFile::rename(fileName, target) ? target : QString();
}
