// Streams of scripts (see fs_iclassesrttistream.h).
#include "script/engine/fs_iclassesrttistream.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <new>

#include "platform/uPath.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/engine/fs_isysrtti.h"

namespace {

// The position a seek asks for, or -1 when it is before the start or
// cannot be represented.
qint64 Target(qint64 offset, int origin, qint64 position, qint64 size, bool &known) {
  known = true;
  qint64 base = 0;
  switch (origin) {
    case soFromBeginning:
      base = 0;
      break;
    case soFromCurrent:
      base = position;
      break;
    case soFromEnd:
      base = size;
      break;
    default:
      // An unknown origin is not treated as a failure: the result is the current position, so the
      // Seek methods stay where they are and report that position.
      known = false;
      return position;
  }
  qint64 target = 0;
  // Only the lower bound is checked here, so a target beyond the end passes. From position 10, an
  // offset of -11 gives -1 and is refused, while +500 in a 20-byte stream gives 510.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    return -1;
  }
  return target;
}

constexpr qint64 kCopyChunk = 64 * 1024;

}  // namespace

QByteArray fsReadDevice(QIODevice &device, qint64 limit) {
  QByteArray bytes;
  try {
    // The size only sets the first reservation; the loop below reads until the device returns 0
    // bytes, whatever size it reported. Sequential devices are skipped because they have no
    // meaningful size. The clamp needs a limit of at least 0.
    if (!device.isSequential()) {
      bytes.reserve(static_cast<qsizetype>(std::clamp<qint64>(device.size() - device.pos(), 0, limit)));
    }
    QByteArray chunk(static_cast<qsizetype>(kCopyChunk), Qt::Uninitialized);
    for (;;) {
      const qint64 n = device.read(chunk.data(), chunk.size());
      if (n < 0) {
        throw EReadError(QStringLiteral("Stream read error"));
      }
      if (n == 0) {
        return bytes;
      }
      // Checked before the append, so the result never grows past limit. Exactly limit bytes are
      // still accepted; one more raises.
      if (bytes.size() + n > limit) {
        fsRaiseOutOfMemory();
      }
      bytes.append(chunk.constData(), static_cast<qsizetype>(n));
    }
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
}

// ---- TStream ----

void TStream::ReadBuffer(char *buffer, qint64 count) {
  // A short count is an error here, unlike in Read, which may return fewer bytes. A count of zero
  // or less does nothing and leaves the buffer untouched.
  if (count > 0 && Read(buffer, count) != count) {
    throw EReadError(QStringLiteral("Stream read error"));
  }
}

void TStream::WriteBuffer(const char *buffer, qint64 count) {
  if (count > 0 && Write(buffer, count) != count) {
    throw EWriteError(QStringLiteral("Stream write error"));
  }
}

QByteArray TStream::ReadRest(qint64 limit) {
  // The position may lie past the end after a seek, which would make the difference negative; that
  // case reads as an empty rest.
  const qint64 rest = std::max<qint64>(0, Size() - Position());
  if (rest > limit) {
    fsRaiseOutOfMemory();
  }
  QByteArray bytes;
  try {
    bytes.resize(static_cast<qsizetype>(rest));
  } catch (const std::bad_alloc &) {
    fsRaiseOutOfMemory();
  }
  const qint64 got = Read(bytes.data(), rest);
  // Read may deliver less than Size promised, so the array is cut to what arrived instead of
  // keeping unfilled bytes at its end. A short read raises nothing here.
  bytes.truncate(static_cast<qsizetype>(std::max<qint64>(0, got)));
  return bytes;
}

qint64 TStream::CopyFrom(TStream *source, qint64 count) {
  // A count of zero or less means the whole source, rewound first. A positive count copies from
  // wherever the source stands and raises when the source ends early.
  if (count <= 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  QByteArray chunk(static_cast<qsizetype>(std::min(count, kCopyChunk)), Qt::Uninitialized);
  qint64 left = count;
  while (left > 0) {
    // For 150000 bytes the rounds are 65536, 65536 and 18928. Blocks already written stay in this
    // stream if a later one raises.
    const qint64 n = std::min(left, kCopyChunk);
    source->ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.constData(), n);
    left -= n;
  }
  return count;
}

// ---- TMemoryStream ----

void TMemoryStream::Reserve(qint64 size) {
  if (size > MaxSize) {
    throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
  }
  try {
    // This changes the length of the data, not just its capacity. The zero fill defines the gap
    // left by a write past the end: with 4 bytes held and the position at 10, writing 3 bytes
    // makes 13, with bytes 4 to 9 zero.
    FData.resize(static_cast<qsizetype>(size), '\0');
  } catch (const std::bad_alloc &) {
    throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
  }
}

qint64 TMemoryStream::Read(char *buffer, qint64 count) {
  if (count <= 0 || FPosition >= FData.size()) {
    return 0;
  }
  const qint64 n = std::min<qint64>(count, FData.size() - FPosition);
  std::copy_n(FData.constData() + FPosition, n, buffer);
  FPosition += n;
  return n;
}

qint64 TMemoryStream::Write(const char *buffer, qint64 count) {
  if (count <= 0) {
    return 0;
  }
  qint64 end = 0;
  // The end is computed with an overflow check because the position can be seeked to any
  // non-negative value. The test comes before any change, so a refused write leaves data and
  // position as they were.
  if (__builtin_add_overflow(FPosition, count, &end) || end > MaxSize) {
    throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
  }
  if (end > FData.size()) {
    Reserve(end);
  }
  std::copy_n(buffer, count, FData.data() + FPosition);
  FPosition = end;
  return count;
}

qint64 TMemoryStream::Seek(qint64 offset, int origin) {
  bool known = false;
  const qint64 target = Target(offset, origin, FPosition, FData.size(), known);
  // A refused seek leaves the position unchanged.
  if (target < 0) {
    return -1;
  }
  FPosition = target;
  return FPosition;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream *stream) {
  stream->SetPosition(0);
  const qint64 size = stream->Size();
  if (size > MaxSize) {
    throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
  }
  // The bytes are gathered in a local array and moved in only after a full read, so a failure
  // keeps the old contents. The source is rewound, so its earlier position is lost.
  QByteArray bytes;
  try {
    bytes.resize(static_cast<qsizetype>(size));
  } catch (const std::bad_alloc &) {
    throw EStreamError(QStringLiteral("Out of memory while expanding memory stream"));
  }
  stream->ReadBuffer(bytes.data(), size);
  FData = std::move(bytes);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const QString &fileName) {
  TFileStream file;
  file.Open(fsScriptPath(fileName, TfsPathAccess::Read), fsFileModes::fmOpenRead);
  LoadFromStream(&file);
}

// Writes all the data from its first byte, whatever this stream's position, to the current
// position of the target.
void TMemoryStream::SaveToStream(TStream *stream) {
  // A save into this very stream writes from a copy (shared, so free until
  // the write grows the memory), never from the memory it is growing.
  const QByteArray bytes = FData;
  stream->WriteBuffer(bytes.constData(), bytes.size());
}

// The path layer's save, never a stream that cuts the file first: a failed
// save raises and leaves the old file whole.
void TMemoryStream::SaveToFile(const QString &fileName) {
  const QString path = fsScriptPath(fileName, TfsPathAccess::Write);
  QString error;
  if (!Path::WriteWholeFile(path, FData, &error)) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, error));
  }
}

