// The file functions of script threads (fopen, fclose, feof, fgetc, fgets,
// fwrite, fread, fseek) over the engine's file stream; see uDoFile.h for the
// modes and the encodings. Every function catches its own errors and gives
// its failure value.
#include "script/host/thread/uDoFile.h"

#include <QFileInfo>

#include "common/uPublicFuncFile.h"
#include "platform/uCodePage.h"
#include "platform/uLimits.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"
#include "script/engine/fs_iclassesrtti.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/host/thread/uDoScriptHost.h"

TFileOpenMode FileOpenMode(const QString &mode) {
  // Dropping b and t leaves the bare mode wherever they stood: "rb+" and "r+b" both become "r+".
  QString letters = mode.toLower();
  letters.remove(QLatin1Char('b'));
  letters.remove(QLatin1Char('t'));
  TFileOpenMode m;
  if (letters == QLatin1String("r")) {
    m.Write = false;
  } else if (letters == QLatin1String("w") || letters == QLatin1String("w+")) {
    m.Read = letters == QLatin1String("w+");
    m.Create = m.Truncate = true;
  } else if (letters == QLatin1String("a") || letters == QLatin1String("a+")) {
    m.Read = letters == QLatin1String("a+");
    m.Create = m.AtEnd = true;
  }
  return m;  // "r+" and anything else: read and write, the file must exist
}

namespace {

// A function added here also needs a branch in CallFileFunction and, if it does not fail with an
// empty text, one in FailureValue.
const char *const kFileFunctions[] = {
    "function  fopen(file:string;mode:string='r+'):integer;",
    "procedure fclose(handle:integer);",
    "function  feof(handle:integer):boolean;",
    "function  fgetc(handle:integer):variant;",
    "function  fgets(handle:integer):variant;",
    "function  fwrite(handle:integer;res:string):integer;",
    "function  fread(handle:integer;len:variant=1024):string;",
    "function  fseek(handle:integer;pos:variant):integer;",
};

// The stream of a handle of the caller's domain, kept for the call.
TFileStream *StreamOf(const TfsMethodCall &call, int index) {
  // A handle that is not numeric is looked up as 0 and does not raise a conversion error.
  const Variant handle = call.GetParamValue(index);
  return dynamic_cast<TFileStream *>(
      call.Keep(HandleTable::LookupAs<TFileStream>(handle.IsNumeric() ? handle.ToInt() : 0)));
}

// What a function gives when it fails: 0 for the counting ones, false for
// feof, an empty text for the others.
Variant FailureValue(const QString &name) {
  if (name == QLatin1String("FEOF")) {
    return Variant(false);
  }
  if (name == QLatin1String("FOPEN") || name == QLatin1String("FWRITE") || name == QLatin1String("FSEEK")) {
    return Variant(0);
  }
  return Variant(QString());
}

int Open(const QString &file, const QString &modeText) {
  QString path;
  const TFileOpenMode mode = FileOpenMode(modeText);
  // The path check comes before anything touches the disk, and it asks for write access whenever
  // the mode can write.
  if (!fsTryScriptPath(file, mode.Write ? TfsPathAccess::Write : TfsPathAccess::Read, path)) {
    return 0;
  }
  const bool exists = QFileInfo::exists(path);
  if (!exists) {
    EnsureDirectory(path, true);
    if (!mode.Create) {
      return 0;
    }
  } else if (!Path::IsRegularFile(path)) {
    return 0;  // a folder, FIFO or device
  }
  // Owned here until the handle table adopts it, so an exception from Open or Seek frees the
  // stream.
  auto stream = std::make_unique<TFileStream>();
  if (mode.Truncate || !exists) {
    // Made or emptied; "a" of a missing file and "w" both start empty.
    stream->Open(path, fsFileModes::fmCreate);
    // "w+" and "a+" keep the stream that made the file. For "w" and "a" the assignment destroys
    // it, and the path is then opened again with write access alone.
    if (!mode.Read || !mode.Write) {
      stream = std::make_unique<TFileStream>();
      stream->Open(path, mode.Write ? fsFileModes::fmOpenWrite : fsFileModes::fmOpenRead);
    }
  } else {
    // Existing files opened without truncating: "r" reads, "r+" and "a+" read and write, "a" only
    // writes.
    stream->Open(path, !mode.Write ? fsFileModes::fmOpenRead
                       : mode.Read ? fsFileModes::fmOpenReadWrite
                                   : fsFileModes::fmOpenWrite);
  }
  // The end is sought once, at opening. fwrite writes at the current position, so after an fseek
  // an "a" stream writes there.
  if (mode.AtEnd) {
    stream->Seek(0, soFromEnd);
  }
  return HandleTable::Adopt(stream.release());
}

}  // namespace

