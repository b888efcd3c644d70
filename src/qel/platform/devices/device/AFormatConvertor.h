#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/Format.h>

namespace QEL::Devices {

struct FormatInfo {
    const UString* name; ///< Such as "EFORMAT_R32_FLOAT".
    int bitsPerPixel;    ///< 0 for the unknown format.
    bool hasAlpha;
    bool isDepth;
    bool hasStencil;

    int BytesPerPixel() const { return bitsPerPixel / 8; }
};

/// The table of pixel formats.
class AFormatConvertor {
public:
    static constexpr int kFormatCount = 71;

    /// A code that denotes no format gives the entry of EFormat::Unknown.
    static const FormatInfo& FormatsTable(EFormat format);
    static const FormatInfo& FormatsTable(int code) { return FormatsTable(EFormat(code)); }

    /// EFormat::Unknown when no format has that name.
    static EFormat FromName(const UString* name);
};

} // namespace QEL::Devices
