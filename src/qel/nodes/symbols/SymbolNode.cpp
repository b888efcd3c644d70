/*
 * Draws one symbol as a quad through a render item that is made in the constructor and also holds
 * the world matrix and the effect. The quad is built on the first realization, and again after a
 * change packet has brought a new symbol; its indices come from a shared cache. The world box
 * covers just the symbol's position, and the reach of the quad is given apart from it, in pixels.
 */
#include <qel/nodes/symbols/SymbolNode.h>

#include <qel/nodes/picking/PointPick.h>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/textures/ARenderTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QEL::Graphics {
namespace {

// Null when the effect is not one for symbol sets, has no texture, or its texture is of another
// kind or has no atlas.
const AAtlas* AtlasOf(const EffectInstance* effect) {
    const auto* symbols = InterfaceCast<SymbolSetEffectInstance>(effect);
    const TextureInstance* instance = symbols ? symbols->Texture() : nullptr;
    const auto* texture = InterfaceCast<ARenderTexture>(instance ? instance->TheTexture() : nullptr);
    return texture ? texture->Atlas() : nullptr;
}

AutoPtr<AIndexBuffer> SharedQuadIndices() {
    // Each is named after the winding that is culled.
    const UString* name = ObjModel::mFrontIsCCW ? "SymbolIndicesCW"_id : "SymbolIndicesCCW"_id;
    return BufferCache::Shared().FindOrAdd<AIndexBuffer>(name, [] {
        IndexBufferBuilder indices;
        indices.AddIndices(ASymbolSet::QuadIndices());
        return indices.ToIndexBuffer();
    });
}

} // namespace

SymbolNode::SymbolNode(const ASymbol& symbol, EffectInstance* effect)
    : mItem(Make<Devices::RenderItem>(nullptr, effect)), mSymbol(symbol) {
    // The box is a single point while the quad spans pixels around it, hence ReachesOutOfBox.
    SetFlags(NodeFlags::NoConsolidation | NodeFlags::ReachesOutOfBox);
}

SymbolNode::~SymbolNode() = default;

// One atomic step on the bit of one viewport, so that threads switching different viewports do not
// undo each other. The relaxed order publishes no other data along with it.
void SymbolNode::IsVisibleIn(int viewport, bool visible) {
    if (visible)
        mVisibility.fetch_or(BitOf(viewport), std::memory_order_relaxed);
    else
        mVisibility.fetch_and(~BitOf(viewport), std::memory_order_relaxed);
}

SharedMatrix* SymbolNode::WorldMatrix() const {
    return mItem->WorldMatrix();
}

// The matrix is taken as it is, so the locale of an earlier one must go: WorldBox applies both
// together and would otherwise put the box in the wrong place.
void SymbolNode::WorldMatrix(SharedMatrix* matrix, bool) {
    mItem->WorldMatrix(matrix);
    Locale(nullptr);
}

void SymbolNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    mItem->WorldMatrix(LocalizeWorldMatrix(world, strategy).Get());
}

SBox3 SymbolNode::WorldBox() {
    const vec3d position(mSymbol.mPosition);
    return PlaceBox({position, position}, WorldMatrix(), Locale());
}

// Half the longer side, whatever the sign: a size of -20 by 10 reaches 10 pixels, and the default
// 8. A size that is not finite gives infinity, since a NaN could slip through std::max or be
// hidden by it, depending on its place.
double SymbolNode::ReachInPixels() const {
    // The effect's own default, which it spans when the instance sets no size.
    constexpr double kDefaultSide = 16;
    const auto* symbols = InterfaceCast<SymbolSetEffectInstance>(mItem->EffectInst());
    const vec2d size = symbols ? vec2d(symbols->SymbolSize()) : vec2d(kDefaultSide, kDefaultSide);
    if (!std::isfinite(size.x) || !std::isfinite(size.y)) return std::numeric_limits<double>::infinity();
    return std::max(std::abs(size.x), std::abs(size.y)) / 2;
}

void SymbolNode::RealizeGeometry() {
    if (HasAny(NodeFlags::GeometryRealized)) return;

    const AAtlas* atlas = AtlasOf(mItem->EffectInst());
    // The atlas chooses the channels here and fills them in AddQuad, so both calls must get the
    // same one.
    VertexBufferBuilder vertices(ASymbolSet::QuadChannels(atlas), kCornerCount);
    ASymbolSet::AddQuad(vertices, mSymbol, atlas);

    mItem->RenderGeometry(
        Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), SharedQuadIndices()).Get());
    // Set last, so that an exception while building leaves the node to be realized again.
    SetFlags(NodeFlags::GeometryRealized);
}

// The clipping planes are handed over at each call, not only when the quad is built, so the item
// follows a change of them without new geometry.
void SymbolNode::RealizeNode(ADrawContext&, TraversalState& state, IteratorPtr&) {
    RealizeGeometry();
    mItem->ClippingPlanes(ClippingPlanes());
    state.mRenderItems.push_back(mItem);
}

ESelectResult SymbolNode::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                     IIntersectionList* hits) {
    return PointPick(*this, context, selection, state, hits).TestSymbol(mSymbol.mPosition);
}

AutoPtr<ChangePacket> SymbolNode::NewChangePacket() {
    return Make<SymbolChangePacket>(*this);
}

SymbolChangePacket::SymbolChangePacket(SymbolNode& node) : ChangePacket(node) {}

SymbolChangePacket::~SymbolChangePacket() = default;

void SymbolChangePacket::NewEffect(EffectInstance* effect) {
    mEffect = effect;
    // The node's geometry stays; the flag files it again, where its quad's reach may have grown.
    SetFlags(ChangeFlags::Geometry);
}

bool SymbolChangePacket::UpdateNode() {
    const bool moved = ChangePacket::UpdateNode();
    // The cast holds because the constructor takes nothing but a SymbolNode.
    auto& node = static_cast<SymbolNode&>(*Node());

    if (HasAny(ChangeFlags::Model)) {
        node.mSymbol = mSymbol;
        // The symbol is written into the vertices, so the next RealizeGeometry has to build them
        // anew.
        node.ClearFlags(NodeFlags::GeometryRealized);
    }
    if (HasAny(ChangeFlags::Effect)) node.mItem->EffectInst(mEffect.Get());
    return moved;
}

void SymbolChangePacket::MergeChanges(const IChangePacket& laterPacket) {
    ChangePacket::MergeChanges(laterPacket);

    const auto* later = InterfaceCast<SymbolChangePacket>(&laterPacket);
    if (!later) return;

    // The later packet's own flags are asked, so a field it did not set keeps the earlier value: a
    // new symbol survives a later packet that brings only an effect.
    if (later->HasAny(ChangeFlags::Model)) mSymbol = later->mSymbol;
    if (later->HasAny(ChangeFlags::Effect)) mEffect = later->mEffect;
}

} // namespace QEL::Graphics
