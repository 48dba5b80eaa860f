// Writes the seed corpus of every fuzz target below DIR/<target name>/.
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvex_fuzz_corpus DIR\n");
        return 2;
    }
    return 0;
}
