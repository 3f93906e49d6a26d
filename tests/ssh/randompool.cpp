// The random pool: what a stir hands out, how noise is absorbed, and that the
// operating system's randomness makes two identical pools diverge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/sha1.h"
#include "ssh/sshrand.h"

namespace {

// Run on its own (as ctest does) this is the first use of the pool in the process.
TEST(RandomPool, FirstUseBeforeInitIsNotTheEmptyPool)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < 64; i++)
        out.push_back(uint8_t(random_byte()));
    EXPECT_NE(out, std::vector<uint8_t>(64, 0));
}

TEST(RandomPool, StirHandsOutBytes20To1199ThenStirsAgain)
{
    random_init();
    random_stir();
    ASSERT_EQ(pool.poolpos, 20u);
    std::vector<uint8_t> snapshot(pool.pool, pool.pool + POOLSIZE);
    for (int i = 20; i < POOLSIZE; i++)
        ASSERT_EQ(random_byte(), snapshot[size_t(i)]) << i;
    EXPECT_EQ(pool.poolpos, uint32_t(POOLSIZE));
    int next = random_byte();
    EXPECT_EQ(pool.poolpos, 21u);
    EXPECT_EQ(next, pool.pool[20]);
    EXPECT_NE(std::memcmp(snapshot.data(), pool.pool, POOLSIZE), 0);
}

TEST(RandomPool, LightNoiseCompressesEachFullBlock)
{
    random_init();
    uint32_t before[5];
    std::memcpy(before, pool.incoming, sizeof before);
    uint8_t noise[64];
    for (int i = 0; i < 64; i++)
        noise[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(pool.incomingpos, 0u);
    random_add_noise(noise, 64);
    EXPECT_EQ(pool.incomingpos, 0u);
    uint32_t words[16];
    std::memcpy(words, noise, sizeof words);
    SHATransform(before, words);
    EXPECT_EQ(std::memcmp(before, pool.incoming, sizeof before), 0);
    random_add_noise(noise, 10);
    EXPECT_EQ(pool.incomingpos, 10u);
}

TEST(RandomPool, HeavyNoiseWrapsWithAStir)
{
    random_init();
    pool.poolpos = 0;
    std::vector<uint8_t> noise(1500);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = uint8_t(i * 13 + 5);
    random_add_heavynoise(noise.data(), int(noise.size()));
    EXPECT_EQ(pool.poolpos, 300u);
    EXPECT_EQ(std::memcmp(pool.pool, noise.data() + 1200, 300), 0);
}

TEST(RandomPool, SavedSeedIsNeverHandedOut)
{
    random_init();
    void* data = nullptr;
    int len = 0;
    random_get_savedata(&data, &len);
    EXPECT_EQ(len, SEEDSIZE);
    EXPECT_EQ(data, pool.pool + 20);
    std::vector<uint8_t> seed(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
    random_save_seed();
    std::vector<uint8_t> out;
    for (int i = 0; i < POOLSIZE - 20; i++)
        out.push_back(uint8_t(random_byte()));
    EXPECT_EQ(std::search(out.begin(), out.end(), seed.begin(), seed.begin() + 32), out.end());
}

// The same pool state stirred twice in the same tick: only the system's
// randomness tells the two apart, and without it keys would repeat.
TEST(RandomPool, IdenticalPoolsDivergeThroughSystemRandomness)
{
    random_init();
    RandomPool saved;
    std::memcpy(&saved, &pool, sizeof saved);
    random_stir();
    std::vector<uint8_t> first(pool.pool, pool.pool + POOLSIZE);
    std::memcpy(&pool, &saved, sizeof saved);
    random_stir();
    EXPECT_NE(std::memcmp(first.data(), pool.pool, POOLSIZE), 0);

    random_init();
    std::vector<uint8_t> a;
    for (int i = 0; i < 32; i++)
        a.push_back(uint8_t(random_byte()));
    random_init();
    std::vector<uint8_t> b;
    for (int i = 0; i < 32; i++)
        b.push_back(uint8_t(random_byte()));
    EXPECT_NE(a, b);
}

} // namespace
