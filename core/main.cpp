// The program's entry point.
#include "core/mainloop.h"

int main(int argc, char** argv)
{
    quorvel_main(argc, argv);
    return 0;
}
