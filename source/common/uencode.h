// Byte coders: Base16, Base32 and Base64 after RFC 4648, the program's own
// Base64 coder (the one scripts and packaged scripts use), and gzip.
// All functions take and give byte strings and are thread-safe.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "platform/uException.h"
#include "platform/uLimits.h"

class QIODevice;

// gzip data that cannot be inflated (not gzip, damaged, truncated).
QD_DECLARE_EXCEPTION(EZDecompressionError, Exception)
QD_DECLARE_EXCEPTION(EZCompressionError, Exception)

// The program's Base64 coder over
// "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=".
// base64encode: "=" padding, no line breaks.
QByteArray base64encode(const QByteArray &source);
// base64decode: CR, LF, TAB and blanks are skipped; the rest is taken in
// whole groups of four (a shorter tail is ignored) and decoding ends at the
// first "=". Other characters outside the alphabet are decoded as the value
// -1 (garbage, never a failure), as stored data expects.
QByteArray base64decode(const QByteArray &source);

// RFC 4648 Base16, upper-case digits. Decoding accepts either case and stops
// at the first pair that is not two hexadecimal digits; an odd last digit is
// ignored.
QByteArray base16encode(const QByteArray &source);
QByteArray base16decode(const QByteArray &source);

// RFC 4648 Base32 without padding characters. Decoding accepts either case,
// ends at the first "=" and stops at the first other character outside the
// alphabet; bits that do not fill a byte are dropped.
QByteArray base32encode(const QByteArray &source);
QByteArray base32decode(const QByteArray &source);

// RFC 4648 Base64 (the stream and file forms). Encoding with or without "="
// padding. Decoding skips CR, LF, TAB and blanks, ends at the first "=" and
// stops at the first other character outside the alphabet.
QByteArray Base64EncodeRfc(const QByteArray &source, bool padding = true);
QByteArray Base64DecodeRfc(const QByteArray &source);

// Base64 (RFC 4648, no padding) of the rest of source from its position,
// written to target; the number of characters written, 0 on any failure.
qint64 Base64EncodeStream(QIODevice *source, QIODevice *target);

// The bytes as one gzip member (deflate, default level). Raises
// EZCompressionError when zlib fails.
QByteArray gzencode(const QByteArray &source);
// Inflates gzip data (members that follow one another are joined; bytes after
// the last member that do not start another member are ignored). Raises
// EZDecompressionError on data that is not complete gzip, and on data that
// inflates past limit bytes.
QByteArray gzdecode(const QByteArray &source, qint64 limit = Limits::MaxInflated);

// The one inflate of the program, always bounded: gzip (members joined, as
// gzdecode) or raw deflate (zip entries). out holds at most limit bytes.
enum class TInflateFormat { Gzip, RawDeflate };
enum class TInflateResult {
  Done,      // the stream ended; out is all of it
  Broken,    // damaged data (or not gzip)
  Cut,       // the data ended before the stream did; out is what came
  TooLarge,  // more than limit bytes would come out; out is empty
};
// expected, when known (a zip entry's size), is reserved at once, so the
// output is never copied while it grows.
TInflateResult Inflate(QByteArrayView data, TInflateFormat format, qint64 limit, QByteArray &out, qint64 expected = -1);
// The reason text of a failed inflate.
QString InflateFailure(TInflateResult result, qint64 limit);

// gzip-compress / gunzip all of source (from its start when it can seek)
// into target at target's position. When target is null a QBuffer open for
// reading and writing is made, which the caller then owns and frees.
// Failures raise (EZCompressionError, EZDecompressionError, EReadError,
// EWriteError).
void GZCompressToStream(QIODevice *source, QIODevice *&target);
void GZDecompressToStream(QIODevice *source, QIODevice *&target);
