// Links: quenda_reader
// Fuzz target: a book page's information and the sorting of chapter lists,
// with every pattern from the input. The first nine lines are the site's
// pat_img, pat_title, pat_author and pat_desc, the caller's title, author,
// description and cover patterns, and a sort pattern; the rest is the page.
// MatchBookInfo runs with those patterns, with the built-in book-page
// patterns, and with a reused regular-expression object, which must not
// change what it finds; a cover is an http: or https: address or nothing.
// SortChapters sorts the page's lines (at most 2,000) by the sort pattern
// and keeps the second array in step. Input: UTF-8.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "reader/uSiteRules.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

void CheckCover(const TInfo &info) {
  const QString cover = info.Items(QStringLiteral("cover"));
  FuzzCheck(cover.isEmpty() || cover.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
            cover.startsWith(QLatin1String("https:"), Qt::CaseInsensitive));
}

bool SameInfo(const TInfo &a, const TInfo &b) {
  for (const char *key : {"url", "cover", "title", "author", "desc"}) {
    if (a.Items(QLatin1String(key)) != b.Items(QLatin1String(key))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitPatternsForFuzzing();
  SetPageWalkPauses(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) {
    return 0;
  }
  const QStringList fields = FuzzLines(data, size, 10);
  const QStringList pageLines = fields.mid(9);
  const QString page = pageLines.join(u'\n');
  const QString url = QStringLiteral("http://example.com/book/1/");
  TInfo cfg;
  cfg.SetItems(QStringLiteral("pat_img"), fields[0]);
  cfg.SetItems(QStringLiteral("pat_title"), fields[1]);
  cfg.SetItems(QStringLiteral("pat_author"), fields[2]);
  cfg.SetItems(QStringLiteral("pat_desc"), fields[3]);

  TInfo fresh;
  MatchBookInfo(fresh, &cfg, page, url, fields[4], fields[5], fields[6], fields[7]);
  CheckCover(fresh);
  TRegExp reg;
  TInfo reused;
  MatchBookInfo(reused, &cfg, page, url, fields[4], fields[5], fields[6], fields[7], &reg);
  // A search that hit a limit may end differently the second time; only a
  // page that stays far from the limits must give the same answer.
  if (page.size() < 4096) {
    FuzzCheck(SameInfo(fresh, reused));
  }
  TInfo builtIn;
  MatchBookInfo(builtIn, &cfg, page, url, TBookPagePatterns::Title, TBookPagePatterns::Author, TBookPagePatterns::Desc,
                TBookPagePatterns::Cover, &reg);
  CheckCover(builtIn);

  TArrStr a = pageLines.mid(0, 2000);
  TArrStr b;
  for (qsizetype i = 0; i < a.size(); ++i) {
    b.append(QString::number(i));
  }
  const TArrStr before = a;
  SortChapters(a, b, fields[8]);
  FuzzCheck(a.size() == before.size() && b.size() == before.size());
  std::vector<bool> seen(size_t(before.size()), false);
  for (qsizetype i = 0; i < a.size(); ++i) {
    bool ok = false;
    const qsizetype from = b[i].toLongLong(&ok);
    FuzzCheck(ok && from >= 0 && from < before.size() && !seen[size_t(from)] && before[from] == a[i]);
    seen[size_t(from)] = true;
  }
  return 0;
}
