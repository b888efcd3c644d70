/*
 * Turns a list of symbols into one indexed triangle mesh with four vertices and six indices per
 * symbol. `Complete` looks up the catalog's atlas, picks the vertex channels by whether there is
 * one, and lets `AddQuad` and `QuadIndices` supply each quad. The corner order is shared between
 * those two and must be changed in both.
 */
#include <qel/platform/devices/meshes/ASymbolSet.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/ARenderTexture.h>
#include <qel/platform/objects/math/Box2.h>

namespace QEL::Devices {
namespace {

/// In texture coordinates; without area for a chart that the atlas does not have.
_Box2 ChartRegion(const AAtlas* atlas, int index) {
    const Chart* chart = atlas ? atlas->ChartAt(index) : nullptr;
    // Zero without a chart, so the test below covers a missing atlas, an unknown index and an
    // empty atlas, and keeps the division from meeting a zero.
    const vec2f extent(chart ? atlas->Extent() : vec2i());
    if (extent.x <= 0 || extent.y <= 0) return {0, 0, 0, 0};

    // In an atlas of 256 by 128, a chart at (64, 32) of size (32, 32) gives (0.25, 0.25) to
    // (0.375, 0.5).
    return {vec2f(chart->origin) / extent, vec2f(chart->origin + chart->size) / extent};
}

} // namespace

ASymbolSet::ASymbolSet() = default;
ASymbolSet::~ASymbolSet() = default;

void ASymbolSet::Catalog(ARenderTexture* catalog) {
    mCatalog = catalog;
}

void ASymbolSet::Complete() {
    const AAtlas* atlas = mCatalog ? mCatalog->Atlas() : nullptr;
    VertexBufferBuilder vertices(QuadChannels(atlas));
    IndexBufferBuilder indices;
    for (const ASymbol& symbol : mSymbols) {
        // Must come before `AddQuad`: the vertex count is then the number of the quad's first
        // corner, 4 for the second symbol.
        indices.AddIndices(QuadIndices(), vertices.VertexCount());
        AddQuad(vertices, symbol, atlas);
    }

    // Replaces the former mesh, so a repeated call does not draw symbols twice.
    mParts = {Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer())};
}

EVertexFormat ASymbolSet::QuadChannels(const AAtlas* atlas) {
    using enum EVertexFormat;
    return atlas ? Position | Color | TexCoord0 | TexCoord1 : Position | Color;
}

void ASymbolSet::AddQuad(VertexBufferBuilder& vertices, const ASymbol& symbol, const AAtlas* atlas) {
    const _Box2 region = ChartRegion(atlas, symbol.mID);
    for (const vec2f corner : {vec2f(-0.5f, 0.5f), vec2f(0.5f, 0.5f), vec2f(0.5f, -0.5f), vec2f(-0.5f, -0.5f)}) {
        const float u = corner.x < 0 ? region.mMin.x : region.mMax.x;
        // The upper corners take the smaller v: offsets grow upwards, while v grows downwards in
        // the picture.
        const float v = corner.y > 0 ? region.mMin.y : region.mMax.y;
        vertices.AddPosition(symbol.mPosition);
        vertices.Color(symbol.mColor);
        vertices.TexCoord2D(0, corner);
        vertices.TexCoord2D(1, {u, v});
    }
}

std::array<std::uint32_t, 6> ASymbolSet::QuadIndices() {
    // Corners 0, 1, 2 run clockwise on the screen; swapping the last two of each triangle turns
    // them round.
    if (Sys::FrontIsCounterClockwise()) return {0, 2, 1, 0, 3, 2};
    return {0, 1, 2, 0, 2, 3};
}

} // namespace QEL::Devices
