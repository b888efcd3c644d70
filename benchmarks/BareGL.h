#pragma once

#include <benchmarks/BoxGrid.h>

#include <qel/platform/devices/device/resources/ShaderProgram.h>

#include <functional>
#include <span>

namespace Bench {

/// A program as the library hands it to the driver, with the values of its uniforms after a draw.
struct DrawnMaterial {
    std::shared_ptr<const QEL::Devices::ShaderProgram> program;
    std::vector<std::byte> uniforms;

    /// What the device drew its last box with; nothing unless that was the basic material.
    static std::optional<DrawnMaterial> LastOf(const QEL::Devices::AVirtualDevice& device);
};

/// The floors under the library: the grid drawn by bare OpenGL calls in a context of its own on the calling thread,
/// with the simplest lit shader, or with the basic material's own shaders and uniforms. Make a device first; this
/// relies on what that has found to work.
class BareGL {
public:
    BareGL(const BoxGrid& grid, const QEL::mat4f& viewProjection);
    BareGL(const BareGL&) = delete;
    BareGL& operator=(const BareGL&) = delete;
    ~BareGL();

    /// A finished frame of one uniform and one draw for each box.
    void DrawPerPart() const;
    /// A finished frame of one draw from one buffer, which the first call makes.
    void DrawMerged();

    /// Draws the material frames below with these shaders and values, seen through `viewProjection`; each draw sets
    /// what the library's draw context sets for it: the placement and the diffuse colour, or that times each light's
    /// where the program reads the product. With `seenOnly` the boxes that the view cannot see are left out, as culling
    /// would. The boxes lie where `worlds` puts them, by default at their places in the grid. False if the program
    /// does not compile here.
    bool UseMaterial(const DrawnMaterial& material, const QEL::mat4f& viewProjection, bool seenOnly,
                     std::span<const QEL::mat4f> worlds = {});
    /// A finished frame of the material's uniforms and one draw for each box, in the grid's order.
    void DrawMaterialPerPart() const;
    /// A finished frame of one draw for each material, from one buffer, which the first call makes. All boxes.
    void DrawMaterialMerged();
    int MaterialBoxCount() const { return int(mMaterialTransforms.size()); }

    /// The triangles that a draw hands to the driver, as its statistics count them.
    static std::uint64_t TrianglesOf(const std::function<void()>& draw);

    QEL::Devices::PixelImage Picture() const;

private:
    /// Where a value goes: a uniform of its own, or vectors among the program's values of a draw; -1 for neither.
    struct Place {
        int location = -1;
        int slot = -1;
    };

    /// The uniforms of the material that change from box to box, where the program reads them.
    struct PerDraw {
        Place transform;
        Place world;
        Place normalMatrix;
        /// The diffuse colour, or that times the colour of each light, as the program reads it.
        Place color;
    };

    /// Into the values of a draw, as the device places them.
    void SetValue(const Place& place, const QEL::Devices::UniformDesc& uniform, const std::byte* value);
    void SetMatrix(const Place& place, const QEL::mat4f& rows) const;
    void SetPlacement(const QEL::mat4f& transform, const QEL::mat4f& world) const;
    void SetColor(int material) const;
    /// Hands the values of a draw to the driver in one call, as the device does.
    void UploadPerDraw() const;

    const BoxGrid& mGrid;
    const QEL::mat4f mViewProjection;
    std::vector<QEL::mat4f> mTransforms;
    void* mDisplay;
    void* mContext;
    unsigned mSimpleProgram = 0;
    unsigned mOneBox = 0;
    unsigned mAllBoxes = 0;

    std::shared_ptr<const QEL::Devices::ShaderProgram> mMaterialSource;
    unsigned mMaterialProgram = 0;
    unsigned mOneBoxForMaterial = 0;
    PerDraw mPerDraw;
    int mPerDrawLocation = -1;
    mutable std::vector<float> mPerDrawValues; ///< The vectors of the values of a draw that the program reads.
    /// Those of each box in turn, made ready as a program's own would be, where they hold all that changes.
    std::vector<float> mPerDrawOfBoxes;
    /// For each material, the values of the colour uniform.
    std::vector<std::vector<QEL::vec3f>> mColors;
    QEL::mat4f mMaterialViewProjection;
    std::vector<int> mMaterialBoxes;
    std::vector<QEL::mat4f> mMaterialTransforms;
    std::vector<QEL::mat4f> mMaterialWorlds;
    unsigned mByMaterial = 0;
    std::vector<int> mMaterialFirstIndex; ///< Of each material in the merged buffer, and one past the last.
};

} // namespace Bench
