/*
 * Sees to it that the textures of all effects in a state are there before they are drawn. `Visit`
 * hands each texture instance to `Prepare`, which either fills the needed level of a LOD texture
 * or bakes a texture function anew. Filling and baking share one mutex, and `EndPass` drops what
 * was kept for the pass.
 */
#include <qel/agents/drawing/TextureAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/ATextureFunction.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>

#include <bit>

namespace QEL::Graphics {

namespace {

/// The level of the default side of a baked function.
constexpr int kDefaultSideLevel = std::bit_width(unsigned(ATextureFunction::kDefaultSide)) - 1;
// `bit_width` minus one rounds down: a side of 256 gives level 8 and 1 << 8 is 256 again, whereas
// 300 would also give 8 and fail here.
static_assert(1 << kDefaultSideLevel == ATextureFunction::kDefaultSide);

/// Where a level is kept in a LOD texture: a negative one asks for the texture's own size, which is the finest level
/// for a file and the default side for a function.
int StoredLevel(const LODTexture& levels, int level) {
    if (level < 0) return levels.FileName() ? LODTexture::kLevelCount - 1 : kDefaultSideLevel;
    // Levels past the end share the last slot: with 12 slots, level 20 goes to slot 11.
    return std::min(level, LODTexture::kLevelCount - 1);
}

AutoPtr<ASimpleTexture> BakeLevel(AVirtualDevice& device, TextureInstance& instance, int level) {
    // Each level doubles the side: level 0 is one texel wide, level 5 is 32.
    const int side = 1 << level;
    AutoPtr<ASimpleTexture> texture = BuildProceduralTexture(device, instance, {side, side, 1});
    if (texture) texture->LODValue(level);
    return texture;
}

} // namespace

EAgentControl TextureAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    AVirtualDevice* device = context.VirtualDevice();
    if (!device || !state.RenderNode()) return EAgentControl::Continue;

    for (const AutoPtr<IRenderItem>& item : state.mRenderItems)
        if (const EffectInstance* effect = item ? item->EffectInst() : nullptr)
            effect->ForEachTexture([&](TextureInstance& instance) { Prepare(*device, instance, state.mSchemaLOD); });
    return EAgentControl::Continue;
}

void TextureAgent::EndPass(ADrawContext&, IWorld*) {
    const std::lock_guard lock(mMutex);
    // Lets each instance be baked again in the next pass.
    mBaked.clear();
    mReplaced.clear();
}

AutoPtr<ASimpleTexture> TextureAgent::DoTextureLoad(AVirtualDevice& device, const UString* fileName, int level) {
    AutoPtr<ASimpleTexture> texture;
    // Level 0 loads nothing and gives null, so its slot stays empty.
    if (level != 0) AcquireTexture(texture, device, fileName, EResizeMethod::Scale, level, kAllMipLevels);
    return texture;
}

void TextureAgent::Prepare(AVirtualDevice& device, TextureInstance& instance, int level) {
    IBaseRaster* raster = instance.TheTexture();
    if (LODTexture* levels = InterfaceCast<LODTexture>(raster)) {
        const int stored = StoredLevel(*levels, level);
        if (!levels->SubTexture(stored)) FillLevel(device, instance, *levels, level);
        levels->MarkUsed(stored, Sys::FrameStamp());
    } else if (instance.TextureFunction() && (!raster || instance.IsBaked())) {
        // A texture that was assigned, not baked, is kept even if the instance has a function.
        Rebake(device, instance);
    }
}

void TextureAgent::Rebake(AVirtualDevice& device, TextureInstance& instance) {
    const std::lock_guard lock(mMutex);
    // Marked before baking, so that a failure is not tried again within the pass; the instance
    // then keeps the texture it has.
    if (!mBaked.insert(&instance).second) return;

    AutoPtr<IBaseRaster> texture = BuildProceduralTexture(device, instance);
    if (!texture || texture.Get() == instance.TheTexture()) return;

    // Keeps the old texture alive until the pass ends, since `Prepare` reads the bare pointer
    // outside the lock and another thread may still be using it.
    mReplaced.emplace_back(instance.TheTexture());
    instance.BakedTexture(std::move(texture));
}

void TextureAgent::FillLevel(AVirtualDevice& device, TextureInstance& instance, LODTexture& levels, int level) {
    const std::lock_guard lock(mMutex);
    const int stored = StoredLevel(levels, level);
    // Asked again under the lock: another thread may have filled the slot since `Prepare` looked,
    // and the level would be made twice.
    if (levels.SubTexture(stored)) return;

    const UString* file = levels.FileName();
    // A file gets the level as requested, where a negative one means its own size; a function gets
    // the slot, because its side is 1 shifted by that number, which must not be negative.
    levels.SubTexture(stored, file ? DoTextureLoad(device, file, level) : BakeLevel(device, instance, stored));
}

} // namespace QEL::Graphics
