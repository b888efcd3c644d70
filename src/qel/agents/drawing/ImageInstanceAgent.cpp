/*
 * Gathers image nodes during the walk and turns them into instanced draws once it is over. `Visit`
 * reduces a node that qualifies to a key and a matrix and prunes it; any other goes on to be drawn
 * in the ordinary way. `GetDeferred` then groups what was gathered by key, builds a render item
 * for each group over one shared unit square, and hands out the states one per call. `BeginPass`
 * must have run before, since grouping uses the square and the placeholder it makes. Keys only
 * borrow their pointers, so the nodes' data must last until the grouping is done.
 */
#include <qel/agents/drawing/ImageInstanceAgent.h>

#include <qel/nodes/images/ImageNode2.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/nodes/GeometryNode.h>

#include <unordered_map>

namespace QEL::Graphics {

namespace {

struct KeyHash {
    std::size_t operator()(const ImageInstanceKey& key) const { return key.HashCode(); }
};

// One instanced draw in the making; `key.source` is dereferenced later and must not be null.
struct Group {
    ImageInstanceKey key;
    std::vector<mat4f> placements;
};

/// Sampled as an image node samples its own plane.
AutoPtr<SimpleMesh> UnitSquare() {
    const auto plane = Make<BoundedPlane<float>>();
    plane->SamplingCountU(2);
    plane->SamplingCountV(2);

    VertexBufferBuilder vertices(EVertexFormat::PositionNormalTexCoord);
    IndexBufferBuilder indices;
    Image<float>(plane, nullptr).GetSamplePoints(vertices, indices, 1.0f, {});
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

// The matrices are copied as they lie in memory, so the format must describe exactly one `mat4f`:
// four rows of four floats, in order.
AutoPtr<AVertexBuffer> InstanceRecords(std::span<const mat4f> placements) {
    // The square's own vertices already carry a texture coordinate, so the rows start beyond it:
    // rows 0 to 3 go to sets 2 to 5.
    constexpr int kSetOfFirstRow = 2;
    VertexFormat format;
    for (int row = 0; row < 4; ++row)
        format.AppendField(TexCoordUsage(kSetOfFirstRow + row), EVertexFieldType::Float4);

    VertexBufferBuilder builder(format);
    builder.AddVertices(static_cast<int>(placements.size()), placements.data());
    return builder.ToVertexBuffer();
}

// Null if there is no effect; the caller puts that null into the state's list as it is. A texture
// that can't be had does not stop the draw, which then goes without `ShowPicture`.
AutoPtr<IRenderItem> InstancedItem(AVirtualDevice& device, const SimpleMesh& square, const Group& group) {
    const auto effect = NewEffectInstance<SolidEffectInstance>(&device, StockEffectNames::SolidTex());
    if (!effect) return nullptr;

    effect->InstancedFlag(true);
    if (const AutoPtr<ASimpleTexture> texture = AcquireImageTexture(device, *group.key.source))
        ShowPicture(*effect, *group.key.source, *texture);

    const auto mesh = Make<InstancedMesh>(square.PrimitiveType(), square.VertexBuffer(), square.IndexBuffer(),
                                          InstanceRecords(group.placements));
    return Make<RenderItem>(mesh.Get(), effect.Get());
}

} // namespace

// The cheap comparisons come first, so that the contents of the sources are compared only when all
// else agrees.
bool ImageInstanceKey::operator==(const ImageInstanceKey& other) const {
    return scheme == other.scheme && locale == other.locale && isDouble == other.isDouble && *source == *other.source;
}

// Precision is left out, which is allowed: keys that differ in it alone collide and are told apart
// by `==`. What is hashed must stay a subset of what `==` compares, or equal keys could end up in
// two groups.
std::size_t ImageInstanceKey::HashCode() const {
    return HashOf(source->name, scheme, locale);
}

ImageInstanceAgent::ImageInstanceAgent() = default;

ImageInstanceAgent::~ImageInstanceAgent() = default;

bool ImageInstanceAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    if (!mUnitSquare) {
        mUnitSquare = UnitSquare();
        mPlaceholder = Make<GeometryNode>();
        // Or the host would be asked to realize it.
        mPlaceholder->SetFlags(NodeFlags::Realized);
    }
    return true;
}

EAgentControl ImageInstanceAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    if (!node || !node->HasAny(kInstancedImage) || state.HasAny(TraversalFlags::HeldBack) || !context.VirtualDevice())
        return EAgentControl::Continue;

