// Zip archives held whole in memory: read, extract (stored and deflate),
// add files and folders with deflate and write back. Extension packages and
// the program's bundles are installed with it; scripts use it as TZipFile.
//
// Entry names are 8-bit strings: the system code page, or UTF-8 when the
// entry's flag bit 11 says so; "\" reads as "/" and "//" as "/". A name
// ending in "/" is a folder. Unpack keeps every entry inside its target
// folder and never follows a symbolic link there. An archive object has no
// lock and belongs to one thread at a time.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <vector>

#include "platform/uException.h"
#include "platform/uHandleTable.h"
#include "platform/uLimits.h"

class QIODevice;

QD_DECLARE_EXCEPTION(EZipFileCRCError, Exception)  // CRC Error in "%s".

namespace ZipSignature {
constexpr quint32 LocalFile = 0x04034B50;
constexpr quint32 CentralFile = 0x02014B50;
constexpr quint32 EndOfCentralDir = 0x06054B50;
}  // namespace ZipSignature

// The 26 bytes that local and central headers share.
struct TZipCommonHeader {
  quint16 VersionNeeded = 20;
  quint16 Flags = 0;
  quint16 CompressionMethod = 8;
  quint32 LastModified = 0;  // DOS time (low word) and date (high word)
  quint32 Crc32 = 0;
  quint32 CompressedSize = 0;
  quint32 UncompressedSize = 0;
  quint16 FileNameLength = 0;
  quint16 ExtraFieldLength = 0;
};

// One entry as read or built.
struct TLocalFile {
  quint32 Signature = ZipSignature::LocalFile;
  TZipCommonHeader Header;
  QByteArray FileName;
  QByteArray ExtraField;
  QByteArray CompressedData;
};

// Its central directory entry.
struct TFileHeader {
  quint32 Signature = ZipSignature::CentralFile;
  quint16 MadeBy = 20;
  TZipCommonHeader Header;
  quint16 CommentLength = 0;
  quint16 DiskNumberStart = 0;
  quint16 InternalAttributes = 0;
  quint32 ExternalAttributes = 0;
  quint32 LocalHeaderOffset = 0;
  QByteArray FileName;
  QByteArray ExtraField;
  QByteArray Comment;
};

struct TEndOfCentralDir {
  quint32 Signature = ZipSignature::EndOfCentralDir;
  quint16 DiskNumber = 0;
  quint16 CentralDirStartDisk = 0;
  quint16 EntriesOnDisk = 0;
  quint16 TotalEntries = 0;
  quint32 CentralDirSize = 0;
  quint32 CentralDirOffset = 0;
  quint16 CommentLength = 0;
};

class TZipFile : public TObject {
 public:
  // Limits of the format we write (no Zip64).
  static constexpr int MaxEntries = 65535;
  static constexpr qint64 MaxArchiveSize = 0xFFFFFFFFLL;
  // Extracted data beyond this is refused rather than held in memory.
  static constexpr qint64 MaxEntrySize = Limits::MaxZipEntry;

  TZipFile() = default;
  QString ClassName() const override { return QStringLiteral("TZipFile"); }

  // Reads the archive through its end record and central directory; when
  // the file has no end record, by walking the local headers from the start.
  // Damaged data ends the reading and keeps what was read; Damage() then
  // says what was wrong (a cut or tampered package must never pass for a
  // whole one). A file that cannot be opened, or is larger than
  // Limits::MaxFileRead, raises EFOpenError.
  void LoadFromFile(const QString &FileName);
  // The same from bytes in memory (FilePath is left as it is).
  void LoadFromBytes(const QByteArray &bytes);
  // Writes the archive (replacing the file as a whole). More than MaxEntries
  // entries or more than MaxArchiveSize bytes raise an Exception and leave
  // the file untouched; a file that cannot be written raises EFCreateError.
  void SaveToFile(const QString &FileName);
  // The archive as SaveToFile writes it (the offsets and the end record are
  // filled in on the way).
  QByteArray SaveToBytes();

