#pragma once

#include <string>
#include <string_view>
#include <vector>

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

/// Reports running out of memory as an error, and throws nothing even when the report itself cannot be made. Within a
/// frame, each message is told once with the number of times it was given (FoldedErrors); it must be a literal.
void ReportOutOfMemory(std::wstring_view message) noexcept;

/// Every warning about text passes through here, to the library's reports, where a host hears or silences it as it does
/// the others: a text that a warning refuses draws nothing, which must not pass without a word.
void DumpInformation(std::wstring_view warning);

/// Gathers the text warnings of its thread while it lives, and reports each once when it ends, with the number of
/// times it was given: a text of many runs would otherwise repeat a warning for each. Scopes nest; the outermost
/// reports.
class TextWarningScope {
public:
    TextWarningScope();
    TextWarningScope(const TextWarningScope&) = delete;
    TextWarningScope& operator=(const TextWarningScope&) = delete;
    ~TextWarningScope();

private:
    friend void DumpInformation(std::wstring_view warning);

    struct Gathered {
        std::wstring text;
        unsigned count;
    };
    std::vector<Gathered> mWarnings;
    bool mIsOutermost;
};

} // namespace QEL::Text
