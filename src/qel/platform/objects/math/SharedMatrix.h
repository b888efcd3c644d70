#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/ADevMatrix.h>

#include <atomic>
#include <cstddef>

namespace QEL::Objects {

/// A matrix that nodes, states, items and cameras hold by counted reference. Whoever did not make one treats it as
/// constant, and replaces it rather than writing into it.
class SharedMatrix final : public Prototype<SharedMatrix, ARefCounted, "SharedMatrix">, public ADevMatrix {
public:
    /// An identity matrix of its own.
    SharedMatrix() = default;
    explicit SharedMatrix(const mat4f& values) : ADevMatrix(values) {}

    SharedMatrix& operator=(const mat4f& values) {
        Values() = values;
        return *this;
    }

    /// Holding the identity counts nothing: every walking thread holds it for each node in world space, and a count
    /// that all of them write would pass its line between their processors at every node.
    void AddRef() const {
        if (!IsTheIdentity()) ARefCounted::AddRef();
    }
    void ReleaseRef() const {
        if (!IsTheIdentity()) ARefCounted::ReleaseRef();
    }

    /// Every edit that moves a node makes one and lets one go: their blocks are kept on the thread's shelf.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    ADevMatrix& Values() { return *this; }
    const ADevMatrix& Values() const { return *this; }

    /// Whether the matrix turns its node's z towards the viewer, as a billboard that faces the screen does. In a view
    /// that looks along its own z such a matrix mirrors: a face that the view shows from the front without it, it shows
    /// from the back. Draws under it show both sides of their triangles, and the depth test keeps a solid's outside.
    bool TurnsZToTheViewer() const { return mTurnsZToTheViewer; }
    void TurnsZToTheViewer(bool turns) { mTurnsZToTheViewer = turns; }

    /// The one identity of the process, which callers recognise by its address. Never destroyed, never to be written.
    static SharedMatrix* Identity();

    /// Whether a matrix is absent or the shared identity; values are not looked at.
    static bool IsNullOrIdentity(const SharedMatrix* matrix) { return !matrix || matrix == Identity(); }

    /// The values of a matrix, where none stands for the identity.
    static const ADevMatrix& ValuesOf(const SharedMatrix* matrix) {
        return matrix ? matrix->Values() : ADevMatrix::Identity();
    }

private:
    /// By its address, which is read without calling into the library and set once, when the identity is made.
    bool IsTheIdentity() const { return this == sIdentity.load(std::memory_order_relaxed); }

    static std::atomic<const SharedMatrix*> sIdentity;

    bool mTurnsZToTheViewer = false;
};

} // namespace QEL::Objects
