#pragma once

#include <span>
#include <vector>

namespace QEL::Text {

/// A range of characters, between any two of which a line may break.
struct LanguageAttribute {
    wchar_t first;
    wchar_t last;
    bool breakOnBothSides = false;
    wchar_t space = L' ';
};

/// The scripts that are written without spaces. Filled when the text system starts, and only read afterwards.
class LanguageAttributeSet {
public:
    /// Empty until it is filled.
    static LanguageAttributeSet& Instance();
    /// Leaves the instance empty.
    static void Destroy();

    /// Makes the set that of the East Asian scripts.
    void AutoGenerateLanguageAttribute();

    std::span<const LanguageAttribute> Attributes() const { return mAttributes; }
    /// Null outside the ranges.
    const LanguageAttribute* Find(wchar_t character) const;

private:
    std::vector<LanguageAttribute> mAttributes;
};

} // namespace QEL::Text
