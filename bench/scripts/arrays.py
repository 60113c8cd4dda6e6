# Array work: sieve of Eratosthenes, then a sum over the primes.
def main():
    n = 1000000
    flags = [0] * (n + 1)
    for i in range(2, n + 1):
        flags[i] = 1
    i = 2
    while i * i <= n:
        if flags[i] == 1:
            for k in range(i * i, n + 1, i):
                flags[k] = 0
        i += 1
    count = 0
    for i in range(2, n + 1):
        if flags[i] == 1:
            count += 1
    print(count)


main()
