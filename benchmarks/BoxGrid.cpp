/*
 * Builds the scene that the benchmarks draw, a square grid of unit boxes, with the cameras,
 * materials and device to draw it, and compares the resulting pictures. The constructor makes the
 * vertices and indices of one box about the origin; MakeMesh hands them to the library, and BareGL
 * reads the same ones. A box's number alone gives its place in the grid, so that separate ways of
 * drawing agree. The comparisons of coverage take a pixel as covered if its alpha is above 0.
 */
#include <benchmarks/BoxGrid.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace Bench {

using namespace QEL;
using namespace QEL::Devices;

namespace {

constexpr float kEyeHeight = 10;

vec3f Axis(int index) {
    vec3f axis;
    axis[index % 3] = 1;
    return axis;
}

/// False too when the first picture is empty.
bool MostPixelsMatch(const PixelImage& a, const PixelImage& b, bool (*match)(const vec4f&, const vec4f&)) {
    constexpr int kPixelsPerDifference = 50;
    int covered = 0;
    int different = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const vec4f pixel = ReadPixel(a, x, y);
            covered += pixel.w > 0;
            different += !match(pixel, ReadPixel(b, x, y));
        }
    }
    // Fewer than one difference for every 50 covered pixels: 1000 covered pixels allow 19.
    return different * kPixelsPerDifference < covered;
}

} // namespace

// Rounding the root up leaves the last row short where the count is no square: 10 boxes give a
// side of 4 and rows of 4, 4 and 2.
BoxGrid::BoxGrid(int count) : mCount(count), mSide(int(std::ceil(std::sqrt(count)))) {
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-1.0f, 1.0f}) {
            for (const std::uint32_t corner : {0, 1, 2, 2, 1, 3})
                mIndices.push_back(std::uint32_t(mVertices.size()) + corner);

            const vec3f normal = Axis(axis) * side;
            // `side` turns one of the two directions across the face along with the normal, which
            // keeps the winding the same seen from outside, as culling needs. Halving puts the
            // corners at 0.5 from the centre along each axis and leaves the normal at length 1.
            for (const vec2f corner : {vec2f(-1, -1), {1, -1}, {-1, 1}, {1, 1}})
                mVertices.push_back(
                    {(normal + Axis(axis + 1) * side * corner.x + Axis(axis + 2) * corner.y) / 2.0f, normal});
        }
    }
}

vec3f BoxGrid::PositionOf(int box) const {
    return {kSpacing * float(box % mSide), kSpacing * float(box / mSide), 0};
}

mat4f BoxGrid::WorldMatrixOf(int box) const {
    return mat4f::Translation(PositionOf(box));
}

AutoPtr<SimpleMesh> BoxGrid::MakeMesh() const {
    VertexBufferBuilder vertices(EVertexFormat::Position | EVertexFormat::Normal);
    vertices.AddVertices(int(mVertices.size()), mVertices.data());
    IndexBufferBuilder indices;
    indices.AddIndices(mIndices);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

AutoPtr<ARenderCamera> BoxGrid::MakeCamera(std::optional<float> extent) const {
    // With a side of 4 the centres run from 0 to 3 spacings, so the middle is at 1.5, and the
    // default extent of 4 leaves half a spacing around them.
    const float middle = kSpacing * float(mSide - 1) / 2;
    const float size = extent.value_or(kSpacing * float(mSide));
    mat4f view;
    mat4f projection;
    ADevMatrix::ComputeViewMatrix<float>(view, {middle, middle, kEyeHeight}, {0, 0, -1}, {0, 1, 0});
    ADevMatrix::ComputeOrthoProjection<float>(projection, size, size, 1, 2 * kEyeHeight, /*leftHanded=*/true);
    return Make<ARenderCamera>(view, projection);
}

AutoPtr<IWorld> BoxGrid::MakeItemWorld() const {
    const auto mesh = MakeMesh();
    const auto world = Make<Graphics::BSPWorld>();
    for (int box = 0; box < mCount; ++box) {
        const auto item = Make<RenderItem>(mesh.Get(), nullptr, Make<SharedMatrix>(WorldMatrixOf(box)).Get());
        item->ObjectID(box + 1);
        const auto node = Make<Graphics::GeometryNode>();
        node->RenderItem(item.Get());
        world->Add(node.Get());
    }
    return world;
}

AutoPtr<ARenderCamera> BoxGrid::MakeSlantedCamera(IWorld& world) {
    const SBox3 box = world.WorldBox(0);
    const auto radius = static_cast<float>(box.Radius());
    const vec3f direction = Normalized(vec3f(1, 2, 1));
    mat4f view;
    // The eye lies two radii before the centre, so that the planes at one and three radii below
    // just enclose the sphere around the world's box.
    ADevMatrix::ComputeViewMatrix(view, vec3f(box.Center()) - direction * (2 * radius), direction, {0, 0, 1});

    const vec3f seen(box.Transformed(view).Size());
    const float aspect = float(kWidth) / kHeight;
    // The larger of the two needs, plus 2 percent: at an aspect of 2, a size of 10 by 4 needs
    // max(4, 5) = 5, so the view becomes 5.1 high and 10.2 wide.
    const float height = 1.02f * std::max(seen.y, seen.x / aspect);
    mat4f projection;
    ADevMatrix::ComputeOrthoProjection(projection, height * aspect, height, radius, 3 * radius, true);
    return Make<ARenderCamera>(view, projection);
}

vec3f BoxGrid::DiffuseOf(int material) {
    // Each bit of the number raises one channel from 0.2 to 0.8: material 5, binary 101, is (0.8,
    // 0.2, 0.8).
    return vec3f(float(material & 1), float(material >> 1 & 1), float(material >> 2)) * 0.6f + vec3f(0.2f, 0.2f, 0.2f);
}

std::vector<AutoPtr<EffectInstance>> BoxGrid::MakeMaterials(AVirtualDevice& device) {
    std::vector<AutoPtr<EffectInstance>> materials;
    for (int index = 0; index < kMaterialCount; ++index) {
        const auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
        material->DiffuseColor(DiffuseOf(index));
        materials.emplace_back(material);
    }
    return materials;
}

AutoPtr<AVirtualDevice> BoxGrid::MakeDevice() {
    auto device = AVirtualDevice::Create();
    if (!device) return nullptr;

    device->SetTarget(device->Targets().AcquireTarget(kWidth, kHeight, EFormat::R8G8B8A8).Get(),
                      device->Targets().AcquireTarget(kWidth, kHeight, EFormat::D24S8).Get());
    return device;
}

bool BoxGrid::CoverAlike(const PixelImage& a, const PixelImage& b) {
    return MostPixelsMatch(a, b, [](const vec4f& p, const vec4f& q) { return (p.w > 0) == (q.w > 0); });
}

bool BoxGrid::LookAlike(const PixelImage& a, const PixelImage& b) {
    constexpr float kRounding = 2.0f / 255;
    return MostPixelsMatch(a, b, [](const vec4f& p, const vec4f& q) { return Length(p - q) <= kRounding; });
}

bool BoxGrid::CoverTheSame(const PixelImage& a, const PixelImage& b) {
    // Stricter than CoverAlike: one differing pixel is enough to fail, but two empty pictures of
    // the same size pass.
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((ReadPixel(a, x, y).w > 0) != (ReadPixel(b, x, y).w > 0)) return false;
    return true;
}

} // namespace Bench
