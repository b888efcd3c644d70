// A pavilion as a line drawing: the hidden-line stage feeds a plotter of the host's own, which writes an SVG. The same
// pieces are then drawn into the PNG.

#include "Gallery.h"
#include "Host.h"

#include <qel/hiddenline/HLRStage.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <fstream>

namespace {

using namespace Gallery;

/// Keeps the polylines that it is given, in device coordinates.
class Plotter : public IVectorOutput {
public:
    // Works on what the plotter has collected so far, so the hidden-line stage must have rendered
    // before. With no polylines it still writes a valid, empty drawing and answers true.
    bool WriteSVG(const std::string& path, int width, int height) const {
        std::ofstream file(path);
        file << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )" << width << ' ' << height << "\">\n"
             << R"(<g fill="none" stroke="black" stroke-linecap="round" stroke-linejoin="round">)" << '\n';
        for (const AutoPtr<SimpleMesh>& polyline : mPolylines) {
            file << "<polyline points=\"";
            // Device coordinates run from -1 to 1 with y upwards, while y in an SVG grows
            // downwards, hence the changed sign. In a view of 800 by 600 the point (0.5, 0.5)
            // lands at 600,150.
            for (const vec3f point : PositionReader(polyline->VertexBuffer()))
                file << (1 + point.x) * width / 2 << ',' << (1 - point.y) * height / 2 << ' ';
            file << "\"/>\n";
        }
        // A stream that failed to open or to write stays failed, so this one test covers the whole
        // file. The flush brings out errors that the buffer would still hide.
        return static_cast<bool>(file << "</g>\n</svg>\n" << std::flush);
    }

    /// To be seen through a camera of two identities.
    AutoPtr<IWorld> AsWorld(AVirtualDevice& device) const {
        // One black effect is shared by all the polylines.
        const auto ink = NewEffectInstance<SolidEffectInstance>(&device, StockEffectNames::Solid());
        ink->Color({0, 0, 0});

        const auto world = Make<ARenderList>();
        for (const AutoPtr<SimpleMesh>& polyline : mPolylines) {
            const auto node = Make<GeometryNode>();
            node->RenderItem(Make<RenderItem>(polyline.Get(), ink.Get()).Get());
            world->Add(node.Get());
        }
        return world;
    }

private:
    // Takes the pieces as the stage hands them on. They are appended and never cleared, so a
    // second rendering into the same plotter would add to the first.
    bool OutputRenderItemImp(const RenderItem& item) override {
        mPolylines.emplace_back(SimpleMeshOf(item.RenderGeometry()));
        return true;
    }

    // The SVG and the picture are both made from this list, so they show the same lines.
    std::vector<AutoPtr<SimpleMesh>> mPolylines;
};

AutoPtr<IWorld> Pavilion(const Host& host) {
    constexpr vec4f kStone{1, 1, 1, 1};
    const auto world = Make<BSPWorld>();
    const auto add = [&](const AutoPtr<GeometryNode>& part) {
        // The number is taken before the part is added: the first gets 1, the next 2. Adding parts
        // past this helper would leave them without such a number.
        part->RenderItem()->ObjectID(world->Count() + 1);
        world->Add(part.Get());
    };

    // Three steps of 0.3, each 1 narrower than the one below: 12 by 8, 11 by 7, 10 by 6. Their top
    // at 0.9 is where the columns stand.
    for (const float step : {0.0f, 1.0f, 2.0f})
        add(host.Block({0, 0.3f * step, 0}, {12 - step, 0.3f, 8 - step}, kStone));
    // The heights build on one another: columns from 0.9 to 4.1, cross beams from there to 4.5,
    // and the long beams on top of those. A change to one has to move all that rests on it.
    for (const float x : {-4.2f, -1.4f, 1.4f, 4.2f}) {
        for (const float z : {-2.2f, 2.2f})
            add(host.Block({x, 0.9f, z}, {0.5f, 3.2f, 0.5f}, kStone));
        add(host.Block({x, 4.1f, 0}, {0.7f, 0.4f, 6.4f}, kStone));
    }
    for (const float z : {-2.2f, 0.0f, 2.2f})
        add(host.Block({0, 4.5f, z}, {10.4f, 0.3f, 0.4f}, kStone));

    add(host.Shape(Ring(0, 1.2f), mat4f::Translation({-2.4f, 2.1f, 0}), kStone));
    add(host.Shape(Ring(1, 0.35f), mat4f::Rotation(0, 1.4f) * mat4f::Translation({2.2f, 2.25f, 0}), kStone));
    return world;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;
    InitStyleGraphs();

    const auto settings = Make<HLRControlParameter>();
    settings->mEdgeMode = HLRControlParameter::EEdgeMode::Edges;
    settings->mOutputFlags = HLRControlParameter::kJoinPolylines;

    const auto plotter = Make<Plotter>();
    const auto hiddenLines = Make<HLRStage>(&host.Device());
    const auto paper = Make<BaseStage>(&host.Device());
    if (!hiddenLines->Initialize(true) || !paper->Initialize(true)) return false;
    hiddenLines->SetArgument("HLRParameters"_id, settings);
    // From here on the lines go to the plotter, which has to outlive the rendering and is read
    // twice after it.
    hiddenLines->SetArgument("VectorOutput"_id, plotter);
    paper->Arguments()["BackgroundColor"_id]->AsFloat4({1, 1, 1, 1});

    // The SVG takes its size from the target, so both drawings have the same proportions.
    const int width = host.Target()->Width();
    const int height = host.Target()->Height();
    host.Device().SetTargets(std::array{host.Target()}, nullptr);
    const auto camera = host.Camera({10, 8.5f, -16}, {0, 1.1f, 0}, 0.5f);
    // The order matters: the first rendering fills the plotter, and only then can the SVG be
    // written and the lines be made into a world. `&&` keeps this order and stops at the first
    // failure. The second rendering uses a default camera because the lines are in device
    // coordinates already.
    return camera && host.Render(hiddenLines, camera, Pavilion(host)) &&
           plotter->WriteSVG(stem + ".svg", width, height) &&
           host.Render(paper, Make<ARenderCamera>(), plotter->AsWorld(host.Device())) && host.Save(stem);
}

const Scene kScene("hidden-lines", Draw);

} // namespace
