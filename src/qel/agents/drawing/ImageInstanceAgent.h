#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>
#include <qel/toolkit/nodes/NodeFlags.h>

namespace QEL::Objects {
class ImageSource;
}
namespace QEL::Devices {
class AVirtualDevice;
class SimpleMesh;
} // namespace QEL::Devices

namespace QEL::Graphics {

class GeometryNode;

/// What the images that are drawn together have in common. All is borrowed from nodes of the walked world.
struct ImageInstanceKey {
    /// Sources count as equal by their contents.
    bool operator==(const ImageInstanceKey& other) const;
    std::size_t HashCode() const;

    const ImageSource* source = nullptr;
    const GraphicScheme* scheme = nullptr;
    ALocale* locale = nullptr;
    bool isDouble = false;
};

/// Draws many `ImageNode2` with one draw for each picture. It takes, and prunes, those that carry `kInstancedImage`
/// and show a named picture on a whole bounded plane, without clipping planes of their own. After the walk it hands on
/// one deferred state for each locale, with an instanced render item for each picture. Stands after the
/// `RealizeBoxAgent` and before the `DrawAgent`.
class ImageInstanceAgent : public AgentPrototype<ImageInstanceAgent, AAgent, "ImageInstanceAgent"> {
public:
    static constexpr NodeFlags kInstancedImage = NodeFlags::InstancedImage;

    ImageInstanceAgent();
    ~ImageInstanceAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    TraversalStatePtr GetDeferred(ADrawContext& context) override;

private:
    struct Instance {
        ImageInstanceKey key;
        /// From the unit square into the key's locale.
        mat4f placement;
    };

    /// False unless the state's node is an image of that precision which can be instanced.
    template <class T>
    bool AddInstance(const TraversalState& state);
    void GroupInstances(AVirtualDevice* device);
    TraversalState& DeferredStateFor(ALocale* locale);

    AutoPtr<SimpleMesh> mUnitSquare;
    /// The node of the deferred states.
    AutoPtr<GeometryNode> mPlaceholder;
    LaneList<Instance> mInstances;
    std::vector<TraversalStatePtr> mDeferred;
};

} // namespace QEL::Graphics
