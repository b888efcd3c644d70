/*
 * Looks up types, annotations and techniques by name, and formats source locations for messages.
 * The lookups share one linear search that returns a pointer into the searched container, so a
 * result lasts only until that container changes or goes away.
 */
#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

using enum EShaderScalar;

constexpr ShaderType kTypes[] = {
    {"bool", Bool, 1},
    {"int", Int, 1},
    {"ivec2", Int, 2},
    {"ivec3", Int, 3},
    {"ivec4", Int, 4},
    {"float", Float, 1},
    {"vec2", Float, 2},
    {"vec3", Float, 3},
    {"vec4", Float, 4},
    {"mat4", Float, 16},
    {"sampler2D", Texture2D, 0},
    {"sampler3D", Texture3D, 0},
    {"samplerCube", TextureCube, 0},
    {"SamplerState", Sampler, 0},
};

// Names must match exactly, including case. Among duplicates the first wins, and null means that
// there is none.
template <class Range>
auto FindNamed(const Range& range, std::string_view name) {
    const auto found = std::ranges::find_if(range, [name](const auto& entry) { return entry.mName == name; });
    return found == std::end(range) ? nullptr : &*found;
}

} // namespace

const ShaderType* FindShaderType(std::string_view name) {
    return FindNamed(kTypes, name);
}

const Annotation* Declaration::FindAnnotation(std::string_view name) const {
    return FindNamed(mAnnotations, name);
}

// The view points into the annotation's own string, so it must not outlive the declaration.
std::string_view Declaration::Text(std::string_view annotation) const {
    const Annotation* found = FindAnnotation(annotation);
    return found ? std::string_view(found->mText) : std::string_view();
}

double Declaration::Number(std::string_view annotation) const {
    const Annotation* found = FindAnnotation(annotation);
    return found ? found->mNumber : 0;
}

// The parser stores true as 1 and false as 0. An annotation given as a string keeps the number 0
// and so counts as unset.
bool TechniqueDescription::HasFlag(std::string_view annotation) const {
    const Annotation* found = FindNamed(mAnnotations, annotation);
    return found && found->mNumber != 0;
}

// front() needs at least one technique, which ParseFile ensures by failing without one.
const TechniqueDescription* EffectDescription::FindTechnique(std::string_view name) const {
    return name.empty() ? &mTechniques.front() : FindNamed(mTechniques, name);
}

std::string EffectDescription::Describe(SourceLocation location) const {
    return mFiles[location.mFile] + ':' + std::to_string(location.mLine);
}

} // namespace QEL::Devices
