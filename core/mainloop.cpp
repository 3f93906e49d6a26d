#include "core/mainloop.h"

#include <cstdlib>

void quorvel_main(int, char**)
{
    std::exit(0);
}
