/*
 * Spells out in one place the identifiers of the style graphs and of the inputs that graph members
 * share, so that code naming them uses the same strings. The first struct serves the class
 * factory, the second the parameters within a graph. Neither holds state: each accessor just
 * returns the identifier for its literal, so the accessor's name matters only in source code,
 * while the literal is what a lookup sees.
 */
#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Graphics {

/// The names under which `InitStyleGraphs` puts the default graphs into the class factory.
struct StyleGraphs {
    static const UString* Symbolize() { return "Symbolize"_id; }
    static const UString* ScreenSymbolizationGraph() { return "ScreenSymbolizationGraph"_id; }
    static const UString* ModelSymbolizationGraph() { return "ModelSymbolizationGraph"_id; }
    static const UString* SymbolPatternGraph() { return "SymbolPatternGraph"_id; }
    static const UString* JitterGraph() { return "JitterGraph"_id; }
    static const UString* JitterSymbolGraph() { return "JitterSymbolGraph"_id; }
    // The literal says "Extension" where the accessor shortens it, here and in the next two, so a
    // text search for one form misses the other.
    static const UString* LineExtGraph() { return "LineExtensionGraph"_id; }
    static const UString* JitterLineExtGraph() { return "JitterLineExtensionGraph"_id; }
    static const UString* LineExtSymbolGraph() { return "LineExtensionSymbolGraph"_id; }
    static const UString* WiggleGraph() { return "WiggleGraph"_id; }
    static const UString* WiggleSymbolGraph() { return "WiggleSymbolGraph"_id; }
    static const UString* GetEdgeGraph() { return "GetEdgeGraph"_id; }
    static const UString* EdgeSymbolGraph() { return "EdgeSymbolGraph"_id; }
    static const UString* EdgeStrokeGraph() { return "EdgeStrokeGraph"_id; }
    static const UString* StrokeGraph() { return "StrokeGraph"_id; }
    static const UString* ExactSilhouetteGraph() { return "ExactSilhouetteGraph"_id; }
    static const UString* ClippingGeometryGraph() { return "ClippingGeometryGraph"_id; }

    /// The keyword that each of them carries.
    static const UString* SuperClassID() { return "StyleGraph"_id; }
};

/// The inputs that all members of a graph share.
struct StyleParameters {
    static const UString* LineStyle() { return "LineStyle"_id; }
    static const UString* LinePattern() { return "LinePattern"_id; }
    static const UString* LineStroke() { return "LineStroke"_id; }
    static const UString* GetEffectInstFromStroke() { return "GetEffectInstFromStroke"_id; }
    /// The swap agent fills these two.
    static const UString* SymbolEngine() { return "SymbolEngine"_id; }
    static const UString* SymbolRenderer() { return "SymbolRenderer"_id; }
};

} // namespace QEL::Graphics
