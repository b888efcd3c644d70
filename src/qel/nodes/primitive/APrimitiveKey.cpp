/*
 * Grows one text part by part and derives each buffer's name by interning a copy with a suffix, so
 * a part appended later changes every name asked for afterwards.
 */
#include <qel/nodes/primitive/APrimitiveKey.h>

#include <qel/platform/objects/models/APrimitiveContext.h>

#include <charconv>

namespace QEL::Graphics {

APrimitiveKey::APrimitiveKey(const APrimitive& model, const APrimitiveContext& sampling)
    : mPrimitiveName(model.Name()) {
    // Room for the sampling counts and what subclasses append, so that the text grows in place.
    constexpr std::size_t kRoomForParts = 32;
    const std::wstring_view name = TextOf(mPrimitiveName);
    mText.reserve(name.size() + kRoomForParts);
    mText.assign(name);
    for (const int count : model.ActiveSamplingCount(sampling))
        AppendKey(count);
    AppendKey(sampling.KeyFlag());
}

const UString* APrimitiveKey::InternWith(std::wstring_view suffix) const {
    thread_local KString text;
    // Each call overwrites what the last one left, so only the interned result may leave here.
    text.assign(mText).append(suffix);
    return Intern(text);
}

void APrimitiveKey::AppendKey(int part) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room.
    char digits[16];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), part).ptr;
    mText += L'.';
    for (const char* digit = digits; digit != end; ++digit)
        mText += wchar_t(*digit);
}

} // namespace QEL::Graphics
