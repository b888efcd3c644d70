#pragma once

// The ciphers of encrypted effect files. They are weak, and the key lies in the file: they keep a text from a casual
// look and must guard nothing else. Bytes are held in strings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace QEL::Serialization {

enum class ECipher : std::uint32_t { None = 0, DES = 1, RC2 = 2, RC4 = 16 };

/// All zero for no cipher, or an unknown one. Lengths are in bytes.
class CipherInfo {
public:
    static constexpr unsigned kChainedBlocks = 1;

    explicit CipherInfo(ECipher cipher = ECipher::None);

    /// "BaseD", "BaseR2" or "BaseR4", exactly; any other name is `None`.
    static ECipher Parse(std::string_view name);
    static std::string_view ToString(ECipher cipher);

    ECipher Cipher() const { return mCipher; }
    unsigned CipherMode() const { return mCipher == ECipher::None ? 0 : kChainedBlocks; }
    unsigned KeyLength() const { return mKeyLength; }
    /// Also the length of the initialisation vector.
    unsigned BlockSize() const { return mCipher == ECipher::None ? 0 : 8; }

private:
    ECipher mCipher = ECipher::None;
    unsigned mKeyLength = 0;
};

/// Keys can be set only between `Initialize` and `Cleanup`.
class ICipher {
public:
    virtual ~ICipher() = default;

    virtual bool Initialize(CipherInfo info) = 0;
    virtual void Cleanup() = 0;

    /// Derives both the key and the initialisation vector.
    virtual bool SetKey(std::string_view passphrase) = 0;
    /// Takes as many bytes as the cipher needs; false when there are fewer.
    virtual bool SetKey(std::string_view key, std::string_view iv) = 0;
    /// Both are empty until they are set.
    virtual const std::string& GetKey() const = 0;
    virtual const std::string& GetIV() const = 0;

    /// Both draw random bytes.
    virtual bool GenerateIV() = 0;
    virtual bool GenerateKey() = 0;
};

/// Runs on OpenSSL's legacy provider, in a library context of the library's own, made once for the process: the
/// host's use of OpenSSL is left alone.
class SSLCryptoCipher : public ICipher {
public:
    SSLCryptoCipher();
    ~SSLCryptoCipher() override;

    /// False for no cipher, and where the legacy provider is not installed.
    bool Initialize(CipherInfo info) override;
    void Cleanup() override;

    bool SetKey(std::string_view passphrase) override;
    bool SetKey(std::string_view key, std::string_view iv) override;
    const std::string& GetKey() const override { return mKey; }
    const std::string& GetIV() const override { return mIV; }
    bool GenerateIV() override { return Generate(mIV, mInfo.BlockSize()); }
    bool GenerateKey() override { return Generate(mKey, mInfo.KeyLength()); }

protected:
    struct Library;

    /// The process's, shared by every cipher; null until initialized.
    const Library* mLibrary = nullptr;
    CipherInfo mInfo;

private:
    bool Generate(std::string& bytes, unsigned count) const;

    std::string mKey;
    std::string mIV;
};

class SSLDecryptCipher : public SSLCryptoCipher {
public:
    /// Nothing without a cipher and a key. Throws the `const wchar_t*` "Error Init Decrypt", or "Error Decrypting" for
    /// a wrong key or a damaged text. One cipher may decipher on several threads at once.
    std::optional<std::string> DecryptBuffer(std::string_view input) const;

protected:
    /// The cipher contexts that the process has made: one for each thread that has deciphered a text.
    static std::size_t ContextsMade();
};

} // namespace QEL::Serialization
