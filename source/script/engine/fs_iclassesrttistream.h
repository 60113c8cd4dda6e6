// The byte streams of scripts: the stream interface, file streams and
// memory streams, and a QIODevice view of any stream for code that reads
// and writes devices (the XML reader and writer).
//
// Positions and sizes are 64-bit. A position may lie past the end: reading
// there gives nothing, writing fills the gap with zero bytes. A seek to a
// position before the start leaves the position unchanged and gives -1.
// A stream belongs to one thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include "platform/uException.h"
#include "platform/uHandleTable.h"
#include "platform/uLimits.h"

// Origins of Seek.
enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// File modes of TFileStream, combined by addition.
namespace fsFileModes {
constexpr int fmCreate = 0xFF00;
constexpr int fmOpenRead = 0;
constexpr int fmOpenWrite = 1;
constexpr int fmOpenReadWrite = 2;
constexpr int fmShareExclusive = 16;
constexpr int fmShareDenyWrite = 32;
constexpr int fmShareDenyNone = 64;
}  // namespace fsFileModes

class TStream : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TStream"); }
  // Up to count bytes from the position; the number read (0 at the end or
  // for a negative count).
  virtual qint64 Read(char *buffer, qint64 count) = 0;
  // The number of bytes written.
  virtual qint64 Write(const char *buffer, qint64 count) = 0;
  // The new position, or -1 (position unchanged) for one before the start;
  // an unknown origin leaves the position as it is.
  virtual qint64 Seek(qint64 offset, int origin) = 0;
  virtual qint64 Size() = 0;

  qint64 Position() { return Seek(0, soFromCurrent); }
  void SetPosition(qint64 position) { Seek(position, soFromBeginning); }
  // Exactly count bytes, else EReadError / EWriteError.
  void ReadBuffer(char *buffer, qint64 count);
  void WriteBuffer(const char *buffer, qint64 count);
  // The bytes from the position to the end; more than limit raises the
  // script's out-of-memory error.
  QByteArray ReadRest(qint64 limit);
  // Copies count bytes from source's position (all of source from its
  // start when count is 0 or less); the number copied. Raises EReadError
  // when source has fewer.
  qint64 CopyFrom(TStream *source, qint64 count);
};

class TMemoryStream : public TStream {
 public:
  // The largest size a memory stream takes ("Out of memory while expanding
  // memory stream" beyond).
  static constexpr qint64 MaxSize = Limits::MaxMemoryStream;

  QString ClassName() const override { return QStringLiteral("TMemoryStream"); }
  qint64 Read(char *buffer, qint64 count) override;
  qint64 Write(const char *buffer, qint64 count) override;
  qint64 Seek(qint64 offset, int origin) override;
  qint64 Size() override { return FData.size(); }

  void Clear();
  // The whole of stream (from its start); the position becomes 0.
  void LoadFromStream(TStream *stream);
  // Paths go through the script path policy (fs_ipathpolicy.h).
  void LoadFromFile(const QString &fileName);
  // Writes all of the memory at the other stream's position.
  void SaveToStream(TStream *stream);
  void SaveToFile(const QString &fileName);
  const QByteArray &Memory() const { return FData; }

 private:
  void Reserve(qint64 size);
  QByteArray FData;
  qint64 FPosition = 0;
};

class TFileStream : public TStream {
 public:
  QString ClassName() const override { return QStringLiteral("TFileStream"); }
  // Opens path (already through the path policy) with an fm mode; fmCreate
  // creates or empties the file. Raises EFCreateError or EFOpenError with
  // the system's reason.
  void Open(const QString &path, int mode);
  qint64 Read(char *buffer, qint64 count) override;
  qint64 Write(const char *buffer, qint64 count) override;
  qint64 Seek(qint64 offset, int origin) override;
  qint64 Size() override;
  const QString &FileName() const { return FFileName; }

 private:
  QFile FFile;
  QString FFileName;
  bool FCanRead = false;
  bool FCanWrite = false;
};

// All of device from its position, read in pieces: more than limit bytes
// raise the script's out-of-memory error once the limit is passed, so a
// device that reports no size and never ends (/dev/zero) cannot exhaust
// memory. A read error raises EReadError.
QByteArray fsReadDevice(QIODevice &device, qint64 limit);

// A random-access device over a stream, starting at the stream's position;
// the stream's position follows the device's.
class TfsStreamDevice : public QIODevice {
 public:
  explicit TfsStreamDevice(TStream *stream);
  bool isSequential() const override { return false; }
  qint64 size() const override { return FStream->Size(); }
  bool seek(qint64 pos) override;
  // Whether the stream took fewer bytes than a write gave it (a stream
  // opened for reading only, a full disk): writers of devices do not all
  // look at what write returns.
  bool WriteFailed() const { return FWriteFailed; }

 protected:
  qint64 readData(char *data, qint64 maxSize) override;
  qint64 writeData(const char *data, qint64 maxSize) override;

 private:
  TStream *FStream;
  bool FWriteFailed = false;
};
