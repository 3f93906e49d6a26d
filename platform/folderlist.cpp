// Folder listing by index, as the folder menus and the known-hosts reader walk folders.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The last folder listed, kept while its modification time stays: a walk by
// index reads the folder once.
struct Listing {
    int32_t dirid = 0;
    struct timespec mtime = {0, 0};
    std::vector<std::string> leaves; // POSIX leaves, in Mac name order
};
Listing cached;

bool samemtime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const Listing* listing(int16_t vref, int32_t dirid)
{
    std::string path = pathforfolderid(vref, dirid);
    if (path.empty())
        return nullptr;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    if (cached.dirid == dirid && samemtime(cached.mtime, st.st_mtim))
        return &cached;
    DIR* d = opendir(path.c_str());
    if (!d)
        return nullptr;
    Listing l;
    l.dirid = dirid;
    l.mtime = st.st_mtim;
    while (dirent* e = readdir(d)) {
        std::string leaf = e->d_name;
        if (leaf == "." || leaf == ".." || issidecarname(leaf))
            continue;
        uint8_t mac[64];
        posixnametomac(leaf, mac);
        std::string back = macnametoposix(mac);
        if (back != leaf) // a name longer than a Mac name can hold cannot be named again
            continue;
        l.leaves.push_back(leaf);
    }
    closedir(d);
    std::sort(l.leaves.begin(), l.leaves.end(), [](const std::string& a, const std::string& b) {
        uint8_t ma[64], mb[64];
        posixnametomac(a, ma);
        posixnametomac(b, mb);
        return std::lexicographical_compare(ma + 1, ma + 1 + ma[0], mb + 1, mb + 1 + mb[0]);
    });
    cached = std::move(l);
    return &cached;
}

} // namespace

int16_t countfolderitems(int16_t vref, int32_t dirid)
{
    const Listing* l = listing(vref, dirid);
    return l ? int16_t(std::min<size_t>(l->leaves.size(), 32767)) : 0;
}

OSErr getindexeditem(int16_t vref, int32_t dirid, int16_t index, FileSpec* out, CatalogInfo* info)
{
    const Listing* l = listing(vref, dirid);
    if (!l)
        return dirNFErr;
    if (index < 1 || size_t(index) > l->leaves.size())
        return fnfErr;
    std::string leaf = l->leaves[size_t(index - 1)];
    FileSpec spec;
    spec.vref = vref;
    spec.parid = dirid;
    posixnametomac(leaf, spec.name);
    if (out)
        *out = spec;
    if (info) {
        OSErr err = getcataloginfo(spec, info);
        if (err != noErr)
            return err;
        if (!leaf.empty() && leaf[0] == '.')
            info->finder.flags |= kIsInvisible;
    }
    return noErr;
}
