#pragma once

// From loose edges to polylines that end where they leave the view.

#include <qel/platform/objects/math/Matrix.h>

#include <span>
#include <vector>

namespace QEL::Graphics {

class LineConnectivity;
class TempEdge;

struct EdgeChains {
    /// One chain's place among the entries.
    struct Range {
        int first;
        int count;
        bool closed;
    };

    /// +e runs along edge e from its `vertex0` to its `vertex1`, and -e runs back.
    std::vector<int> entries;
    std::vector<Range> ranges;
};

/// The left, bottom and near boundaries belong to it; the other three do not.
struct ViewVolume {
    mat4f toClip;
    bool perspective;
};

/// What is in view of a chain's entry, in the mesh's coordinates and in the direction of travel.
struct ClippedEdge {
    vec3f start;
    vec3f end;
    bool startClipped = false;
    bool endClipped = false;
    bool rejected = false;
};

/// Puts every selected edge into exactly one chain, in linear time. At a junction a chain takes the lowest-numbered
/// edge, and the other branches start chains of their own.
EdgeChains ConnectEdges(const TempEdge& table, std::span<const int> selection);

/// One for each entry.
std::vector<ClippedEdge> ClipEdges(const TempEdge& table, const EdgeChains& chains, const ViewVolume& volume);

/// Appends two points for each visible segment, and one polyline for each unbroken run of them. Only a loop that is
/// wholly in view is closed.
void ReconnectEdges(const EdgeChains& chains, std::span<const ClippedEdge> clipped, std::vector<vec3f>& points,
                    LineConnectivity& polylines);

} // namespace QEL::Graphics
