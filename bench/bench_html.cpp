// Page text on a 1 MiB chapter page: html2txt, analyzecontent and
// analyzetitle. The page repeats a realistic chapter-page block (menus,
// comments, scripts, a hidden block, paragraphs of Chinese text, an image)
// between one head and one footer.
#include <benchmark/benchmark.h>
#include <QString>

#include "common/uPublicFuncHtml.h"

namespace {

// Counted in bytes of UTF-16, so the page has about 524,288 characters; saved as UTF-8 it would
// have another size.
constexpr int PageSize = 1024 * 1024;

// Built on the first call and then shared by the three benchmarks. Each of them fetches it before
// its loop, so building it is not timed.
const QString &Page() {
  static const QString page = [] {
    const QString head = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>第一章 山雨欲来 - 示例书名 - 示例小说网</title>"
        "<link rel=\"stylesheet\" href=\"/css/style.css\"><script>var bookid = 1;</script></head><body>\n"
        "<div class=\"top\"><a href=\"/\">首页</a> | <a href=\"/sort/1/\">玄幻</a> | <a href=\"/top/\">排行</a></div>\n"
        "<h1>第一章 山雨欲来</h1>\n<div id=\"content\">\n");
    // Mixes named, decimal and hexadecimal character references (&#20013; and &#x4E2D; are the
    // same character) and has a script whose string contains tags, so the parsers meet more than
    // plain paragraphs.
    const QString block = QStringLiteral(
        "<!-- google_ad_section_start -->\n"
        "<p>&nbsp;&nbsp;&nbsp;&nbsp;清晨的薄雾笼罩着整个小镇，远处的山峦在晨光中若隐若现。少年推开木门，望着被雨水打湿的"
        "石板路，心中隐隐有一种说不出的不安。他想起昨夜师父临走前的叮嘱，便把那柄旧剑仔细地裹进了布包里。</p>\n"
        "<p>&nbsp;&nbsp;&nbsp;&nbsp;街上已经有了早起的行人，卖豆腐的老汉挑着担子慢慢走过，铜铃在风里叮当作响。&ldquo;"
        "小哥，这么早出门？&rdquo;老汉笑着问道。少年点了点头&hellip;&hellip;</p>\n"
        "<div class=\"ad\" style=\"display:none\"><a href=\"http://ads.example.com/\">广告</a></div>\n"
        "<script type=\"text/javascript\">show_ad(\"<div>\" + 1 + \"</div>\");</script>\n"
        "<p><img src=\"/pic/1.jpg\" alt=\"插图\"> &#20013;&#25991; &#x4E2D;&#x6587;<br/>他并不知道，这一去，"
        "便再也没有回头的机会了。<br />&nbsp;&nbsp;天边忽然滚过一阵闷雷。</p>\n"
        "<table><tr><td>本章字数：3000</td><td>更新时间：2024-01-01</td></tr></table>\n");
    const QString foot = QStringLiteral(
        "</div>\n<div class=\"nav\"><a href=\"/book/1/0.html\">上一章</a> <a href=\"/book/1/\">目录</a> "
        "<a href=\"/book/1/2.html\">下一章</a></div>\n"
        "<div class=\"footer\">Copyright 2024 example.com All rights reserved. 京ICP备00000000号</div></body></html>\n");
    // The size is tested before a block is added, so the finished page reaches PageSize and
    // exceeds it by less than one block.
    QString text = head;
    while (text.size() * 2 + foot.size() * 2 < PageSize) text += block;
    return text + foot;
  }();
  return page;
}

// Binds a reference, so the page is not copied. The byte rate uses two bytes per character,
// matching PageSize.
void BM_html2txt(benchmark::State &state) {
  const QString &page = Page();
  for (auto _ : state) benchmark::DoNotOptimize(html2txt(page));
  state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_html2txt)->Unit(benchmark::kMillisecond);

// The address is a literal stored in the program, so passing it adds no string building to the
// measured time.
void BM_analyzecontent(benchmark::State &state) {
  const QString &page = Page();
  for (auto _ : state) benchmark::DoNotOptimize(analyzecontent(page, QStringLiteral("http://example.com/book/1/")));
  state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_analyzecontent)->Unit(benchmark::kMillisecond);

// The rate counts the whole page, however much of it the call reads, so compare it with the other
// two with care.
void BM_analyzetitle(benchmark::State &state) {
  const QString &page = Page();
  for (auto _ : state) benchmark::DoNotOptimize(analyzetitle(page));
  state.SetBytesProcessed(state.iterations() * page.size() * 2);
}
BENCHMARK(BM_analyzetitle)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main is enough, as the timed functions are called without an application
// object.
BENCHMARK_MAIN();
