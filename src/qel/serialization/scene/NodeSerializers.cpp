#include <qel/serialization/scene/NodeSerializers.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>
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

void Style(ARenderNode& node, Record& record) {
    StyleGraph* current = node.AttachedStyleGraph();
    if (!record.Exchange("StyleGraph", current != nullptr)) return;

    const auto inputs = record.Link("StyleGraphInputs", current ? &current->Inputs() : nullptr);
    const auto graph = record.Link("StyleGraphDef", current);
    if (!inputs || !graph) return;

    for (const AutoPtr<AParameter>& stored : *inputs)
        if (AParameter* input = graph->Inputs()[stored->Name()]) input->CopyValue(*stored);
    node.AttachedStyleGraph(graph.Get());
}

} // namespace

void RenderNodeSerializer::Fields(ARenderNode& node, Record& record) {
    const AutoPtr trait = record.Driver().GetSerializerTraitCache().Acquire<RenderNodeTrait>();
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

    record.LinkObject("Entity", node.Entity());
    if (trait) trait->CallAfter(*this, record.Context());
}

void GeometryNodeSerializer::Fields(GeometryNode& node, Record& record) {
    if (const auto geometry = record.Link("RenderGeom", node.RenderGeometry())) node.RenderGeometry(geometry.Get());
    if (const auto box = record.Field("WorldBox", record.IsWriting() ? node.WorldBox() : SBox3())) node.WorldBox(*box);
    if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
}

void GroupNodeSerializer::Fields(GroupNode& group, Record& record) {
    IDataDriver& driver = record.Driver();
    driver.PushGroupNode(&group);
    const ScopeGuard pop([&] { driver.PopGroupNode(); });

    const auto world = record.Link("World", group.World());
    if (world && driver.IsUnfinished(world.Get()))
        record.Fail("a group holds the world that it belongs to");
    else if (world)
        group.World(world.Get());
}

} // namespace QEL::Serialization
