#include <support/AllocationFaults.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string_view>
#include <thread>

#include <link.h>
#include <malloc.h>
#include <unwind.h>

namespace QEL::Testing {
namespace {

constexpr std::size_t kPlenty = std::numeric_limits<std::size_t>::max();

std::atomic<std::size_t> gLiveBytes{0}, gPeakBytes{0};
/// Allocations that would take the live bytes beyond it throw.
std::atomic<std::size_t> gByteBudget{kPlenty};
/// How many more allocations succeed; once none is left, none ever is until the budget ends.
std::atomic<std::size_t> gAllocationsLeft{kPlenty};
std::atomic<bool> gHasRefused{false}, gHasRefusedElsewhere{false};
std::atomic<std::thread::id> gBeginner;

/// Where the code of the loaded objects lies that a window tells apart: ours (the program and the project's
/// libraries), whose allocations it refuses, and the C++ standard library's, which it looks past to the code that
/// called it. Anything else is another's: a driver, or a library that the project uses.
class CodeMap {
public:
    enum class EOwner { Ours, StandardLibrary, Another };

    /// Of the objects loaded now. Ours are all loaded with the program, before any window opens.
    static CodeMap OfLoadedObjects() {
        CodeMap map;
        dl_iterate_phdr(&CodeMap::Note, &map);
        return map;
    }

    EOwner OwnerOf(std::uintptr_t address) const {
        const auto within = [address](const auto& ranges, std::size_t count) {
            return std::any_of(ranges.begin(), ranges.begin() + count,
                               [address](const Range& range) { return range.begin <= address && address < range.end; });
        };
        if (within(mOurs, mOurCount)) return EOwner::Ours;
        if (within(mStandard, mStandardCount)) return EOwner::StandardLibrary;
        return EOwner::Another;
    }

private:
    struct Range {
        std::uintptr_t begin = 0, end = 0;
    };
    // Each object has one or two segments of code.
    static constexpr std::size_t kMaxRanges = 32;
    using Ranges = std::array<Range, kMaxRanges>;

    static int Note(dl_phdr_info* object, std::size_t /*size*/, void* data) {
        auto& map = *static_cast<CodeMap*>(data);
        const std::string_view path = object->dlpi_name ? object->dlpi_name : "";
        const std::string_view name = path.substr(path.rfind('/') + 1);
        // The program comes first, and has no name.
        const bool isProgram = !map.mHasSeenProgram && path.empty();
        map.mHasSeenProgram = true;
        if (isProgram || name.starts_with("libQEL"))
            Add(object, map.mOurs, map.mOurCount);
        else if (name.starts_with("libstdc++"))
            Add(object, map.mStandard, map.mStandardCount);
        return 0;
    }

    static void Add(const dl_phdr_info* object, Ranges& ranges, std::size_t& count) {
        for (std::size_t i = 0; i < object->dlpi_phnum; ++i) {
            const auto& segment = object->dlpi_phdr[i];
            if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
            if (count == kMaxRanges) std::abort(); // a window could not tell whose code asks
            const std::uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
            ranges[count++] = {begin, begin + segment.p_memsz};
        }
    }

