#pragma once

#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Devices {

/// True when the front of a triangle (a, b, c) is the side to which (b - a) x (c - a) points; that depends on the
/// handedness of the models and on the winding of front faces.
bool FrontFollowsCrossProduct();

/// The unit shapes that the draw manager scales into place. They never change, so any thread may draw them.
class StockMeshes {
public:
    /// The system's, kept until it shuts down.
    static StockMeshes& Shared();

    StockMeshes();

    /// From (0, 0) to (1, 1) at z = 0, with x and y as texture coordinates.
    SimpleMesh& Square() const { return *mSquare; }
    /// From (0, 0, 0) to (1, 1, 1), with the fronts outside; four vertices to a face.
    SimpleMesh& BoxFaces() const { return *mBoxFaces[FrontFollowsCrossProduct()]; }
    SimpleMesh& BoxEdges() const { return *mBoxEdges; }

private:
    AutoPtr<SimpleMesh> mSquare;
    AutoPtr<SimpleMesh> mBoxFaces[2]; ///< For either winding.
    AutoPtr<SimpleMesh> mBoxEdges;
};

} // namespace QEL::Devices
