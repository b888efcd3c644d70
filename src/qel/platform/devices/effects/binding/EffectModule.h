#pragma once

#include <qel/platform/devices/effects/binding/Semantics.h>
#include <qel/platform/devices/effects/binding/VariantKey.h>
#include <qel/platform/devices/states/SamplerDesc.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace QEL::Devices {

class AParameterSet;
class AVirtualDevice;
class ShaderGenerator;
class ShaderProgram;

/// What a uniform's value changes with, beyond the draw itself: `ADrawContext::ViewStamp` for the view,
/// `SceneLighting::Revision` for the lighting.
enum class EUniformFollows : uint8_t { Draw, View, Lighting };

/// A uniform that a program reads, and where its value comes from.
struct UniformBinding {
    EValueSource mSource;
    uint32_t mUniform; ///< Its index in the program.
    uint32_t mBytes;
    int mParameter; ///< The parameter that holds the value, or the texture whose transform it is.
    EUniformFollows mFollows = EUniformFollows::Draw;
};

struct TextureBinding {
    EValueSource mSource;
    int mUnit;
    int mIndex;                          ///< Of the parameter, or of the shadow map.
    int mSamplerParameter;               ///< -1 for none.
    std::optional<SamplerDesc> mSampler; ///< For when neither that parameter nor the texture has a sampler state.
};

struct CompiledPass {
    std::shared_ptr<const ShaderProgram> mProgram;
    std::vector<UniformBinding> mUniforms;
    std::vector<TextureBinding> mTextures;
};

struct EffectVariant {
    VariantKey mKey;
    std::vector<CompiledPass> mPasses; ///< Empty if one did not compile.
};

/// What a ShaderEffect shares with its clones: the parsed technique and its variants. Thread-safe.
class EffectModule {
public:
    /// Parses the text and adds its parameters to the set. Null after a failure, which is reported.
    static std::shared_ptr<const EffectModule> Load(AVirtualDevice& device, std::string_view text,
                                                    std::string_view path, std::span<const ShaderMacro> macros,
                                                    std::string_view technique, AParameterSet& parameters);
    ~EffectModule();

    const TechniqueDescription& Technique() const { return *mTechnique; }
    /// The parameters that select variants, as bits of ParameterValues::NonDefaultSlots.
    uint64_t SwitchMask() const { return mSwitchMask; }
    bool IsLit() const { return mLit; }

    /// The vertex format that the variants with these switches read.
    AVertexFormat* RequiredFormat(uint64_t switches) const;

    /// Compiles at first use, and reports a failure that once. The answer lasts as long as the module.
    const EffectVariant& Variant(AVirtualDevice& device, const VariantKey& key) const;
    /// Starts compiling a variant on the device's thread and returns at once; Variant then waits only for what is not
    /// done yet. Reports nothing: a failure is reported by Variant.
    void CompileAhead(AVirtualDevice& device, const VariantKey& key) const;

private:
    /// What is known of a uniform before any variant is compiled.
    struct Uniform {
        EValueSource mSource = EValueSource::Parameter;
        int mParameter = -1;
        std::optional<SamplerDesc> mSampler;
    };

    explicit EffectModule(EffectDescription description);

    /// An effect from a package names its images as it includes its headers (PackagedEffects.h).
    bool DeclareUniforms(AVirtualDevice& device, AParameterSet& parameters, bool isFromPackage);
    int ParameterNamed(std::string_view name) const;
    std::vector<ShaderMacro> MacrosFor(const VariantKey& key) const;
    /// A pass's program, made but not yet compiled, and which declarations its uniforms and samplers are.
    struct PreparedPass {
        std::shared_ptr<const ShaderProgram> mProgram;
        std::vector<size_t> mUniforms;
        std::vector<size_t> mTextures;
        std::string mWhere; ///< Where the pass is, for messages.
    };
    struct PreparedVariant {
        VariantKey mKey;
        std::vector<PreparedPass> mPasses;
    };

    std::vector<PreparedPass> Prepare(const VariantKey& key) const;
    PreparedPass Prepare(const ShaderGenerator& generator, const PassDescription& pass) const;
    std::optional<CompiledPass> Compile(AVirtualDevice& device, const PreparedPass& pass) const;
    UniformBinding BindUniform(size_t declaration, uint32_t uniform, uint32_t bytes) const;
    UniformBinding BindValue(size_t declaration, uint32_t uniform, uint32_t bytes) const;
    TextureBinding BindTexture(size_t declaration, int unit) const;

    const EffectDescription mDescription;
    const TechniqueDescription* mTechnique = nullptr;
    std::vector<Uniform> mUniforms; ///< Parallel to those of the description.
    /// Also parallel: the vectors that an element takes among the values that change from draw to draw, or 0.
    std::vector<int> mPerDrawWidths;
    uint64_t mSwitchMask = 0;
    bool mLit = false;

    mutable std::mutex mVariantMutex;
    mutable std::deque<EffectVariant> mVariants;
    /// Those that CompileAhead started and Variant has not yet taken.
    mutable std::vector<PreparedVariant> mVariantsAhead;

    /// A chain that only grows, at its head, so that a walk finds a known format without the mutex.
    struct KnownFormat {
        uint64_t switches;
        AutoPtr<AVertexFormat> format;
        const KnownFormat* older;
    };
    mutable std::atomic<const KnownFormat*> mNewestFormat = nullptr;
    mutable std::mutex mFormatMutex;
    mutable std::deque<KnownFormat> mFormats;
};

} // namespace QEL::Devices
