# Text work, as a site rule does it: a 1 MB chapter-list page split into
# lines, the link and the title of every chapter cut out with the string
# functions, and the fields joined into one text.
def main():
    page = "".join(
        f'<li class="chapter"><a href="/book/{i % 97}/{1000 + i}.html">Chapter {i + 1}: the road north</a></li>\r\n'
        for i in range(14000))
    fields = []
    for line in page.splitlines():
        p = line.find('href="')
        if p >= 0:
            q = line.find('"', p + 6)
            url = line[p + 6:q]
            e = line.find("</a>", q + 2)
            fields.append(url + " " + line[q + 2:e].strip())
    joined = "\r\n".join(fields) + "\r\n"
    print(f"{len(fields)} {len(joined)}")


main()
