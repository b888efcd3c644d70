#pragma once

#include <qel/serialization/fx_crypt/SSLCryptoCipher.h>

#include <span>

namespace QEL::Serialization {

/// Reads encrypted effect files, whose form docs/packages.md gives. What is deciphered stays in memory.
class FxDecrypt {
public:
    /// What such a file starts with.
    static constexpr std::string_view kNotice =
        "QEL Graphics encrypted effect. Its text is not meant to be edited.\r\n";
    static_assert(kNotice.size() == 68);

    struct CipherData {
        std::string key;
        std::string iv;
        ECipher cipher = ECipher::None;
    };

    FxDecrypt() = delete;

    /// Whether the file starts with the notice; `length` then becomes that of the notice.
    static bool ScanKnownPlainText(std::wstring_view path, int& length);
    /// Both read the whole file: a caller that has its bytes already asks `IsEncryptedText`.
    static bool IsEncrypted(std::wstring_view path);
    static bool IsEncryptedText(std::string_view contents) { return contents.starts_with(kNotice); }

    /// Decodes up to the first character outside the alphabet. Answers the number of bytes that the decoded bits touch,
    /// less one if there is such a character: the true length for padded text, and -1 for a bad first character.
    /// Without `out` it only counts; when `out` is too small it answers 0.
    static std::ptrdiff_t Base64Decode(std::string_view text, std::span<char> out = {});

    /// Takes the three header fields off the front of what follows the notice. One that is damaged is empty.
    static CipherData DecodeCipherData(std::string_view& bytes);

    /// False, leaving `text` alone, when the file is not encrypted, its header is damaged or its cipher unknown. A
    /// passphrase takes the place of the header's key and vector. Throws what `SSLDecryptCipher::DecryptBuffer` throws,
    /// and as it does for a damaged text when anything but padding and line ends follows the cipher text, or when the
    /// text deciphered holds control characters before its first NUL, which a wrong key or damage gives (a stream
    /// cipher tells neither by itself).
    static bool DecryptFXfile(std::wstring_view path, std::string& text, std::string_view passphrase = {});
    /// The same for the bytes of such a file, which the caller has read.
    static bool DecryptFXtext(std::string_view contents, std::string& text, std::string_view passphrase = {});
};

} // namespace QEL::Serialization
