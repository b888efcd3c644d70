#include <qel/nodes/primitive/APrimitiveKey.h>

#include <qel/platform/objects/models/APrimitiveContext.h>

namespace QEL::Graphics {

APrimitiveKey::APrimitiveKey(const APrimitive& model, const APrimitiveContext& sampling)
    : mPrimitiveName(model.Name()), mText(TextOf(mPrimitiveName)) {
    for (const int count : model.ActiveSamplingCount(sampling))
        AppendKey(count);
    AppendKey(sampling.KeyFlag());
}

} // namespace QEL::Graphics
