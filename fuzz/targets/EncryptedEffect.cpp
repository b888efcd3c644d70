// Encrypted effect files: the notice, the header fields in base64, and the cipher text.
#include "../FuzzSupport.h"

#include <qel/serialization/fx_crypt/FxDecrypt.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path = QEL::Fuzzing::WriteScratch("effect.fxo", QEL::Fuzzing::BytesOf(data, size));
    std::string text;
    try {
        QEL::Serialization::FxDecrypt::DecryptFXfile(path, text);
    } catch (const wchar_t*) {
        // A text that does not decipher is thrown, as the reader's contract says.
    }
    return 0;
}
