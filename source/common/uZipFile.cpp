// Zip archives in memory: reading through the central directory (or the
// walk of local headers when there is none), extraction, deflate and writing.
// The folder side (adding files and folders, unpacking) is in
// uZipFileFolders.cpp.
#include "common/uZipFile.h"

#include <zlib.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>

#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"

namespace {

constexpr quint16 FlagEncrypted = 0x0001;
constexpr quint16 FlagDataDescriptor = 0x0008;
constexpr quint32 Zip64Locator = 0x07064B50;
constexpr int MadeByUnix = 3;
constexpr qint64 LocalHeaderSize = 30;
constexpr qint64 CentralHeaderSize = 46;
constexpr qint64 EndRecordSize = 22;

// Little-endian reads that never pass the end of the bytes.
class TByteReader {
 public:
  explicit TByteReader(const QByteArray &bytes)
      : FData(reinterpret_cast<const uchar *>(bytes.constData())), FSize(bytes.size()), FBytes(bytes) {}
  qint64 Size() const { return FSize; }
  bool Has(qint64 pos, qint64 count) const { return pos >= 0 && count >= 0 && pos <= FSize && count <= FSize - pos; }
  quint16 U16(qint64 pos) const { return static_cast<quint16>(FData[pos] | (FData[pos + 1] << 8)); }
  quint32 U32(qint64 pos) const {
    return static_cast<quint32>(FData[pos]) | (static_cast<quint32>(FData[pos + 1]) << 8) |
           (static_cast<quint32>(FData[pos + 2]) << 16) | (static_cast<quint32>(FData[pos + 3]) << 24);
  }
  QByteArray Bytes(qint64 pos, qint64 count) const { return FBytes.mid(pos, count); }

 private:
  const uchar *FData;
  qint64 FSize;
  const QByteArray &FBytes;
};

// The 26-byte common header at pos (which the caller has checked).
TZipCommonHeader ReadCommonHeader(const TByteReader &r, qint64 pos) {
  TZipCommonHeader h;
  h.VersionNeeded = r.U16(pos);
  h.Flags = r.U16(pos + 2);
  h.CompressionMethod = r.U16(pos + 4);
  h.LastModified = r.U32(pos + 6);
  h.Crc32 = r.U32(pos + 10);
  h.CompressedSize = r.U32(pos + 14);
  h.UncompressedSize = r.U32(pos + 18);
  h.FileNameLength = r.U16(pos + 22);
  h.ExtraFieldLength = r.U16(pos + 24);
  return h;
}

void Put16(QByteArray &out, quint16 v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.append(b, 2);
}

void Put32(QByteArray &out, quint32 v) {
  const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out.append(b, 4);
}

void PutCommonHeader(QByteArray &out, const TZipCommonHeader &h) {
  Put16(out, h.VersionNeeded);
  Put16(out, h.Flags);
  Put16(out, h.CompressionMethod);
  Put32(out, h.LastModified);
  Put32(out, h.Crc32);
  Put32(out, h.CompressedSize);
  Put32(out, h.UncompressedSize);
  Put16(out, h.FileNameLength);
  Put16(out, h.ExtraFieldLength);
}

quint32 Crc32Of(const QByteArray &data) {
  return static_cast<quint32>(
      crc32_z(0L, reinterpret_cast<const Bytef *>(data.constData()), static_cast<z_size_t>(data.size())));
}

quint32 DosNow() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  const int year = qBound(1980, d.year(), 2107);
  const quint32 dosDate = static_cast<quint32>(((year - 1980) << 9) | (d.month() << 5) | d.day());
  const quint32 dosTime = static_cast<quint32>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
  return (dosDate << 16) | dosTime;
}

// Raw deflate at the default level (a zlib stream without its header and
// checksum).
QByteArray Deflate(const QByteArray &data) {
  z_stream s{};
  if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw EOutOfMemory(QStringLiteral("Out of memory"));
  }
  QByteArray out;
  out.resize(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(qMin<qint64>(data.size(), 0xFFFFFFFFLL)))) +
             64);
  const Bytef *in = reinterpret_cast<const Bytef *>(data.constData());
  qint64 inLeft = data.size();
  qint64 produced = 0;
  int status = Z_OK;
  do {
    const uInt chunk = static_cast<uInt>(qMin<qint64>(inLeft, 1 << 30));
    s.next_in = const_cast<Bytef *>(in);
    s.avail_in = chunk;
    in += chunk;
    inLeft -= chunk;
    const int flush = inLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (produced == out.size()) {
        out.resize(out.size() * 2);
      }
      s.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
      s.avail_out = static_cast<uInt>(qMin<qint64>(out.size() - produced, 1 << 30));
      const uInt before = s.avail_out;
      status = deflate(&s, flush);
      produced += before - s.avail_out;
    } while (s.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  } while (inLeft > 0);
  deflateEnd(&s);
  out.resize(produced);
  return out;
}

