// Links: quenda_reader
// Fuzz target: the site rules as a hostile extension and hostile pages give
// them. The input's first ten lines are the URL, the rules url_info,
// url_chapter, url_list, the search keyword and kind, a url_search
// alternative, pat_url_replace, user_replace and the global replacement
// list; the rest is chapter text. Page kinds stay in range, and cleaned
// chapter text never holds markup. Input: UTF-8.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "reader/uSiteRules.h"
#include "script/host/page/uDoFuncPage.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitPatternsForFuzzing();
  SetPageWalkPauses(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 20)) {
    return 0;
  }
  const QStringList fields = FuzzLines(data, size, 11);
  const QString text = fields.mid(10).join(u'\n');
  TInfo cfg;
  cfg.SetItems(QStringLiteral("url_info"), fields[1]);
  cfg.SetItems(QStringLiteral("url_chapter"), fields[2]);
  cfg.SetItems(QStringLiteral("url_list"), fields[3]);
  cfg.SetItems(QStringLiteral("url_search"), fields[6]);
  cfg.SetItems(QStringLiteral("pat_url_replace"), fields[7]);
  cfg.SetItems(QStringLiteral("user_replace"), fields[8]);

  for (const bool search : {false, true}) {
    const int type = GetUrlType(fields[0], cfg, search);
    FuzzCheck(type >= UTInfo && type <= UTSearch);
    FuzzCheck(search || type != UTSearch);
  }
  (void)IsBookInfoUrl(fields[0], &cfg);
  (void)ExpandSearchUrl(fields[6], fields[4], fields[5], cfg);
  (void)ApplyReplaceList(text, fields[8]);
  const QString cleaned = CleanChapterText(text, cfg, fields[9]);
  FuzzCheck(!cleaned.contains(u'<') && !cleaned.contains(u'>'));
  return 0;
}
