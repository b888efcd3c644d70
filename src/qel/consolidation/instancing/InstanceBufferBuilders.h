#pragma once

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/toolkit/Forward.h>

#include <unordered_map>

namespace QEL::Graphics::Instancing {

/// Knows the record by which one kind of effect tells the copies of an instanced mesh apart. Every record begins with
/// the rows of the world matrix. Builders do not change, so any thread may use them.
class AInstanceBufferBuilder : public Identified<AInstanceBufferBuilder, ARefCounted, "AInstanceBufferBuilder"> {
public:
    /// The only index at which a record is written.
    static constexpr int kAppend = -1;

    /// A shared format; null when the effect has no room for a record.
    virtual AVertexFormat* RequiredInstanceVertexFormat(const EffectInstance* effect) const = 0;

    /// Appends to `out`, which has the required format, the record of the state's first render item. False, and
    /// nothing added, when there is none to be had.
    virtual bool ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance* effect,
                                     const TraversalState& state) const = 0;
};

/// Texture-coordinate sets 1 to 4, and in set 5 the colour of the item's own effect instance, which must be solid.
class SolidInstanceBufferBuilder : public AInstanceBufferBuilder {
public:
    AVertexFormat* RequiredInstanceVertexFormat(const EffectInstance* effect) const override;
    bool ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance* effect,
                             const TraversalState& state) const override;
};

/// Sets 1 to 4, and in sets 5 to 7 the rows of the normal matrix, which are not finite for a matrix that flattens.
class BasicMaterialInstanceBufferBuilder : public AInstanceBufferBuilder {
public:
    AVertexFormat* RequiredInstanceVertexFormat(const EffectInstance* effect) const override;
    bool ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance* effect,
                             const TraversalState& state) const override;
};

/// The matrix alone, in the four fields of the effect's format that end with its last texture coordinate.
class FragmentEffectInstanceBufferBuilder : public AInstanceBufferBuilder {
public:
    AVertexFormat* RequiredInstanceVertexFormat(const EffectInstance* effect) const override;
    bool ComputeInstanceData(VertexBufferBuilder& out, int index, const EffectInstance* effect,
                             const TraversalState& state) const override;
};

/// The builders, by the class id or the name of the effect instances that they serve. The toolkit makes and destroys
/// the one cache; any thread may look into it while nobody adds.
class InstanceBufferBuilderCache {
public:
    /// Made with the three builders above, if need be.
    static InstanceBufferBuilderCache& Instance();
    static void Destroy();

    /// The first builder under a name stays.
    void Add(const UString* name, AutoPtr<AInstanceBufferBuilder> builder);
    /// Null when there is none.
    AInstanceBufferBuilder* Find(const UString* name) const;

private:
    void Initialize();

    std::unordered_map<const UString*, AutoPtr<AInstanceBufferBuilder>> mBuilders;
};

} // namespace QEL::Graphics::Instancing