// The end record: the last one whose comment ends the file, else the last
// one whose comment fits in it. -1 when there is none.
qint64 FindEndRecord(const TByteReader &r) {
  const qint64 size = r.Size();
  if (size < EndRecordSize) {
    return -1;
  }
  const qint64 lowest = qMax<qint64>(0, size - EndRecordSize - 0xFFFF);
  qint64 fitting = -1;
  for (qint64 p = size - EndRecordSize; p >= lowest; --p) {
    if (r.U32(p) != ZipSignature::EndOfCentralDir) {
      continue;
    }
    const qint64 end = p + EndRecordSize + r.U16(p + 20);
    if (end == size) {
      return p;
    }
    if (end < size && fitting < 0) {
      fitting = p;
    }
  }
  return fitting;
}

}  // namespace

void TZipFile::Clear() {
  FFiles.clear();
  FCentralDirectory.clear();
  FEndOfCentralDir = TEndOfCentralDir();
  FComment.clear();
  FFoldedNames.clear();
  FFoldedNamesBuilt = false;
  FDamage.clear();
}

void TZipFile::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) {
    throw Exception(QStringLiteral("Index out of range."));
  }
}

void TZipFile::LoadFromFile(const QString &FileName) {
  const QString path = LocateAppPath(FileName);
  QByteArray bytes;
  QString error = QStringLiteral("The file name is not valid");
  if (path.isEmpty() || !Path::ReadWholeFile(path, bytes, Limits::MaxFileRead, &error)) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, error));
  }
  LoadFromBytes(bytes);
  FFileName = path;
}

void TZipFile::LoadFromBytes(const QByteArray &bytes) {
  Clear();
  if (!ReadThroughCentralDirectory(bytes)) {
    ReadByScanning(bytes);
    if (FDamage.isEmpty()) {
      FDamage =
          FFiles.empty() ? QStringLiteral("no zip data") : QStringLiteral("the archive has no end record (cut off?)");
    }
  }
}