    Ranges mOurs{}, mStandard{};
    std::size_t mOurCount = 0, mStandardCount = 0;
    bool mHasSeenProgram = false;
};

/// Made as the first window opens; a thread-safe static, which allocates nothing.
const CodeMap& Code() {
    static const CodeMap map = CodeMap::OfLoadedObjects();
    return map;
}

/// The walk up the stack of an allocation that would be refused, from the frame that called operator new to the
/// first whose code is not the standard library's.
struct Walk {
    /// Where operator new returns to.
    std::uintptr_t caller = 0;
    bool hasReachedCaller = false;
    CodeMap::EOwner owner = CodeMap::EOwner::Ours;
};

_Unwind_Reason_Code Step(_Unwind_Context* frame, void* data) {
    auto& walk = *static_cast<Walk*>(data);
    const std::uintptr_t returnAddress = _Unwind_GetIP(frame);
    if (!walk.hasReachedCaller) {
        if (returnAddress != walk.caller) return _URC_NO_REASON; // still within operator new and the unwinder
        walk.hasReachedCaller = true;
    }
    // A return address may lie just past its object's code, after a call that does not return.
    walk.owner = Code().OwnerOf(returnAddress - 1);
    return walk.owner == CodeMap::EOwner::StandardLibrary ? _URC_NO_REASON : _URC_NORMAL_STOP;
}

/// Whether our code asks for the allocation whose operator new returns to `caller`. Walks the stack only where the
/// standard library asks, on behalf of whoever called it. A stack that cannot be walked up to another's code counts
/// as ours, so that a window refuses what it refused before.
bool IsAskedByOurCode(const void* caller) {
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    const CodeMap::EOwner owner = Code().OwnerOf(address - 1);
    if (owner != CodeMap::EOwner::StandardLibrary) return owner == CodeMap::EOwner::Ours;
    Walk walk{.caller = address};
    _Unwind_Backtrace(&Step, &walk);
    return walk.owner != CodeMap::EOwner::Another;
}

void Begin() {
    Code();
    gHasRefused = false;
    gHasRefusedElsewhere = false;
    gBeginner = std::this_thread::get_id();
}

void NoteRefusal() {
    gHasRefused.store(true, std::memory_order_relaxed);
    if (std::this_thread::get_id() != gBeginner.load()) gHasRefusedElsewhere.store(true, std::memory_order_relaxed);
}

bool MayAllocate(std::size_t size) {
    if (gLiveBytes.load(std::memory_order_relaxed) + size > gByteBudget.load(std::memory_order_relaxed)) return false;
    std::size_t left = gAllocationsLeft.load(std::memory_order_relaxed);
    while (left != kPlenty) {
        if (left == 0) return false;
        if (gAllocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

/// Whether an allocation of `size` that returns to `caller` is refused: memory has run out and our code asks.
bool Refuses(std::size_t size, const void* caller) {
    if (MayAllocate(size) || !IsAskedByOurCode(caller)) return false;
    NoteRefusal();
    return true;
}

void* Counted(void* block) {
    if (!block) return nullptr;
    const std::size_t live = gLiveBytes += malloc_usable_size(block);
    std::size_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
    return block;
}

void* Allocated(std::size_t size) {
    return Counted(std::malloc(size > 0 ? size : 1));
}

void* Allocated(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return Counted(std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align));
}

} // namespace

std::size_t LiveBytes() {
    return gLiveBytes.load();
}

MemoryRunsOut MemoryRunsOut::AfterBytes(std::size_t bytes) {
    Begin();
    gByteBudget = gLiveBytes.load() + bytes;
    return {};
}

MemoryRunsOut MemoryRunsOut::AfterAllocations(std::size_t count) {
    Begin();
    gAllocationsLeft = count;
    return {};
}

void MemoryRunsOut::End() {
    gByteBudget = kPlenty;
    gAllocationsLeft = kPlenty;
}

bool MemoryRunsOut::HasRefused() const {
    return gHasRefused.load();
}

bool MemoryRunsOut::HasRefusedElsewhere() const {
    return gHasRefusedElsewhere.load();
}

namespace Detail {

void StartPeak() {
    gPeakBytes = gLiveBytes.load();
}

std::size_t Peak() {
    return gPeakBytes.load();
}

} // namespace Detail
} // namespace QEL::Testing

using namespace QEL::Testing;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Each form asks where it returns to, so that a refusal goes to whoever called it.

void* operator new(std::size_t size) {
    if (Refuses(size, __builtin_return_address(0))) throw std::bad_alloc();
    void* const block = Allocated(size);
    if (!block) throw std::bad_alloc();
    return block;
}

// The driver's shader compiler also asks without throwing, and gives back with the plain delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Refuses(size, __builtin_return_address(0)) ? nullptr : Allocated(size);
}

void operator delete(void* block) noexcept {
    if (!block) return;
    gLiveBytes -= malloc_usable_size(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

// Over-aligned types (alignas(64) and wider) come here, and run out as the others do.
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (Refuses(size, __builtin_return_address(0))) throw std::bad_alloc();
    void* const block = Allocated(size, alignment);
    if (!block) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Refuses(size, __builtin_return_address(0)) ? nullptr : Allocated(size, alignment);
}

void operator delete(void* block, std::align_val_t) noexcept {
    operator delete(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    operator delete(block);
}
