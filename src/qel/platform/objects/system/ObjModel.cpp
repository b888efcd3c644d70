#include <qel/platform/objects/system/ObjModel.h>

#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <new>

namespace QEL::Objects {
namespace {

constexpr int kMajorVersion = 3;
constexpr int kMinorVersion = 0;
constexpr std::pair kPatchAndBuild(0, 18);

// Recursive, since a handler may call code that reports.
constinit std::recursive_mutex gReportMutex;
constinit IReportHandler* gReportHandler = nullptr;

void Report(EReportKind kind, std::wstring_view message, std::wstring_view detail) {
    const std::lock_guard lock(gReportMutex);
    if (gReportHandler) {
        gReportHandler->Report(kind, message, detail);
        return;
    }
    std::fprintf(stderr, "QEL %s: %s%s%s\n", kind == EReportKind::Error ? "error" : "warning", ToUTF8(message).c_str(),
                 detail.empty() ? "" : " ", ToUTF8(detail).c_str());
}

constinit std::mutex gFoldMutex;
/// The outermost scope opened last on any thread; the others follow through `mOlder`.
constinit FoldedErrors* gNewestFold = nullptr;
constinit std::uint64_t gLastSerial = 0;
thread_local FoldedErrors* tFold = nullptr;
/// The scope that the task running on this thread was handed over from, while no scope of the thread's own is open.
thread_local std::uint64_t tJoined = 0;

} // namespace

bool ObjModel::mFrontIsCCW = false;

QEL_PICK_ROAD ClassFactory& ObjModel::Factory() {
    static auto* const sFactory = new ClassFactory;
    return *sFactory;
}

void ObjModel::Error(std::wstring_view message, std::wstring_view detail) {
    Report(EReportKind::Error, message, detail);
}

void ObjModel::Warning(std::wstring_view message, std::wstring_view detail) {
    Report(EReportKind::Warning, message, detail);
}

IReportHandler* ObjModel::SetReportHandler(IReportHandler* handler) {
    const std::lock_guard lock(gReportMutex);
    return std::exchange(gReportHandler, handler);
}

std::uint32_t ObjModel::NextUID() {
    static constinit std::atomic<std::uint32_t> sLast = 0;
    const std::uint32_t uid = ++sLast;
    return uid != 0 ? uid : ++sLast;
}

FoldedErrors::FoldedErrors() : mIsOutermost(!tFold) {
    if (!mIsOutermost) {
        mInto = tFold;
        const std::lock_guard lock(gFoldMutex);
        mReportedBefore = mInto->mReported;
        return;
    }
    tFold = this;
    const std::lock_guard lock(gFoldMutex);
    mSerial = ++gLastSerial;
    mOlder = std::exchange(gNewestFold, this);
}

FoldedErrors::~FoldedErrors() {
    if (!mIsOutermost) return;
    tFold = nullptr;
    Gathered gathered[kMaxGathered];
    int count = 0;
    {
        const std::lock_guard lock(gFoldMutex);
        FoldedErrors** link = &gNewestFold;
        while (*link != this)
            link = &(*link)->mOlder;
        *link = mOlder;
        count = mGatheredCount;
        std::copy_n(mGathered, count, gathered);
    }
    for (int i = 0; i < count; ++i)
        Tell(gathered[i]);
}

void FoldedErrors::Report(std::wstring_view message) noexcept {
    {
        const std::lock_guard lock(gFoldMutex);
        // A task whose scope has ended tells at once; a thread that is not a scope's own, nor its task's, helps fold
        // the newest scope's errors without making them that scope's.
        const bool isOwn = tFold || tJoined != 0;
        FoldedErrors* into = tFold;
        if (!into && tJoined != 0) {
            for (into = gNewestFold; into && into->mSerial != tJoined;)
                into = into->mOlder;
        } else if (!into) {
            into = gNewestFold;
        }
        if (into) {
            if (isOwn) ++into->mReported;
            Gathered* const end = into->mGathered + into->mGatheredCount;
            Gathered* const same =
                std::find_if(into->mGathered, end, [&](const Gathered& g) { return g.message == message; });
            if (same != end) {
                ++same->count;
                return;
            }
            if (into->mGatheredCount < kMaxGathered) {
                into->mGathered[into->mGatheredCount++] = {message, 1};
                return;
            }
        }
    }
    Tell({message, 1});
}

bool FoldedErrors::HasReported() const noexcept {
    const std::lock_guard lock(gFoldMutex);
    return mInto->mReported != mReportedBefore;
}

std::uint64_t FoldedErrors::Current() noexcept {
    return tFold ? tFold->mSerial : tJoined;
}

FoldedErrors::Joined::Joined(std::uint64_t scope) noexcept : mFold(tFold), mJoined(tJoined) {
    // A task that its own thread carries out, as it waits, stays in that thread's scope.
    if (tFold && tFold->mSerial == scope) return;
    tFold = nullptr;
    tJoined = scope;
}

FoldedErrors::Joined::~Joined() {
    tFold = mFold;
    tJoined = mJoined;
}

void FoldedErrors::Tell(const Gathered& gathered) noexcept {
    // Written in place: memory may still be gone when the scope ends.
    std::array<wchar_t, 32> times{};
    if (gathered.count > 1) std::swprintf(times.data(), times.size(), L"(given %u times)", gathered.count);
    try {
        ObjModel::Error(gathered.message, times.data());
    } catch (...) { // NOLINT(bugprone-empty-catch): nothing is left to say it with
    }
}

bool Toolkit::CheckCompatibleVersion(int major, int minor, int patch, int build) {
    return major == kMajorVersion && minor == kMinorVersion && std::pair(patch, build) <= kPatchAndBuild;
}

} // namespace QEL::Objects
