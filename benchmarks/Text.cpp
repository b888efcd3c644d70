// Marked-up labels from their strings to the picture, the same frame again, and the layout of one long text.

#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/TextNodes.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <algorithm>
#include <cmath>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;
using namespace QEL::Text;

// The long text is laid out at this height; the labels on the grid pass NewText a height of their
// own.
constexpr float kLabelHeight = 0.12f;

AutoPtr<SimpleTextNode> NewText(const std::wstring& markup, float height = kLabelHeight) {
    TextStyle style;
    style.Height = height;

    const auto node = Make<SimpleTextNode>();
    node->TextData(markup.c_str());
    node->DefaultTextStyle(style);
    node->RenderFlags(ETextRenderFlags::Antialias | ETextRenderFlags::DoubleSided);
    return node;
}

// The number stands in the markup, so no two labels share a string. Number 42 gives "000042"
// between the first pair of braces, and the doubled percent signs leave two in the result.
std::wstring LabelOf(int number) {
    return Format(L"Pipe {\\C1;%06d} %%%%c42 {\\H1.5x;weld} to flange", number);
}

// The first half of the pieces carries markup and the rest is plain text, so one layout meets
// both. With 10,000 pieces, 5,000 are of each sort.
bool LayOutOneLongText(int labels) {
    std::wstring markup;
    for (int i = 0; i < labels; ++i)
        markup += i < labels / 2 ? LabelOf(i) + L" " : L"Pipe 000000 042 weld to flange ";

    const auto node = NewText(markup);
    node->Envelop({4, 1});
    // The string and the node are ready before the clock starts, so the time is that of the Extent
    // call alone.
    Report("text_long", TimeOnce([&] { node->Extent(); }));
    // A lower bound rather than an exact count: 10,000 pieces must give more than 2,500 lines.
    return Check(node->GetTextNodeMetrics().LineCount() > unsigned(labels / 4), "the long text is wrapped");
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;
    TextSystem::Initialize(device.Get());
    // Guards run in reverse order: the text system stops first, then the device reference goes,
    // then the toolkit shuts down. The grid, the stage and the labels are declared later and so
    // are released before all of these.
    const ScopeGuard stopText([] { TextSystem::ShutDown(); });

    const BoxGrid grid(count);
    const auto world = Make<BSPWorld>();
    const auto stage = Make<Draw3dStage>(device.Get());
    stage->Initialize(true);
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Camera"_id, grid.MakeCamera());
    stage->SetArgument("Target"_id, AutoPtr(device->Target(0)));
    stage->SetArgument("DepthStencil"_id, AutoPtr(device->DepthStencilTarget()));
    const auto renderer = Make<StageRenderer>(device.Get(), stage);

    // The picture shows the whole grid, so labels grow with it to keep their size on the screen: more of them are
    // drawn alike instead of being pruned as too small. 10,000 labels have the plain height.
    const float height = kLabelHeight * std::ceil(std::sqrt(float(count))) / 100;
    std::vector<AutoPtr<SimpleTextNode>> labels;
    const auto draw = [&] {
        renderer->RenderFrame();
        device->Finish();
    };
    // Covers the making of the nodes, their adding to the world and the first frame, not the setup
    // of the stage above.
    Report("text_first", TimeOnce([&] {
               for (int i = 0; i < count; ++i) {
                   // With 400 labels the height is 0.12 * 20 / 100 = 0.024.
                   labels.push_back(NewText(LabelOf(i), height));
                   labels.back()->WorldMatrix(Make<SharedMatrix>(grid.WorldMatrixOf(i)).Get());
                   world->Add(labels.back().Get());
               }
               draw();
           }));
    // The same nodes are drawn again, with nothing made or changed in between. One function is
    // passed, so its timing is at index 0.
    Report("text_cached", Measure({draw}, 3)[0]);

    const bool allDrawn =
        std::ranges::all_of(labels, [](const auto& label) { return label->HasAll(NodeFlags::Realized); });
    // When a label was not realized, the long text is not laid out and "text_long" is not
    // reported.
    return Check(allDrawn, "the labels are drawn") && LayOutOneLongText(count);
}

const Workload kWorkload("text", 10000, Run);

} // namespace
} // namespace Bench