bool TZipFile::ReadThroughCentralDirectory(const QByteArray &bytes) {
  const TByteReader r(bytes);
  const qint64 end = FindEndRecord(r);
  if (end < 0) {
    return false;
  }
  if (end >= 20 && r.U32(end - 20) == Zip64Locator) {
    throw Exception(QStringLiteral("Zip64 archives are not supported."));
  }
  TEndOfCentralDir &e = FEndOfCentralDir;
  e.DiskNumber = r.U16(end + 4);
  e.CentralDirStartDisk = r.U16(end + 6);
  e.EntriesOnDisk = r.U16(end + 8);
  e.TotalEntries = r.U16(end + 10);
  e.CentralDirSize = r.U32(end + 12);
  e.CentralDirOffset = r.U32(end + 16);
  e.CommentLength = r.U16(end + 20);
  FComment = r.Bytes(end + EndRecordSize, e.CommentLength);

  // Offsets count from the start of the archive, which a preamble (a
  // self-extracting stub) moves: the directory ends where the end record
  // starts.
  qint64 start = end - static_cast<qint64>(e.CentralDirSize);
  qint64 shift = start - static_cast<qint64>(e.CentralDirOffset);
  if (start < 0) {
    start = e.CentralDirOffset;
    shift = 0;
  }
  qint64 pos = start;
  // Entries of a sound archive never share data, so together they hold no
  // more than the archive; directory entries that point at the same data
  // again and again would otherwise copy it once per entry.
  qint64 dataTotal = 0;
  const auto damaged = [&](const char *why) {
    FDamage = QStringLiteral("damaged archive: %1 at entry %2 of %3")
                  .arg(QLatin1String(why))
                  .arg(FFiles.size() + 1)
                  .arg(e.TotalEntries);
  };
  for (int i = 0; i < e.TotalEntries; ++i) {
    if (!r.Has(pos, CentralHeaderSize) || r.U32(pos) != ZipSignature::CentralFile) {
      damaged("no directory entry");
      break;  // keep what was read
    }
    TFileHeader c;
    c.MadeBy = r.U16(pos + 4);
    c.Header = ReadCommonHeader(r, pos + 6);
    c.CommentLength = r.U16(pos + 32);
    c.DiskNumberStart = r.U16(pos + 34);
    c.InternalAttributes = r.U16(pos + 36);
    c.ExternalAttributes = r.U32(pos + 38);
    c.LocalHeaderOffset = r.U32(pos + 42);
    const qint64 variable = qint64(c.Header.FileNameLength) + c.Header.ExtraFieldLength + c.CommentLength;
    if (!r.Has(pos + CentralHeaderSize, variable)) {
      damaged("a directory entry cut off");
      break;
    }
    qint64 at = pos + CentralHeaderSize;
    c.FileName = r.Bytes(at, c.Header.FileNameLength);
    at += c.Header.FileNameLength;
    c.ExtraField = r.Bytes(at, c.Header.ExtraFieldLength);
    at += c.Header.ExtraFieldLength;
    c.Comment = r.Bytes(at, c.CommentLength);
    pos = at + c.CommentLength;

    const qint64 local = static_cast<qint64>(c.LocalHeaderOffset) + shift;
    if (!r.Has(local, LocalHeaderSize) || r.U32(local) != ZipSignature::LocalFile) {
      damaged("no local header");
      break;
    }
    const TZipCommonHeader localHeader = ReadCommonHeader(r, local + 4);
    const qint64 dataStart = local + LocalHeaderSize + localHeader.FileNameLength + localHeader.ExtraFieldLength;
    dataTotal += c.Header.CompressedSize;
    if (!r.Has(dataStart, c.Header.CompressedSize) || dataTotal > r.Size()) {
      damaged("data past the end of the archive, or shared");
      break;
    }
    TLocalFile f;
    f.ExtraField = r.Bytes(local + LocalHeaderSize + localHeader.FileNameLength, localHeader.ExtraFieldLength);
    f.CompressedData = r.Bytes(dataStart, c.Header.CompressedSize);
    // The central entry holds the true sizes and CRC (a streaming writer
    // leaves them 0 in the local header and appends a data descriptor,
    // which we do not write back).
    c.Header.Flags &= static_cast<quint16>(~FlagDataDescriptor);
    // Unix tools (Info-ZIP among them) store UTF-8 names without saying so.
    if (!ZipNames::IsUtf8(c.Header.Flags) && (c.MadeBy >> 8) == MadeByUnix && IsValidUtf8(c.FileName) &&
        std::any_of(c.FileName.cbegin(), c.FileName.cend(), [](char ch) { return static_cast<uchar>(ch) >= 0x80; })) {
      c.Header.Flags |= ZipNames::FlagUtf8;
    }
    c.FileName = ZipNames::Normalize(c.FileName, ZipNames::IsUtf8(c.Header.Flags));
    c.Header.FileNameLength = static_cast<quint16>(c.FileName.size());
    f.FileName = c.FileName;
    f.Header = c.Header;
    f.Header.ExtraFieldLength = static_cast<quint16>(f.ExtraField.size());
    FFiles.push_back(std::move(f));
    FCentralDirectory.push_back(std::move(c));
  }
  return true;
}

