#include <qel/platform/objects/memory/SparseBlock.h>

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace QEL::Objects {

namespace {

/// The large pages of x86-64 and of most 64-bit ARM systems. Elsewhere it is only an alignment.
constexpr std::size_t kLargePage = std::size_t(2) << 20;

std::size_t RoundedUp(std::size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

} // namespace

SparseBlock::SparseBlock(std::size_t bytes) : mSize(bytes) {
    if (bytes == 0) return;

    // Mapped one large page wider, so that an aligned run of large pages lies inside, which an arena cuts into runs;
    // the rest goes back at once.
    const std::size_t wanted = RoundedUp(bytes);
    const std::size_t mapped = wanted + kLargePage;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();

    auto* const raw = static_cast<char*>(mapping);
    const std::size_t skipped = (kLargePage - reinterpret_cast<std::uintptr_t>(raw) % kLargePage) % kLargePage;
    char* const aligned = raw + skipped;
    if (skipped > 0) munmap(raw, skipped);
    if (const std::size_t rest = mapped - skipped - wanted; rest > 0) munmap(aligned + wanted, rest);

    mData = aligned;
    mMapped = wanted;
#ifdef MADV_NOHUGEPAGE
    // Small pages, also where the system would give large ones unasked. A large page is cleared whole at its first
    // touch, and in a virtual machine whose host takes the guest's free large pages back, each one cost milliseconds
    // of the system's time as the host provided it afresh; small pages come from what the guest already holds. Only
    // advice.
    madvise(mData, mMapped, MADV_NOHUGEPAGE);
#endif
}

SparseBlock::~SparseBlock() {
    Free();
}

SparseBlock::SparseBlock(SparseBlock&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)),
      mSize(std::exchange(other.mSize, 0)),
      mMapped(std::exchange(other.mMapped, 0)) {}

SparseBlock& SparseBlock::operator=(SparseBlock&& other) noexcept {
    if (this != &other) {
        Free();
        mData = std::exchange(other.mData, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mMapped = std::exchange(other.mMapped, 0);
    }
    return *this;
}

void SparseBlock::Free() noexcept {
    if (mData) munmap(mData, mMapped);
    mData = nullptr;
    mSize = 0;
    mMapped = 0;
}

} // namespace QEL::Objects
