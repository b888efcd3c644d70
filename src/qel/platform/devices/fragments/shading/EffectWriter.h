#pragma once

#include <qel/platform/devices/parameters/AFragmentParameter.h>

#include <optional>

namespace QEL::Devices {

/// The output that gives each stage of an effect its result. Any may be null.
struct StageOutputs {
    OutParameter* pixel = nullptr;    ///< The colour; one number is a grey, and alpha is 1 unless given.
    OutParameter* normal = nullptr;   ///< Replaces WorldNormal for the gloss and pixel stages.
    OutParameter* vertex = nullptr;   ///< A vertex's new position in model space.
    OutParameter* geometry = nullptr; ///< The new world position of a corner of a triangle. Only triangles are drawn.
    OutParameter* gloss = nullptr;    ///< A number, for inputs with the semantic Gloss.
};

struct GeneratedEffect {
    struct Uniform {
        KStringA identifier;
        /// Gives the effect's parameter its name and default.
        const InParameter* input;
    };

    KStringA text;
    std::vector<Uniform> uniforms;
};

/// Writes the effect text for the shade fragments behind the outputs. Nothing, after a report to `Sys::Error`, when
/// one is no shade fragment or has a parameter that a shader cannot have.
std::optional<GeneratedEffect> WriteEffect(const StageOutputs& stages);

} // namespace QEL::Devices
