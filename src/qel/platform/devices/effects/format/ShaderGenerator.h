#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <span>

namespace QEL::Devices {

/// Writes the GLSL of one variant of an effect. It borrows the description.
class ShaderGenerator {
public:
    /// Defined in the variants that draw with flat colour interpolation.
    static constexpr const char* kFlatColorsMacro = "QEL_FLAT_COLORS";

    /// `variant` comes on top of the effect's own macros.
    ShaderGenerator(const EffectDescription& effect, std::span<const ShaderMacro> variant);

    /// False when the annotation `When` names a macro that this variant lacks.
    bool Declares(const Declaration& declaration) const;
    /// The declared size, or the value of the macro that the annotation `Size` names; 0 for a single value.
    int ArraySize(const Declaration& declaration) const;

    /// A complete source for one of the effect's shaders.
    std::string Source(const ShaderDescription& shader) const;

    /// The name that a declaration has in the source: its own, unless GLSL reserves that word.
    static std::string NameInSource(const Declaration& declaration);

private:
    const ShaderMacro* FindMacro(std::string_view name) const;
    std::string Declare(const Declaration& declaration, std::string_view qualifiers) const;
    std::string VaryingBlock(std::string_view direction, std::string_view instance) const;
    std::string StageInterface(EShaderStage stage) const;

    const EffectDescription& mEffect;
    std::vector<ShaderMacro> mMacros;
};

/// A compiler's log for generated sources, with "file:line" in place of its own positions.
std::string LocateCompilerLog(std::string_view log, const EffectDescription& effect);

} // namespace QEL::Devices
