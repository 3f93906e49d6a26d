// The random pool, stirred with the SHA-1 compression function.  Besides the
// saved seed and the light noise of events, every stir takes fresh bytes from
// the operating system, so the pool is never guessable, even on a first run.
#include "ssh/sshrand.h"

#include "crypto/sha1.h"
#include "ssh/sshhelpers.h"
#include "crypto/wipe.h"

#include <sys/random.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// Collects noise, mixes it with SHA-1 and hands out bytes from one global pool. Light noise is
// absorbed into the chaining value in incoming, while heavy noise overwrites pool bytes directly;
// random_stir folds the two together. random_byte walks poolpos through the pool, stirs at its end
// and runs random_init on first use. The state is global and has no lock, so callers on several
// threads must take turns.
RandomPool pool;

namespace {

bool poolready = false; // random_init has run

// The block as sixteen words in the machine's own order.
void compress(uint32_t* digest, const uint8_t* block)
{
    // The copy gives SHATransform aligned words whatever the address of block.
    uint32_t w[16];
    std::memcpy(w, block, sizeof w);
    SHATransform(digest, w);
    smemclr(w, sizeof w);
}

uint32_t ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Sixtieths of a second, rounded down: 2.5 s gives 120 + 500000000 / 16666667 = 120 + 29 =
    // 149.
    return uint32_t(uint64_t(ts.tv_sec) * 60 + uint64_t(ts.tv_nsec) / 16666667);
}

// Fills the buffer from getrandom, or /dev/urandom when that is missing; false when neither answers.
bool systembytes(uint8_t* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(buf + got, n - got, 0);
        if (r > 0) {
            got += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (got == n)
        return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Bytes getrandom already delivered are kept; the device only supplies the rest.
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r > 0)
            got += size_t(r);
        else if (!(r < 0 && errno == EINTR))
            break;
    }
    close(fd);
    return got == n;
}

} // namespace

void noise_get_system(NoiseFunc func, int count)
{
    uint8_t buf[256];
    while (count > 0) {
        int n = count < int(sizeof buf) ? count : int(sizeof buf);
        if (!systembytes(buf, size_t(n)))
            break;
        func(buf, n);
        count -= n;
    }
    smemclr(buf, sizeof buf);
}

void noise_get_heavy(NoiseFunc func)
{
    struct statvfs fs { };
    const char* home = getenv("HOME");
    uint32_t freespace = 0;
    if (statvfs(home && *home ? home : "/", &fs) == 0)
        freespace = uint32_t(uint64_t(fs.f_bavail) * fs.f_frsize);
    func(&freespace, sizeof freespace);
    read_random_seed(func);
    // The date and time as year, month, day, hour, minute, second, weekday.
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900, tm_mon and tm_wday from 0, hence the offsets.
    int16_t datetime[7] = {int16_t(t.tm_year + 1900), int16_t(t.tm_mon + 1), int16_t(t.tm_mday),    int16_t(t.tm_hour),
                           int16_t(t.tm_min),         int16_t(t.tm_sec),     int16_t(t.tm_wday + 1)};
    func(datetime, sizeof datetime);
    noise_get_system(func, 64);
}

void noise_get_light(NoiseFunc func)
{
    uint32_t t = ticks();
    func(&t, sizeof t);
}

void noise_ultralight(uint32_t value)
{
    random_add_noise(&value, sizeof value);
    uint32_t t = ticks();
    random_add_noise(&t, sizeof t);
}

void random_add_noise(const void* bytes, int count)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // With 60 bytes waiting, 10 new ones go in as 4, a compression, then 6.
        int room = 64 - int(pool.incomingpos);
        int n = count < room ? count : room;
        std::memcpy(pool.incomingb + pool.incomingpos, p, size_t(n));
        pool.incomingpos += uint32_t(n);
        p += n;
        count -= n;
        if (pool.incomingpos == 64) {
            compress(pool.incoming, pool.incomingb);
            pool.incomingpos = 0;
        }
    }
}

void random_add_heavynoise(const void* bytes, int count)
{
    auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // When random_byte has just used the last byte, room is 0: nothing is copied, the stir
        // below resets the position and the loop goes on.
        int room = POOLSIZE - int(pool.poolpos);
        int n = count < room ? count : room;
        std::memcpy(pool.pool + pool.poolpos, p, size_t(n));
        pool.poolpos += uint32_t(n);
        p += n;
        count -= n;
        if (pool.poolpos >= uint32_t(POOLSIZE)) {
            random_stir();
            // random_stir leaves poolpos at 20, but the next noise must start at 0 to cover the
            // whole pool.
            pool.poolpos = 0;
        }
    }
}

void random_stir()
{
    noise_get_light(random_add_noise);
    noise_get_system(random_add_noise, 32);
    compress(pool.incoming, pool.incomingb);
    pool.incomingpos = 0;

    uint32_t digest[5];
    std::memcpy(digest, pool.incoming, sizeof digest);
    uint8_t block[64];
    for (int pass = 0; pass < 2; pass++) {
        std::memcpy(block, pool.pool, sizeof block);
        // Goes down from offset 1180 to 0 in digest-sized steps, chaining each result into the
        // next. The second pass carries the effect of the low blocks back to the high ones.
        for (int j = POOLSIZE - 20; j >= 0; j -= 20) {
            uint32_t words[5];
            std::memcpy(words, pool.pool + j, sizeof words);
            for (int k = 0; k < 5; k++)
                digest[k] ^= words[k];
            compress(digest, block);
            std::memcpy(pool.pool + j, digest, sizeof digest);
        }
    }
    // The last digest now lies in the first 20 pool bytes, so one more compression makes the kept
    // chaining value differ from it.
    compress(digest, block);
    std::memcpy(pool.incoming, digest, sizeof digest);
    // Holds back those 20 bytes, from which the chaining value was derived; 1180 remain to hand
    // out.
    pool.poolpos = 20;
    smemclr(digest, sizeof digest);
    smemclr(block, sizeof block);
}

int random_byte()
{
    if (!poolready)
        random_init(); // never hand out the empty pool
    if (pool.poolpos >= uint32_t(POOLSIZE))
        random_stir();
    return pool.pool[pool.poolpos++];
}

void random_init()
{
    smemclr(&pool, sizeof pool);
    // Set before gathering, so that a random_byte call made meanwhile would not start over.
    poolready = true;
    noise_get_heavy(random_add_heavynoise);
    // The noise may have filled just part of the pool; this spreads it and sets poolpos to 20.
    random_stir();
}

void random_get_savedata(void** data, int* len)
{
    // After the stir the caller gets bytes 20 to 619 of the live pool itself: it must not free
    // them and must use them before the next stir.
    random_stir();
    *data = pool.pool + pool.poolpos;
    *len = SEEDSIZE;
}

void random_save_seed()
{
    void* data;
    int len;
    random_get_savedata(&data, &len);
    write_random_seed(data, len);
    random_stir(); // the stored bytes are never handed out
}
