#include <qel/serialization/fx_crypt/FxDecrypt.h>

#include <qel/platform/devices/system/FileHandler.h>

#include <algorithm>
#include <charconv>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBitsPerDigit = 6;
constexpr int kBitsPerByte = 8;
constexpr std::size_t kFieldLengthDigits = 4;

std::string_view LeadingDigits(std::string_view text) {
    return text.substr(0, text.find_first_not_of(kBase64Alphabet));
}

/// The last byte is filled up with zeros.
std::string BytesTouchedBy(std::string_view digits) {
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char digit : digits) {
        bits = bits << kBitsPerDigit | static_cast<unsigned>(kBase64Alphabet.find(digit));
        count += kBitsPerDigit;
        if (count < kBitsPerByte) continue;

        count -= kBitsPerByte;
        bytes += static_cast<char>(bits >> count);
    }
    if (count > 0) bytes += static_cast<char>(bits << (kBitsPerByte - count));
    return bytes;
}

/// Whatever follows the digits, be it padding, a line break or nothing.
std::string WholeBytesOf(std::string_view text) {
    const std::string_view digits = LeadingDigits(text);
    std::string bytes = BytesTouchedBy(digits);
    bytes.resize(digits.size() * kBitsPerDigit / kBitsPerByte);
    return bytes;
}

/// What `SSLDecryptCipher::DecryptBuffer` throws for a wrong key or a damaged text.
constexpr const wchar_t* kDamagedText = L"Error Decrypting";

/// What may follow the digits of the cipher text: its padding and the end of a line or of a string.
constexpr std::string_view kAfterCipherText = std::string_view("= \t\r\n\0", 6);

/// Whether deciphered bytes are an effect's text up to their first NUL, after which a writer's buffer may hold
/// anything: a wrong key or a damaged cipher text deciphers into bytes that are not, which a stream cipher cannot
/// tell by itself.
bool IsText(std::string_view plain) {
    constexpr std::string_view kControlsOfText = "\t\n\v\f\r\x1a";
    for (const char byte : plain.substr(0, plain.find('\0')))
        if (static_cast<unsigned char>(byte) < ' ' && kControlsOfText.find(byte) == kControlsOfText.npos) return false;
    return true;
}

std::string_view Take(std::string_view& bytes, std::size_t count) {
    const std::string_view front = bytes.substr(0, count);
    bytes.remove_prefix(front.size());
    return front;
}

std::string TakeField(std::string_view& bytes) {
    const std::string_view digits = Take(bytes, kFieldLengthDigits);
    std::size_t length = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), length, 16);
    return WholeBytesOf(Take(bytes, length));
}

} // namespace

bool FxDecrypt::ScanKnownPlainText(std::wstring_view path, int& length) {
    if (!IsEncrypted(path)) return false;

    length = static_cast<int>(kNotice.size());
    return true;
}

bool FxDecrypt::IsEncrypted(std::wstring_view path) {
    const std::optional<std::string> file = Devices::FileHandler::Read(path);
    return file && IsEncryptedText(*file);
}

std::ptrdiff_t FxDecrypt::Base64Decode(std::string_view text, std::span<char> out) {
    const std::string_view digits = LeadingDigits(text);
    const std::string bytes = BytesTouchedBy(digits);
    if (out.data()) {
        std::ranges::fill(out, '\0');
        if (bytes.copy(out.data(), out.size()) < bytes.size()) return 0;
    }
    return std::ssize(bytes) - (digits.size() < text.size() ? 1 : 0);
}

FxDecrypt::CipherData FxDecrypt::DecodeCipherData(std::string_view& bytes) {
    CipherData data;
    data.key = TakeField(bytes);
    data.iv = TakeField(bytes);

    const std::string name = TakeField(bytes);
    data.cipher = CipherInfo::Parse(name.substr(0, name.find('\0')));
    return data;
}

bool FxDecrypt::DecryptFXfile(std::wstring_view path, std::string& text, std::string_view passphrase) {
    const std::optional<std::string> file = Devices::FileHandler::Read(path);
    return file && DecryptFXtext(*file, text, passphrase);
}

bool FxDecrypt::DecryptFXtext(std::string_view contents, std::string& text, std::string_view passphrase) {
    if (!IsEncryptedText(contents)) return false;

    std::string_view rest = contents.substr(kNotice.size());
    const CipherData header = DecodeCipherData(rest);
    const std::string body = WholeBytesOf(rest);

    SSLDecryptCipher cipher;
    if (body.empty() || !cipher.Initialize(CipherInfo(header.cipher))) return false;
    if (!(passphrase.empty() ? cipher.SetKey(header.key, header.iv) : cipher.SetKey(passphrase))) return false;

    // Cipher text cut short by a line break, say, would decipher into the front of the text alone.
    if (rest.substr(LeadingDigits(rest).size()).find_first_not_of(kAfterCipherText) != rest.npos) throw kDamagedText;
    std::optional<std::string> plain = cipher.DecryptBuffer(body);
    if (plain && !IsText(*plain)) throw kDamagedText;
    if (plain) text = std::move(*plain);
    return plain.has_value();
}

} // namespace QEL::Serialization
