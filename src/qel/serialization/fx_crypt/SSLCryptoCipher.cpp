#include <qel/serialization/fx_crypt/SSLCryptoCipher.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace QEL::Serialization {

namespace {

struct KnownCipher {
    ECipher cipher;
    std::string_view name;
    unsigned keyLength;
    const char* algorithm;
};

constexpr KnownCipher kCiphers[] = {
    {ECipher::DES, "BaseD", 8, "DES-CBC"},
    {ECipher::RC2, "BaseR2", 5, "RC2-40-CBC"},
    {ECipher::RC4, "BaseR4", 5, "RC4-40"},
};
constexpr KnownCipher kNoCipher{ECipher::None, "eCipherX", 0, nullptr};

template <class Key>
const KnownCipher& Lookup(Key key, Key KnownCipher::* column) {
    const auto found = std::ranges::find(kCiphers, key, column);
    return found == std::end(kCiphers) ? kNoCipher : *found;
}

template <auto Free>
struct Releaser {
    void operator()(auto* object) const { Free(object); }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, Releaser<Free>>;

/// The thread's error queue is shared with the host, who must not find our failures in it.
struct [[nodiscard]] ScopedErrorQueue {
    ScopedErrorQueue() { ERR_set_mark(); }
    ScopedErrorQueue(const ScopedErrorQueue&) = delete;
    ~ScopedErrorQueue() { ERR_pop_to_mark(); }
};

std::atomic<std::size_t> gContextsMade = 0;

/// A cipher context costs an allocation and a clearing: each thread makes one, and resets it after every text, so
/// that it holds no key between texts and no cipher of the library once it is done. A cipher may then decipher on
/// several threads at once, as it could when each text made its own context. Null when there is no memory for one;
/// the next text tries again.
EVP_CIPHER_CTX* ThreadContext() {
    thread_local Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context;
    if (!context) {
        context.reset(EVP_CIPHER_CTX_new());
        if (context) gContextsMade.fetch_add(1, std::memory_order_relaxed);
    }
    return context.get();
}

/// Leaves the thread's context ready for the next text, however this one ends.
struct [[nodiscard]] ScopedReset {
    explicit ScopedReset(EVP_CIPHER_CTX* context) : context(context) {}
    ScopedReset(const ScopedReset&) = delete;
    ~ScopedReset() {
        if (context) EVP_CIPHER_CTX_reset(context);
    }
    EVP_CIPHER_CTX* const context;
};

unsigned char* BytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

const unsigned char* BytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

CipherInfo::CipherInfo(ECipher cipher) {
    const KnownCipher& known = Lookup(cipher, &KnownCipher::cipher);
    mCipher = known.cipher;
    mKeyLength = known.keyLength;
}

ECipher CipherInfo::Parse(std::string_view name) {
    return Lookup(name, &KnownCipher::name).cipher;
}

std::string_view CipherInfo::ToString(ECipher cipher) {
    return Lookup(cipher, &KnownCipher::cipher).name;
}

/// One for the process, made at first use: loading the providers and fetching the ciphers costs far more than
/// deciphering an effect. OpenSSL's contexts and fetched ciphers may be used from any thread.
struct SSLCryptoCipher::Library {
    Owned<OSSL_LIB_CTX, OSSL_LIB_CTX_free> context{OSSL_LIB_CTX_new()};
    /// For digests and random numbers.
    Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> standard;
    Owned<OSSL_PROVIDER, OSSL_PROVIDER_unload> legacy;
    /// In the order of `kCiphers`; null where the legacy provider is not installed.
    Owned<EVP_CIPHER, EVP_CIPHER_free> ciphers[std::size(kCiphers)];
    /// What derives a key from a passphrase.
    Owned<EVP_MD, EVP_MD_free> md5;

