# Two-dimensional array work: fill a matrix, then sum it by rows and columns.
def main():
    n = 300
    m = [[(i * j) % 7 for j in range(n)] for i in range(n)]
    total = 0
    for r in range(10):
        for i in range(n):
            for j in range(n):
                total = total + m[i][j] * (r + 1) - m[j][i]
    print(total)


main()
