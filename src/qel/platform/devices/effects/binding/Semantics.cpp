/*
 * Turns the semantic of a uniform declaration into the source that its value comes from. One
 * constant table pairs each semantic with a source and with the type prefix that the declaration
 * must have. SourceOf searches it in order and gives one of three answers: the source, nothing for
 * an unsuitable type, or Parameter when no entry matches.
 */
#include <qel/platform/devices/effects/binding/Semantics.h>

#include <qel/platform/objects/strings/KString.h>

namespace QEL::Devices {
namespace {

struct Semantic {
    std::string_view mName;
    EValueSource mSource;
    std::string_view mType; ///< How the name of the type starts.
};

using enum EValueSource;

constexpr Semantic kSemantics[] = {
    {"World", World, "mat4"},
    {"WorldInverseTranspose", WorldInverseTranspose, "mat4"},
    {"NormalMatrix", EValueSource::NormalMatrix, "mat4"},
    {"WorldView", WorldView, "mat4"},
    {"WorldViewProjection", WorldViewProjection, "mat4"},
    {"View", View, "mat4"},
    {"ViewInverse", ViewInverse, "mat4"},
    {"Projection", Projection, "mat4"},
    {"ViewProjection", ViewProjection, "mat4"},
    {"ViewProjectionInverse", ViewProjectionInverse, "mat4"},
    {"Eye", Eye, "vec4"},
    {"ViewDirection", ViewDirection, "vec3"},
    {"ViewportPixelSize", ViewportPixelSize, "vec2"},
    {"TileTransform", TileTransform, "vec4"},
    {"Time", Time, "float"},
    {"DepthPriority", DepthPriority, "float"},
    {"DrawOrderZ", DrawOrderZ, "float"},
    {"OverrideColor", OverrideColor, "vec4"},
    {"ClippingPlanes", ClippingPlanes, "vec4"},
    {"ClippingPlaneCount", ClippingPlaneCount, "int"},
    {"AlphaTestFunction", AlphaTestFunction, "int"},
    {"AlphaTestReference", AlphaTestReference, "float"},
    {"TextureTransform", TextureTransform, "mat4"},
    {"AmbientLight", AmbientLight, "vec3"},
    {"AmbientReflection", AmbientReflection, "vec3"},
    {"DiffuseReflection", DiffuseReflection, "vec3"},
    {"Lights", Lights, "vec4"},
    {"Shadows", Shadows, "mat4"},
    {"ShadowMap", ShadowMap, "sampler"},
    {"Environment", Environment, "vec4"},
    {"EnvironmentMap", EnvironmentMap, "sampler"},
    {"DepthPeelingTexture", DepthPeelingTexture, "sampler2D"},
};

} // namespace

std::optional<EValueSource> SourceOf(const Declaration& uniform) {
    for (const Semantic& semantic : kSemantics) {
        // Case does not matter, so "world" and "WORLD" both find World.
        if (!Objects::EqualsIgnoringCase(semantic.mName, uniform.mSemantic)) continue;
        // Only the start of the type name counts: "sampler" admits sampler2D and samplerCube, yet
        // not SamplerState, since this comparison heeds case. Array sizes are not looked at.
        return uniform.mType->mName.starts_with(semantic.mType) ? std::optional(semantic.mSource) : std::nullopt;
    }
    // A semantic that is not in the table is no error here: it is treated like a missing one.
    return Parameter;
}

} // namespace QEL::Devices
