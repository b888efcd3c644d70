#pragma once

#include <qel/platform/devices/effects/ShaderMacro.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Devices {

struct SourceLocation {
    int mFile = 0; ///< Index into EffectDescription::mFiles.
    int mLine = 1;
};

/// GLSL text, and where it starts.
struct CodeBlock {
    std::string mText;
    SourceLocation mLocation;
};

enum class EShaderScalar : uint8_t { Float, Int, Bool, Texture2D, Texture3D, TextureCube, Sampler };

/// A type that the declarations of an effect may name.
struct ShaderType {
    std::string_view mName;
    EShaderScalar mScalar;
    int mComponents; ///< 0 for textures and samplers.

    bool IsNumeric() const { return mComponents > 0; }
    bool IsTexture() const { return !IsNumeric() && mScalar != EShaderScalar::Sampler; }
};

struct Annotation {
    std::string mName;
    std::string mText;
    double mNumber = 0;
};

/// A uniform, attribute, varying or output.
struct Declaration {
    const ShaderType* mType = nullptr;
    std::string mName;
    int mArraySize = 0; ///< 0 for a single value.
    std::string mSemantic;
    int mSlot = 0;      ///< Attribute: its location. Output: its colour target.
    bool mFlat = false; ///< Varying: not interpolated.
    std::vector<Annotation> mAnnotations;
    std::vector<double> mDefault; ///< Every component of every element, or nothing.
    SourceLocation mLocation;

    const Annotation* FindAnnotation(std::string_view name) const;
    /// Empty, or zero, for an annotation that is not there.
    std::string_view Text(std::string_view annotation) const;
    double Number(std::string_view annotation) const;
    int ElementCount() const { return mArraySize > 0 ? mArraySize : 1; }
};

enum class EShaderStage : uint8_t { Vertex, Geometry, Pixel };

struct ShaderDescription {
    EShaderStage mStage;
    std::string mName;
    CodeBlock mCode;
};

struct PassDescription {
    std::string mName;
    /// Indices into EffectDescription::mShaders.
    size_t mVertex = 0;
    std::optional<size_t> mGeometry;
    size_t mPixel = 0;
};

struct TechniqueDescription {
    std::string mName;
    std::vector<Annotation> mAnnotations;
    std::vector<PassDescription> mPasses; ///< Never empty.

    bool HasFlag(std::string_view annotation) const;
};

/// What an effect file says once its includes and conditions are resolved. The format is told in docs/effects.md.
struct EffectDescription {
    static constexpr int kTexCoordLocation = 8;
    static constexpr int kTexCoordSets = 8;
    /// The output that blends as the second source colour.
    static constexpr std::string_view kBlendFactorSemantic = "BLENDFACTOR";

    std::vector<std::string> mFiles;
    std::vector<ShaderMacro> mMacros;
    std::vector<Declaration> mUniforms;
    std::vector<Declaration> mAttributes;
    std::vector<Declaration> mVaryings;
    std::vector<Declaration> mOutputs;
    std::vector<CodeBlock> mSharedCode;
    std::vector<ShaderDescription> mShaders;
    std::vector<TechniqueDescription> mTechniques; ///< Never empty.

    /// The first technique for an empty name; null for an unknown one.
    const TechniqueDescription* FindTechnique(std::string_view name) const;
    /// "file:line"
    std::string Describe(SourceLocation location) const;
};

/// Null for a name that is no type.
const ShaderType* FindShaderType(std::string_view name);

} // namespace QEL::Devices
