// The dynamic symbol table of an ELF file, read from its section headers
// (see uElfExports.h). Every offset and size is checked against the image
// in 64-bit arithmetic before it is used.
#include "script/host/bridge/uElfExports.h"

#include <QFile>
#include <cstring>

#include "platform/uPath.h"

namespace {

// Decides whether an ELF shared object defines a given function, working only on bytes in memory.
// ReadHeader must succeed first, since it sets the word size, byte order and section table
// position that later reads depend on. Exports then walks the sections to the dynamic symbols,
// follows their link to the string table and compares names. Numeric fields are read through
// Bytes, which asks Fits before touching the image.
constexpr quint32 kShtDynsym = 11;
constexpr quint16 kEtDyn = 3;
constexpr quint8 kBindGlobal = 1;
constexpr quint8 kBindWeak = 2;
constexpr quint8 kTypeFunc = 2;
constexpr quint8 kVisDefault = 0;
constexpr quint8 kVisProtected = 3;

// Holds a view, not a copy, so the image bytes must outlive this object.
class TElfImage {
 public:
  explicit TElfImage(QByteArrayView image) : FImage(image) {}

  bool ReadHeader() {
    // The 16 bytes required here also cover the direct reads of bytes 4 and 5 below.
    if (FImage.size() < 16 || std::memcmp(FImage.data(),
                                          "\x7F"
                                          "ELF",
                                          4) != 0) {
      return false;
    }
    const auto cls = static_cast<quint8>(FImage[4]);
    const auto data = static_cast<quint8>(FImage[5]);
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) {
      return false;
    }
    // Both flags must be set before the first U16 or Word call, because Bytes takes its byte order
    // from FLittle and Word its width from F64.
    F64 = cls == 2;
    FLittle = data == 1;
    quint16 type = 0;
    quint16 entrySize = 0;
    quint16 count = 0;
    if (!U16(16, type) || type != kEtDyn) {
      return false;
    }
    // The offsets differ because address-sized fields come earlier: the section table offset
    // follows two of them from byte 24, so 24+8+8=40 or 24+4+4=32.
    if (!Word(F64 ? 40 : 32, FSectionsAt) || !U16(F64 ? 58 : 46, entrySize) || !U16(F64 ? 60 : 48, count)) {
      return false;
    }
    FSectionSize = entrySize;
    FSectionCount = count;
    // Entries larger than the standard header are accepted, as the size serves as the stride.
    return FSectionSize >= (F64 ? 64 : 40) && FSectionCount > 0 &&
           Fits(FSectionsAt, static_cast<quint64>(FSectionSize) * FSectionCount);
  }

  bool Exports(const char *name) const {
    const qint64 nameLength = static_cast<qint64>(std::strlen(name));
    for (quint32 k = 0; k < FSectionCount; ++k) {
      TSection symbols;
      if (!Section(k, symbols) || symbols.Type != kShtDynsym) {
        continue;
      }
      TSection strings;
      if (!Section(symbols.Link, strings)) {
        return false;
      }
      const quint64 symbolSize = F64 ? 24 : 16;
      // The name comparison below reads the image directly, so the whole string table must be
      // inside it.
      if (!Fits(symbols.Offset, symbols.Size) || !Fits(strings.Offset, strings.Size)) {
        return false;
      }
      // A partial entry at the end is ignored: with 24-byte symbols and a size of 60, entries at 0
      // and 24 are read and 48 is not.
      for (quint64 at = 0; at + symbolSize <= symbols.Size; at += symbolSize) {
        const quint64 base = symbols.Offset + at;
        quint32 nameAt = 0;
        quint16 index = 0;
        quint8 info = 0;
        quint8 other = 0;
        if (!U32(base, nameAt) || !U8(base + (F64 ? 4 : 12), info) || !U8(base + (F64 ? 5 : 13), other) ||
            !U16(base + (F64 ? 6 : 14), index)) {
          return false;
        }
        // Binding is the high half and type the low half: 0x12 is a global (1) function (2).
        const quint8 bind = info >> 4;
        const quint8 type = info & 0xF;
        const quint8 visibility = other & 3;
        // Section index 0 marks a symbol the library imports rather than defines.
        if (index == 0 || (bind != kBindGlobal && bind != kBindWeak) || type != kTypeFunc ||
            (visibility != kVisDefault && visibility != kVisProtected)) {
          continue;
        }
        // The name and its terminating NUL lie inside the string table.
        if (static_cast<quint64>(nameAt) + static_cast<quint64>(nameLength) + 1 > strings.Size) {
          continue;
        }
        const char *text = FImage.data() + strings.Offset + nameAt;
        // The NUL test stops a longer name such as "DoInitEx" from matching "DoInit".
        if (std::memcmp(text, name, static_cast<size_t>(nameLength)) == 0 && text[nameLength] == '\0') {
          return true;
        }
      }
    }
    return false;
  }

