// Fuzz target: reading arbitrary page text aloud (UTF-16 from the bytes, so
// control characters and lone surrogates come too). Every highlight lies in
// the text read without CR, LF and TAB and shows the characters it names.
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
    text[i] = QChar(char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8));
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
