// Code pages: bytes <-> UTF-16 text for a numbered page, with the system's
// replacement rules, and the one system locale of the program.
//
// Decoding: an invalid or incomplete byte sequence becomes one U+FFFD and
// decoding goes on at the next byte. Encoding: a UTF-16 code unit the page
// cannot hold (a lone surrogate, or a character outside the page) becomes "?";
// a surrogate pair counts as one character. UTF-8 output writes a lone
// surrogate as U+FFFD. All functions are thread-safe.
#pragma once

#include <QByteArray>
#include <QString>

namespace CodePages {
constexpr int ANSI = 0;  // the system ANSI page (SystemLocale().AnsiCodePage)
constexpr int ShiftJis = 932;
constexpr int GBK = 936;
constexpr int Korean = 949;
constexpr int Big5 = 950;
constexpr int UTF16LE = 1200;
constexpr int UTF16BE = 1201;
constexpr int Windows1250 = 1250;
constexpr int Windows1251 = 1251;
constexpr int Windows1252 = 1252;
constexpr int KOI8R = 20866;
constexpr int EUCJP = 20932;
constexpr int Latin1 = 28591;
constexpr int HZ = 52936;
constexpr int GB18030 = 54936;
constexpr int UTF7 = 65000;
constexpr int UTF8 = 65001;
}  // namespace CodePages

// True when the page is known here (0 counts as the ANSI page).
bool IsCodePageSupported(int codePage);

// Bytes of the page to text. Unknown pages decode as the ANSI page.
QString DecodeCodePage(const QByteArray &bytes, int codePage);
QString DecodeCodePage(const char *data, qsizetype size, int codePage);

// Text to bytes of the page. *lossy (when given) tells whether any unit
// became "?". Unknown pages encode as the ANSI page.
QByteArray EncodeCodePage(const QString &text, int codePage, bool *lossy = nullptr);

// Shorthands for the system ANSI page.
QString AnsiToText(const QByteArray &bytes);
QByteArray TextToAnsi(const QString &text, bool *lossy = nullptr);

// Strict check: the whole byte string is well-formed UTF-8 (no overlongs, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const char *data, qsizetype size);
inline bool IsValidUtf8(const QByteArray &bytes) {
  return IsValidUtf8(bytes.constData(), bytes.size());
}

// The system locale: the ANSI page and the language, fixed for the process.
// The default is a simplified-Chinese system (page 936, language 0x0804). The
// environment variable QUENDA_ANSI_CODEPAGE (for example 950, 932 or 1252)
// selects another page and its language so that tests can reach every branch.
struct TSystemLocale {
  int AnsiCodePage;
  unsigned LanguageId;     // Windows LANGID, for example 0x0804
  bool SimplifiedChinese;  // page 936
};
const TSystemLocale &SystemLocale();
