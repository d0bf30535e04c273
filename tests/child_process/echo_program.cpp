// SPDX-License-Identifier: MIT
// Writes the size of a pointer in the build it belongs to, then each argument
// on a line of its own, then copies its standard input to its standard output.
// Its exit status is the number of arguments.
#include <cstdio>

int main(int argc, char** argv) {
    std::printf("pointer bytes %zu\n", sizeof(void*));
    for (int i = 1; i < argc; ++i) std::printf("arg %s\n", argv[i]);
    std::fflush(stdout);  // seen before it waits for input
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c);
    return argc - 1;
}
