#pragma once

#include <qel/platform/objects/Core.h>

#include <gtest/gtest.h>

namespace QEL::Testing {

/// Fails the test unless as many `T` are alive at the end of its scope as at the start. Declare it first.
template <class T = ARefCounted>
class LiveObjects {
public:
    LiveObjects() = default;
    LiveObjects(const LiveObjects&) = delete;
    LiveObjects& operator=(const LiveObjects&) = delete;

    ~LiveObjects() { EXPECT_EQ(Added(), 0) << "objects outlive the scope that made them"; }

    /// How many more are alive than at the start.
    int Added() const { return T::CurObjectCount() - mAtStart; }

private:
    int mAtStart = T::CurObjectCount();
};

} // namespace QEL::Testing
