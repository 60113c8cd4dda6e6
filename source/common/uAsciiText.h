// ASCII-only letter tests and case for the texts of protocols and patterns,
// where a letter outside ASCII must not count as one.
#pragma once

#include <QChar>
#include <QString>

namespace asciitext {

inline bool IsAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

inline bool IsAsciiDigit(QChar c) {
  return c.unicode() >= '0' && c.unicode() <= '9';
}

inline QString AsciiLower(const QString &text) {
  QString out = text;
  for (QChar &c : out) {
    if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
      c = QChar(char16_t(c.unicode() + 32));
    }
  }
  return out;
}

}  // namespace asciitext
