#pragma once

#include <qel/platform/objects/Core.h>

/// The lines along which meshes cross: computed on demand for what is in view, kept with the nodes, and drawn with
/// them. A host reaches all of it by name, in the class factory:
///
/// - "IntersectionEdgesDisplayAgent" goes into its list of draw agents; see `DisplayAgent`.
/// - "IntersectionEdgesValidityFragment" is a script that answers in "intersectionEdgesValid" whether that agent in
///   its "renderer" found all edges up to date. It passes "final" on as "output", and "renderer" as "rendererOut".
/// - "IntersectionEdgesFragmentGraph" computes those that were not; see `BoundingBoxFragment` and `CreationFragment`.
///   Its clones share their agents' parameters, so only one of them may run at a time.
namespace QEL::Graphics::IntersectionEdges {

/// Of the graph and its two fragments.
inline constexpr int kFeatureLevel = 5;

inline const UString* GraphName() {
    return "IntersectionEdgesFragmentGraph"_id;
}

inline const UString* ValidityFragmentName() {
    return "IntersectionEdgesValidityFragment"_id;
}

/// Part of the toolkit's start-up and shut-down. Starting replaces nothing that is registered, and stopping takes out
/// only what starting put in.
void Startup();
void Shutdown();

} // namespace QEL::Graphics::IntersectionEdges
