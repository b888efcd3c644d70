#include <qel/platform/data/DataStore.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace QEL::Data {

namespace {

constexpr std::size_t kMostChildrenToSearch = 8;
/// Trying every full stop of a path takes quadratic time, so a forged one must not be long.
constexpr std::size_t kLongestPath = 16384;

} // namespace

namespace {

/// A copy in the store's memory.
std::string_view Kept(std::string_view bytes, StoreMemory& memory) {
    if (bytes.empty()) return {};
    auto* kept = static_cast<char*>(memory.allocate(bytes.size(), 1));
    std::memcpy(kept, bytes.data(), bytes.size());
    return {kept, bytes.size()};
}

} // namespace

IProperty::IProperty(std::string_view name, StoreMemory& memory) : mName(Kept(name, memory)), mMemory(&memory) {}

// The bytes go with the move, so that setting what was moved from cannot write over them.
IProperty::IProperty(IProperty&& other) noexcept
    : mName(std::exchange(other.mName, {})),
      mBytes(std::exchange(other.mBytes, {})),
      mTable(std::exchange(other.mTable, nullptr)),
      mDeclaration(std::move(other.mDeclaration)),
      mMemory(other.mMemory),
      mType(other.mType) {}

IProperty& IProperty::operator=(IProperty&& other) noexcept {
    if (this == &other) return *this;
    DropTable();
    mName = std::exchange(other.mName, {});
    mBytes = std::exchange(other.mBytes, {});
    mTable = std::exchange(other.mTable, nullptr);
    mDeclaration = std::move(other.mDeclaration);
    mMemory = other.mMemory;
    mType = other.mType;
    return *this;
}

IProperty::~IProperty() {
    DropTable();
}

void IProperty::DropTable() {
    // The memory goes with the store; what the table holds outside it goes now.
    if (mTable) std::exchange(mTable, nullptr)->~ITable();
}

std::size_t IProperty::Count() const {
    return IsText(mType) || SizeOf(mType) == 0 ? 0 : mBytes.size() / SizeOf(mType);
}

void IProperty::Set(tValue type, std::string_view bytes) {
    mType = type;
    // Bytes that fit where the earlier ones lie go there, so that setting a property again and again takes no memory.
    if (!bytes.empty() && bytes.size() <= mBytes.size()) {
        char* kept = const_cast<char*>(mBytes.data());
        std::memmove(kept, bytes.data(), bytes.size());
        mBytes = {kept, bytes.size()};
    } else {
        mBytes = Kept(bytes, *mMemory);
    }
    DropTable();
}

bool IProperty::Get(void* values, tValue type, std::size_t count) const {
    const std::size_t width = SizeOf(type);
    const bool fits = !IsText(mType) && (SizeOf(mType) == width || mType == tValue::Struct);
    if (!fits || width == 0 || count > mBytes.size() / width) return false;

    if (type == tValue::Bool)
        std::transform(mBytes.begin(), mBytes.begin() + std::ptrdiff_t(count), static_cast<bool*>(values),
                       [](char c) { return c != 0; });
    else
        std::copy_n(mBytes.begin(), count * width, static_cast<char*>(values));
    return true;
}

ITable& IProperty::MakeTable() {
    if (!mTable) {
        Set(tValue::None, {});
        mTable = new (mMemory->allocate(sizeof(ITable), alignof(ITable))) ITable(*mMemory);
    }
    return *mTable;
}

void IProperty::Declare(Declaration declaration) {
    mDeclaration = std::make_unique<Declaration>(std::move(declaration));
}

const IProperty* ITable::FindProperty(std::string_view name) const {
    // Names of one length mostly differ in their first or last character, which is cheaper to compare than the whole.
    const auto isNamed = [name](const IProperty& property) {
        const std::string_view other = property.Name();
        return other.size() == name.size() &&
               (name.empty() || (other.front() == name.front() && other.back() == name.back() &&
                                 std::memcmp(other.data(), name.data(), name.size()) == 0));
    };
    for (const IProperty& property : mProperties)
        if (isNamed(property)) return &property;
    return nullptr;
}

IProperty& ITable::AddProperty(std::string_view name) {
    return mProperties.emplace_back(name, Memory());
}

IProperty& ITable::RequireProperty(std::string_view name) {
    const IProperty* found = FindProperty(name);
    return found ? const_cast<IProperty&>(*found) : AddProperty(name);
}

