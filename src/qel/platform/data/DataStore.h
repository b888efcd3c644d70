#pragma once

// A data store is a tree of named containers with named, typed properties. Names and texts are UTF-8. A store and all
// that is in it belong to one thread at a time.

#include <qel/platform/data/tValue.h>

#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Data {

class IDataStore;
class ITable;

/// Where the names, values and tables of a store's properties are kept: memory that is handed out from blocks and given
/// back all at once with the store, so that a property costs no allocation of its own. Used by one thread at a time.
class StoreMemory : public std::pmr::memory_resource {
public:
    StoreMemory() = default;
    StoreMemory(const StoreMemory&) = delete;
    StoreMemory& operator=(const StoreMemory&) = delete;
    ~StoreMemory() override;

    /// Takes now, from the allocator of the calling thread, the blocks that that many bytes fill whole, for another
    /// thread to fill: memory is given back to the allocator that it came from. The block in which the bytes would
    /// end is taken only when it is begun, from the allocator of the thread that fills it.
    void Reserve(std::size_t bytes);
    /// How many bytes have been handed out, counting what blocks left unused when the next was begun.
    std::size_t Taken() const { return mTaken; }

private:
    /// Small enough that the allocator serves a block from memory that it already has, as it would each property.
    static constexpr std::size_t kBlockSize = (std::size_t(1) << 15) - 64;
    /// A request larger than that gets a block of its own.
    static constexpr std::size_t kLargest = kBlockSize / 8;

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::vector<void*> mBlocks;
    /// Reserved, and not yet begun.
    std::vector<void*> mSpare;
    char* mFree = nullptr;
    std::size_t mLeft = 0;
    /// A block of its own counts the request only, not as one of `kBlockSize`.
    std::size_t mTaken = 0;
};

/// An array of values of one type, a text, or a table of further properties. Its name and bytes lie in the memory of
/// its store.
class IProperty {
public:
    /// What a schema says of a property besides its type and default value.
    struct Declaration {
        unsigned arrayLength = 0;
        std::string structType;
    };

    IProperty(std::string_view name, StoreMemory& memory);
    IProperty(IProperty&& other) noexcept;
    IProperty& operator=(IProperty&& other) noexcept;
    IProperty(const IProperty&) = delete;
    IProperty& operator=(const IProperty&) = delete;
    ~IProperty();

    std::string_view Name() const { return mName; }
    /// `None` for a table.
    tValue Type() const { return mType; }

    /// The packed values, or the text.
    std::string_view Bytes() const { return mBytes; }
    /// The number of values; 0 for a text or a table.
    std::size_t Count() const;
    void Set(tValue type, std::string_view bytes);

    /// Copies the first `count` values. False, with nothing copied, when there are fewer or they have another width.
    bool Get(void* values, tValue type, std::size_t count) const;

    /// Null unless the property is a table.
    ITable* Table() const { return mTable; }
    /// Turns the property into a table, unless it is one.
    ITable& MakeTable();

    /// Null outside schemas.
    const Declaration* Declared() const { return mDeclaration.get(); }
    void Declare(Declaration declaration);

private:
    void DropTable();

    std::string_view mName;
    std::string_view mBytes;
    /// Made in the store's memory, which it is not given back to.
    ITable* mTable = nullptr;
    std::unique_ptr<Declaration> mDeclaration;
    StoreMemory* mMemory;
    tValue mType = tValue::None;
};

/// Properties in the order of their arrival. A reference to one lasts until the next is added.
class ITable {
public:
    explicit ITable(StoreMemory& memory) : mProperties(&memory) {}

    const std::pmr::vector<IProperty>& Properties() const { return mProperties; }

    /// The first of that name, or null.
    const IProperty* FindProperty(std::string_view name) const;
    IProperty& AddProperty(std::string_view name);
    /// Finds or adds.
    IProperty& RequireProperty(std::string_view name);
    /// Makes room for that many properties, so that adding them moves none.
    void ReserveProperties(std::size_t count) { mProperties.reserve(count); }

    /// The paths of the schemas that describe it, separated by semicolons. A schema rejects nothing.
    const std::string& Class() const { return mClass; }
    void Class(std::string_view paths) { mClass = paths; }