// ---- TFileStream ----

void TFileStream::Open(const QString &path, int mode) {
  FFileName = path;
  FFile.setFileName(path);
  // All bits of fmCreate must be set. Creation is tested first, so the low two bits of mode count
  // only without it.
  const bool create = (mode & fsFileModes::fmCreate) == fsFileModes::fmCreate;
  const int access = mode & 3;
  QIODevice::OpenMode openMode = QIODevice::Unbuffered;
  int flags = 0;
  if (create) {
    openMode |= QIODevice::ReadWrite;
    flags = O_RDWR | O_CREAT | O_TRUNC;
    FCanRead = FCanWrite = true;
  } else if (access == fsFileModes::fmOpenRead) {
    openMode |= QIODevice::ReadOnly;
    flags = O_RDONLY;
    FCanRead = true;
  } else if (access == fsFileModes::fmOpenWrite || access == fsFileModes::fmOpenReadWrite) {
    // Write-only opening would empty the file here, so it opens for both
    // and refuses reads itself.
    openMode |= QIODevice::ReadWrite;
    flags = O_RDWR;
    FCanRead = access == fsFileModes::fmOpenReadWrite;
    FCanWrite = true;
  } else {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". The parameter is incorrect").arg(path));
  }
  if (QFileInfo(path).isDir()) {
    const QString text = QStringLiteral("Cannot %1 file \"%2\". Access is denied");
    if (create) {
      throw EFCreateError(text.arg(QStringLiteral("create"), path));
    }
    throw EFOpenError(text.arg(QStringLiteral("open"), path));
  }
  // Regular files only, opened without blocking: a FIFO or device never
  // stalls the script.
  QString reason;
  const int fd = Path::OpenRegularFile(path, flags, 0666, &reason);
  // On success FFile owns the descriptor and closes it. If FFile refuses it, ownership stays here,
  // so it must be closed by hand or it leaks.
  if (fd >= 0 && !FFile.open(fd, openMode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    reason = FFile.errorString();
  } else if (fd >= 0) {
    return;
  }
  FCanRead = FCanWrite = false;
  if (create) {
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
  }
  throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

qint64 TFileStream::Read(char *buffer, qint64 count) {
  if (!FCanRead || count <= 0) {
    return 0;
  }
  const qint64 n = FFile.read(buffer, count);
  // A device error looks like the end of the file to callers of Read; ReadBuffer still raises,
  // because the count falls short.
  return n < 0 ? 0 : n;
}

qint64 TFileStream::Write(const char *buffer, qint64 count) {
  // Writing to a stream opened for reading returns 0, which WriteBuffer turns into EWriteError.
  if (!FCanWrite || count <= 0) {
    return 0;
  }
  const qint64 n = FFile.write(buffer, count);
  return n < 0 ? 0 : n;
}

qint64 TFileStream::Seek(qint64 offset, int origin) {
  if (!FFile.isOpen()) {
    return -1;
  }
  bool known = false;
  const qint64 target = Target(offset, origin, FFile.pos(), FFile.size(), known);
  if (target < 0 || !FFile.seek(target)) {
    return -1;
  }
  return FFile.pos();
}

qint64 TFileStream::Size() {
  return FFile.isOpen() ? FFile.size() : 0;
}

// ---- TfsStreamDevice ----

TfsStreamDevice::TfsStreamDevice(TStream *stream) : FStream(stream) {
  const qint64 start = std::max<qint64>(0, stream->Position());
  // The device must be open before the base seek, since opening resets its position to 0. The base
  // seek then sets only the device's own position, matching a stream that already stands at start.
  // Unbuffered mode keeps the stream from being read ahead of the device.
  open(QIODevice::ReadWrite | QIODevice::Unbuffered);
  QIODevice::seek(start);
}

bool TfsStreamDevice::seek(qint64 pos) {
  // The stream moves first; if it refuses, the device position stays too, and the two remain in
  // step.
  if (pos < 0 || FStream->Seek(pos, soFromBeginning) < 0) {
    return false;
  }
  return QIODevice::seek(pos);
}

qint64 TfsStreamDevice::readData(char *data, qint64 maxSize) {
  return FStream->Read(data, maxSize);
}

qint64 TfsStreamDevice::writeData(const char *data, qint64 maxSize) {
  const qint64 written = FStream->Write(data, maxSize);
  // A partial write also counts as failed. The flag is set here and not cleared by later
  // successful writes.
  if (written < maxSize) {
    FWriteFailed = true;
  }
  return written;
}