void TZipFile::ReadByScanning(const QByteArray &bytes) {
  const TByteReader r(bytes);
  const qint64 size = r.Size();
  qint64 pos = 0;
  while (r.Has(pos, 4) && r.U32(pos) != ZipSignature::LocalFile) {
    pos += 4;
  }
  size_t centralSlot = 0;
  while (r.Has(pos, 4)) {
    const quint32 signature = r.U32(pos);
    pos += 4;
    if (signature == ZipSignature::LocalFile) {
      if (!r.Has(pos, 26)) {
        FDamage = QStringLiteral("damaged archive: a local header cut off");
        return;
      }
      TLocalFile f;
      f.Header = ReadCommonHeader(r, pos);
      pos += 26;
      const qint64 variable = qint64(f.Header.FileNameLength) + f.Header.ExtraFieldLength;
      if ((f.Header.Flags & FlagDataDescriptor) != 0 || !r.Has(pos, variable + f.Header.CompressedSize)) {
        FDamage = QStringLiteral("damaged archive: an entry whose size is unknown or past the end");
        return;
      }
      f.FileName = ZipNames::Normalize(r.Bytes(pos, f.Header.FileNameLength), ZipNames::IsUtf8(f.Header.Flags));
      pos += f.Header.FileNameLength;
      f.ExtraField = r.Bytes(pos, f.Header.ExtraFieldLength);
      pos += f.Header.ExtraFieldLength;
      f.CompressedData = r.Bytes(pos, f.Header.CompressedSize);
      pos += f.Header.CompressedSize;
      f.Header.FileNameLength = static_cast<quint16>(f.FileName.size());
      TFileHeader c;
      c.Header = f.Header;
      c.Header.ExtraFieldLength = 0;
      c.FileName = f.FileName;
      FFiles.push_back(std::move(f));
      FCentralDirectory.push_back(std::move(c));
    } else if (signature == ZipSignature::CentralFile) {
      if (!r.Has(pos, CentralHeaderSize - 4)) {
        return;
      }
      TFileHeader c;
      c.MadeBy = r.U16(pos);
      c.Header = ReadCommonHeader(r, pos + 2);
      c.CommentLength = r.U16(pos + 28);
      c.DiskNumberStart = r.U16(pos + 30);
      c.InternalAttributes = r.U16(pos + 32);
      c.ExternalAttributes = r.U32(pos + 34);
      c.LocalHeaderOffset = r.U32(pos + 38);
      pos += CentralHeaderSize - 4;
      const qint64 variable = qint64(c.Header.FileNameLength) + c.Header.ExtraFieldLength + c.CommentLength;
      if (!r.Has(pos, variable)) {
        return;
      }
      c.FileName = ZipNames::Normalize(r.Bytes(pos, c.Header.FileNameLength), ZipNames::IsUtf8(c.Header.Flags));
      pos += c.Header.FileNameLength;
      c.ExtraField = r.Bytes(pos, c.Header.ExtraFieldLength);
      pos += c.Header.ExtraFieldLength;
      c.Comment = r.Bytes(pos, c.CommentLength);
      pos += c.CommentLength;
      if (centralSlot < FCentralDirectory.size()) {
        // The entry keeps its own data; the directory adds attributes and
        // comment.
        TFileHeader &slot = FCentralDirectory[centralSlot];
        slot.MadeBy = c.MadeBy;
        slot.InternalAttributes = c.InternalAttributes;
        slot.ExternalAttributes = c.ExternalAttributes;
        slot.ExtraField = c.ExtraField;
        slot.Header.ExtraFieldLength = c.Header.ExtraFieldLength;
        slot.Comment = c.Comment;
        slot.CommentLength = c.CommentLength;
      }
      ++centralSlot;
    } else if (signature == ZipSignature::EndOfCentralDir) {
      if (!r.Has(pos, EndRecordSize - 4)) {
        return;
      }
      TEndOfCentralDir &e = FEndOfCentralDir;
      e.DiskNumber = r.U16(pos);
      e.CentralDirStartDisk = r.U16(pos + 2);
      e.EntriesOnDisk = r.U16(pos + 4);
      e.TotalEntries = r.U16(pos + 6);
      e.CentralDirSize = r.U32(pos + 8);
      e.CentralDirOffset = r.U32(pos + 12);
      e.CommentLength = r.U16(pos + 16);
      pos += EndRecordSize - 4;
      FComment = r.Bytes(pos, qMin<qint64>(e.CommentLength, size - pos));
      pos += FComment.size();
    }
    // On to the next signature; a zero word or the end stops.
    for (;;) {
      if (!r.Has(pos, 4)) {
        return;
      }
      const quint32 word = r.U32(pos);
      if (word == ZipSignature::LocalFile || word == ZipSignature::CentralFile ||
          word == ZipSignature::EndOfCentralDir) {
        break;
      }
      if (word == 0) {
        return;
      }
      pos += 4;
    }
  }
}

