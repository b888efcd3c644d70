#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>

#include <array>

namespace QEL::Devices {

class IRenderItem;
class SimpleMesh;

/// Attached to a geometry under `AttachmentID()` where its triangles show nothing at some of their points (an image's
/// texels of no alpha), so that a point region's pick passes over a triangle where the draw shows what lies behind it.
/// A volume's pick takes the triangles whole. Asked on every thread that picks, so it changes nothing.
class FaceHoles : public Identified<FaceHoles, ARefCounted, "QEL.Devices.FaceHoles"> {
public:
    static const UString* AttachmentID() { return "FaceHoles"_id; }

    /// Whether the item draws nothing at the point of the mesh's triangle with these vertices (their numbers in the
    /// mesh) that has these barycentric weights.
    virtual bool ShowsNothing(const IRenderItem* item, const SimpleMesh& mesh, const std::array<int, 3>& vertices,
                              const vec3d& weights) const = 0;
};

} // namespace QEL::Devices
