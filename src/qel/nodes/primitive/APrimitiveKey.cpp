#include <qel/nodes/primitive/APrimitiveKey.h>

#include <qel/platform/objects/models/APrimitiveContext.h>

#include <charconv>

namespace QEL::Graphics {

APrimitiveKey::APrimitiveKey(const APrimitive& model, const APrimitiveContext& sampling)
    : mPrimitiveName(model.Name()), mText(TextOf(mPrimitiveName)) {
    for (const int count : model.ActiveSamplingCount(sampling))
        AppendKey(count);
    AppendKey(sampling.KeyFlag());
}

void APrimitiveKey::AppendKey(int part) {
    char digits[16];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), part).ptr;
    mText += L'.';
    for (const char* digit = digits; digit != end; ++digit)
        mText += wchar_t(*digit);
}

} // namespace QEL::Graphics
