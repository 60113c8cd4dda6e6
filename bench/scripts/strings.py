# String building and character access. The work runs in a function: CPython
# appends to a text in place only when it is a local.
def main():
    s = ""
    for i in range(200000):
        if i % 3 == 0:
            s = s + "a"
        else:
            s = s + "bc"
    count = 0
    for i in range(200000):
        if s[i] == "b":
            count += 1
    print(count)


main()
