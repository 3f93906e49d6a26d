// Not a benchmark: writes the local-shell session document that
// bench/terminals.sh opens in Quorvel (an 80 x 24 screen); with "steady" the
// cursor does not blink (bench_keylatency watches the window for changes).
#include "tests/app/sessiondocument.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "steady") == 0)) {
        std::fprintf(stderr, "usage: bench_document PATH [steady]\n");
        return 2;
    }
    if (argc == 2)
        return writeshelldocument(argv[1]) ? 0 : 1;
    return writesessiondocument(argv[1],
                                [](SessionSettings& c) {
                                    c.oconntype = 5;
                                    c.changecurs = 0;
                                })
        ? 0
        : 1;
}