// Read in pieces, the position set after the line end.
QString ReadStreamLine(TStream &stream) {
  // Each byte becomes one character of the same value, without the UTF-8 decoding that fread does.
  // An empty line and the end of the file both give an empty text; feof tells them apart.
  QString line;
  char buffer[4096];
  for (;;) {
    const qint64 start = stream.Position();
    const qint64 n = stream.Read(buffer, sizeof buffer);
    // The end of the file also ends a last line that has no line end.
    if (n <= 0) {
      return line;
    }
    for (qint64 i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\r' || c == '\n') {
        // The piece usually reaches beyond the line, so the position is worked out and set back.
        // For ab\r\ncd read from 0, the \r is at i = 2, next becomes 3, then 4 for the \n, and the
        // following call starts at c.
        qint64 next = start + i + 1;
        if (c == '\r') {
          if (i + 1 < n) {
            next += buffer[i + 1] == '\n' ? 1 : 0;
          } else {
            // The \r is the last byte of the piece, so its \n may still be in the stream; one byte
            // is read to find out. The Seek below corrects the position if it was something else.
            char after = 0;
            stream.Seek(next, soFromBeginning);
            next += stream.Read(&after, 1) == 1 && after == '\n' ? 1 : 0;
          }
        }
        stream.Seek(next, soFromBeginning);
        return line;
      }
      line += QChar(static_cast<uchar>(c));
      // An overlong line is cut here, and the next call goes on with the rest of it.
      if (line.size() >= Limits::MaxScriptText) {
        stream.Seek(start + i + 1, soFromBeginning);
        return line;
      }
    }
  }
}

namespace {

Variant CallFileFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  try {
    // Handled before the handle lookup, because the first argument is a path here.
    if (name == QLatin1String("FOPEN")) {
      return Variant(Open(VarToStr(call.GetParamValue(0)), VarToStr(call.GetParamValue(1))));
    }
    TFileStream *stream = StreamOf(call, 0);
    if (name == QLatin1String("FCLOSE")) {
      if (stream) {
        HandleTable::Free(call.GetParamValue(0).ToInt());
      }
      return Variant(QString());
    }
    if (!stream) {
      return FailureValue(name);
    }
    if (name == QLatin1String("FEOF")) {
      // True as soon as the position reaches the end, with no failed read needed; an empty file is
      // at its end from the start.
      return Variant(stream->Position() == stream->Size());
    }
    if (name == QLatin1String("FGETC")) {
      char c = 0;
      // At the end of the file this is a text of one null character, not an empty text.
      return Variant(QString(QChar(stream->Read(&c, 1) == 1 ? static_cast<uchar>(c) : 0)));
    }
    if (name == QLatin1String("FGETS")) {
      return Variant(ReadStreamLine(*stream));
    }
    if (name == QLatin1String("FWRITE")) {
      const QByteArray bytes = call.GetParamValue(1).ToAnsi();
      // The result counts the bytes of the converted text, which can differ from its number of
      // characters.
      return Variant(static_cast<int>(stream->Write(bytes.constData(), bytes.size())));
    }
    if (name == QLatin1String("FREAD")) {
      const qint64 left = stream->Size() - stream->Position();
      // Bounding by what is left keeps the buffer small: at position 90 of a 100-byte file the
      // default of 1024 asks for 10. A zero or negative length gives an empty text below.
      const qint64 length = std::min({call.GetParamValue(1).ToInt64(), left, Limits::MaxFileRead});
      if (length <= 0) {
        return Variant(QString());
      }
      QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
      bytes.resize(static_cast<qsizetype>(stream->Read(bytes.data(), length)));
      return Variant(QString::fromUtf8(bytes));
    }
    if (name == QLatin1String("FSEEK")) {
      const qint64 position = call.GetParamValue(1).ToInt64();
      // The position counts from the start of the file; a negative one is refused before the
      // stream moves.
      return Variant(position >= 0 && stream->Seek(position, soFromBeginning) == position ? 1 : 0);
    }
  } catch (const Exception &) {
  } catch (const std::bad_alloc &) {
  }
  // The empty catch blocks above fall through to here, so scripts see a failure value and not an
  // exception.
  return FailureValue(name);
}

}  // namespace

void TDoScriptHost::RegisterFileFunctions(TDoScript &, TfsScript *script) {
  for (const char *declaration : kFileFunctions) {
    script->AddMethod(QLatin1String(declaration), QStringLiteral("ctFile"), QString(), &CallFileFunction);
  }
}
