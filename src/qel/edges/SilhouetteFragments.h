#pragma once

#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Graphics {

/// Gives triangle meshes the normals that the silhouette filter needs, in copies of their items. All else passes
/// through. Its result is cached.
class SilhouetteDataFragment : public Prototype<SilhouetteDataFragment, StyleFragment, "SilhouetteDataFragment"> {
public:
    SilhouetteDataFragment();

    bool IsViewDependent() const override { return false; }

private:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
};

/// Replaces each triangle mesh item by a green line item of its exact silhouette (see `MeshDualVerticesChannel`), or
/// by nothing when it has no silhouette, no normals or no indices. All else passes through, unless the input
/// "silhouetteOnly" is set. Fails without a draw context.
///
/// A mesh is analysed anew in every run, unless its node carries a `MeshDataContainer` that holds its data.
class SilhouetteFilterFragment : public Prototype<SilhouetteFilterFragment, StyleFragment, "SilhouetteFilterFragment"> {
public:
    SilhouetteFilterFragment();

    bool IsViewDependent() const override { return true; }

private:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
};

} // namespace QEL::Graphics
