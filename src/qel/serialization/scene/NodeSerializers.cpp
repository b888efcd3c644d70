#include <qel/serialization/scene/NodeSerializers.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/resources/MeshSerializers.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Serialization {

namespace {

void Placement(ARenderNode& node, Record& record) {
    const SharedMatrix* current = record.IsWriting() ? node.WorldMatrix() : nullptr;
    const bool hasMatrix = record.Exchange("HasWorldMatrix", current != nullptr);
    if (current) record.Check(GeneralSerializer::Serialize(*current, record.Container(), record.Context()));

    // A package does not hold the identity, so every node from one gets a matrix.
    if (record.IsReading() && (hasMatrix || !record.IsPositional())) {
        const auto matrix = Make<SharedMatrix>();
        record.Value(GeneralSerializer::kWorldMatrix, matrix->Values());
        node.WorldMatrix(matrix.Get(), false);
    }
}

/// The inputs stored are those of one graph, which any number of nodes may share: the first node loaded that links
/// them makes the graph from its definition and fills it, on the driver's thread, and every other finds that graph. So
/// a graph is never filled on two threads, nor is a fragment made apart.
void Style(ARenderNode& node, Record& record) {
    StyleGraph* current = node.AttachedStyleGraph();
    if (!record.Exchange("StyleGraph", current != nullptr)) return;

    const auto inputs = record.Link("StyleGraphInputs", current ? &current->Inputs() : nullptr);
    StyleGraph* made =
        record.IsReading() && inputs ? InterfaceCast<StyleGraph>(record.Driver().FindMadeFrom(inputs.Get())) : nullptr;
    if (made && !record.IsPositional()) {
        node.AttachedStyleGraph(made);
        return;
    }
    // An archive holds the definition's link in any case.
    const auto graph = record.Link("StyleGraphDef", current);
    if (!inputs || !graph) return;

    if (record.IsReading() && !made) {
        if (WritingApart::GiveUpHere()) {
            record.Fail();
            return;
        }
        for (const AutoPtr<AParameter>& stored : *inputs)
            if (AParameter* input = graph->Inputs()[stored->Name()]) input->CopyValue(*stored);
        record.Driver().NoteMadeFrom(inputs.Get(), graph.Get());
    }
    node.AttachedStyleGraph(made ? made : graph.Get());
}

/// The flags that a host sets and the library only reads.
constexpr NodeFlags kHostFlags = NodeFlags::Hidden | NodeFlags::NotSelectable | NodeFlags::HostMark |
                                 NodeFlags::NoConsolidation | NodeFlags::HostKeepsOutside | NodeFlags::Excluded |
                                 NodeFlags::NotCulled | NodeFlags::ReceivesNoShadows | NodeFlags::CastsNoShadow |
                                 NodeFlags::InstancingCandidate;

/// Keeps an entity that was loaded alive as long as its node, which does not own its entity.
const UString* LoadedEntityID() {
    return "QEL.Serialization.LoadedEntity"_id;
}

/// The stored matrix maps into the locale whose origin is stored. A loading host that gives a strategy gets the locale
/// of that strategy there; without one the node is placed in plain coordinates, as precisely as single precision
/// allows.
void PlaceInLocale(ARenderNode& node, const vec3d& origin, ALocaleStrategy* strategy) {
    ALocale* locale = strategy ? strategy->GetLocale(origin) : nullptr;
    const vec3d offset = origin - (locale ? locale->Origin() : vec3d());
    if (offset != vec3d()) {
        mat4d matrix(SharedMatrix::ValuesOf(node.WorldMatrix()));
        for (int row = 0; row < 4; ++row)
            matrix.Axis(row, matrix.Axis(row) + offset * matrix[row][3]);
        node.WorldMatrix(Make<SharedMatrix>(mat4f(matrix)).Get(), false);
    }
    node.Locale(locale);
    node.ClearFlags(NodeFlags::WorldBoxValid);
}

/// What a host sets on every node beside its placement and attachments.
void HostSettings(ARenderNode& node, Record& record) {
    if (const auto flags = record.Field("NodeFlags", std::uint32_t(ToUnderlying(node.Flags() & kHostFlags))))
        node.Flags((node.Flags() & ~kHostFlags) | (static_cast<NodeFlags>(*flags) & kHostFlags));
    if (const auto priority = record.Field("Priority", node.Priority())) node.Priority(*priority);

    const ALocale* locale = record.IsWriting() ? node.Locale() : nullptr;
    if (record.Exchange("HasLocale", locale != nullptr)) {
        ALocaleStrategy* strategy = record.Driver().LocaleStrategy();
        // The host's strategy is asked on the driver's thread.
        if (record.IsReading() && strategy && WritingApart::GiveUpHere()) {
            record.Fail();
            return;
        }
        if (const auto origin = record.Field("LocaleOrigin", locale ? locale->Origin() : vec3d()))
            PlaceInLocale(node, *origin, strategy);
    }
}

/// A node placed at infinity, or by a matrix of NaN, has a box that reading refuses, which would cost the load: it is
/// stored empty, which it draws and picks as, and a new matrix makes it anew.
SBox3 StoredBox(GeometryNode& node) {
    const SBox3 box = node.WorldBox();
    return IsSoundBox(box) ? box : SBox3();
}

} // namespace