 private:
  struct TSection {
    quint32 Type = 0;
    quint64 Offset = 0;
    quint64 Size = 0;
    quint32 Link = 0;
  };

  bool Section(quint32 index, TSection &section) const {
    if (index >= FSectionCount) {
      return false;
    }
    const quint64 base = FSectionsAt + static_cast<quint64>(index) * FSectionSize;
    return U32(base + 4, section.Type) && Word(base + (F64 ? 24 : 16), section.Offset) &&
           Word(base + (F64 ? 32 : 20), section.Size) && U32(base + (F64 ? 40 : 24), section.Link);
  }

  // Subtracting avoids the wrap-around that offset + size could have: of 100 bytes, offset 90 with
  // size 20 fails as 20 > 10.
  bool Fits(quint64 offset, quint64 size) const {
    const auto total = static_cast<quint64>(FImage.size());
    return offset <= total && size <= total - offset;
  }
  bool Bytes(quint64 offset, int count, quint64 &value) const {
    if (!Fits(offset, static_cast<quint64>(count))) {
      return false;
    }
    value = 0;
    for (int i = 0; i < count; ++i) {
      // Takes the most significant byte first in either order: little-endian bytes 34 12 give
      // 0x1234.
      const auto byte = static_cast<quint8>(FImage[static_cast<qsizetype>(offset) + (FLittle ? count - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    return true;
  }
  bool U8(quint64 offset, quint8 &value) const {
    quint64 v = 0;
    const bool ok = Bytes(offset, 1, v);
    value = static_cast<quint8>(v);
    return ok;
  }
  bool U16(quint64 offset, quint16 &value) const {
    quint64 v = 0;
    const bool ok = Bytes(offset, 2, v);
    value = static_cast<quint16>(v);
    return ok;
  }
  bool U32(quint64 offset, quint32 &value) const {
    quint64 v = 0;
    const bool ok = Bytes(offset, 4, v);
    value = static_cast<quint32>(v);
    return ok;
  }
  // An address-sized field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
  bool Word(quint64 offset, quint64 &value) const { return Bytes(offset, F64 ? 8 : 4, value); }

  QByteArrayView FImage;
  bool F64 = false;
  bool FLittle = true;
  quint64 FSectionsAt = 0;
  quint32 FSectionSize = 0;
  quint32 FSectionCount = 0;
};

}  // namespace

bool ElfExportsFunction(QByteArrayView image, const char *name) {
  if (name == nullptr || *name == '\0') {
    return false;
  }
  TElfImage elf(image);
  return elf.ReadHeader() && elf.Exports(name);
}

bool ElfFileExportsFunction(int fd, const char *name, qint64 maxBytes) {
  QFile file;
  // DontCloseHandle leaves the descriptor to the caller when file is destroyed.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    return false;
  }
  QByteArray bytes;
  return Path::ReadDevice(file, bytes, maxBytes) && ElfExportsFunction(bytes, name);
}
