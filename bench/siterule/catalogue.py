#!/usr/bin/env python3
"""The catalogue step of bench/siterule/catalogue.js in Python's re: the same
page (2,000 chapters), the same work, the same result line; prints the median
time of RUNS runs in milliseconds and the result."""
import html
import os
import re
import statistics
import time
from urllib.parse import urljoin


def page(chapters=2000):
    rows = []
    for n in range(1, chapters + 1):
        title = "第%d章 风&amp;雨" % n if n % 10 == 0 else "第%d章 标题%d" % (n, n)
        rows.append('<dd><a href="/book/7/%d.html" title="x">%s</a></dd>\n' % (1000 + n, title))
    return ('<html><head><title>书名 - 站点</title></head><body><div class="top">导航</div>\n'
            '<div id="list"><dl>\n' + "".join(rows) + '</dl></div><div class="foot">页脚</div></body></html>')


LIST = re.compile(r'<div id="list">(.*?)</div>', re.S | re.I)
HREF = re.compile(r'href="(.*?)"', re.S | re.I)
TITLE = re.compile(r'">(.*?)</a>', re.S | re.I)
TAG = re.compile(r'<[^>]*>')


def catalogue(text, base):
    items = LIST.search(text).group(1).split("</dd>")
    count = total = 0
    last = ""
    for item in items:
        href = HREF.search(item)
        if href:
            title = html.unescape(TAG.sub("", TITLE.search(item).group(1))).strip()
            last = urljoin(base, href.group(1))
            count += 1
            total += len(title)
    return "%d %d %s" % (count, total, last)


def main():
    text = page()
    base = "http://www.example.com/book/7/"
    times = []
    for _ in range(max(1, int(os.environ.get("RUNS", "5")))):
        t0 = time.perf_counter()
        result = catalogue(text, base)
        times.append((time.perf_counter() - t0) * 1000)
    print("%.3f ms %s" % (statistics.median(times), result))


if __name__ == "__main__":
    main()
