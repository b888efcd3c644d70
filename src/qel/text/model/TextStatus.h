#pragma once

#include <qel/platform/objects/system/ObjModel.h>

#include <string_view>

namespace QEL::Text {

/// How a step of parsing, measuring or layout ended.
enum class ETextStatus : int {
    Failure = 0,
    Success = 1,
    /// A list could not grow; reported already.
    OutOfMemory = 2,
    /// The style cannot be served. No error: the run measures as zero and draws nothing.
    Unusable = 3,
    /// The face lacks a character, and the settings ask for another face.
    NeedsSubstitution = 4,
};

/// Lengths and opacities below it count as zero.
inline constexpr float epsilon = 1e-6f;

/// Every warning about text passes through here, to the library's reports, where a host hears or silences it as it does
/// the others: a text that a warning refuses draws nothing, which must not pass without a word.
inline void DumpInformation(std::wstring_view warning) {
    ObjModel::Warning(warning);
}

} // namespace QEL::Text
