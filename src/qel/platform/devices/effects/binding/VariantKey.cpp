/*
 * Recognises instance records by the number of fields in their vertex format, and turns a variant
 * key into the macros its shaders are compiled with. SetInstancing has to run before Macros for
 * the instance macros to appear, because they depend on the record kind and first
 * texture-coordinate set that it stores.
 */
#include <qel/platform/devices/effects/binding/VariantKey.h>

#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/devices/effects/format/ShaderGenerator.h>

namespace QEL::Devices {
namespace {

constexpr int kBoxFields = 2;
constexpr int kMatrixFields = 4;

} // namespace

void VariantKey::SetInstancing(const AVertexFormat& format, bool takeColors) {
    const std::span<const VertexField> fields = format.Fields();
    const int count = static_cast<int>(fields.size());
    // With 0, 1 or 3 fields the key stays as it was. Past this line there are at least two fields,
    // so front() is valid.
    if (count != kBoxFields && count < kMatrixFields) return;

    mFirstInstanceSet = static_cast<uint8_t>(UsageSet(fields.front().Usage()));
    // Five fields with takeColors give MatrixAndColor; five without it, or six or more, give
    // Matrix.
    mInstanceRecord = count == kBoxFields                        ? EInstanceRecord::Box
                      : count == kMatrixFields + 1 && takeColors ? EInstanceRecord::MatrixAndColor
                                                                 : EInstanceRecord::Matrix;
}

std::vector<ShaderMacro> VariantKey::Macros() const {
    // The light count is defined even when it is 0, whereas the macros below are left out when
    // their condition fails.
    std::vector<ShaderMacro> macros{{"QEL_LIGHT_COUNT", std::to_string(mLighting.mLights)}};
    const auto defineIf = [&macros](bool condition, std::string name, int value = 1) {
        if (condition) macros.push_back({std::move(name), std::to_string(value)});
    };

    defineIf(mClipPlanes > 0, "QEL_CLIP_PLANES", mClipPlanes);
    defineIf(mFrontsOnly, "QEL_FRONTS_ONLY");
    defineIf(mOverrideColor, "QEL_OVERRIDE_COLOR");
    defineIf(mAlphaTest, "QEL_ALPHA_TEST");
    defineIf(mFlatColors, ShaderGenerator::kFlatColorsMacro);
    defineIf(mDepthPeeling, "QEL_DEPTH_PEELING");
    defineIf(mTranslatedOnly, "QEL_TRANSLATED_ONLY");
    defineIf(mNoDepthPriority, "QEL_NO_DEPTH_PRIORITY");
    defineIf(mMeshNormals, "QEL_MESH_NORMALS");

    // With first set 2 this is 8 + 2 = 10: the matrix rows take locations 10 to 13 and the colour
    // takes 14.
    const int location = EffectDescription::kTexCoordLocation + mFirstInstanceSet;
    defineIf(mInstanceRecord == EInstanceRecord::Box, "QEL_INSTANCE_BOX", location);
    // Relies on the order of EInstanceRecord: MatrixAndColor comes after Matrix, so it defines
    // this macro as well as the colour's.
    defineIf(mInstanceRecord >= EInstanceRecord::Matrix, "QEL_INSTANCE_MATRIX", location);
    defineIf(mInstanceRecord == EInstanceRecord::MatrixAndColor, "QEL_INSTANCE_COLOR", location + kMatrixFields);

    defineIf(mLighting.mLights > 0, "QEL_LIGHT_VECTORS", mLighting.mLights * SceneLighting::kVectorsPerLight);
    defineIf(mLighting.mPositional, "QEL_POSITIONAL_LIGHTS");
    defineIf(mLighting.mDiffuseEnvironment || mLighting.mGlossyEnvironment, "QEL_ENVIRONMENT");
    defineIf(mLighting.mDiffuseEnvironment, "QEL_DIFFUSE_ENVIRONMENT");
    defineIf(mLighting.mGlossyEnvironment, "QEL_GLOSSY_ENVIRONMENT");
    // A default LightingShape stands for no shadows, so one differing entry is enough to define
    // this.
    defineIf(mLighting.mShadows != LightingShape().mShadows, "QEL_SHADOWS");
    for (size_t i = 0; i < mLighting.mShadows.size(); ++i) {
        defineIf(mLighting.mShadows[i] == EShadowMap::Flat, "QEL_FLAT_SHADOW" + std::to_string(i));
        defineIf(mLighting.mShadows[i] == EShadowMap::Cube, "QEL_CUBE_SHADOW" + std::to_string(i));
    }
    return macros;
}

} // namespace QEL::Devices