/// The children by name, in a table of their names' hashes that probes the next slot on a collision, so that a lookup
/// touches one slot and the child it finds, and growing touches no child at all.
class IContainer::Index {
public:
    IContainer* Find(std::string_view name) const {
        const std::size_t hash = std::hash<std::string_view>()(name);
        for (std::size_t at = hash & Mask(); mSlots[at].child; at = (at + 1) & Mask())
            if (mSlots[at].hash == hash && mSlots[at].child->mName == name) return mSlots[at].child;
        return nullptr;
    }

    void Prefetch(std::string_view name) const {
        __builtin_prefetch(&mSlots[std::hash<std::string_view>()(name) & Mask()]);
    }

    /// Makes room for that many children in all, so that entering them grows nothing.
    void Reserve(std::size_t count) {
        std::size_t size = mSlots.size();
        while (count * 2 > size)
            size *= 2;
        if (size > mSlots.size()) Rehash(size);
    }

    /// False when there is a child of that name.
    bool Insert(IContainer& child) {
        const std::size_t hash = std::hash<std::string_view>()(child.mName);
        std::size_t at = hash & Mask();
        for (; mSlots[at].child; at = (at + 1) & Mask())
            if (mSlots[at].hash == hash && mSlots[at].child->mName == child.mName) return false;

        mSlots[at] = {hash, &child};
        if (++mCount * 2 > mSlots.size()) Grow();
        return true;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        IContainer* child = nullptr;
    };
    static constexpr std::size_t kFirstSize = 32;

    std::size_t Mask() const { return mSlots.size() - 1; }

    void Grow() { Rehash(mSlots.size() * 2); }

    void Rehash(std::size_t size) {
        std::vector<Slot> slots(size);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : mSlots) {
            if (!slot.child) continue;
            std::size_t at = slot.hash & mask;
            while (slots[at].child)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        mSlots = std::move(slots);
    }

    std::vector<Slot> mSlots = std::vector<Slot>(kFirstSize);
    std::size_t mCount = 0;
};

IContainer::IContainer(IDataStore& store, IContainer* parent, EContainerKind kind, std::string_view name,
                       StoreMemory* memory)
    : ITable(memory ? *memory : store.Memory()), mStore(store), mParent(parent), mKind(kind), mName(name) {}

IContainer::~IContainer() {
    // Many children that were made apart, such as the nodes of a world read on several threads, are freed in runs on
    // several threads, as their memory came from as many of the allocator's arenas. Children added here came from this
    // thread's arena, whose lock would only queue the other threads, so they are freed here.
    constexpr std::size_t kChildrenWorthSplitting = 1024, kMostRuns = 64;
    if (!mHasAdopted || mChildren.size() < kChildrenWorthSplitting) return;

    mIndex.reset();
    const std::size_t runs = std::min(kMostRuns, mChildren.size() / (kChildrenWorthSplitting / 2));
    Objects::ParallelFor(0, runs, [&](std::size_t run) {
        for (std::size_t i = mChildren.size() * run / runs; i < mChildren.size() * (run + 1) / runs; ++i)
            mChildren[i].reset();
    });
}

void IContainer::Target(std::string_view path) {
    mTarget = Kept(path, Memory());
}

std::string IContainer::Path() const {
    if (!mParent) return std::string(kPathPrefix);

    std::string path = mParent->Path();
    if (mParent->mParent) path += '.';
    path += mName;
    return path;
}

void IContainer::PrefetchChild(std::string_view name) const {
    if (mIndex) mIndex->Prefetch(name);
}

IContainer* IContainer::FindChild(std::string_view name) const {
    if (mIndex) return mIndex->Find(name);
    for (const auto& child : mChildren)
        if (child->mName == name) return child.get();
    return nullptr;
}

IContainer* IContainer::AddChild(EContainerKind kind, std::string_view name, std::string_view schemaPath) {
    // In the memory of its parent, which may be another thread's.
    auto child = std::make_unique<IContainer>(mStore, this, kind, name, &Memory());
    child->Class(schemaPath);
    return Adopt(child);
}

IContainer* IContainer::AdoptChild(std::unique_ptr<IContainer>&& child) {
    IContainer* adopted = Adopt(child);
    mHasAdopted = mHasAdopted || adopted;
    return adopted;
}

