#include <qel/serialization/scene/WorldSerializers.h>

#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/serialization/scene/ZUVDataPublishAgent.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>

#include <algorithm>

namespace QEL::Serialization {

namespace {

/// The shape of an ordered world.
constexpr std::string_view kLeafCapacity = "LeafCapacity";
constexpr std::string_view kFanOut = "FanOut";

/// Realizes nodes as drawing would, but hides none from the agents behind it: one without a box is saved too.
class RealizingAgent : public AAgent {
public:
    RealizingAgent() {
        for (const AutoPtr<AAgent>& agent : mAgents)
            for (const UString* name : {"UseStyleGraph"_id, "EnableComputeMissingChannel"_id})
                if (AParameter* parameter = agent->Parameters()[name]) parameter->AsBool(false);
    }

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override {
        for (const AutoPtr<AAgent>& agent : mAgents)
            agent->BeginPass(context, world, multiThreaded);
        return true;
    }

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        for (const AutoPtr<AAgent>& agent : mAgents)
            if (agent->Visit(context, state, extra) != EAgentControl::Continue) break;
        return EAgentControl::Continue;
    }

    void EndPass(ADrawContext& context, IWorld* world) override {
        for (const AutoPtr<AAgent>& agent : mAgents)
            agent->EndPass(context, world);
    }

private:
    ListOfAgents mAgents = CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id});
};

/// A filter world's other filters yield the occurrence worlds, whose nodes it derives from its own and which a load
/// makes again from them: what is stored is the nodes that the host added.
ESceneFilter SavedFilter(IWorld& world, ESceneFilter filter) {
    return InterfaceCast<Occurrences::OccurrenceFilterWorld>(&world) ? ESceneFilter::Raw : filter;
}

void WriteMembers(IWorld& world, ESerializationMode mode, Record& record) {
    Sys::Stats().Enabled(true);

    // Grown by doubling, the table of written objects and the index of the world's container would move every entry
    // into memory that no cache holds, again and again, for a world of a million nodes.
    const auto members = static_cast<std::size_t>(std::max(world.Count(), 0));
    record.Driver().ReserveWritten(members);
    if (Data::IContainer* container = record.Container())
        container->ReserveChildren(container->Children().size() + members);

    // The order in which the members are written is the order in which they are read, which an ordered world keeps.
    APipeline pipeline;
    pipeline.KeepsOrder(true);
    if (!record.IsPositional()) pipeline.Agents().push_back(Make<RealizingAgent>());
    pipeline.Agents().push_back(Make<ZUVDataPublishAgent>(record, mode));

    ADrawContext* lent = record.Driver().DrawContext();
    const AutoPtr<ADrawContext> own = lent ? nullptr : Make<ADrawContext>();
    ADrawContext& context = lent ? *lent : *own;
    const ESceneFilter filter = context.SceneFilter();
    const ScopeGuard restore([&] { context.SceneFilter(filter); });
    context.SceneFilter(SavedFilter(world, filter));
    pipeline.Run(context, TraversalState::NewTraversalState(), &world);

    if (record.IsPositional()) record.Field(GeneralSerializer::kInterfaceID, KString(Record::kEndMark));
}

AutoPtr<ARenderNode> NodeFor(IBaseInterface& member, ESerializationMode mode) {
    auto* item = HasAny(mode, ESerializationMode::RenderItems) ? InterfaceCast<RenderItem>(&member) : nullptr;
    if (!item) return HasAny(mode, ESerializationMode::Nodes) ? InterfaceCast<ARenderNode>(&member) : nullptr;

    auto node = Make<GeometryNode>();
    node->RenderItem(item);
    return node;
}

void ReadMembers(IWorld& world, GroupNode* group, ESerializationMode mode, Record& record) {
    if (group) group->World(&world);

    const auto stored = std::to_string(ToUnderlying(mode));
    constexpr auto kModes = ESerializationMode::Nodes | ESerializationMode::RenderItems;
    if ((ToUnderlying(mode) & ~ToUnderlying(kModes)) != 0) {
        record.Refuse("PublishMode", "is " + stored + ", which is no publish mode");
        return;
    }
    const auto add = [&](IBaseInterface& member) {
        const AutoPtr<ARenderNode> node = NodeFor(member, mode);
        // The save wrote only what the mode takes: anything else would be lost without a word.
        if (!node) {
            record.Refuse("PublishMode", "is " + stored + ", which does not take a member that follows it");
            return;
        }

        if (record.Driver().IsUnfinished(node.Get()))
            record.Fail("a node holds the world that it belongs to");
        else if (group)
            group->AddChild(node.Get(), true);
        else
            world.Add(node.Get());
    };
    record.ReadMembers([] { return true; }, add);
}

