#include <qel/nodes/primitive/APrimitiveNode.h>

#include <qel/nodes/primitive/APrimitiveKey.h>
#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/threads/NamedLock.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <mutex>
#include <optional>

namespace QEL::Graphics {
namespace {

/// The vertices of a unit form in the buffer cache. They know how they are joined, which the model does not when its
/// node has filled it.
class SharedVertices final : public VertexBufferSet {
public:
    explicit SharedVertices(const PrimitiveBuffers& sampled) : mIndices(sampled.indices), mType(sampled.type) {
        AddStream(*sampled.vertices, gstrPrimitiveStdVertexBuffer());
    }

    PrimitiveBuffers Buffers() { return {this, mIndices, mType}; }
    /// The same, with the set's reference taken over.
    static PrimitiveBuffers Buffers(AutoPtr<SharedVertices> set) {
        AutoPtr<AIndexBuffer> indices = set->mIndices;
        const EPrimitiveType type = set->mType;
        return {std::move(set), std::move(indices), type};
    }

    /// Held by a node that adds to the channels. Nodes that only look at them need no lock: see ComputeMissingChannel.
    std::mutex& ChannelsMutex() { return mChannelsMutex; }

private:
    std::mutex mChannelsMutex;
    const AutoPtr<AIndexBuffer> mIndices;
    const EPrimitiveType mType;
};

EVertexFormat ChannelsOf(const AVertexFormat* format) {
    return format ? format->Channels() : EVertexFormat::None;
}

bool LacksChannels(const AVertexFormat* present, const AVertexFormat* required) {
    return present && required && (required->ShaderInputs() & ~present->ShaderInputs()) != 0;
}

/// The process's identity, or a new matrix that `owner` holds. The identity is not counted here: every item of a model
/// that lies in world space refers to it, from every walking thread, and each count would pass its word between them.
SharedMatrix* ToShared(const mat4f& matrix, AutoPtr<SharedMatrix>& owner) {
    if (matrix.IsIdentity()) return SharedMatrix::Identity();
    owner = Make<SharedMatrix>(matrix);
    return owner.Get();
}

void AddToCache(ABuffer& buffer, const UString* name) {
    buffer.Name(name);
    BufferCache::Shared().Add(buffer);
}

} // namespace

decltype(APrimitiveNode::mPreRealizationCB) APrimitiveNode::mPreRealizationCB = nullptr;
decltype(APrimitiveNode::mPostRealizationCB) APrimitiveNode::mPostRealizationCB = nullptr;
decltype(APrimitiveNode::mPostRealizePrimitiveBufferCB) APrimitiveNode::mPostRealizePrimitiveBufferCB = nullptr;

APrimitiveNode::APrimitiveNode(APrimitive* model, NodeFlags flags) {
    SetFlags(flags);
    APrimitiveNode::Model(model);
}

APrimitiveNode::~APrimitiveNode() = default;

void APrimitiveNode::Model(APrimitive* model) {
    const vec3d oldOrigin = OriginInMatrix();
    mSampling.CurrentPrimitive(nullptr);
    mModel = model;
    mIterator.Reset();
    FollowOrigin(oldOrigin);
}

vec3d APrimitiveNode::GeometryOrigin() const {
    return mModel ? mModel->GeometryOffset() : vec3d();
}

SBox3 APrimitiveNode::ModelBox() const {
    return mModel ? mModel->BoundingBox() : SBox3();
}

void APrimitiveNode::EffectInst(EffectInstance* effect) {
    mEffect = effect;
}

EffectInstance* APrimitiveNode::EffectOrDefault(const ADrawContext& context) {
    if (!EffectInst()) EffectInst(NewEffectInstance(context.VirtualDevice(), StockEffectNames::Solid()).Get());
    return EffectInst();
}

AVertexFormat* APrimitiveNode::RequiredVertexFormat(const ADrawContext& context) {
    const EffectInstance* effect = context.OverrideEffect();
    if (!effect) effect = ActiveEffectInstance(context);
    if (!effect) effect = EffectOrDefault(context);
    return effect ? effect->RequiredVertexFormat() : nullptr;
}

bool APrimitiveNode::IsModelSharable(const APrimitive& model) const {
    return !AttachedStyleGraph() && model.IsSharable();
}

AutoPtr<APrimitive> APrimitiveNode::GetSharableModel(const APrimitive& model) const {
    return IsModelSharable(model) ? model.SharedPrimitive() : nullptr;
}

int APrimitiveNode::RealizedOr(int estimate, int lod) const {
    const int realized = RealizedVertexCountOfLOD(lod);
    return realized > 0 ? realized : estimate;
}

int APrimitiveNode::RealizationLOD(const TraversalState& state) const {
    return HasLODs() ? state.mActiveLOD : kFinestLOD;
}

CacheContainer APrimitiveNode::GetBaseCacheContainer(const TraversalState& state) const {
    return AttributeList()->GetCacheContainer(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(),
                                              RealizationLOD(state));
}

void APrimitiveNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    CacheContainer cached;
    if (HasAny(NodeFlags::GeometryRealized)) cached = GetBaseCacheContainer(state);
    const bool isCached = cached.HoldsObjects();

