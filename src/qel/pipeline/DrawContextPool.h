#pragma once

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/toolkit/Forward.h>

#include <memory>
#include <mutex>
#include <vector>

namespace QEL::Graphics {

/// Lends each thread of one pipeline run a draw context, with a device of its own that draws into the same targets.
/// In a serial run that is the run's own context. Thread-safe.
class DrawContextPool {
    struct GiveBack {
        DrawContextPool* pool;
        void operator()(ADrawContext* context) const noexcept { pool->Release(*context); }
    };

public:
    /// What was drawn with it is handed to the render thread when it ends.
    using Loan = std::unique_ptr<ADrawContext, GiveBack>;

    explicit DrawContextPool(ADrawContext& context);
    DrawContextPool(const DrawContextPool&) = delete;
    DrawContextPool& operator=(const DrawContextPool&) = delete;
    ~DrawContextPool();

    /// Its device has the targets and states that the run's device has now.
    Loan Acquire();

    /// Makes contexts ahead, on this thread, until `count` are ready for the next loans. Does nothing in a serial run.
    void MakeSpares(std::size_t count);

private:
    ADrawContext& TakeSpare();
    AutoPtr<ADrawContext> MakeContext() const;
    ADrawContext& Keep(AutoPtr<ADrawContext> context);
    void Release(ADrawContext& context) noexcept;

    ADrawContext& mRunContext;
    /// What workers copy, since a draw task may be changing the run's context. Null in a serial run.
    const AutoPtr<ADrawContext> mPattern;

    std::mutex mMutex;
    std::vector<AutoPtr<ADrawContext>> mAll;
    std::vector<ADrawContext*> mSpare;
};

} // namespace QEL::Graphics
