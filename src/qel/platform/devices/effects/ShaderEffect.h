#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/effects/ShaderMacro.h>

#include <span>
#include <string_view>

namespace QEL::Devices {

class EffectBinder;
class EffectModule;

/// One technique of an effect text (docs/effects.md). It specialises its shaders for the instance, the geometry and
/// the context of each draw; a variant is compiled when it is first needed, and shared with the effect's clones.
class ShaderEffect : public Identified<ShaderEffect, ARenderEffect, "ShaderEffect"> {
public:
    using InstanceMaker = AutoPtr<EffectInstance> (*)(ARenderEffect& effect);

    /// `makeInstance` gives the instances a class of their own.
    explicit ShaderEffect(AVirtualDevice& device, InstanceMaker makeInstance = nullptr);
    ~ShaderEffect() override;

    /// How Load treats the compile of the plainest variant, which is the device's thread's work.
    enum class ECompile : uint8_t {
        Wait,  ///< Load waits for it, and fails if it fails.
        Ahead, ///< Load returns at once; the first draw of that variant waits for it, and reports a failure.
    };

    /// Parses the text, declares its parameters and compiles its plainest variant. Call it once, before the effect is
    /// shared. `path` names the text in messages, and includes are first looked for beside it. A failure is reported
    /// with file and line, and leaves an effect that draws nothing.
    ///
    /// Instances can be made, and their values read and written, as soon as Load returns: the parameters come from
    /// the text, not from the compiled programs.
    bool Load(std::string_view text, std::string_view path, std::span<const ShaderMacro> macros = {},
              std::string_view technique = {}, ECompile compile = ECompile::Wait);

    /// The index of the parameter that was declared with the semantic, or -1.
    int IndexOfSemantic(const UString* semantic) const;

    AutoPtr<EffectInstance> NewInstance() override;
    AVertexFormat* RequiredVertexFormat(const EffectInstance* instance) const override;
    EPrimitiveType RequiredPrimitiveType(EPrimitiveType type) const override;
    /// A plain ShaderEffect: a subclass that only generates the text or makes the instances need not override this.
    AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice& device) const override;

    /// The instance must live until the passes are finished.
    bool Update(ADrawContext& context, const EffectInstance& instance) override;
    unsigned GetPassCount(ADrawContext& context) const override;
    void ActivatePass(ADrawContext& context, unsigned pass) override;
    void Terminate() override;

private:
    ShaderEffect(AVirtualDevice& device, const ShaderEffect& original);

    InstanceMaker mMakeInstance;
    std::shared_ptr<const EffectModule> mModule;
    std::unique_ptr<EffectBinder> mBinder;
};

} // namespace QEL::Devices
