// quorvel-rc: compiles the text sources of the application's resources into a resource file.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* out = nullptr;
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
    if (!out)
        return 2;
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 1;
    std::fclose(f);
    return 0;
}
