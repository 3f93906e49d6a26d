// Throughput of our SSH ciphers and hashes on 64 KiB blocks, beside OpenSSL's EVP
// implementations of the same operations as the yardstick; and the time of a
// 1024-bit modular power beside OpenSSL BN's.  The DES rows end in a table of
// our MB/s beside OpenSSL's, with the load average before and after the run.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ssh/bignum.h"
#include "crypto/blowfish.h"
#include "crypto/des.h"
#include "crypto/sha1.h"
#include "ssh/sshkeys.h"
#include "ssh/sshmac.h"

namespace {

// The cipher and hash benchmarks run our routine and OpenSSL's in like loops over blocks of the
// same size, and the byte total each loop reports becomes a bytes_per_second counter. RateReporter
// picks that counter out of the finished runs, keyed by function name, and main looks the same
// names up to print its table. Our code has two pieces of process-wide state here, the sshkeys
// pointer and the choice of SHA-1 block routine; a benchmark that changes one resets it before
// returning, so that it does not carry into later rows.
constexpr size_t BLOCK = 65536;

std::vector<unsigned char> buffer(size_t extra = 0)
{
    std::vector<unsigned char> v(BLOCK + extra);
    // 131 is odd, so the pattern runs through all 256 byte values before repeating: 7, 138, 13
    // (269 - 256), and so on. It is the same on every run.
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (unsigned char)(i * 131 + 7);
    return v;
}

const unsigned char benchkey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char iv[8] = {9, 8, 7, 6, 5, 4, 3, 2};

void ours_3des_cbc(benchmark::State& state)
{
    // The multiplier gives three different keys, with first words 0x01020304, 0x02040608 and
    // 0x0306090C. With equal keys, encrypt-decrypt-encrypt would collapse to single DES.
    DesContext ctx[3];
    for (int i = 0; i < 3; i++)
        des_key_setup(0x01020304u * (i + 1), 0x05060708u * (i + 1), &ctx[i]);
    auto buf = buffer();
    for (auto _ : state) {
        // Works in place, so each pass encrypts what the pass before left in buf.
        des3_cbc_encrypt(buf.data(), BLOCK, ctx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

// Decryption is what a receive spends its time on.
void ours_3des_cbc_decrypt(benchmark::State& state)
{
    DesContext ctx[3];
    for (int i = 0; i < 3; i++)
        des_key_setup(0x01020304u * (i + 1), 0x05060708u * (i + 1), &ctx[i]);
    auto buf = buffer();
    for (auto _ : state) {
        // The buffer starts as pattern bytes, not real ciphertext. CBC decryption has no check to
        // fail, so any whole number of 8-byte blocks will do, here 8192.
        des3_cbc_decrypt(buf.data(), BLOCK, ctx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

// Single DES deciphers runs of blocks the same way (SSH-1's des and 3des).
void ours_des_cbc_decrypt(benchmark::State& state)
{
    DesContext ctx;
    des_key_setup(0x01020304u, 0x05060708u, &ctx);
    auto buf = buffer();
    for (auto _ : state) {
        des_cbc_decrypt(buf.data(), BLOCK, &ctx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

void ours_blowfish_cbc(benchmark::State& state)
{
    BlowfishContext ctx;
    // 16 bytes of benchkey, the same key and length that openssl_blowfish_cbc uses.
    blowfish_setkey(&ctx, benchkey, 16);
    auto buf = buffer();
    for (auto _ : state) {
        blowfish_cbc_encrypt(buf.data(), BLOCK, &ctx, false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

void ours_sha1(benchmark::State& state)
{
    auto buf = buffer();
    unsigned char digest[20];
    for (auto _ : state) {
        SHA_Simple(buf.data(), BLOCK, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

// The path taken where the CPU has no SHA instructions.
void ours_sha1_portable(benchmark::State& state)
{
    // The choice outlasts this call, hence the reset to nullptr after the run.
    sha1_setblocks(sha1_blocks_portable);
    ours_sha1(state);
    sha1_setblocks(nullptr);
}

void ours_hmac_sha1(benchmark::State& state)
{
    // setcskey and generate take no state argument and find their keys through the global sshkeys,
    // so it must point at a live SshKeyState before the key is set and until the loop ends.
    SshKeyState keys{};
    SshKeyState* saved = sshkeys;
    sshkeys = &keys;
    ssh_sha1.setcskey(benchkey);
    // The 20 spare bytes past BLOCK are the length of a SHA-1 MAC, which generate writes behind
    // the data.
    auto buf = buffer(20);
    uint32_t seq = 0;
    for (auto _ : state) {
        // A new sequence number for each pass, as for successive packets; it is unsigned, so
        // wrapping to 0 is well defined.
        ssh_sha1.generate(buf.data(), BLOCK, seq++);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
    sshkeys = saved; // not left pointing at this frame
}

// OpenSSL 3 keeps Blowfish in its legacy provider.
void loadproviders()
{
    // Function statics, so the providers load once however many benchmarks call this, and stay
    // loaded until exit.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly turns off OpenSSL's automatic fallback to the default one.
    // Without this line DES and SHA-1 could no longer be fetched.
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
}

void openssl_cipher(benchmark::State& state, const char* name, int keylen, int encrypt = 1)
{
    loadproviders();
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!c) {
        // A run marked with an error is passed over by RateReporter, so its line drops out of the
        // closing table.
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Initialised in two steps: the cipher first, without a key, so that the key length can be set
    // before the key is read. Blowfish takes keys of varying length.
    EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, encrypt, nullptr);
    EVP_CIPHER_CTX_set_key_length(ctx, keylen);
    EVP_CipherInit_ex2(ctx, nullptr, benchkey, iv, encrypt, nullptr);
    // With padding on, a decrypting update holds back its last block for the final call. Off,
    // every update turns 65536 bytes into 65536, which is also why out needs no spare room.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    auto buf = buffer(), out = buffer();
    int n = 0;
    for (auto _ : state) {
        // The context is not initialised again, so the CBC chain runs on from pass to pass while
        // the input stays the same.
        EVP_CipherUpdate(ctx, out.data(), &n, buf.data(), int(BLOCK));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

void openssl_3des_cbc(benchmark::State& state)
{
    openssl_cipher(state, "DES-EDE3-CBC", 24);
}

void openssl_3des_cbc_decrypt(benchmark::State& state)
{
    openssl_cipher(state, "DES-EDE3-CBC", 24, 0);
}

void openssl_des_cbc_decrypt(benchmark::State& state)
{
    openssl_cipher(state, "DES-CBC", 8, 0);
}

void openssl_blowfish_cbc(benchmark::State& state)
{
    openssl_cipher(state, "BF-CBC", 16);
}

void openssl_sha1(benchmark::State& state)
{
    auto buf = buffer();
    unsigned char digest[20];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(buf.data(), BLOCK, digest, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

void openssl_hmac_sha1(benchmark::State& state)
{
    auto buf = buffer();
    unsigned char mac[20];
    unsigned int n = 0;
    for (auto _ : state) {
        // The one-shot call sets up the key on every pass, where ours_hmac_sha1 does so once. That
        // is a few compressions beside the 1024 that 64 KiB takes.
        HMAC(EVP_sha1(), benchkey, 20, buf.data(), BLOCK, mac, &n);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BLOCK));
}

// 1024-bit base, exponent and odd modulus, the same numbers for both sides.
struct ModexpInputs {
    std::vector<unsigned char> base, exp, mod;
    ModexpInputs() : base(128), exp(128), mod(128)
    {
        // The fixed seed makes both benchmarks, each building its own copy, draw identical
        // numbers.
        std::mt19937 rng(1024);
        for (auto* v : {&base, &exp, &mod})
            for (auto& b : *v)
                b = (unsigned char)rng();
        // The bytes are read most significant first, so this sets the top bit and makes the
        // modulus a full 1024 bits. The exponent gets the same below, which fixes its length too.
        mod[0] |= 0x80;
        mod[127] |= 1;
        exp[0] |= 0x80;
    }
};

void ours_modpow_1024(benchmark::State& state)
{
    ModexpInputs in;
    Bignum b = bignum_from_bytes(in.base.data(), 128), e = bignum_from_bytes(in.exp.data(), 128),
           m = bignum_from_bytes(in.mod.data(), 128);
    for (auto _ : state) {
        // modpow returns a fresh number each time, so its allocation and freebn are inside the
        // timing; the OpenSSL loop reuses r and ctx.
        Bignum r = modpow(b, e, m);
        benchmark::DoNotOptimize(r);
        freebn(r);
    }
    freebn(b);
    freebn(e);
    freebn(m);
}

void openssl_modpow_1024(benchmark::State& state)
{
    ModexpInputs in;
    BIGNUM* b = BN_bin2bn(in.base.data(), 128, nullptr);
    BIGNUM* e = BN_bin2bn(in.exp.data(), 128, nullptr);
    BIGNUM* m = BN_bin2bn(in.mod.data(), 128, nullptr);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        BN_mod_exp(r, b, e, m, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_CTX_free(ctx);
    BN_free(r);
    BN_free(m);
    BN_free(e);
    BN_free(b);
}

} // namespace

// The function names registered here are the keys that main's rows look up. A name changed only
// here gives a rate of 0 there, and its line disappears.
BENCHMARK(ours_3des_cbc);
BENCHMARK(openssl_3des_cbc);
BENCHMARK(ours_3des_cbc_decrypt);
BENCHMARK(openssl_3des_cbc_decrypt);
BENCHMARK(ours_des_cbc_decrypt);
BENCHMARK(openssl_des_cbc_decrypt);
BENCHMARK(ours_blowfish_cbc);
BENCHMARK(openssl_blowfish_cbc);
BENCHMARK(ours_sha1);
BENCHMARK(ours_sha1_portable);
BENCHMARK(openssl_sha1);
BENCHMARK(ours_hmac_sha1);
BENCHMARK(openssl_hmac_sha1);
BENCHMARK(ours_modpow_1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(openssl_modpow_1024)->Unit(benchmark::kMicrosecond);

namespace {

std::string loadaverage()
{
    double l[3] = {0, 0, 0};
    char text[64];
    // getloadavg returns how many samples it filled in, or -1, so anything but 3 leaves l
    // incomplete.
    if (getloadavg(l, 3) != 3)
        return "unknown";
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

// The console's report, keeping each run's bytes per second for the closing
// table (the median where --benchmark_repetitions gives several).
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> rates; // benchmark name -> bytes per second
    std::map<std::string, double> medians;            // as the library aggregated them
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The modular power benchmarks report no bytes and so have no such counter; they are
            // printed but not stored.
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.error_occurred)
                continue;
            // With --benchmark_repetitions=5 this stores five rates and one median under the same
            // name. Mean, deviation and other aggregates are passed over.
            if (run.run_type == Run::RT_Iteration)
                rates[run.run_name.function_name].push_back(it->second.value);
            else if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = it->second.value;
        }
        // The base class does the printing; without this call the console would show no results.
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const char* name)
    {
        // The library's own median wins; the stored runs serve only when there is none.
        if (auto m = medians.find(name); m != medians.end())
            return m->second;
        auto it = rates.find(name);
        if (it == rates.end() || it->second.empty())
            return 0;
        std::vector<double>& v = it->second;
        std::sort(v.begin(), v.end());
        // A single run gives itself. An even count gives the upper of the middle two, so four runs
        // give the third smallest.
        return v[v.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string before = loadaverage();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const struct {
        const char *label, *ours, *openssl;
    } rows[] = {
        {"3des-cbc encrypt", "ours_3des_cbc", "openssl_3des_cbc"},
        {"3des-cbc decrypt", "ours_3des_cbc_decrypt", "openssl_3des_cbc_decrypt"},
        {"des-cbc decrypt", "ours_des_cbc_decrypt", "openssl_des_cbc_decrypt"},
    };
    std::printf("\n%-18s %10s %10s %7s\n", "MB/s", "ours", "OpenSSL", "ratio");
    for (const auto& row : rows) {
        double o = reporter.rate(row.ours), s = reporter.rate(row.openssl);
        // Benchmarks left out by --benchmark_filter or ended by an error have rate 0. Skipping
        // them also keeps the ratio from dividing by zero.
        if (o <= 0 || s <= 0)
            continue;
        // MB here is 10^6 bytes, while the console rows above count in powers of 1024. A ratio
        // above 1 means ours is faster: 150 beside 100 prints 1.50x.
        std::printf("%-18s %10.1f %10.1f %6.2fx\n", row.label, o / 1e6, s / 1e6, o / s);
    }
    std::printf("load average before %s, after %s\n", before.c_str(), loadaverage().c_str());
    return 0;
}
