# Nested loops with integer arithmetic.
def main():
    total = 0
    for i in range(1500):
        for j in range(1500):
            total = (total + i * j + (i ^ j)) % 1000003
    print(total)


main()
