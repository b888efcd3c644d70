#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/system/ClassFactory.h>

#include <cstdint>
#include <string_view>

namespace QEL::Objects {

enum class EReportKind { Error, Warning };

/// Receives the errors and warnings of all the libraries, one at a time, on the thread that reports them.
class IReportHandler {
public:
    /// `detail` may be empty.
    virtual void Report(EReportKind kind, std::wstring_view message, std::wstring_view detail) = 0;

protected:
    ~IReportHandler() = default;
};

/// What the object library keeps for the whole process. It needs no start-up and is never shut down, so it serves
/// static initialisers and destructors too. The functions are thread-safe.
class ObjModel {
public:
    ObjModel() = delete;

    static ClassFactory& Factory();

    static void Error(std::wstring_view message, std::wstring_view detail = {});
    static void Warning(std::wstring_view message, std::wstring_view detail = {});

    /// Sends reports to `handler` (borrowed), or for null to standard error. Answers the previous handler, which no
    /// other thread is still inside.
    static IReportHandler* SetReportHandler(IReportHandler* handler);

    /// A number that no earlier call gave; never 0.
    static std::uint32_t NextUID();

    /// Whether front faces run counter-clockwise in the picture; by default they run clockwise. Set it before any
    /// model is sampled or device made.
    static bool mFrontIsCCW;
};

/// Gathers the errors given to Report while it lives, and reports each once when it ends, with the number of times it
/// was given: a frame that runs out of memory would otherwise repeat one error for every item it draws. It gathers what
/// its own thread gives, what the tasks that its thread hands to the pool give on any thread (the helpers of a frame,
/// see Joined), and what other threads without a scope of their own give, which join the scope opened last. Gathering
/// asks for no memory. Scopes nest on a thread; the outermost gathers.
class FoldedErrors {
public:
    FoldedErrors();
    FoldedErrors(const FoldedErrors&) = delete;
    FoldedErrors& operator=(const FoldedErrors&) = delete;
    ~FoldedErrors();

    /// Reports `message`, which lives as long as the process (a literal): into a scope while one is open, at once
    /// otherwise. Throws nothing, even when the report itself cannot be made.
    static void Report(std::wstring_view message) noexcept;
    /// Whether anything was reported since this scope opened, into it or into the scope that it is part of, by its
    /// own thread or by the tasks that it handed over; not what other threads gave it.
    bool HasReported() const noexcept;

    /// The scope that the calling thread's reports go into now, for a task that it hands to another thread; 0 for
    /// none.
    static std::uint64_t Current() noexcept;

    /// While it lives, what its thread reports goes into `scope` (from Current) while that scope is open, and is told
    /// at once after it has ended: two frames drawn at once on two threads each hear from their own helpers. For
    /// `scope` 0 the thread reports as one without a scope.
    class Joined {
    public:
        explicit Joined(std::uint64_t scope) noexcept;
        Joined(const Joined&) = delete;
        Joined& operator=(const Joined&) = delete;
        ~Joined();

    private:
        FoldedErrors* mFold;
        std::uint64_t mJoined;
    };

private:
    struct Gathered {
        std::wstring_view message;
        unsigned count = 0;
    };
    /// Distinct errors beyond it are reported at once.
    static constexpr int kMaxGathered = 8;

    static void Tell(const Gathered& gathered) noexcept;

    Gathered mGathered[kMaxGathered] = {};
    int mGatheredCount = 0;
    /// The outermost scope opened before this one on any thread, while this one is open.
    FoldedErrors* mOlder = nullptr;
    bool mIsOutermost;
    /// Tells the outermost scopes apart for the tasks that name them, also once one has ended.
    std::uint64_t mSerial = 0;
    /// The outermost scope on this thread: this one or the one it is part of.
    FoldedErrors* mInto = this;
    /// All that was reported into the outermost scope by its thread and its tasks, and what of it came before this one
    /// opened.
    unsigned mReported = 0;
    unsigned mReportedBefore = 0;
};

class Toolkit {
public:
    Toolkit() = delete;

    /// Whether the loaded object library serves a client built against this version: the same major and minor
    /// numbers, and no older than the client expects.
    static bool CheckCompatibleVersion(int major, int minor, int patch, int build);
};

} // namespace QEL::Objects