template <class World, class... Arguments>
AutoPtr<IWorld> ManagersWorldOrNew(const IDataDriver& driver, Arguments... arguments) {
    const PersistentObjectManager* manager = driver.ObjectManager();
    if (driver.Nesting() == 1 && manager && manager->World()) return manager->World();
    return Make<World>(arguments...);
}

} // namespace

void WorldSerializer::Transfer(IBaseInterface& object, Record& record) {
    IWorld* world = InterfaceCast<IWorld>(&object);
    if (!world) {
        record.Fail("an object is no world");
        return;
    }

    // The group owns this world only, not those that its nodes link in turn.
    IDataDriver& driver = record.Driver();
    GroupNode* group = driver.TopGroupNode();
    driver.PushGroupNode(nullptr);
    const ScopeGuard pop([&] { driver.PopGroupNode(); });

    const AutoPtr trait = driver.GetSerializerTraitCache().Acquire<WorldTrait>();
    if (trait) trait->CallBefore(*this, record.Context());

    const auto wanted = trait ? trait->PublishMode() : ESerializationMode::Nodes;
    const auto mode = record.Exchange("PublishMode", wanted, ESerializationMode::Nodes);
    if (record.IsReading()) {
        ReadMembers(*world, group, mode, record);
    } else {
        if (driver.Nesting() > 1 && !record.IsPositional()) record.Field(kLinked, true);
        WriteMembers(*world, mode, record);
    }

    if (trait && record.IsOk()) trait->CallAfter(*this, record.Context());
}

template <class World>
AutoPtr<ARefCounted> PlainWorldSerializer<World>::NewResourceInstance(Record& record) {
    if (std::is_same_v<World, SingleNodeWorld>) return Make<World>();
    return ManagersWorldOrNew<World>(record.Driver());
}

template class PlainWorldSerializer<SingleNodeWorld>;
template class PlainWorldSerializer<BSPWorld>;
template class PlainWorldSerializer<LODConsolidatedWorld>;

AutoPtr<ARefCounted> OrderedWorldSerializer::NewResourceInstance(Record& record) {
    // The world keeps no fewer than one of each, whatever is stored.
    const int leafCapacity = record.Exchange(kLeafCapacity, 1, 1);
    const int fanOut = record.Exchange(kFanOut, 1, 1);
    if (!record.IsOk()) return nullptr;
    return ManagersWorldOrNew<OrderedWorld>(record.Driver(), leafCapacity, fanOut);
}

void OrderedWorldSerializer::Transfer(IBaseInterface& object, Record& record) {
    if (record.IsWriting()) {
        const auto* world = InterfaceCast<OrderedWorld>(&object);
        if (!world) {
            record.Fail("an object does not suit its serializer");
            return;
        }
        // Ahead of the members, which the new world takes in.
        record.Field(kLeafCapacity, world->LeafCapacity());
        record.Field(kFanOut, world->FanOut());
    }
    WorldSerializer::Transfer(object, record);
}

AutoPtr<ARefCounted> ARenderListSerializer::NewResourceInstance(Record& record) {
    const ADrawContext* context = record.Driver().DrawContext();
    return ManagersWorldOrNew<ARenderList>(record.Driver(), context ? context->VirtualDevice() : nullptr);
}

void ARenderListSerializer::Fields(IWorld& world, Record& record) {
    using Acceleration = ARenderList::AccelerationType;

    auto* list = InterfaceCast<ARenderList>(&world);
    const bool accelerated = list && list->Acceleration() != Acceleration::None;
    const auto accelerate = record.Field("Accelerate", accelerated);
    // Only whether it is accelerated is stored: a loader's list that is keeps its own kind of acceleration.
    if (list && !accelerated && accelerate.value_or(false)) list->Acceleration(Acceleration::BSP);
}

} // namespace QEL::Serialization