void RenderNodeSerializer::Fields(ARenderNode& node, Record& record) {
    // Apart from the driver's thread the trait is only looked for, and a host's callback is called on that thread.
    SerializerTraitCache& traits = record.Driver().GetSerializerTraitCache();
    const bool isApart = WritingApart::OnThisThread() != nullptr;
    const AutoPtr trait = isApart ? InterfaceCast<RenderNodeTrait>(traits.Find(RenderNodeTrait::Key()))
                                  : traits.Acquire<RenderNodeTrait>();
    if (isApart && (!trait || trait->GetCallback())) {
        record.Fail();
        return;
    }
    if (trait) trait->CallBefore(*this, record.Context());

    Placement(node, record);
    if (const auto planes = record.Link("ClippingPlane", node.ClippingPlanes())) node.ClippingPlanes(planes.Get());
    Style(node, record);
    if (record.Exchange("Billboard", node.HasAny(NodeFlags::HasBillboard)))
        if (const auto billboard = record.Link("Billboard", node.AttachedBillboard()))
            node.AttachedBillboard(billboard.Get());
    if (const auto scheme = record.Link("LocalGraphicScheme", node.LocalGraphicScheme()))
        node.LocalGraphicScheme(scheme.Get());
    if (!record.IsOk()) return;

    IBaseInterface* entity = record.LinkObject("Entity", node.Entity());
    if (auto* counted = dynamic_cast<ARefCounted*>(entity)) {
        node.SetAttachmentImp(LoadedEntityID(), counted);
        node.Entity(entity);
    }
    if (record.Since(2)) HostSettings(node, record);
    if (trait) trait->CallAfter(*this, record.Context());
}

AutoPtr<ARefCounted> GeometryNodeSerializer::NewResourceInstance(Record& record) {
    vec3d origin;
    if (record.Since(2)) record.Value(kGeometryOrigin, origin);
    if (origin == vec3d()) return Make<GeometryNode>();

    const auto node = Make<GeometryNodeDouble>();
    node->GeometryOffset(origin);
    return node;
}

void GeometryNodeSerializer::Transfer(IBaseInterface& object, Record& record) {
    // First, for `NewResourceInstance`.
    if (record.IsWriting() && record.Since(2)) {
        const auto* node = InterfaceCast<GeometryNode>(&object);
        vec3d origin = node ? node->GeometryOrigin() : vec3d();
        record.Value(kGeometryOrigin, origin);
    }
    SerializerOf::Transfer(object, record);
}

void GeometryNodeSerializer::Fields(GeometryNode& node, Record& record) {
    // Its box would be made from the shared geometry's.
    if (record.IsWriting() && !node.HasAny(NodeFlags::WorldBoxValid) && WritingApart::GiveUpHere()) {
        record.Fail();
        return;
    }
    if (const auto geometry = record.Link("RenderGeom", node.RenderGeometry())) node.RenderGeometry(geometry.Get());
    if (const auto box = record.Field("WorldBox", record.IsWriting() ? StoredBox(node) : SBox3())) {
        // A box of NaN or inverted would keep the node from ever being drawn.
        if (IsSoundBox(*box))
            node.WorldBox(*box);
        else
            record.Refuse("WorldBox", "is not a box");
    }
    if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());

    IRenderItem& item = *node.RenderItem();
    if (record.Since(2)) TransferItemIDs(item, record);
    // The item draws with the node's planes, and a host reads them there before the first draw.
    if (record.IsReading()) item.ClippingPlanes(node.ClippingPlanes());
}

void GroupNodeSerializer::Fields(GroupNode& group, Record& record) {
    IDataDriver& driver = record.Driver();
    driver.PushGroupNode(&group);
    const ScopeGuard pop([&] { driver.PopGroupNode(); });

    // Such a file would not load again; only a world that keeps no record of its groups lets one be made.
    if (record.IsWriting() && group.World() && driver.IsUnfinished(group.World())) {
        record.Fail("a group holds the world that it belongs to");
        return;
    }
    const auto world = record.Link("World", group.World());
    if (world && driver.IsUnfinished(world.Get()))
        record.Fail("a group holds the world that it belongs to");
    else if (world)
        group.World(world.Get());
}

} // namespace QEL::Serialization
