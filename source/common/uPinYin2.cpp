// Pinyin initials and syllables through the GBK reading table.
#include "common/uPinYin2.h"

#include "common/uChineseTables.h"
#include "platform/uCodePage.h"

namespace {

using namespace ChineseTables;

bool IsAsciiLetterOrDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The number an enumerated symbol of GBK row A2 stands for (ⅰ..ⅹ, ⒈..⒛,
// ⑴..⒇, ①..⑩, ㈠..㈩, Ⅰ..Ⅻ), or 0 for the unused cells.
int RowA2Number(int trail) {
  struct TRange {
    int First, Last;
  };
  static constexpr TRange Ranges[] = {{0xA1, 0xAA}, {0xB1, 0xC4}, {0xC5, 0xD8},
                                      {0xD9, 0xE2}, {0xE5, 0xEE}, {0xF1, 0xFC}};
  for (const TRange &r : Ranges)
    if (trail >= r.First && trail <= r.Last) return trail - r.First + 1;
  return 0;
}

// Latin transliterations of the 24 Greek letters of row A6, alphabet order.
const char *const GreekLatin[24] = {"A", "B", "G", "D", "E", "Z", "E", "TH", "I",  "K",  "L",  "M",
                                    "N", "X", "O", "P", "R", "S", "T", "U",  "PH", "KH", "PS", "O"};

int SyllableOf(int lead, int trail) {
  if (lead < PinYinLeadFirst || lead > PinYinLeadLast || trail < PinYinTrailFirst || trail > PinYinTrailLast) return 0;
  const int n = PinYinTable[(lead - PinYinLeadFirst) * PinYinTrailSpan + (trail - PinYinTrailFirst)];
  return n < PinYinSyllableCount ? n : 0;
}

void AppendDoubleByte(QString &out, int lead, int trail, int iMode) {
  const bool unknownMark = iMode & pyUnknownMark;
  if (lead == 0xA2) {
    if (trail < 0xA1) {
      if (unknownMark) out += u'?';
    } else if (const int n = RowA2Number(trail)) {
      out += QString::number(n);
    }
    return;
  }
  if (lead == 0xA3 && trail >= 0xA1) {
    const int c = trail - 0x80;  // full-width ASCII
    if ((iMode & pyKeepOthers) || IsAsciiLetterOrDigit(c)) out += QChar(c);
    return;
  }
  if (lead == 0xA6) {
    if (trail >= 0xA1 && trail <= 0xB8)
      out += QLatin1String(GreekLatin[trail - 0xA1]);
    else if (trail >= 0xC1 && trail <= 0xD8)
      out += QLatin1String(GreekLatin[trail - 0xC1]);
    return;
  }
  const int syllable = SyllableOf(lead, trail);
  if (syllable == 0) {
    if (unknownMark) out += u'?';
    return;
  }
  const QString text = QLatin1String(PinYinSyllables[syllable]).toString().toUpper();
  out += (iMode & pyWholeSyllable) ? text.left(6) : text.left(1);
}

}  // namespace

QString GetPinYinOfGbk(const QByteArray &bytes, int iMode, int MaxLength) {
  QString out;
  if (iMode < 0 || MaxLength <= 0) return out;
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n && out.size() < MaxLength;) {
    const int b = p[i];
    if (b < 0x81 || i + 1 >= n || p[i + 1] < 0x40) {
      if (b < 0x80) {
        if ((iMode & pyKeepOthers) || IsAsciiLetterOrDigit(b)) out += QChar(b).toUpper();
      } else if (iMode & pyKeepOthers) {
        out += DecodeCodePage(bytes.mid(i, 1), CodePages::GBK);
      }
      ++i;
      continue;
    }
    AppendDoubleByte(out, b, p[i + 1], iMode);
    i += 2;
  }
  out.truncate(MaxLength);
  return out;
}

QString getpy(const QString &source, int iMode, int MaxLength) {
  if (iMode < 0) return QString();
  return GetPinYinOfGbk(EncodeCodePage(source, CodePages::GBK), iMode, MaxLength);
}
