#pragma once

#include <benchmarks/BoxGrid.h>

namespace Bench {

/// The floor under the library: the grid drawn by bare OpenGL calls with the simplest lit shader, in a context of its
/// own on the calling thread. Make a device first; this relies on what that has found to work.
class BareGL {
public:
    BareGL(const BoxGrid& grid, const QEL::mat4f& viewProjection);
    BareGL(const BareGL&) = delete;
    BareGL& operator=(const BareGL&) = delete;
    ~BareGL();

    /// A finished frame of one uniform and one draw for each box.
    void DrawPerPart() const;
    /// A finished frame of one draw from one buffer, which the first call makes.
    void DrawMerged();

    QEL::Devices::PixelImage Picture() const;

private:
    const BoxGrid& mGrid;
    const QEL::mat4f mViewProjection;
    std::vector<QEL::mat4f> mTransforms;
    void* mDisplay;
    void* mContext;
    unsigned mOneBox = 0;
    unsigned mAllBoxes = 0;
};

} // namespace Bench
