#pragma once

#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/devices/lighting/SceneLighting.h>

#include <vector>

namespace QEL::Devices {

class AVertexFormat;

/// What the records of an instanced mesh hold, in consecutive texture-coordinate sets.
enum class EInstanceRecord : uint8_t {
    None,
    Box,            ///< Extent, minimum corner.
    Matrix,         ///< Four rows. Whatever follows them is not read: normals are derived from the matrix.
    MatrixAndColor, ///< Four rows, then red, green and blue.
};

/// Everything about a draw for which shaders are specialised.
struct VariantKey {
    uint64_t mSwitches = 0; ///< Bit i: parameter i has a `Macro` annotation and is not its default.
    LightingShape mLighting;
    EInstanceRecord mInstanceRecord = EInstanceRecord::None;
    uint8_t mFirstInstanceSet = 0;
    uint8_t mClipPlanes = 0;
    bool mFrontsOnly = false; ///< Back faces are culled. Kept for lit effects only.
    bool mOverrideColor = false;
    bool mAlphaTest = false;
    bool mFlatColors = false;
    bool mDepthPeeling = false;
    /// The world matrix only moves, so that normals keep their directions and need no normal matrix.
    bool mTranslatedOnly = false;
    bool mNoDepthPriority = false;
    /// The mesh has a normal for each vertex, so that a shader need not stand in for a missing one. Kept for lit
    /// effects only.
    bool mMeshNormals = false;

    bool operator==(const VariantKey&) const = default;

    /// Recognises the records of an instance buffer by their format.
    void SetInstancing(const AVertexFormat& format, bool takeColors);

    /// The macros that tell shaders of all this, but for the switches.
    std::vector<ShaderMacro> Macros() const;
};

} // namespace QEL::Devices