QByteArray TZipFile::SaveToBytes() {
  if (Count() > MaxEntries) {
    throw Exception(QStringLiteral("A zip archive holds at most %1 entries (%2 given).").arg(MaxEntries).arg(Count()));
  }
  qint64 total = EndRecordSize + FComment.size();
  for (size_t i = 0; i < FFiles.size(); ++i) {
    const TLocalFile &f = FFiles[i];
    const TFileHeader &c = FCentralDirectory[i];
    if (f.FileName.size() > 0xFFFF || f.ExtraField.size() > 0xFFFF || c.ExtraField.size() > 0xFFFF ||
        c.Comment.size() > 0xFFFF) {
      throw Exception(QStringLiteral("A name, extra field or comment of \"%1\" is too long for a zip archive.")
                          .arg(GetNameText(static_cast<int>(i))));
    }
    total += LocalHeaderSize + f.FileName.size() + f.ExtraField.size() + f.CompressedData.size();
    total += CentralHeaderSize + f.FileName.size() + c.ExtraField.size() + c.Comment.size();
  }
  if (FComment.size() > 0xFFFF) {
    throw Exception(QStringLiteral("The archive comment is too long for a zip archive."));
  }
  if (total > MaxArchiveSize) {
    throw Exception(QStringLiteral("A zip archive cannot hold more than 4 GiB."));
  }
  QByteArray out;
  out.reserve(total);
  for (size_t i = 0; i < FFiles.size(); ++i) {
    TLocalFile &f = FFiles[i];
    f.Header.FileNameLength = static_cast<quint16>(f.FileName.size());
    f.Header.ExtraFieldLength = static_cast<quint16>(f.ExtraField.size());
    FCentralDirectory[i].LocalHeaderOffset = static_cast<quint32>(out.size());
    Put32(out, ZipSignature::LocalFile);
    PutCommonHeader(out, f.Header);
    out.append(f.FileName);
    out.append(f.ExtraField);
    out.append(f.CompressedData);
  }
  const qint64 centralStart = out.size();
  for (size_t i = 0; i < FFiles.size(); ++i) {
    const TLocalFile &f = FFiles[i];
    TFileHeader &c = FCentralDirectory[i];
    // Both headers describe the same data; the local one is what we wrote.
    c.Header = f.Header;
    c.Header.ExtraFieldLength = static_cast<quint16>(c.ExtraField.size());
    c.CommentLength = static_cast<quint16>(c.Comment.size());
    c.FileName = f.FileName;
    Put32(out, ZipSignature::CentralFile);
    Put16(out, c.MadeBy);
    PutCommonHeader(out, c.Header);
    Put16(out, c.CommentLength);
    Put16(out, c.DiskNumberStart);
    Put16(out, c.InternalAttributes);
    Put32(out, c.ExternalAttributes);
    Put32(out, c.LocalHeaderOffset);
    out.append(c.FileName);
    out.append(c.ExtraField);
    out.append(c.Comment);
  }
  TEndOfCentralDir &e = FEndOfCentralDir;
  e = TEndOfCentralDir();
  e.EntriesOnDisk = e.TotalEntries = static_cast<quint16>(Count());
  e.CentralDirSize = static_cast<quint32>(out.size() - centralStart);
  e.CentralDirOffset = static_cast<quint32>(centralStart);
  e.CommentLength = static_cast<quint16>(FComment.size());
  Put32(out, e.Signature);
  Put16(out, e.DiskNumber);
  Put16(out, e.CentralDirStartDisk);
  Put16(out, e.EntriesOnDisk);
  Put16(out, e.TotalEntries);
  Put32(out, e.CentralDirSize);
  Put32(out, e.CentralDirOffset);
  Put16(out, e.CommentLength);
  out.append(FComment);
  return out;
}

void TZipFile::SaveToFile(const QString &FileName) {
  const QByteArray bytes = SaveToBytes();
  const QString path = ExpandAppPath(FileName);
  QString error;
  if (path.isEmpty() || !Path::WriteWholeFile(path, bytes, &error)) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, error));
  }
  FFileName = path;
}

QByteArray TZipFile::GetName(int Index) const {
  CheckIndex(Index);
  return FFiles[static_cast<size_t>(Index)].FileName;
}

QString TZipFile::GetNameText(int Index) const {
  CheckIndex(Index);
  const TLocalFile &f = FFiles[static_cast<size_t>(Index)];
  return ZipNames::ToText(f.FileName, f.Header.Flags);
}

