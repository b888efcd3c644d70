/*
 * Turns render items into per-instance vertex records and keeps the table that finds the builder
 * for an effect. A caller looks a builder up in the cache, asks it for the vertex format, and then
 * has it append one record per traversal state to a buffer of that format. Format and record
 * struct are declared apart, so the two must agree field by field. The builders hold no state of
 * their own; the cache is made on first use.
 */
#include <qel/consolidation/instancing/InstanceBufferBuilders.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Instancing {

namespace {

using enum EVertexFieldType;

constexpr std::size_t kMatrixRows = 4;

// Goes into the buffer as raw vertex data, so members must follow the order of the builder's
// format: four Float4 rows and a Float3, 4 * 16 + 12 = 76 bytes. The assertion catches padding,
// but not a changed order.
struct SolidRecord {
    mat4f world;
    vec3f color;
};
static_assert(sizeof(SolidRecord) == 76);

struct MaterialRecord {
    mat4f world;
    vec4f normalRows[3];
};
static_assert(sizeof(MaterialRecord) == 112);

std::unique_ptr<InstanceBufferBuilderCache> gCache;

// The set number comes from the fields already present, so the order of `types` decides it: the
// first is added at count 0 and gets set 1, the fifth gets set 5.
AVertexFormat* FormatFromSetOne(std::initializer_list<EVertexFieldType> types) {
    VertexFormat format;
    for (const EVertexFieldType type : types)
        format.AppendField(TexCoordUsage(format.FieldCount() + 1), type);
    return AcquireFormat(format);
}

const IRenderItem* FirstItemOf(const TraversalState& state) {
    return state.mRenderItems.empty() ? nullptr : state.mRenderItems.front().Get();
}

mat4f WorldOf(const TraversalState& state, const IRenderItem& item) {
    return SharedMatrix::ValuesOf(state.GetItemMatrix(item).Get());
}

template <class Record>
void Write(VertexBufferBuilder& out, int index, const Record& record) {
    if (index == AInstanceBufferBuilder::kAppend) out.AddVertices(1, &record);
}

// Computes the inverse transpose of the upper 3x3 part, which keeps normals perpendicular under
// uneven scaling. Each row is the cross product of the other two axes over the determinant: axes
// (2,0,0), (0,1,0), (0,0,1) have determinant 2 and give (0.5,0,0), (0,1,0), (0,0,1).
MaterialRecord WithNormalMatrix(const mat4f& world) {
    const auto axis = [&](int row) { return vec3f(world[row][0], world[row][1], world[row][2]); };
    const float determinant = Dot(axis(0), Cross(axis(1), axis(2)));

    MaterialRecord record{world, {}};
    for (int row = 0; row < 3; ++row)
        record.normalRows[row] = vec4f(Cross(axis((row + 1) % 3), axis((row + 2) % 3)) / determinant, 0);
    return record;
}

} // namespace

AVertexFormat* SolidInstanceBufferBuilder::RequiredInstanceVertexFormat(const EffectInstance*) const {
    return FormatFromSetOne({Float4, Float4, Float4, Float4, Float3});
}

bool SolidInstanceBufferBuilder::ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance* effect,
                                                     const TraversalState& state) const {
    const IRenderItem* item = FirstItemOf(state);
    const auto* solid = item ? InterfaceCast<SolidEffectInstance>(item->EffectInst()) : nullptr;
    // `effect` is checked for its type alone; the colour comes from the item's own effect. Both
    // tests precede the write, so a false return leaves `out` untouched.
    if (!solid || !InterfaceCast<SolidEffectInstance>(effect)) return false;

    Write(out, index, SolidRecord{WorldOf(state, *item), solid->Color()});
    return true;
}

AVertexFormat* BasicMaterialInstanceBufferBuilder::RequiredInstanceVertexFormat(const EffectInstance*) const {
    return FormatFromSetOne({Float4, Float4, Float4, Float4, Float4, Float4, Float4});
}

bool BasicMaterialInstanceBufferBuilder::ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance*,
                                                             const TraversalState& state) const {
    const IRenderItem* item = FirstItemOf(state);
    if (item) Write(out, index, WithNormalMatrix(WorldOf(state, *item)));
    return item != nullptr;
}

AVertexFormat* FragmentEffectInstanceBufferBuilder::RequiredInstanceVertexFormat(const EffectInstance* effect) const {
    const AVertexFormat* required = effect ? effect->RequiredVertexFormat() : nullptr;
    if (!required) return nullptr;

    // Cuts trailing fields that are not texture coordinates, then takes the last four that remain.
    // With a position, five texture coordinates and a colour, the colour is cut and the last four
    // texture coordinates receive the matrix rows.
    std::span<const VertexField> fields = required->Fields();
    while (!fields.empty() && UsageKind(fields.back().mUsage) != EVertexFieldUsage::TexCoord)
        fields = fields.first(fields.size() - 1);
    if (fields.size() < kMatrixRows) return nullptr;

    VertexFormat format;
    // The effect's usages are kept, but the type is forced to Float4 to fit the rows of the
    // `mat4f` that is written.
    for (const VertexField& field : fields.last(kMatrixRows))
        format.AppendField(field.Usage(), Float4);
    return AcquireFormat(format);
}

bool FragmentEffectInstanceBufferBuilder::ComputeInstanceData(VertexBufferBuilder& out, int index,
                                                              const EffectInstance*,
                                                              const TraversalState& state) const {
    const IRenderItem* item = FirstItemOf(state);
    if (item) Write(out, index, WorldOf(state, *item));
    return item != nullptr;
}

InstanceBufferBuilderCache& InstanceBufferBuilderCache::Instance() {
    // After `Destroy` the next call builds a new cache with the standard builders only; references
    // to the old one are then invalid.
    if (!gCache) {
        gCache = std::make_unique<InstanceBufferBuilderCache>();
        gCache->Initialize();
    }
    return *gCache;
}

void InstanceBufferBuilderCache::Destroy() {
    gCache.reset();
}

void InstanceBufferBuilderCache::Initialize() {
    Add(SolidEffectInstance::InterfaceID(), Make<SolidInstanceBufferBuilder>());
    Add(BasicMaterialEffectInstance::InterfaceID(), Make<BasicMaterialInstanceBufferBuilder>());
    Add(AFragmentEffectInstance::InterfaceID(), Make<FragmentEffectInstanceBufferBuilder>());
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): it is moved into the table.
void InstanceBufferBuilderCache::Add(const UString* name, AutoPtr<AInstanceBufferBuilder> builder) {
    // Keys are compared as pointers, not as text, here and in `Find`. When the name is taken, the
    // table stays as it is and the new builder is released with the parameter.
    mBuilders.try_emplace(name, std::move(builder));
}

AInstanceBufferBuilder* InstanceBufferBuilderCache::Find(const UString* name) const {
    const auto found = mBuilders.find(name);
    return found != mBuilders.end() ? found->second.Get() : nullptr;
}

} // namespace QEL::Graphics::Instancing
