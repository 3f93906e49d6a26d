// The random pool's seed is kept as 'CONF' 5 of the settings file.
#include "configenv.h"
#include "ssh/sshhelpers.h"

#include <string>

namespace {

std::string seen;
// Each call replaces what an earlier one left. The explicit count keeps zero bytes, which a C
// string copy would stop at.
void take(const void* bytes, int count)
{
    seen.assign(static_cast<const char*>(bytes), size_t(count));
}

class SeedStore : public ConfigEnv { };

TEST_F(SeedStore, WrittenSeedReadsBackAcrossStarts)
{
    start();
    const std::string seed(600, '\x5A');
    write_random_seed(seed.data(), int(seed.size()));
    // The restart comes between write and read, so the 600 bytes must survive a stop and a start.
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

TEST_F(SeedStore, ASettingsFileTheCallerOpenedStaysOpen)
{
    start();
    ASSERT_EQ(opensettings(), 0);
    int16_t open = setresfid;
    write_random_seed("xyz", 3);
    read_random_seed(take);
    EXPECT_EQ(setresfid, open);
    EXPECT_EQ(seen, "xyz");
    closesettings();
    stop();
}

TEST_F(SeedStore, NoSeedYetGivesNothing)
{
    start();
    // The marker tells no call from an empty one: take with a count of 0 would leave an empty
    // string here.
    seen = "untouched";
    read_random_seed(take);
    EXPECT_EQ(seen, "untouched");
    stop();
}

} // namespace