IContainer* IContainer::Adopt(std::unique_ptr<IContainer>& child) {
    if (!child || (child->mParent && child->mParent != this) || &child->mStore != &mStore) return nullptr;
    // With an index, entering the name is also the search for it.
    if (!mIndex && FindChild(child->mName)) return nullptr;
    if (mIndex && !mIndex->Insert(*child)) return nullptr;

    child->mParent = this;
    mChildren.push_back(std::move(child));
    if (!mIndex && mChildren.size() > kMostChildrenToSearch) {
        mIndex = std::make_unique<Index>();
        for (const auto& indexed : mChildren)
            mIndex->Insert(*indexed);
    }
    return mChildren.back().get();
}

void IContainer::ReserveChildren(std::size_t count) {
    mChildren.reserve(count);
    if (count <= kMostChildrenToSearch) return;
    if (!mIndex) {
        mIndex = std::make_unique<Index>();
        for (const auto& indexed : mChildren)
            mIndex->Insert(*indexed);
    }
    mIndex->Reserve(count);
}

IContainer* IContainer::AddUniqueChild(EContainerKind kind, std::string_view name, std::string_view schemaPath) {
    IContainer* child = AddChild(kind, name, schemaPath);
    for (std::size_t number = mChildren.size(); !child; ++number)
        child = AddChild(kind, std::string(name) + '_' + std::to_string(number), schemaPath);
    return child;
}

StoreMemory::~StoreMemory() {
    for (void* block : mBlocks)
        std::free(block);
    for (void* block : mSpare)
        std::free(block);
}

void StoreMemory::Reserve(std::size_t bytes) {
    for (std::size_t reserved = kBlockSize; reserved <= bytes; reserved += kBlockSize) {
        void* block = std::malloc(kBlockSize);
        if (!block) throw std::bad_alloc();
        mSpare.push_back(block);
    }
}

void* StoreMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
    // An alignment is a power of two.
    const std::uintptr_t mask = alignment - 1;
    const auto fits = [&] {
        const std::size_t skip = (alignment - (reinterpret_cast<std::uintptr_t>(mFree) & mask)) & mask;
        return mFree && skip + bytes <= mLeft ? mFree + skip : nullptr;
    };
    char* at = fits();
    if (!at) {
        // Blocks come from malloc, which aligns them for any type.
        const std::size_t size = bytes > kLargest ? bytes + alignment : kBlockSize;
        const bool isSpare = size == kBlockSize && !mSpare.empty();
        void* block = isSpare ? mSpare.back() : std::malloc(size);
        if (isSpare) mSpare.pop_back();
        if (!block) throw std::bad_alloc();
        mBlocks.push_back(block);
        if (bytes > kLargest) {
            mTaken += bytes;
            const std::size_t skip = (alignment - (reinterpret_cast<std::uintptr_t>(block) & mask)) & mask;
            return static_cast<char*>(block) + skip;
        }
        // What the block before leaves unused.
        mTaken += mLeft;
        mFree = static_cast<char*>(block);
        mLeft = size;
        at = fits();
    }
    mTaken += at + bytes - mFree;
    mLeft -= at + bytes - mFree;
    mFree = at + bytes;
    return at;
}

StoreMemory& IDataStore::NewMemory() {
    const std::lock_guard lock(mMoreMemoryMutex);
    return *mMoreMemory.emplace_back(std::make_unique<StoreMemory>());
}

IContainer* IDataStore::Find(std::string_view path) const {
    if (!path.starts_with(IContainer::kPathPrefix) || path.size() > kLongestPath) return nullptr;
    path.remove_prefix(IContainer::kPathPrefix.size());

    // A name may itself hold full stops, so one that leads to no child is taken as part of the name.
    const IContainer* parent = &mTopLevel;
    for (std::size_t searchFrom = 0;;) {
        if (searchFrom == 0)
            if (IContainer* found = parent->FindChild(path)) return found;

        const std::size_t stop = path.find('.', searchFrom);
        if (stop == path.npos) return nullptr;

        searchFrom = stop + 1;
        if (const IContainer* child = parent->FindChild(path.substr(0, stop))) {
            parent = child;
            path.remove_prefix(searchFrom);
            searchFrom = 0;
        }
    }
}

} // namespace QEL::Data