    /// Where its properties are kept.
    StoreMemory& Memory() const { return static_cast<StoreMemory&>(*mProperties.get_allocator().resource()); }

private:
    std::pmr::vector<IProperty> mProperties;
    std::string mClass;
};

enum class EContainerKind : int { Node = 0, Group = 1, Link = 2 };

/// Properties and child containers, which live as long as their store. A property and a child may share a name.
class IContainer : public ITable {
public:
    /// What every path starts with.
    static constexpr std::string_view kPathPrefix = "store://";

    /// Its properties are kept in `memory`, by default the store's own. A container that another thread reads is
    /// given memory of its own from `IDataStore::NewMemory`.
    IContainer(IDataStore& store, IContainer* parent, EContainerKind kind, std::string_view name,
               StoreMemory* memory = nullptr);
    IContainer(const IContainer&) = delete;
    IContainer& operator=(const IContainer&) = delete;
    ~IContainer();

    IDataStore& Store() const { return mStore; }
    EContainerKind Kind() const { return mKind; }
    const std::string& Name() const { return mName; }
    /// The prefix, then the names below the top-level container, joined by full stops.
    std::string Path() const;

    /// In the order of their arrival.
    const std::vector<std::unique_ptr<IContainer>>& Children() const { return mChildren; }
    bool IsLeaf() const { return mChildren.empty(); }

    /// Takes constant time, however many there are.
    IContainer* FindChild(std::string_view name) const;
    /// Starts to bring where a child of that name would be found into the cache, for adding or finding it soon after.
    void PrefetchChild(std::string_view name) const;
    /// Null when there is a child of that name already.
    IContainer* AddChild(EContainerKind kind, std::string_view name, std::string_view schemaPath = {});
    /// Adds a child made apart with this, or no parent, as its parent. Null when there is one of its name, and the
    /// child then stays with the caller.
    IContainer* AdoptChild(std::unique_ptr<IContainer>&& child);
    /// Makes room for that many children in all, so that adding them up to that number moves and grows nothing.
    void ReserveChildren(std::size_t count);
    /// Never null: a name that is taken gets a number.
    IContainer* AddUniqueChild(EContainerKind kind, std::string_view name, std::string_view schemaPath = {});

    /// Of a link: the path of the container that it stands for.
    std::string_view Target() const { return mTarget; }
    /// Kept in the memory of its properties.
    void Target(std::string_view path);

private:
    class Index;

    /// Takes the child only when it adds it.
    IContainer* Adopt(std::unique_ptr<IContainer>& child);

    IDataStore& mStore;
    IContainer* mParent;
    EContainerKind mKind;
    std::string mName;
    std::string_view mTarget;
    std::vector<std::unique_ptr<IContainer>> mChildren;
    /// Made once the children are too many to search.
    std::unique_ptr<Index> mIndex;
    /// Whether a child was made apart, maybe on another thread.
    bool mHasAdopted = false;
};

class IDataStore {
public:
    explicit IDataStore(std::string_view id = {}) : mID(id) {}
    IDataStore(const IDataStore&) = delete;
    IDataStore& operator=(const IDataStore&) = delete;
    ~IDataStore() = default;

    const std::string& ID() const { return mID; }

    /// Has no name.
    IContainer& TopLevel() { return mTopLevel; }
    const IContainer& TopLevel() const { return mTopLevel; }

    /// The container with that `Path`, or null.
    IContainer* Find(std::string_view path) const;

    /// Where the properties of this thread's containers are kept.
    StoreMemory& Memory() { return mMemory; }
    /// Memory for containers that another thread makes, which lives as long as the store. Any thread may ask.
    StoreMemory& NewMemory();

private:
    std::string mID;
    // Declared before the containers, so that it outlives them.
    StoreMemory mMemory;
    std::mutex mMoreMemoryMutex;
    std::vector<std::unique_ptr<StoreMemory>> mMoreMemory;
    IContainer mTopLevel{*this, nullptr, EContainerKind::Group, {}};
};

} // namespace QEL::Data
