// Not a benchmark: writes the local-shell session document that
// bench/terminals.sh opens in Quorvel (an 80 x 24 screen).
#include "tests/terminal/sessiondocument.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_document PATH\n");
        return 2;
    }
    return writeshelldocument(argv[1]) ? 0 : 1;
}