    // The usual visit samples nothing, and so does not ask the model for its origin.
    if (!isCached || mPreRealizationCB || mPostRealizationCB) ActivatePrimitiveContext(mSampling, state);
    if (mPreRealizationCB && mPreRealizationCB(context, state, extra, this, mSampling) == ERealization::Veto) return;

    if (!HasAny(NodeFlags::GeometryRealized)) DropBaseData();

    // The hook may have changed the cache.
    if (const CacheContainer items = isCached && !mPreRealizationCB ? cached : GetBaseCacheContainer(state);
        items.HoldsObjects())
        RefreshItems(items, context, state);
    else
        RealizeItems(context, state);

    if (mPostRealizationCB) mPostRealizationCB(context, state, extra, this, mSampling);
    SetFlags(NodeFlags::Realized);
}

void APrimitiveNode::RealizeItems(ADrawContext& context, TraversalState& state) {
    const AutoPtr primitives = &GetPrimitiveIterator();
    while (APrimitive* primitive = primitives->Next()) {
        mSampling.CurrentPrimitive(primitive);

        const AutoPtr<IRenderGeom> mesh = RealizeBuffer(mSampling, context, state).ToMesh();
        AutoPtr<SharedMatrix> ownMatrix;
        SharedMatrix* const matrix = ToShared(RealizeModelMatrix(mSampling), ownMatrix);
        const auto item = Make<RenderItem>(mesh.Get(), ActiveEffectInstance(context), matrix);
        item->ClippingPlanes(ClippingPlanes());
        AddBaseItem(*item, RealizationLOD(state));
    }
    primitives->Rewind();
}

void APrimitiveNode::RefreshItems(const CacheContainer& items, const ADrawContext& context,
                                  const TraversalState& state) {
    EffectInstance* effect = ActiveEffectInstance(context);
    if (!effect && !context.OverrideEffect()) effect = EffectOrDefault(context);

    // The items follow the primitives in order, so one pass of the iterator serves them all.
    SinglePrimitiveIterator* primitives = nullptr;
    APrimitive* primitive = nullptr;
    int reached = -1;
    for (int index = 0, count = items.Count(); index < count; ++index) {
        auto* item = InterfaceCast<IRenderItem>(items[index]);
        if (!item) continue;

        if (item->EffectInst() != effect) item->EffectInst(effect);
        item->ClippingPlanes(ClippingPlanes());
        if (!item->NeedsMissingChannels() && !context.OverrideEffect()) continue;

        // Without the shared set's lock: a set publishes each of its stream tables whole and keeps them while it
        // lives, so this reads a format that was whole when it was made. A shared set only gains channels, so a stale
        // answer can only be "lacking", and ComputeMissingChannel looks again under the lock.
        IRenderGeom* geometry = item->RenderGeometry();
        if (!geometry || !LacksChannels(geometry->VertexFormat(), RequiredVertexFormat(context))) continue;

        if (!primitives) primitives = &GetPrimitiveIterator();
        for (; reached < index; ++reached)
            primitive = primitives->Next();
        CompleteChannels(*geometry, primitive, context, state);
    }
    if (primitives) primitives->Rewind();
}

