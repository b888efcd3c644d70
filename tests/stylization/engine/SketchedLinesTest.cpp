/*
 * Checks how sketched line styles are built from a source line: jitter makes displaced copies of
 * it, and extensions lengthen its segments beyond their ends. Each test builds a small line item,
 * passes it to a static engine function and reads the resulting line buffer back. The expected
 * jitter positions are fixed numbers, so a change to the random table entries behind them shows up
 * here.
 */
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/lines/StylizedLineItem.h>
#include <qel/stylization/tessellation/UniformRandomArray.h>
#include <support/Meshes.h>
#include <support/StartedToolkit.h>

#include <algorithm>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using Engine = StylizationEngine;
using SketchedLines = ToolkitTest;

template <class T = float>
AutoPtr<StylizedLineItem<T>> StripOf(const std::vector<vec3f>& points) {
    return Make<StylizedLineItem<T>>(RenderItem(MeshOf(EPrimitiveType::LineStrip, points).Get(), nullptr), nullptr);
}

TEST_F(SketchedLines, JitterShakesEveryCopyByTheTable) {
    const auto source = StripOf({{0, 0, 0.5f}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    // The odd weight must not carry over: copy 1 starts at vertex 4, so the counterpart of vertex
    // 1 there is vertex 5, which is expected to weigh 1.
    source->GetEditableLineBuffer()->Weights()[1] = 7;
    EXPECT_FALSE(Engine::GenerateJitterLines(*source, 0, 2.0f, 0));

    const AutoPtr lines(Engine::GenerateJitterLines(*source, 3, 2.0f, 0)->GetEditableLineBuffer());
    EXPECT_TRUE(IsNear(lines->Position(0), {0.02774f, -0.648518f, 0.5f}, 1e-6f));
    EXPECT_NE(lines->Position(4), lines->Position(0));
    EXPECT_EQ(lines->Weights()[5], 1);
    ASSERT_EQ(lines->Polylines().size(), 3u);
    for (int copy = 0; copy < 3; ++copy) {
        // `last` is inclusive: copy 1 runs from vertex 4 to 7.
        EXPECT_EQ(lines->Polylines()[copy].first, 4 * copy);
        EXPECT_EQ(lines->Polylines()[copy].last, 4 * copy + 3);
        EXPECT_EQ(lines->Polylines()[copy].segments, source->GetEditableLineBuffer()->Polylines()[0].segments);
    }

    const auto wrapped = Engine::GenerateJitterLines(*source, 1, 1.0f, 1023);
    EXPECT_TRUE(IsNear(wrapped->GetEditableLineBuffer()->Position(0), {0.046001f, 0.01387f, 0.5f}, 1e-6f));
    EXPECT_EQ(std::ranges::min(UniformRandomArray), 0.001256f);
    EXPECT_EQ(std::ranges::max(UniformRandomArray), 0.998893f);
}

TEST_F(SketchedLines, ExtensionsOvershootWithinTheDepthRange) {
    constexpr float kFirst = 12.29195f;
    // Each case gives both ends and where they should land. The third line rises 0.01 in depth per
    // unit, from 0.02 to 0.98, so 2 units reach 0 and 1 and end the extension there; the fourth
    // lies outside that range from the start and gets its full length.
    const std::array<vec3f, 4> cases[] = {
        {{{0, 0, 0.5f}, {100, 0, 0.5f}, {-kFirst, 0, 0.5f}, {100 + kFirst, 0, 0.5f}}},
        {{{0, 0, 0.5f}, {3, 4, 0.5f}, {0, 0, 0.5f}, {3, 4, 0.5f}}},
        {{{0, 0, 0.02f}, {96, 0, 0.98f}, {-2, 0, 0}, {98, 0, 1}}},
        {{{0, 0, 2}, {0, 100, 2}, {0, -kFirst, 2}, {0, 100 + kFirst, 2}}},
    };
    for (const auto& [from, to, newFrom, newTo] : cases) {
        const auto single = Engine::GenerateLineExtensions<float>(*StripOf({from, to}), {20, 5}, 5);
        const auto precise = Engine::GenerateLineExtensions<double>(*StripOf<double>({from, to}), {20, 5}, 5);
        for (const EditableLineBuffer* lines : {single->GetEditableLineBuffer(), precise->GetEditableLineBuffer()}) {
            EXPECT_TRUE(IsNear(lines->Position(0), newFrom, 1e-4f));
            EXPECT_TRUE(IsNear(lines->Position(1), newTo, 1e-4f));
        }
    }
}

TEST_F(SketchedLines, ExtensionsCutAClosedLineIntoItsSegments) {
    const auto source = StripOf({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    source->GetEditableLineBuffer()->Polylines()[0].closed = true;

    const AutoPtr lines(Engine::GenerateLineExtensions<float>(*source, {1, 1}, 0)->GetEditableLineBuffer());
    ASSERT_EQ(lines->Polylines().size(), 3u);
    // The third polyline is the closing segment from (0, 10) back to (0, 0), one unit longer at
    // both ends.
    EXPECT_EQ(lines->PositionsOf(lines->Polylines()[2]), (std::vector<vec3f>{{0, 11, 0}, {0, -1, 0}}));

    source->Reset();
    // An emptied source still gives an item, with an empty buffer, where jitter with no copies
    // gives null.
    EXPECT_EQ(Engine::GenerateLineExtensions<float>(*source, {1, 1}, 0)->GetEditableLineBuffer()->VertexCount(), 0);
}

TEST_F(SketchedLines, LinesWithoutPositionsAreCopiedAsTheyAre) {
    const auto colors = Make<EditableLineBuffer>(AcquireFormat(EVertexFormat::Color));
    for (const vec4f& color : {vec4f(1, 0, 0, 1), vec4f(0, 0, 1, 1)})
        colors->LineTo(std::as_bytes(std::span(&color, 1)));
    const auto source = Make<StylizedLineItem<double>>(*StripOf<double>({{0, 0, 0}, {1, 0, 0}}), colors);

    // Without positions there is nothing to move, so both must hand on the colour bytes and the
    // single polyline unchanged.
    for (const auto& copy : {Engine::GenerateLineExtensions<double>(*source, {20, 5}, 0),
                             Engine::GenerateJitterLines<double>(*source, 1, 2.0, 0)}) {
        const EditableLineBuffer& lines = *copy->GetEditableLineBuffer();
        ASSERT_EQ(lines.VertexCount(), 2);
        EXPECT_EQ(lines.Polylines().size(), 1u);
        EXPECT_TRUE(std::ranges::equal(lines.Channels()[0].mData, colors->Channels()[0].mData));
    }
}

} // namespace
} // namespace QEL::Testing
