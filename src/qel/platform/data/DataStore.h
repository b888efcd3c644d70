#pragma once

// A data store is a tree of named containers with named, typed properties. Names and texts are UTF-8. A store and all
// that is in it belong to one thread at a time.

#include <qel/platform/data/tValue.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Data {

class IDataStore;
class ITable;

/// An array of values of one type, a text, or a table of further properties.
class IProperty {
public:
    /// What a schema says of a property besides its type and default value.
    struct Declaration {
        unsigned arrayLength = 0;
        std::string structType;
    };

    explicit IProperty(std::string_view name);
    IProperty(IProperty&&) noexcept;
    IProperty& operator=(IProperty&&) noexcept;
    ~IProperty();

    const std::string& Name() const { return mName; }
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
    ITable* Table() const { return mTable.get(); }
    /// Turns the property into a table, unless it is one.
    ITable& MakeTable();

    /// Null outside schemas.
    const Declaration* Declared() const { return mDeclaration.get(); }
    void Declare(Declaration declaration);

private:
    std::string mName;
    std::string mBytes;
    std::unique_ptr<ITable> mTable;
    std::unique_ptr<Declaration> mDeclaration;
    tValue mType = tValue::None;
};

/// Properties in the order of their arrival. A reference to one lasts until the next is added.
class ITable {
public:
    const std::vector<IProperty>& Properties() const { return mProperties; }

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

private:
    std::vector<IProperty> mProperties;
    std::string mClass;
};

enum class EContainerKind : int { Node = 0, Group = 1, Link = 2 };

/// Properties and child containers, which live as long as their store. A property and a child may share a name.
class IContainer : public ITable {
public:
    /// What every path starts with.
    static constexpr std::string_view kPathPrefix = "store://";

    IContainer(IDataStore& store, IContainer* parent, EContainerKind kind, std::string_view name);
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
    /// Null when there is a child of that name already.
    IContainer* AddChild(EContainerKind kind, std::string_view name, std::string_view schemaPath = {});
    /// Adds a child made apart with this as its parent. Null, and the child gone, when there is one of its name.
    IContainer* AdoptChild(std::unique_ptr<IContainer> child);
    /// Never null: a name that is taken gets a number.
    IContainer* AddUniqueChild(EContainerKind kind, std::string_view name, std::string_view schemaPath = {});

    /// Of a link: the path of the container that it stands for.
    const std::string& Target() const { return mTarget; }
    void Target(std::string_view path) { mTarget = path; }

private:
    class Index;

    IContainer* Adopt(std::unique_ptr<IContainer> child);

    IDataStore& mStore;
    IContainer* mParent;
    EContainerKind mKind;
    std::string mName;
    std::string mTarget;
    std::vector<std::unique_ptr<IContainer>> mChildren;
    /// Made once the children are too many to search.
    std::unique_ptr<Index> mIndex;
    /// Whether a child was made apart, maybe on another thread.
    bool mHasAdopted = false;
};

class IDataStore {
public:
    explicit IDataStore(std::string_view id = {}) : mID(id) {}

    const std::string& ID() const { return mID; }

    /// Has no name.
    IContainer& TopLevel() { return mTopLevel; }
    const IContainer& TopLevel() const { return mTopLevel; }

    /// The container with that `Path`, or null.
    IContainer* Find(std::string_view path) const;

private:
    std::string mID;
    IContainer mTopLevel{*this, nullptr, EContainerKind::Group, {}};
};

} // namespace QEL::Data
