/*
 * Builds a table of named stock states in the constructor and shares further states by value.
 * Lookups try the stock table first, without the lock, since nothing here changes it after
 * construction; names and states added later are reached under the mutex. The stock table is keyed
 * by the address of the name, so equal text at another address finds nothing.
 */
#include <qel/platform/devices/states/RenderStateCache.h>

namespace QEL::Devices {
namespace {

class StockStates {
public:
    template <class State, class Desc>
    State* Add(const UString* name, const Desc& desc) {
        auto state = Make<State>(desc);
        state->Name(name);
        mStates[name] = state;
        // The raw pointer is good while the table holds the state; a second Add under the same
        // name would replace it.
        return state.Get();
    }

    void Combine(const UString* name, ARasterizerState* rasterizer, ADepthStencilState* depth, ABlendState* blend) {
        // Starts from an empty bundle, which then refers to parts that also stand in the table by
        // themselves: `cullBack` serves two bundles.
        ABaseRenderState* const state = Add<ABaseRenderState>(name, ABaseRenderState());
        state->RasterizerPart(rasterizer);
        state->DepthStencilPart(depth);
        state->BlendPart(blend);
    }

    auto Take() { return std::move(mStates); }

private:
    std::unordered_map<const UString*, AutoPtr<IDeviceState>> mStates;
};

BlendDesc ForAllTargets(const TargetBlendDesc& target) {
    BlendDesc desc;
    desc.targets[0] = target;
    return desc;
}

/// Alpha is weighted like the colours, but never by itself, so that coverage adds up.
BlendDesc Blending(EBlend source, EBlend destination) {
    // The source factor of alpha stays at its default; with a factor of one, alpha 0.5 over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    return ForAllTargets({.blendEnable = true,
                          .sourceBlend = source,
                          .destinationBlend = destination,
                          .alphaDestinationBlend = destination});
}

auto MakeStockStates() {
    StockStates stock;
    const auto rasterizer = [&](const UString* name, const RasterizerDesc& desc) {
        return stock.Add<ARasterizerState>(name, desc);
    };
    const auto depth = [&](const UString* name, const DepthStencilDesc& desc) {
        return stock.Add<ADepthStencilState>(name, desc);
    };
    const auto blend = [&](const UString* name, const BlendDesc& desc) { return stock.Add<ABlendState>(name, desc); };

    auto* const noCull = rasterizer("FillNoCull"_id, {.cullMode = ECull::None});
    auto* const cullBack = rasterizer("FillCullCCW"_id, {.cullMode = ECull::Back});
    auto* const cullFront = rasterizer("FillCullCW"_id, {.cullMode = ECull::Front});
    rasterizer("FillCullFront"_id, {.cullMode = ECull::Front});
    rasterizer("FillNoCullScissor"_id, {.cullMode = ECull::None, .scissorEnable = true});

    auto* const noDepth = depth("ZOff"_id, {.depthEnable = false, .depthWriteEnable = false});
    auto* const usualDepth = depth("ZLessEqual"_id, {});
    depth("ZLessEqualNoW"_id, {.depthWriteEnable = false});
    depth("ZAlways"_id, {.depthFunction = ECompare::Always});
    depth("ZLess"_id, ZLess().Desc());
    depth("ZLessNoW"_id, ZLessNoW().Desc());

    auto* const noBlend = blend("BlendOff"_id, {});
    auto* const over = blend("BlendMultOver"_id, Blending(EBlend::SourceAlpha, EBlend::InvSourceAlpha));
    blend("BlendAdd"_id, Blending(EBlend::One, EBlend::One));
    blend("ColorOff"_id, ForAllTargets({.writeMask = EColorWriteEnable::None}));

    stock.Combine("FillNoZNoBlendNoCull"_id, noCull, noDepth, noBlend);
    stock.Combine("FillZNoBlendCullCCW"_id, cullBack, usualDepth, noBlend);
    stock.Combine("FillZBlendOverCullCCW"_id, cullBack, usualDepth, over);
    stock.Combine("FillZBlendOverCullCW"_id, cullFront, usualDepth, over);
    return stock.Take();
}

} // namespace

RenderStateCache::RenderStateCache(AVirtualDevice*) : mStock(MakeStockStates()) {}

IDeviceState* RenderStateCache::Acquire(const UString* name) const {
    if (const auto stock = mStock.find(name); stock != mStock.end()) return stock->second.Get();

    const std::lock_guard lock(mMutex);
    const auto named = mNames.find(name);
    return named != mNames.end() ? named->second : nullptr;
}

IDeviceState* RenderStateCache::Share(const IDeviceState& state) {
    // Name and values must both match: a "ZLess" changed to write no depth goes on to the shared
    // states, while Acquire still gives the stock one.
    if (const auto stock = mStock.find(state.Name()); stock != mStock.end() && stock->second->ValueEquals(state))
        return stock->second.Get();

    // Held over both search and insertion, so two threads that share equal values get the same
    // state.
    const std::lock_guard lock(mMutex);
    const auto equal = std::ranges::find_if(mShared, [&](const auto& shared) { return shared->ValueEquals(state); });
    IDeviceState* const shared = equal != mShared.end() ? equal->Get() : mShared.emplace_back(state.Clone()).Get();
    // The first state shared under a name keeps it: given other values later, Share returns their
    // state but Acquire still the first.
    if (state.Name()) mNames.try_emplace(state.Name(), shared);
    return shared;
}

} // namespace QEL::Devices