  int Count() const { return static_cast<int>(FFiles.size()); }
  // Why the reading stopped early (damaged or cut data, no end record);
  // empty for a sound archive.
  const QString &Damage() const { return FDamage; }
  // The raw entry name; an index out of range raises "Index out of range.".
  QByteArray GetName(int Index) const;
  // The entry name as text (UTF-8 for flag bit 11, else the system page).
  QString GetNameText(int Index) const;
  // The entry's data, checked against its CRC-32 (EZipFileCRCError "CRC
  // Error in "%s"."). Methods other than stored and deflate, encrypted
  // entries and data past MaxEntrySize raise an Exception naming the entry.
  QByteArray GetUncompressed(int Index) const;
  // Writes the entry's data into Stream from position 0.
  void ExtractToStream(QIODevice *Stream, int Index) const;
  // Deflates Data into the entry and fills both of its headers.
  void SetUncompressed(int Index, const QByteArray &Data);
  // A new empty entry, or -1 when an entry of that name exists (ignoring
  // ASCII case). Leading "/" are dropped from the name.
  int AddEntry(const QString &Name, quint32 Attributes = 0);
  // Adds the file's bytes as TargetName when the file exists and no entry
  // has that name; true when added. Append has no effect.
  bool AddFile(const QString &FilePath, const QString &TargetName, bool Append = true);
  // Adds the files of DirPath whose names match Filter ("*" and ";"-joined
  // alternatives) under TargetDir ("/" the top level), with SonDir its
  // sub-folders too, in sorted order. Symbolic links are skipped. True when
  // the folder exists and every matching file was added. Append has no
  // effect.
  bool AddDir(const QString &DirPath, const QString &Filter = QStringLiteral("*"), bool SonDir = true,
              const QString &TargetDir = QStringLiteral("/"), bool Append = true);
  // Extracts the entries whose names match Mask ("*.*" and "*": all) under
  // Dir, replacing files of the same names through the path layer's save (a
  // failed entry leaves the old file whole). An entry that escapes Dir
  // ("..", a rooted, drive or backslash form, NUL), meets a symbolic link or
  // a special file on its way, or fails its check (a CRC error, no memory)
  // is skipped; no link is ever made. True when every matching entry was
  // extracted and the archive read whole; otherwise each reason is written
  // to the "error" log. A name that exists in another letter case is found
  // through one listing per folder. MaxBytes, when not negative, bounds
  // the bytes written in all: the entry that would pass it is refused and
  // the unpacking stops.
  bool Unpack(const QString &Dir, const QString &Mask = QStringLiteral("*.*"), qint64 MaxBytes = -1);
  // The sum of the sizes the entries declare (what Unpack would write).
  qint64 DeclaredSize() const;
  // The entry names joined by Separator.
  QString FileList(const QString &Separator = QStringLiteral("||")) const;

  const QByteArray &Comment() const { return FComment; }
  void SetComment(const QByteArray &comment) { FComment = comment; }
  // The file last loaded or saved.
  const QString &FilePath() const { return FFileName; }

  const std::vector<TLocalFile> &Files() const { return FFiles; }
  const std::vector<TFileHeader> &CentralDirectory() const { return FCentralDirectory; }
  const TEndOfCentralDir &EndOfCentralDir() const { return FEndOfCentralDir; }

 private:
  void Clear();
  void CheckIndex(int Index) const;
  bool ReadThroughCentralDirectory(const QByteArray &bytes);
  void ReadByScanning(const QByteArray &bytes);
  struct TUnpackState;
  bool UnpackEntry(int rootFd, const QString &dir, int Index, TUnpackState &state) const;

  std::vector<TLocalFile> FFiles;
  std::vector<TFileHeader> FCentralDirectory;
  // Entry names folded to ASCII lower case, built on the first AddEntry.
  QSet<QString> FFoldedNames;
  bool FFoldedNamesBuilt = false;
  TEndOfCentralDir FEndOfCentralDir;
  QByteArray FComment;
  QString FFileName;
  QString FDamage;
};

// Entry names: bytes of the system code page, or UTF-8 with flag bit 11.
namespace ZipNames {
constexpr quint16 FlagUtf8 = 0x0800;
inline bool IsUtf8(quint16 flags) {
  return (flags & FlagUtf8) != 0;
}
// "\" -> "/" (never the second byte of a double-byte character) and runs of
// "/" collapsed.
QByteArray Normalize(const QByteArray &name, bool utf8);
QString ToText(const QByteArray &name, quint16 flags);
// The name in the system code page, or in UTF-8 (setting FlagUtf8 in flags)
// when the page cannot hold it; normalised, leading "/" dropped.
QByteArray FromText(const QString &name, quint16 &flags);
QString FoldAsciiCase(QString text);
}  // namespace ZipNames

// True when the file exists and reads as an archive with at least one entry.
bool IsZipFile(const QString &FilePath);
