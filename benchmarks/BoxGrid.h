#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/worlds/IWorld.h>

namespace Bench {

/// The scene of the workloads: unit boxes two units apart in a square, seen from above so that they fill the picture.
class BoxGrid {
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr int kMaterialCount = 8;
    static constexpr float kSpacing = 2;

    struct Vertex {
        QEL::vec3f position;
        QEL::vec3f normal;
    };

    explicit BoxGrid(int count);

    int Count() const { return mCount; }
    std::uint64_t TriangleCount() const { return mIndices.size() / 3 * mCount; }
    QEL::vec3f PositionOf(int box) const;
    QEL::mat4f WorldMatrixOf(int box) const;

    /// One box about the origin: 24 vertices and 12 triangles, clockwise from outside.
    const std::vector<Vertex>& Vertices() const { return mVertices; }
    const std::vector<std::uint32_t>& Indices() const { return mIndices; }
    QEL::AutoPtr<QEL::Devices::SimpleMesh> MakeMesh() const;

    /// An orthographic view of the whole grid, or of `extent` by `extent` units at its centre.
    QEL::AutoPtr<QEL::Devices::ARenderCamera> MakeCamera(std::optional<float> extent = {}) const;

    /// The boxes of the hidden-line workload: a node for each, holding an item of the box's number plus one as its id.
    QEL::AutoPtr<QEL::IWorld> MakeItemWorld() const;
    /// Orthographic, along (1, 2, 1), and just wide enough for the world in the picture.
    static QEL::AutoPtr<QEL::Devices::ARenderCamera> MakeSlantedCamera(QEL::IWorld& world);

    /// Box i has material i mod kMaterialCount, a basic material of this diffuse colour.
    static QEL::vec3f DiffuseOf(int material);
    static std::vector<QEL::AutoPtr<QEL::Devices::EffectInstance>> MakeMaterials(QEL::Devices::AVirtualDevice& device);

    /// A device with a colour and a depth target of the picture's size bound; null when there is none.
    static QEL::AutoPtr<QEL::Devices::AVirtualDevice> MakeDevice();

    /// Whether two pictures with transparent backgrounds show something, in the same pixels but for rounding.
    static bool CoverAlike(const QEL::Devices::PixelImage& a, const QEL::Devices::PixelImage& b);
    /// Whether they also have the same colours there.
    static bool LookAlike(const QEL::Devices::PixelImage& a, const QEL::Devices::PixelImage& b);
    /// Whether they show something in exactly the same pixels.
    static bool CoverTheSame(const QEL::Devices::PixelImage& a, const QEL::Devices::PixelImage& b);

private:
    const int mCount;
    const int mSide;
    std::vector<Vertex> mVertices;
    std::vector<std::uint32_t> mIndices;
};

} // namespace Bench
