#include <qel/stylization/styles/LineStyle.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/stylization/renderers/SymbolRenderer.h>

namespace QEL::Graphics {

SymbolResource::SymbolResource() = default;

SymbolResource::SymbolResource(List symbolizations)
    : mSymbolizations(std::make_unique<List>(std::move(symbolizations))) {
    Touch(int(Sys::FrameStamp()));
}

SymbolResource::SymbolResource(const SymbolResource& other)
    : Prototype(other), mSymbolizations(other.mSymbolizations ? new List(*other.mSymbolizations) : nullptr) {}

SymbolResource::~SymbolResource() = default;

SymbolResource::List* SymbolResource::Symbols() {
    Touch(int(Sys::FrameStamp()));
    return mSymbolizations.get();
}

SymbolResource* LineStyle::SymbolRes() {
    Touch(int(Sys::FrameStamp()));
    return mResource.Get();
}

void LineStyle::Evaluate(SymbolRenderer* renderer) {
    SymbolResource::List* symbolizations = renderer && mResource ? mResource->Symbols() : nullptr;
    if (!symbolizations || symbolizations->empty()) return;

    constexpr double kModelScale = 0.1;
    vec2d scale(mScaleX, mScaleY);
    if (!mScreenSpace) scale = scale * vec2d(kModelScale, renderer->YPointsUp() ? kModelScale : -kModelScale);

    for (Symbols::SE_Symbolization& symbolization : *symbolizations) {
        const double units = symbolization.sizedInDeviceUnits ? renderer->GetScreenUnitsPerMillimeterDevice()
                                                              : renderer->GetScreenUnitsPerMillimeterWorld();
        for (Symbols::SE_Style& style : symbolization.styles)
            style.Evaluate({*renderer, scale, units});
    }
    Touch(int(Sys::FrameStamp()));
}

} // namespace QEL::Graphics
