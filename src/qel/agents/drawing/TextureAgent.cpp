#include <qel/agents/drawing/TextureAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/ATextureFunction.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Graphics {

namespace {

AutoPtr<ASimpleTexture> BakeLevel(AVirtualDevice& device, TextureInstance& instance, int level) {
    const int side = 1 << level;
    AutoPtr<ASimpleTexture> texture = BuildProceduralTexture(device, instance, {side, side, 1});
    if (texture) texture->LODValue(level);
    return texture;
}

} // namespace

EAgentControl TextureAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    AVirtualDevice* device = context.VirtualDevice();
    if (!device || !state.RenderNode()) return EAgentControl::Continue;

    const int level = std::clamp(state.mSchemaLOD, 0, LODTexture::kLevelCount - 1);
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems)
        if (const EffectInstance* effect = item ? item->EffectInst() : nullptr)
            effect->ForEachTexture([&](TextureInstance& instance) { Prepare(*device, instance, level); });
    return EAgentControl::Continue;
}

AutoPtr<ASimpleTexture> TextureAgent::DoTextureLoad(AVirtualDevice& device, const UString* fileName, int level) {
    AutoPtr<ASimpleTexture> texture;
    if (level != 0) AcquireTexture(texture, device, fileName, EResizeMethod::Scale, level, kAllMipLevels);
    return texture;
}

void TextureAgent::Prepare(AVirtualDevice& device, TextureInstance& instance, int level) {
    IBaseRaster* raster = instance.TheTexture();
    if (!raster && instance.TextureFunction()) {
        const std::lock_guard lock(mMutex);
        if (!instance.TheTexture()) BuildProceduralTexture(device, instance);
    } else if (LODTexture* levels = InterfaceCast<LODTexture>(raster)) {
        if (!levels->SubTexture(level)) FillLevel(device, instance, *levels, level);
        levels->MarkUsed(level, Sys::FrameStamp());
    }
}

void TextureAgent::FillLevel(AVirtualDevice& device, TextureInstance& instance, LODTexture& levels, int level) {
    const std::lock_guard lock(mMutex);
    if (levels.SubTexture(level)) return;

    const UString* file = levels.FileName();
    levels.SubTexture(level, file ? DoTextureLoad(device, file, level) : BakeLevel(device, instance, level));
}

} // namespace QEL::Graphics
