#pragma once

#include <qel/platform/objects/models/APrimitive.h>

namespace QEL::Objects {

struct GlobalPrimitiveSetting {
    /// The handedness that new primitive contexts take. Set it before any model is sampled.
    static bool mIsLeftHanded;
};

enum class EPrimitiveMode { Faces = 0, Lines = 1 };

/// How a model is to be sampled. Belongs to one node, or lives on the stack for one call.
class APrimitiveContext : public Prototype<APrimitiveContext, ARefCounted, "APrimitiveContext"> {
public:
    static constexpr int kFullLOD = 15;
    /// No direction of any model is sampled finer, whatever count a file asks for.
    static constexpr int kMaxSamplingCount = 1 << 16;

    /// At full detail and not activated.
    APrimitiveContext() = default;
    /// Activated.
    APrimitiveContext(int lod, const vec3d& origin) : mOrigin(origin), mLOD(lod), mActivated(true) {}

    int LOD() const { return mLOD; }
    void LOD(int lod) { mLOD = lod; }

    /// A model's full sampling count scaled to the level of detail, and never below `minimum`.
    int ScaledCount(int fullCount, int minimum) const;

    /// What models subtract from their samples: zero unless activated.
    vec3d Origin() const { return mActivated ? mOrigin : vec3d(); }
    bool IsActivated() const { return mActivated; }
    void Activate(const vec3d& origin) {
        mOrigin = origin;
        mActivated = true;
    }
    void Deactivate() { mActivated = false; }

    /// Borrowed: valid while its node is being realized.
    APrimitive* CurrentPrimitive() const { return mCurrent; }
    void CurrentPrimitive(APrimitive* primitive) { mCurrent = primitive; }

    /// With Lines, surfaces and solids sample a wire frame.
    EPrimitiveMode Mode() const { return mMode; }
    void Mode(EPrimitiveMode mode) { mMode = mode; }

    bool IsLeftHanded() const { return mLeftHanded; }
    void IsLeftHanded(bool leftHanded) { mLeftHanded = leftHanded; }

    /// The 0 or 1 that ends every buffer key: samples of the two handednesses are never shared.
    int KeyFlag() const { return mLeftHanded ? 1 : 0; }

private:
    vec3d mOrigin;
    APrimitive* mCurrent = nullptr;
    int mLOD = kFullLOD;
    EPrimitiveMode mMode = EPrimitiveMode::Faces;
    bool mActivated = false;
    bool mLeftHanded = GlobalPrimitiveSetting::mIsLeftHanded;
};

/// Yields one model, then null until rewound.
class SinglePrimitiveIterator final
    : public Identified<SinglePrimitiveIterator, ARefCounted, "SinglePrimitiveIterator"> {
public:
    explicit SinglePrimitiveIterator(AutoPtr<APrimitive> model) : mModel(std::move(model)) {}

    APrimitive* Next() { return std::exchange(mDone, true) ? nullptr : mModel.Get(); }
    void Rewind() { mDone = false; }

private:
    AutoPtr<APrimitive> mModel;
    bool mDone = false;
};

} // namespace QEL::Objects
