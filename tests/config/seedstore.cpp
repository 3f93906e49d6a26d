// The random pool's seed is kept as 'CONF' 5 of the settings file.
#include "configenv.h"
#include "ssh/sshhelpers.h"

#include <string>

namespace {

std::string seen;
void take(const void* bytes, int count)
{
    seen.assign(static_cast<const char*>(bytes), size_t(count));
}

class SeedStore : public ConfigEnv {};

TEST_F(SeedStore, WrittenSeedReadsBackAcrossStarts)
{
    start();
    const std::string seed(600, '\x5A');
    write_random_seed(seed.data(), int(seed.size()));
    stop();
    start();
    seen.clear();
    read_random_seed(take);
    EXPECT_EQ(seen, seed);
    // A new seed replaces the old one.
    write_random_seed("abc", 3);
    seen.clear();
    read_random_seed(take);
    EXPECT_EQ(seen, "abc");
    stop();
}

TEST_F(SeedStore, NoSeedYetGivesNothing)
{
    start();
    seen = "untouched";
    read_random_seed(take);
    EXPECT_EQ(seen, "untouched");
    stop();
}

} // namespace