    // One draw has one set of clipping planes.
    if (node->ClippingPlanes()) return EAgentControl::Continue;
    // The second precision is tried only if the first one failed, so a node is recorded once at
    // most.
    return AddInstance<double>(state) || AddInstance<float>(state) ? EAgentControl::Prune : EAgentControl::Continue;
}

template <class T>
bool ImageInstanceAgent::AddInstance(const TraversalState& state) {
    const auto* node = InterfaceCast<ImageNode2<T>>(state.RenderNode());
    const Image<T>* image = node ? node->Model() : nullptr;
    // The name is required because the key's hash is built from it.
    if (!image || !image->Source() || !image->Source()->name) return false;

    const auto* plane = InterfaceCast<BoundedPlane<T>>(image->Geometry());
    if (!plane || !plane->IsSharable()) return false;

    mat4d inNode = plane->ModelMatrix();
    // The difference is taken in double, before the matrix is narrowed to float. With the plane at
    // 10,000,000.25 and the node's origin at 10,000,000, the 0.25 survives; a float of that size
    // moves in steps of 1 and would lose it.
    inNode.Origin(vec3d(plane->Origin()) - node->GeometryOrigin());

    const ImageInstanceKey key{image->Source(), node->LocalGraphicScheme(), state.mpLocale, std::is_same_v<T, double>};
    mInstances.Add({key, mat4f(inNode * mat4d(SharedMatrix::ValuesOf(state.mpWorldMatrix.Get())))});
    return true;
}

// States leave from the back of the list. The call after the last one groups again, and gives null
// only because `Take` has left no instances behind.
TraversalStatePtr ImageInstanceAgent::GetDeferred(ADrawContext& context) {
    if (mDeferred.empty()) GroupInstances(context.VirtualDevice());
    if (mDeferred.empty()) return nullptr;

    TraversalStatePtr state = std::move(mDeferred.back());
    mDeferred.pop_back();
    return state;
}

void ImageInstanceAgent::GroupInstances(AVirtualDevice* device) {
    std::vector<Group> groups;
    std::unordered_map<ImageInstanceKey, std::size_t, KeyHash> positions;
    for (const auto& [key, placement] : mInstances.Take()) {
        // The map holds indices, since pointers into `groups` would dangle when it grows. For keys
        // A, B, A it holds A at 0 and B at 1, and A's group ends up with two placements.
        const auto [position, isNew] = positions.try_emplace(key, groups.size());
        if (isNew) groups.push_back({key, {}});
        groups[position->second].placements.push_back(placement);
    }

    // Groups of double precision come first, and so do their items within each state; the order is
    // otherwise that of first appearance.
    std::ranges::stable_partition(groups, [](const Group& group) { return group.key.isDouble; });
    for (const Group& group : groups)
        DeferredStateFor(group.key.locale).mRenderItems.push_back(InstancedItem(*device, *mUnitSquare, group));
}

TraversalState& ImageInstanceAgent::DeferredStateFor(ALocale* locale) {
    for (const TraversalStatePtr& state : mDeferred)
        if (state->mpLocale == locale) return *state;

    TraversalState& state = *mDeferred.emplace_back(TraversalState::NewTraversalState());
    // Agents such as the `TextureAgent` pass over a state without a render node. No world matrix
    // is set, as the placements already contain those of their nodes.
    state.mpNode = mPlaceholder.Get();
    state.mpLocale = locale;
    return state;
}

} // namespace QEL::Graphics
