// MD5 after RFC 1321: 64-byte blocks, four rounds of sixteen steps each.
#include "common/umd5.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "common/uPublicFuncFile.h"

namespace {

// Hashes bytes to MD5 and turns the 16-byte result into hexadecimal text. TMD5Context does the
// work: Update cuts its input into 64-byte blocks and feeds them to Transform, which mixes each
// one into FState, while an incomplete block waits in FBuffer for the next call. Final pads
// through Update itself and reads the digest out of FState, so it has to be the last call on a
// context. The free functions each make their own context and differ in where the bytes come from
// and how many digits they return.
inline uint32_t RotateLeft(uint32_t x, int n) {
  // n must lie between 1 and 31: with 0 the right shift would be by 32 bits, which is undefined
  // for a 32-bit value. The step constants run from 4 to 23.
  return (x << n) | (x >> (32 - n));
}

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters: 01 02 03 04 gives 0x04030201. The casts come before the shifts because a byte of 0x80
// or more moved up by 24 would not fit a signed int.
inline uint32_t LoadLE32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

QString ToHex(const QByteArray &digest) {
  return QString::fromLatin1(digest.toHex());
}

}  // namespace

// FState starts with the four words the standard prescribes; any other start gives digests that
// are not MD5.
TMD5Context::TMD5Context() : FState{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, FBuffer{} {}

// The step functions of the four rounds; T constants are floor(|sin(i)| * 2^32).
#define QD_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Takes the bit of x where z has a 1 and the bit of y elsewhere; this is F with its arguments
// rotated, G(x, y, z) = F(z, x, y).
#define QD_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define QD_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define QD_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two bare statements, so it must not be the body of an if or loop without braces. Only
// the variable passed as a is changed.
#define QD_MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);      \
  (a) = RotateLeft((a), (s)) + (b);

// Reads exactly 64 bytes from block and folds them into FState. The block may be FBuffer or lie
// directly in the caller's data.
void TMD5Context::Transform(const unsigned char *block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = LoadLE32(block + 4 * i);
  }
  uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];

  // Instead of moving values between the variables, each step shifts their roles: a, d, c, b are
  // updated in turn. For step i of a round, counted from 0, the word index is i, then (5i + 1),
  // (3i + 5) and 7i, all mod 16, for the four rounds.
  QD_MD5_STEP(QD_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
  QD_MD5_STEP(QD_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
  QD_MD5_STEP(QD_MD5_F, c, d, a, b, x[2], 0x242070db, 17)
  QD_MD5_STEP(QD_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
  QD_MD5_STEP(QD_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
  QD_MD5_STEP(QD_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
  QD_MD5_STEP(QD_MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
  QD_MD5_STEP(QD_MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
  QD_MD5_STEP(QD_MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
  QD_MD5_STEP(QD_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
  QD_MD5_STEP(QD_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
  QD_MD5_STEP(QD_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
  QD_MD5_STEP(QD_MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
  QD_MD5_STEP(QD_MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
  QD_MD5_STEP(QD_MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
  QD_MD5_STEP(QD_MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

  QD_MD5_STEP(QD_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
  QD_MD5_STEP(QD_MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
  QD_MD5_STEP(QD_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
  QD_MD5_STEP(QD_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
  QD_MD5_STEP(QD_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
  QD_MD5_STEP(QD_MD5_G, d, a, b, c, x[10], 0x02441453, 9)
  QD_MD5_STEP(QD_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
  QD_MD5_STEP(QD_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
  QD_MD5_STEP(QD_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
  QD_MD5_STEP(QD_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
  QD_MD5_STEP(QD_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
  QD_MD5_STEP(QD_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
  QD_MD5_STEP(QD_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
  QD_MD5_STEP(QD_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
  QD_MD5_STEP(QD_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
  QD_MD5_STEP(QD_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

  QD_MD5_STEP(QD_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
  QD_MD5_STEP(QD_MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
  QD_MD5_STEP(QD_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
  QD_MD5_STEP(QD_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
  QD_MD5_STEP(QD_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
  QD_MD5_STEP(QD_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
  QD_MD5_STEP(QD_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
  QD_MD5_STEP(QD_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
  QD_MD5_STEP(QD_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
  QD_MD5_STEP(QD_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
  QD_MD5_STEP(QD_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
  QD_MD5_STEP(QD_MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
  QD_MD5_STEP(QD_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
  QD_MD5_STEP(QD_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
  QD_MD5_STEP(QD_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
  QD_MD5_STEP(QD_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

  QD_MD5_STEP(QD_MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
  QD_MD5_STEP(QD_MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
  QD_MD5_STEP(QD_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
  QD_MD5_STEP(QD_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
  QD_MD5_STEP(QD_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
  QD_MD5_STEP(QD_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
  QD_MD5_STEP(QD_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
  QD_MD5_STEP(QD_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
  QD_MD5_STEP(QD_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
  QD_MD5_STEP(QD_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
  QD_MD5_STEP(QD_MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
  QD_MD5_STEP(QD_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
  QD_MD5_STEP(QD_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
  QD_MD5_STEP(QD_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
  QD_MD5_STEP(QD_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
  QD_MD5_STEP(QD_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

  FState[0] += a;
  // The words from before the block are added back, which chains each block to the ones before it.
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
}

#undef QD_MD5_STEP
#undef QD_MD5_I
#undef QD_MD5_H
#undef QD_MD5_G
#undef QD_MD5_F

void TMD5Context::Update(const void *data, size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  // The fill of FBuffer is not stored but derived from FLength, so it must be read before FLength
  // grows. With 10 bytes waiting, 100 new ones first give 54 to complete the block; the other 46
  // are kept, and 110 % 64 is again 46.
  size_t used = static_cast<size_t>(FLength % 64);
  FLength += size;
  if (used > 0) {
    size_t take = std::min(size, 64 - used);
    std::memcpy(FBuffer + used, p, take);
    p += take;
    size -= take;
    if (used + take < 64) {
      return;
    }
    Transform(FBuffer);
  }
  while (size >= 64) {
    // Whole blocks are hashed where they lie, without a copy through FBuffer.
    Transform(p);
    p += 64;
    size -= 64;
  }
  if (size > 0) {
    std::memcpy(FBuffer, p, size);
  }
}

QByteArray TMD5Context::Final() {
  // Padding: one 1 bit, zeros up to 56 bytes mod 64, then the bit length.
  unsigned char tail[72] = {0x80};
  size_t used = static_cast<size_t>(FLength % 64);
  // Leaves exactly 8 bytes of the last block for the length. 3 bytes get 53 of padding (3 + 53 + 8
  // = 64); 60 bytes have no room left and get 60, ending at 128. The largest case, 56 used, needs
  // 64 bytes, which tail holds.
  size_t padding = used < 56 ? 56 - used : 120 - used;
  // Taken before the padding goes through Update, which would count it in FLength too.
  uint64_t bits = FLength * 8;
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  Update(tail, padding);
  // Completes the block, so Transform has run and FState is final when it is read below.
  Update(length, 8);
  QByteArray digest(16, Qt::Uninitialized);
  for (int i = 0; i < 4; ++i) {
    StoreLE32(reinterpret_cast<unsigned char *>(digest.data()) + 4 * i, FState[i]);
  }
  return digest;
}

QByteArray MD5Digest(const QByteArray &bytes) {
  TMD5Context context;
  context.Update(bytes);
  return context.Final();
}

QString MD5HexOfBytes(const QByteArray &bytes) {
  return ToHex(MD5Digest(bytes));
}

QString MD5Hex(const QString &text) {
  return MD5HexOfBytes(text.toUtf8());
}

QString md5(const QString &source, int len) {
  return md5OfBytes(source.toUtf8(), len);
}

QString md5OfBytes(const QByteArray &source, int len) {
  // Needed because left() returns the whole string for a negative length.
  if (len < 1) {
    return QString();
  }
  return MD5HexOfBytes(source).left(len);
}

QString FileMD5Hex(const QString &filePath) {
  const QString path = LocateAppPath(filePath);
  QFile file(path);
  if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    // An empty result means failure; an empty file still yields 32 digits, the MD5 of no bytes.
    return QString();
  }
  TMD5Context context;
  QByteArray buffer(64 * 1024, Qt::Uninitialized);
  while (true) {
    qint64 n = file.read(buffer.data(), buffer.size());
    if (n < 0) {
      // A read error midway drops the partial hash, which would look like a valid digest.
      return QString();
    }
    if (n == 0) {
      break;
    }
    // Only the n bytes just read count; a short read leaves older data in the rest of buffer.
    context.Update(buffer.constData(), static_cast<size_t>(n));
  }
  return ToHex(context.Final());
}

QString md5file(const QString &filePath, int len) {
  if (len < 1) {
    return QString();
  }
  // A failed file gives an empty string, and mid() of that is empty too. len 16 gives the fifth to
  // the twentieth digit.
  return FileMD5Hex(filePath).mid(4, len);
}
