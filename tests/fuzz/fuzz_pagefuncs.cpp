// Fuzz target: the page-parsing functions of site rules over hostile HTML.
// The input's first line is a rule pattern (used where a function takes
// one), the rest the page. No function may return a link or image address
// other than an http: or https: one. Inputs up to 1 MB. Input: UTF-8.
// Links: quenda_script_host
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/uRegExp.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

void CheckWebUrl(const QString &url) {
  if (!url.isEmpty() && !url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) &&
      !url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TRegExpLimits limits;
  limits.MatchLimit = 200000;
  limits.DepthLimit = 20000;
  limits.TimeLimitMs = 200;
  SetRegExpLimits(limits);
  SetPageWalkPauses(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Catalogue pages of long-running books reach a megabyte.
  if (size > (1 << 20)) return 0;
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const qsizetype newline = input.indexOf(QLatin1Char('\n'));
  const QString pattern = newline < 0 ? QString() : input.left(newline);
  const QString page = newline < 0 ? input : input.mid(newline + 1);
  const QString url = QStringLiteral("http://example.com/book/1/index.html");

  TArrStr urls;
  TArrStr titles;
  TArrStr vips;
  MatchChapters(urls, titles, vips, page, url, pattern);
  MatchChapters(urls, titles, vips, page, url);
  if (urls.size() != titles.size() || urls.size() != vips.size()) std::abort();
  for (const QString &u : urls) CheckWebUrl(u);
  QString prev;
  QString next;
  MatchChapterPageLinks(prev, next, page, url, pattern);
  CheckWebUrl(prev);
  CheckWebUrl(next);
  MatchChapterPageLinks(prev, next, page, url);
  CheckWebUrl(prev);
  CheckWebUrl(next);
  TInfo images;
  (void)MatchChapterContent(page, url, pattern, &images);
  (void)MatchChapterContent(page, url, QString(), &images);
  for (const QString &key : images.Keys()) CheckWebUrl(key);
  (void)MatchTitle(page, pattern);
  (void)MatchPageTitle(page);
  (void)MatchAuthor(page, pattern);
  CheckWebUrl(MatchLink(page, url, pattern));
  CheckWebUrl(MatchImg(page, url, pattern));
  MatchInfoList(page, url, pattern, nullptr, [](TInfo &, bool &) {});
  TInfo cfg;
  cfg.SetItems(QStringLiteral("pat_img"), pattern);
  TInfo info;
  MatchBookInfo(info, &cfg, page, url, pattern);
  CheckWebUrl(info.Items(QStringLiteral("cover")));
  int number = 0;
  QString text;
  ParseChapterNumber(page.left(200), number, text);
  (void)SUrl2Reg(pattern);
  return 0;
}