QByteArray TZipFile::GetUncompressed(int Index) const {
  CheckIndex(Index);
  const TLocalFile &f = FFiles[static_cast<size_t>(Index)];
  const TZipCommonHeader &h = f.Header;
  if ((h.Flags & FlagEncrypted) != 0) {
    throw Exception(QStringLiteral("The entry \"%1\" is encrypted, which is not supported.").arg(GetNameText(Index)));
  }
  if (h.UncompressedSize > MaxEntrySize) {
    throw Exception(QStringLiteral("The entry \"%1\" is too large to extract.").arg(GetNameText(Index)));
  }
  QByteArray data;
  switch (h.CompressionMethod) {
    case 0:
      data = f.CompressedData;
      break;
    case 8:
      // Never more than the entry says it holds: a forged size cannot make
      // the inflate run on.
      if (h.UncompressedSize == 0 && f.CompressedData.isEmpty()) {
        break;  // an empty file some tools store as "deflated" without data
      }
      if (::Inflate(f.CompressedData, TInflateFormat::RawDeflate, h.UncompressedSize, data, h.UncompressedSize) !=
          TInflateResult::Done) {
        throw EZipFileCRCError(QStringLiteral("CRC Error in \"%1\".").arg(GetNameText(Index)));
      }
      break;
    default:
      throw Exception(QStringLiteral("The compression method %1 of \"%2\" is not supported.")
                          .arg(h.CompressionMethod)
                          .arg(GetNameText(Index)));
  }
  if (Crc32Of(data) != h.Crc32 || data.size() != static_cast<qint64>(h.UncompressedSize)) {
    throw EZipFileCRCError(QStringLiteral("CRC Error in \"%1\".").arg(GetNameText(Index)));
  }
  return data;
}

void TZipFile::ExtractToStream(QIODevice *Stream, int Index) const {
  const QByteArray data = GetUncompressed(Index);
  Stream->seek(0);
  if (Stream->write(data) != data.size()) {
    throw EWriteError(QStringLiteral("Stream write error"));
  }
}

void TZipFile::SetUncompressed(int Index, const QByteArray &Data) {
  CheckIndex(Index);
  if (Data.size() > MaxArchiveSize) {
    throw Exception(QStringLiteral("A zip archive cannot hold more than 4 GiB."));
  }
  TLocalFile &f = FFiles[static_cast<size_t>(Index)];
  f.CompressedData = Deflate(Data);
  TZipCommonHeader &h = f.Header;
  h.VersionNeeded = 20;
  h.Flags = static_cast<quint16>(h.Flags & ZipNames::FlagUtf8);
  h.CompressionMethod = 8;
  h.LastModified = DosNow();
  h.Crc32 = Crc32Of(Data);
  h.CompressedSize = static_cast<quint32>(f.CompressedData.size());
  h.UncompressedSize = static_cast<quint32>(Data.size());
  h.FileNameLength = static_cast<quint16>(f.FileName.size());
  h.ExtraFieldLength = static_cast<quint16>(f.ExtraField.size());
  TFileHeader &c = FCentralDirectory[static_cast<size_t>(Index)];
  c.MadeBy = 20;
  c.Header = h;
  c.Header.ExtraFieldLength = 0;
  c.ExtraField.clear();
  c.CommentLength = 0;
  c.Comment.clear();
  c.DiskNumberStart = 0;
  c.InternalAttributes = 0;
  c.FileName = f.FileName;
}

int TZipFile::AddEntry(const QString &Name, quint32 Attributes) {
  quint16 flags = 0;
  const QByteArray name = ZipNames::FromText(Name, flags);
  if (name.isEmpty()) {
    return -1;
  }
  if (!FFoldedNamesBuilt) {
    for (const TLocalFile &f : FFiles) {
      FFoldedNames.insert(ZipNames::FoldAsciiCase(ZipNames::ToText(f.FileName, f.Header.Flags)));
    }
    FFoldedNamesBuilt = true;
  }
  const QString folded = ZipNames::FoldAsciiCase(ZipNames::ToText(name, flags));
  if (FFoldedNames.contains(folded)) {
    return -1;
  }
  FFoldedNames.insert(folded);
  TLocalFile f;
  f.Header.Flags = flags;
  f.Header.LastModified = DosNow();
  f.Header.FileNameLength = static_cast<quint16>(qMin<qsizetype>(name.size(), 0xFFFF));
  f.FileName = name;
  TFileHeader c;
  c.Header = f.Header;
  c.ExternalAttributes = Attributes;
  c.FileName = name;
  FFiles.push_back(std::move(f));
  FCentralDirectory.push_back(std::move(c));
  return Count() - 1;
}

QString TZipFile::FileList(const QString &Separator) const {
  QStringList names;
  names.reserve(Count());
  for (int i = 0; i < Count(); ++i) {
    names.append(GetNameText(i));
  }
  return names.join(Separator);
}

bool IsZipFile(const QString &FilePath) {
  const QString path = ExpandAppPath(FilePath);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    return false;
  }
  try {
    TZipFile zip;
    zip.LoadFromFile(path);
    return zip.Count() > 0;
  } catch (const Exception &) {
    return false;
  }
}