    /// Null when OpenSSL cannot make a context.
    static const Library* Shared() {
        static const std::unique_ptr<Library> shared = [] {
            const ScopedErrorQueue errors;
            auto library = std::make_unique<Library>();
            OSSL_LIB_CTX* context = library->context.get();
            if (!context) return std::unique_ptr<Library>();

            library->standard.reset(OSSL_PROVIDER_load(context, "default"));
            library->legacy.reset(OSSL_PROVIDER_load(context, "legacy"));
            for (std::size_t i = 0; i < std::size(kCiphers); ++i)
                library->ciphers[i].reset(EVP_CIPHER_fetch(context, kCiphers[i].algorithm, nullptr));
            library->md5.reset(EVP_MD_fetch(context, "MD5", nullptr));
            return library;
        }();
        return shared.get();
    }

    const EVP_CIPHER* CipherOf(ECipher cipher) const {
        const auto found = std::ranges::find(kCiphers, cipher, &KnownCipher::cipher);
        return found == std::end(kCiphers) ? nullptr : ciphers[found - std::begin(kCiphers)].get();
    }
};

SSLCryptoCipher::SSLCryptoCipher() = default;

SSLCryptoCipher::~SSLCryptoCipher() = default;

bool SSLCryptoCipher::Initialize(CipherInfo info) {
    Cleanup();
    const Library* library = Library::Shared();
    if (!library || !library->CipherOf(info.Cipher())) return false;

    mLibrary = library;
    mInfo = info;
    return true;
}

void SSLCryptoCipher::Cleanup() {
    mLibrary = nullptr;
    mKey.clear();
    mIV.clear();
}

bool SSLCryptoCipher::SetKey(std::string_view passphrase) {
    if (!mLibrary) return false;

    const ScopedErrorQueue errors;
    const EVP_MD* md5 = mLibrary->md5.get();
    std::string key(EVP_MAX_KEY_LENGTH, '\0');
    std::string iv(EVP_MAX_IV_LENGTH, '\0');
    constexpr int kRounds = 1;
    return md5 &&
           EVP_BytesToKey(mLibrary->CipherOf(mInfo.Cipher()), md5, nullptr, BytesOf(passphrase),
                          static_cast<int>(passphrase.size()), kRounds, BytesOf(key), BytesOf(iv)) > 0 &&
           SetKey(key, iv);
}

bool SSLCryptoCipher::SetKey(std::string_view key, std::string_view iv) {
    if (!mLibrary || key.size() < mInfo.KeyLength() || iv.size() < mInfo.BlockSize()) return false;

    mKey = key.substr(0, mInfo.KeyLength());
    mIV = iv.substr(0, mInfo.BlockSize());
    return true;
}

bool SSLCryptoCipher::Generate(std::string& bytes, unsigned count) const {
    if (!mLibrary) return false;

    const ScopedErrorQueue errors;
    bytes.resize(count);
    return RAND_bytes_ex(mLibrary->context.get(), BytesOf(bytes), count, 0) == 1;
}

std::optional<std::string> SSLDecryptCipher::DecryptBuffer(std::string_view input) const {
    if (!mLibrary || GetKey().empty() || GetIV().empty() || input.size() > INT_MAX - EVP_MAX_BLOCK_LENGTH)
        return std::nullopt;

    const ScopedErrorQueue errors;
    const ScopedReset run(ThreadContext());
    if (!run.context || !EVP_DecryptInit_ex2(run.context, mLibrary->CipherOf(mInfo.Cipher()), BytesOf(GetKey()),
                                             BytesOf(GetIV()), nullptr))
        throw L"Error Init Decrypt";

    std::string text(input.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    int body = 0;
    int tail = 0;
    if (!EVP_DecryptUpdate(run.context, BytesOf(text), &body, BytesOf(input), static_cast<int>(input.size())) ||
        !EVP_DecryptFinal_ex(run.context, BytesOf(text) + body, &tail))
        throw L"Error Decrypting";

    text.resize(body + tail);
    return text;
}

std::size_t SSLDecryptCipher::ContextsMade() {
    return gContextsMade.load(std::memory_order_relaxed);
}

} // namespace QEL::Serialization