void APrimitiveNode::CompleteChannels(IRenderGeom& geometry, APrimitive* primitive, const ADrawContext& context,
                                      const TraversalState& state) {
    mSampling.CurrentPrimitive(primitive);

    // A surface style or a host may have cached something else.
    auto* mesh = InterfaceCast<SimpleMesh>(&geometry);
    if (!mesh || !mSampling.CurrentPrimitive()) {
        geometry.ComputeMissingChannels(*RequiredVertexFormat(context));
        return;
    }

    ActivatePrimitiveContext(mSampling, state);
    PrimitiveBuffers buffers{mesh->VertexBuffer(), mesh->IndexBuffer(), mesh->PrimitiveType()};
    ComputeMissingChannel(buffers, mSampling, context);
    mesh->VertexBuffer(buffers.vertices);
    if (buffers.indices != mesh->IndexBuffer()) mesh->IndexBuffer(buffers.indices);
}

void APrimitiveNode::ActivatePrimitiveContext(APrimitiveContext& sampling, const TraversalState& state) const {
    sampling.LOD(state.mActiveLOD);
    sampling.Activate(GeometryOrigin());
}

SinglePrimitiveIterator& APrimitiveNode::GetPrimitiveIterator() {
    if (!mIterator) mIterator = Make<SinglePrimitiveIterator>(mModel);
    return *mIterator;
}

AutoPtr<APrimitiveKey> APrimitiveNode::ActivePrimitiveKey(const APrimitiveContext& sampling) const {
    const AutoPtr<APrimitive> shared = GetSharableModel(*sampling.CurrentPrimitive());
    return Make<APrimitiveKey>(shared ? *shared : *sampling.CurrentPrimitive(), sampling);
}

ListOfInts APrimitiveNode::ActiveSamplingCount(const APrimitiveContext& sampling) const {
    const AutoPtr<APrimitive> shared = GetSharableModel(*sampling.CurrentPrimitive());
    return (shared ? *shared : *sampling.CurrentPrimitive()).ActiveSamplingCount(sampling);
}

bool APrimitiveNode::SamplePoints(const APrimitive& model, VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                                  const ListOfInts& counts, const APrimitiveContext& sampling) const {
    return model.SamplePoints(vertices, indices, counts, sampling);
}

mat4f APrimitiveNode::RealizeModelMatrix(const APrimitiveContext& sampling) const {
    mat4f matrix;
    if (const APrimitive* primitive = sampling.CurrentPrimitive())
        primitive->RealizeModelMatrix(matrix, GetSharableModel(*primitive).Get());
    return matrix;
}

PrimitiveBuffers APrimitiveNode::RealizeBuffer(APrimitiveContext& sampling, ADrawContext& context,
                                               TraversalState& state) {
    PrimitiveBuffers buffers;
    std::optional<Threads::NamedLock> lock;

    if (IsModelSharable(*sampling.CurrentPrimitive())) {
        // Most nodes find what another built. Only a miss waits for the name, and looks again once it has it.
        const AutoPtr<APrimitiveKey> key = ActivePrimitiveKey(sampling);
        if (!FindBufferFromCache(buffers, *key)) {
            lock.emplace(key->VertexBuffer());
            if (!FindBufferFromCache(buffers, *key)) buffers = BuildSharedBuffers(*key, sampling);
        }
    } else {
        buffers = BuildOwnBuffers(sampling, context);
    }

    ComputeMissingChannel(buffers, sampling, context);
    if (mPostRealizePrimitiveBufferCB) mPostRealizePrimitiveBufferCB(context, state, this, buffers, sampling);
    return buffers;
}

bool APrimitiveNode::FindBufferFromCache(PrimitiveBuffers& buffers, const APrimitiveKey& key) const {
    AutoPtr<SharedVertices> shared = BufferCache::Shared().Find<SharedVertices>(key.VertexBuffer());
    if (!shared) return false;
    buffers = SharedVertices::Buffers(std::move(shared));
    return true;
}

PrimitiveBuffers APrimitiveNode::Sample(const APrimitive& model, EVertexFormat channels,
                                        const APrimitiveContext& sampling) const {
    VertexBufferBuilder vertices(channels | EVertexFormat::Position);
    IndexBufferBuilder indices;
    SamplePoints(model, vertices, indices, ActiveSamplingCount(sampling), sampling);
    return PrimitiveBuffers::From(std::move(vertices), indices, model.PrimitiveType(sampling));
}

