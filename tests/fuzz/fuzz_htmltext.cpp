// Reads arbitrary bytes as the mini-HTML of captions, notices and balloons,
// as pages hand it over, on a canvas with fake metrics: drawing and
// measuring at a point must not crash, sizes stay bounded, a found link is
// text of the input, and the colour and hint readers stay in range.
// Links: quenda_controls
#include <cstdint>

#include "controls/qdHint.h"
#include "controls/uHtmlSupport.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

class TFakeCanvas : public THtmlCanvas {
 public:
  THtmlStyle Style() const override { return FStyle; }
  void SetStyle(const THtmlStyle &Style) override {
    Check(Style.Size >= HtmlMinFontSize && Style.Size <= HtmlMaxFontSize);
    FStyle = Style;
  }
  QSize TextExtent(const QString &Text) override {
    return QSize(static_cast<int>(Text.size()) * FStyle.Size, FStyle.Size + 4);
  }
  void TextOut(QPoint, const QString &Text) override { Check(!Text.isEmpty()); }
  QColor LinkColor() const override { return QColor(0, 0, 255); }

 private:
  THtmlStyle FStyle{QStringLiteral("Tahoma"), 9, QColor(0, 0, 0), false, false, false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) {
    return 0;
  }
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const QRect rect(3, 4, 300, 100);
  TFakeCanvas canvas;
  THtmlInfo info;
  HtmlDrawText(canvas, rect, text, info, true, QPoint(2, 1));
  Check(info.MaxX >= rect.left() + 2);
  for (int y = 0; y < 40; y += 7) {
    TFakeCanvas measure;
    THtmlInfo hit;
    HtmlDrawText(measure, rect, text, hit, false, QPoint(), QPoint(static_cast<int>(size % 300), y));
    Check(hit.Href.size() <= text.size());
  }
  const int color = HtmlColorValue(text);
  Check(color == HtmlNoColor || (color >= 0 && color <= 0xFFFFFF));
  const THintTexts hint = HintTextsOf(text);
  Check(hint.Icon >= tiNone && hint.Icon <= tiErrorLarge);
  Check(CutToCharacters(text, MaxHintTitleLength).size() <= MaxHintTitleLength);
  return 0;
}
