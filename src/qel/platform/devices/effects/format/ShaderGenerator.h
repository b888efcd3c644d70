#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <span>

namespace QEL::Devices {

/// Writes the GLSL of one variant of an effect. It borrows the description.
class ShaderGenerator {
public:
    /// Defined in the variants that draw with flat colour interpolation.
    static constexpr const char* kFlatColorsMacro = "QEL_FLAT_COLORS";

    /// `variant` comes on top of the effect's own macros. `perDrawWidths`, empty or parallel to the effect's uniforms,
    /// gives the vectors that one element of each takes in the array of values that change from draw to draw, or 0
    /// for a uniform of its own (see kPerDrawUniform).
    ShaderGenerator(const EffectDescription& effect, std::span<const ShaderMacro> variant,
                    std::span<const int> perDrawWidths = {});

    /// False when the annotation `When` names a macro that this variant lacks.
    bool Declares(const Declaration& declaration) const;
    /// The declared size, or the value of the macro that the annotation `Size` names; 0 for a single value.
    int ArraySize(const Declaration& declaration) const;

    /// Where uniform `index` of the effect begins in the array of values that change from draw to draw, in vectors;
    /// -1 for one of its own, or one that this variant does not declare.
    int PerDrawSlot(std::size_t index) const { return mPerDrawSlots.empty() ? -1 : mPerDrawSlots[index]; }

    /// A complete source for one of the effect's shaders.
    std::string Source(const ShaderDescription& shader) const;

    /// The name that a declaration has in the source: its own, unless GLSL reserves that word.
    static std::string NameInSource(const Declaration& declaration);

private:
    const ShaderMacro* FindMacro(std::string_view name) const;
    std::string Declare(const Declaration& declaration, std::string_view qualifiers) const;
    std::string VaryingBlock(std::string_view direction, std::string_view instance) const;
    std::string StageInterface(EShaderStage stage) const;
    std::string PerDrawUniforms(EShaderStage stage) const;

    const EffectDescription& mEffect;
    std::vector<ShaderMacro> mMacros;
    std::vector<int> mPerDrawSlots; ///< Parallel to the effect's uniforms, or empty when no value is one of them.
    int mPerDrawSize = 0;           ///< In vectors.
};

/// A compiler's log for generated sources, with "file:line" in place of its own positions.
std::string LocateCompilerLog(std::string_view log, const EffectDescription& effect);

} // namespace QEL::Devices
