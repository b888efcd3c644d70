/*
 * Builds the table of pixel formats once and answers lookups by code or by name from it. Codes
 * index the table directly, and a code without a format keeps the unknown entry, recognizable by
 * its zero bits per pixel.
 */
#include <qel/platform/devices/device/AFormatConvertor.h>

#include <array>

namespace QEL::Devices {
namespace {

using Table = std::array<FormatInfo, AFormatConvertor::kFormatCount>;

Table MakeTable() {
    Table table;
    // Members left out here become 0 and false, so gaps between the codes are valid entries too.
    table.fill({Intern(L"EFORMAT_UNKNOWN")});

    const auto depth = [&](EFormat format, const wchar_t* name, bool hasStencil) {
        table[std::size_t(format)] = {Intern(name), 32, false, true, hasStencil};
    };
    const auto opaque = [&](EFormat format, const wchar_t* name, int bits) {
        table[std::size_t(format)] = {Intern(name), bits};
    };
    const auto withAlpha = [&](EFormat format, const wchar_t* name, int bits) {
        table[std::size_t(format)] = {Intern(name), bits, true};
    };

    using enum EFormat;
    depth(D24S8, L"EFORMAT_D24S8", true);
    depth(D24X8, L"EFORMAT_D24X8", false);
    depth(D32Float, L"EFORMAT_D32_FLOAT", false);
    opaque(R8, L"EFORMAT_R8", 8);
    opaque(L8, L"EFORMAT_L8", 8);
    opaque(R8G8, L"EFORMAT_R8G8", 16);
    opaque(R8G8B8X8, L"EFORMAT_R8G8B8X8", 32);
    opaque(B8G8R8X8, L"EFORMAT_B8G8R8X8", 32);
    opaque(R16Float, L"EFORMAT_R16_FLOAT", 16);
    opaque(R16G16Float, L"EFORMAT_R16G16_FLOAT", 32);
    opaque(R32Float, L"EFORMAT_R32_FLOAT", 32);
    opaque(R32G32Float, L"EFORMAT_R32G32_FLOAT", 64);
    opaque(R32G32B32Float, L"EFORMAT_R32G32B32_FLOAT", 96);
    withAlpha(A8, L"EFORMAT_A8", 8);
    withAlpha(R8G8B8A8, L"EFORMAT_R8G8B8A8", 32);
    withAlpha(B8G8R8A8, L"EFORMAT_B8G8R8A8", 32);
    withAlpha(R16G16B16A16, L"EFORMAT_R16G16B16A16", 64);
    withAlpha(R16G16B16A16Float, L"EFORMAT_R16G16B16A16_FLOAT", 64);
    withAlpha(R32G32B32A32Float, L"EFORMAT_R32G32B32A32_FLOAT", 128);
    return table;
}

} // namespace

const FormatInfo& AFormatConvertor::FormatsTable(EFormat format) {
    // Built at the first call; the language guarantees a single initialization even when threads
    // race for it.
    static const Table sTable = MakeTable();
    // As an unsigned number a negative code is huge, so one comparison guards both ends: -1 and 71
    // both give entry 0.
    return sTable[std::size_t(format) < sTable.size() ? std::size_t(format) : 0];
}

// Compares pointers, not text, so `name` has to be interned as the names in the table are.
EFormat AFormatConvertor::FromName(const UString* name) {
    for (int code = 0; code < kFormatCount; ++code)
        if (FormatsTable(code).name == name) return EFormat(code);
    return EFormat::Unknown;
}

} // namespace QEL::Devices