PrimitiveBuffers APrimitiveNode::BuildSharedBuffers(const APrimitiveKey& key, const APrimitiveContext& sampling) {
    // Nothing of this node, its origin or its effect, may enter what others will draw.
    APrimitiveContext neutral = sampling;
    neutral.Deactivate();

    const APrimitive& primitive = *sampling.CurrentPrimitive();
    PrimitiveBuffers sampled = Sample(*GetSharableModel(primitive), primitive.SupportedChannels(), neutral);
    ComputeMissingExternalChannel(sampled, *AcquireFormat(EVertexFormat::StandardPrimitive), false);

    sampled.vertices->Name(gstrPrimitiveStdVertexBuffer());
    if (sampled.indices) AddToCache(*sampled.indices, key.IndexBuffer());

    const auto shared = Make<SharedVertices>(sampled);
    AddToCache(*shared, key.VertexBuffer());
    return shared->Buffers();
}

PrimitiveBuffers APrimitiveNode::BuildOwnBuffers(const APrimitiveContext& sampling, const ADrawContext& context) {
    const APrimitive& primitive = *sampling.CurrentPrimitive();
    const EVertexFormat channels = ChannelsOf(RequiredVertexFormat(context)) & primitive.SupportedChannels();
    PrimitiveBuffers buffers = Sample(primitive, channels, sampling);

    const auto set = Make<VertexBufferSet>();
    set->AddStream(*buffers.vertices, gstrPrimitiveStdVertexBuffer());
    buffers.vertices = set;
    return buffers;
}

void APrimitiveNode::ComputeMissingChannel(PrimitiveBuffers& buffers, const APrimitiveContext& sampling,
                                           const ADrawContext& context) {
    const AVertexFormat* required = RequiredVertexFormat(context);

    // Another node may be completing a shared set: one alone adds to it, under the set's lock. The others look
    // without it, since every node of the form looks and a lock's word would pass between their processors: a set
    // publishes each of its stream tables whole and keeps them while it lives, and a shared set only gains channels, so
    // a stale answer can only be "lacking", which is asked again under the lock. Other named buffers are held by their
    // name.
    std::optional<Threads::NamedLock> lock;
    std::unique_lock<std::mutex> writing;
    if (auto* shared = InterfaceCast<SharedVertices>(buffers.vertices.Get())) {
        if (!LacksChannels(shared->VertexFormat(), required)) return;
        writing = std::unique_lock(shared->ChannelsMutex());
    } else if (buffers.vertices->Name()) {
        lock.emplace(buffers.vertices->Name());
    }
    if (!LacksChannels(buffers.vertices->VertexFormat(), required)) return;

    const APrimitive& primitive = *sampling.CurrentPrimitive();
    const EVertexFormat present = ChannelsOf(buffers.vertices->VertexFormat());
    const EVertexFormat sampled = (present | required->Channels()) & primitive.SupportedChannels();

    // Shared sets have all that their model knows from the start.
    auto* set = InterfaceCast<VertexBufferSet>(buffers.vertices.Get());
    const int stream = set && !lock && !writing ? set->IndexOfStream(gstrPrimitiveStdVertexBuffer()) : -1;
    if (stream >= 0 && !HasChannels(present, sampled)) {
        // A model that was edited in place may no longer fit the indices.
        const AutoPtr<AVertexBuffer> resampled = Sample(primitive, sampled, sampling).vertices;
        if (resampled->VertexCount() == set->VertexCount()) set->ReplaceStream(stream, *resampled);
    }

    ComputeMissingExternalChannel(buffers, *required, true);
}

bool APrimitiveNode::ComputeMissingExternalChannel(PrimitiveBuffers& buffers, const AVertexFormat& format,
                                                   bool asNewStream) {
    using enum MeshSupplement::EPlacement;
    return MeshSupplement::ComputeMissingData(buffers.vertices, format, buffers.indices.Get(), buffers.type,
                                              asNewStream ? NewStream : Interleaved);
}

} // namespace QEL::Graphics
