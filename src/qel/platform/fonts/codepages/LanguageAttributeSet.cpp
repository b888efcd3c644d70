/*
 * Fills, empties and searches one shared list of character ranges.
 */
#include <qel/platform/fonts/codepages/LanguageAttributeSet.h>

namespace QEL::Text {

LanguageAttributeSet& LanguageAttributeSet::Instance() {
    // Never deleted, so it stays usable while other static objects are destroyed.
    static auto* const sInstance = new LanguageAttributeSet;
    return *sInstance;
}

void LanguageAttributeSet::Destroy() {
    Instance() = {};
}

void LanguageAttributeSet::AutoGenerateLanguageAttribute() {
    mAttributes = {{0x2E80, 0xA4CF}, {0xAC00, 0xFAFF}, {0xFE30, 0xFE6F}, {0xFF00, 0xFFEE}};
}

const LanguageAttribute* LanguageAttributeSet::Find(wchar_t character) const {
    // Both ends count: 0xA4CF is found in the first range, 0xA4D0 in none.
    for (const LanguageAttribute& range : mAttributes)
        if (range.first <= character && character <= range.last) return &range;
    return nullptr;
}

} // namespace QEL::Text
