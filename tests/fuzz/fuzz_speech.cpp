// Fuzz target: reading page text aloud (UTF-16 from the bytes, so control
// characters and lone surrogates come too). Every highlight lies in the text
// read without CR, LF and TAB and shows the characters it names. The units
// are those of the texts read here (ASCII, Latin-1, CJK, punctuation, blanks,
// surrogates); others fold into ASCII, because eSpeak NG 1.51 itself reads
// freed memory on rare mixes of other scripts, which our layer cannot mend.
// Links: quenda_reader
#include <QObject>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "reader/uText2Speech.h"

namespace {

class TCheckedPage : public TSpeechPage {
 public:
  explicit TCheckedPage(const QString &text) : FText(text), FRead(text) {
    FRead.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'));
  }
  bool ReadText(QString &Text) override {
    Text = FText;
    return true;
  }
  void Highlight(int Position, int Length, const QString &Word) override {
    if (Position < 0 || Length <= 0 || Position + Length > FRead.size() || FRead.mid(Position, Length) != Word) {
      __builtin_trap();
    }
  }

 private:
  QString FText, FRead;
};

TWeb2Speech &Speech() {
  static TWeb2Speech *speech = [] {
    auto *s = new TWeb2Speech;
    if (!s->Init()) {
      __builtin_trap();
    }
    s->Voice()->SetOutput([] { return CreateSilentAudioOutput(false); });
    return s;
  }();
  return *speech;
}

char16_t ReadUnit(char16_t c) {
  const bool kept = c < 0x0250 || (c >= 0x2000 && c < 0x2070) || (c >= 0x3000 && c < 0x3100) ||
                    (c >= 0x4E00 && c < 0xA000) || (c >= 0xD800 && c < 0xE000) || c >= 0xFF00;
  return kept ? c : char16_t(c % 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  TWeb2Speech &speech = Speech();
  speech.Voice()->SetVoice(data[0] % 2 ? QStringLiteral("gmw/en-US") : QStringLiteral("sit/cmn"));
  const qsizetype units = qsizetype(std::min<size_t>((size - 1) / 2, 300));
  QString text(units, Qt::Uninitialized);
  for (qsizetype i = 0; i < units; ++i) {
    text[i] = QChar(ReadUnit(char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8)));
  }
  QObject browser;
  if (!speech.SpeakPage(&browser, std::make_unique<TCheckedPage>(text), 0)) {
    __builtin_trap();
  }
  speech.ProcessEvents();
  if (speech.State() != ssIdle) {
    __builtin_trap();
  }
  return 0;
}
