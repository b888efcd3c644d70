#pragma once

#include <qel/nodes/primitive/AOriginNode.h>
#include <qel/platform/objects/models/APrimitiveContext.h>

namespace QEL::Devices {
class AVertexFormat;
class IndexBufferBuilder;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Graphics {

class APrimitiveKey;
class CacheContainer;
struct PrimitiveBuffers;

/// A host's answer before a primitive node is realized.
enum class ERealization : int { Proceed = 0, Veto = 1 };

/// The name of the stream, in a primitive's vertex-buffer set, that holds what its model sampled.
inline const UString* gstrPrimitiveStdVertexBuffer() {
    return "Primitive.VB.Channel.Std"_id;
}

/// A node that draws one geometric model. A visit samples it into a render item for the level of detail in force, which
/// later visits reuse until `NodeFlags::GeometryRealized` is cleared; they only hand on the effect and the clipping
/// planes, and add the channels that the effect needs.
///
/// Sharable models draw the buffers of their unit form, which the buffer cache keeps for all nodes. A node without a
/// model draws nothing; one without an effect gives itself a stock solid one.
class APrimitiveNode : public Identified<APrimitiveNode, AOriginNode, "APrimitiveNode"> {
public:
    // Hooks for the host, called on the walking threads. Each may be null. Points, rays and infinite lines call none.

    /// Runs at every visit, with the primitive context activated, before anything is looked up or built.
    static ERealization (*mPreRealizationCB)(ADrawContext&, TraversalState&, IteratorPtr& extra, APrimitiveNode*,
                                             APrimitiveContext&);
    /// Runs at every visit that was not vetoed, before the node is marked as realized.
    static void (*mPostRealizationCB)(ADrawContext&, TraversalState&, IteratorPtr& extra, APrimitiveNode*,
                                      APrimitiveContext&);
    /// Runs before buffers go into a new item, and may replace them.
    static void (*mPostRealizePrimitiveBufferCB)(ADrawContext&, TraversalState&, APrimitiveNode*, PrimitiveBuffers&,
                                                 APrimitiveContext&);

    explicit APrimitiveNode(APrimitive* model = nullptr, NodeFlags flags = NodeFlags::None);
    ~APrimitiveNode() override;

    /// May be null. The setter keeps model coordinates where they were in the world, and leaves the realized items
    /// alone: a change packet replaces those too.
    APrimitive* Model() const { return mModel.Get(); }
    virtual void Model(APrimitive* model);
    /// Null when there is no model, or one of another class.
    template <class ModelClass>
    ModelClass* ModelAs() const {
        return InterfaceCast<ModelClass>(mModel.Get());
    }

    virtual EffectInstance* EffectInst() const { return mEffect.Get(); }
    virtual void EffectInst(EffectInstance* effect);
    /// What the items are drawn with; may be null.
    virtual EffectInstance* ActiveEffectInstance(const ADrawContext&) const { return EffectInst(); }
    /// That of the context's override effect, else of the active effect. Null only when no effect can be had.
    virtual AVertexFormat* RequiredVertexFormat(const ADrawContext& context);

    /// False on a node with a style graph, whose strokes need the model's true shape.
    virtual bool IsModelSharable(const APrimitive& model) const;
    /// The unit form; null when the model is not to be shared.
    virtual AutoPtr<APrimitive> GetSharableModel(const APrimitive& model) const;

    /// The level under which the items of that visit are cached.
    int RealizationLOD(const TraversalState& state) const;
    /// Those items; a false view when there are none yet.
    virtual CacheContainer GetBaseCacheContainer(const TraversalState& state) const;

    vec3d GeometryOrigin() const override;
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    AutoPtr<ChangePacket> NewChangePacket() override = 0;

protected:
    SBox3 ModelBox() const override;

    /// The node's effect, which is a new stock solid one if it had none. Null without any device.
    EffectInstance* EffectOrDefault(const ADrawContext& context);
    /// What is realized at that level, or else the estimate.
    int RealizedOr(int estimate, int lod) const;
    /// A model's sampling count as `VertexCountOfLOD` estimates it for a level: in proportion, rounded down.
    static int ScaledToLOD(int count, int lod) { return int(float(count) * (float(lod) / float(kFinestLOD))); }

    // The steps of a realization. They work on the current primitive of `sampling`.

    virtual void ActivatePrimitiveContext(APrimitiveContext& sampling, const TraversalState& state) const;
    virtual SinglePrimitiveIterator& GetPrimitiveIterator();
    virtual AutoPtr<APrimitiveKey> ActivePrimitiveKey(const APrimitiveContext& sampling) const;
    virtual ListOfInts ActiveSamplingCount(const APrimitiveContext& sampling) const;
    /// `model` is the current primitive or its unit form.
    virtual bool SamplePoints(const APrimitive& model, VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                              const ListOfInts& counts, const APrimitiveContext& sampling) const;

    /// Finds or builds the buffers, with every channel that the effect needs.
    virtual PrimitiveBuffers RealizeBuffer(APrimitiveContext& sampling, ADrawContext& context, TraversalState& state);
    virtual bool FindBufferFromCache(PrimitiveBuffers& buffers, const APrimitiveKey& key) const;
    /// Carries the buffers' vertices into the node's frame.
    virtual mat4f RealizeModelMatrix(const APrimitiveContext& sampling) const;

    /// Samples again for the missing channels that the model knows, and derives the others from the mesh.
    virtual void ComputeMissingChannel(PrimitiveBuffers& buffers, const APrimitiveContext& sampling,
                                       const ADrawContext& context);
    /// A failure leaves the buffers as they were.
    virtual bool ComputeMissingExternalChannel(PrimitiveBuffers& buffers, const AVertexFormat& format,
                                               bool asNewStream);

private:
    void RealizeItems(ADrawContext& context, TraversalState& state);
    void RefreshItems(const CacheContainer& items, const ADrawContext& context, const TraversalState& state);
    /// `primitive` is the one that the item was realized from, if any.
    void CompleteChannels(IRenderGeom& geometry, APrimitive* primitive, const ADrawContext& context,
                          const TraversalState& state);

    PrimitiveBuffers Sample(const APrimitive& model, EVertexFormat channels, const APrimitiveContext& sampling) const;
    PrimitiveBuffers BuildSharedBuffers(const APrimitiveKey& key, const APrimitiveContext& sampling);
    PrimitiveBuffers BuildOwnBuffers(const APrimitiveContext& sampling, const ADrawContext& context);

    AutoPtr<APrimitive> mModel;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<SinglePrimitiveIterator> mIterator;
    APrimitiveContext mSampling;
};

} // namespace QEL::Graphics
