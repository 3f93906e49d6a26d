// OpenSSL as a reference for our own cipher and MAC code (tests only).
#pragma once
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <vector>

// DES and Blowfish live in OpenSSL 3's legacy provider.
struct OpensslProviders {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    ~OpensslProviders()
    {
        OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(deflt);
    }
};

inline void opensslref_load()
{
    static OpensslProviders providers;
}

// CBC without padding; an empty result means OpenSSL refused.
inline std::vector<unsigned char> opensslref_cbc(const char* cipher, const std::vector<unsigned char>& key,
                                                 const std::vector<unsigned char>& iv,
                                                 const std::vector<unsigned char>& in, bool encrypt)
{
    opensslref_load();
    std::vector<unsigned char> out(in.size() + 16);
    EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, cipher, nullptr);
    if (!c)
        return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    bool ok = EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, encrypt, nullptr) &&
        EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) &&
        EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.data(), encrypt, nullptr) &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) && EVP_CipherUpdate(ctx, out.data(), &n1, in.data(), int(in.size())) &&
        EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    if (!ok)
        return {};
    out.resize(size_t(n1 + n2));
    return out;
}
