# Calls: small functions with text arguments, as site rules use them to
# build addresses and keys.
def trim_slash(s):
    if s[-1:] == "/":
        return s[:-1]
    return s


def join_url(base, path):
    return trim_slash(base) + "/" + path


def chapter_file(book, n):
    return f"{book}/{n}.html"


def is_html(url):
    return url[-5:] == ".html"


def key_of(url):
    return url.lower()


def main():
    count = 0
    total = 0
    for i in range(100000):
        url = join_url("http://Example.com/book/", chapter_file(i % 50, i))
        if is_html(url):
            count += 1
        total += len(key_of(url))
    print(f"{count} {total}")


main()
