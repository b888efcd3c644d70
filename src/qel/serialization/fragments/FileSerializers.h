#pragma once

#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/Serializer.h>

#include <list>
#include <map>
#include <set>

namespace QEL::Serialization {

/// The name under which a path is stored; see `GeneralSerializer::UniformName`.
std::string UniformNameOf(std::wstring_view path);

/// The ids under which one save stores the files that it packs into one asset. A path's id is its uniform name, or the
/// name given, unless another path of the save has that already: then it is the first of the name followed by "~2",
/// "~3", ... that is free. The same path always gets the same id, so that its file is stored once. A reader takes the
/// ids from the store.
class StoredFileIds {
public:
    struct Id {
        std::string id;
        /// The path is met for the first time in this save, so its file is still to be stored.
        bool isNew = false;
    };
    Id Of(std::wstring_view path) { return Of(path, UniformNameOf(path)); }
    Id Of(std::wstring_view path, std::string_view name);

    /// For a reader: the path's file is stored under that id.
    void Keep(std::wstring_view path, std::string_view id);
    /// Null for a path that has no id yet.
    const std::string* Find(std::wstring_view path) const;

private:
    std::map<std::wstring, std::string, std::less<>> mByPath;
    std::set<std::string, std::less<>> mTaken;
};

/// Stores a file from disk as a resource; fails the record when it cannot be read.
void PackFile(IAsset* asset, std::string_view id, std::wstring_view path, Record& record);

/// Stores the file of a `FileDesc` once for each id, under a name made of the id by `StoredFileIds`: ids that flatten
/// alike are stored apart. An archive gets the bytes alone, for `Resource` to find.
class AFileSerializer : public Serializer {
public:
    using Serializer::Serialize;

    void BeginPass(SerializationContext& context) override;
    /// `Done` also when the file was stored before.
    ESerializerState Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context) override;

    /// Writes the stored file with that id to a temporary file of the id's extension, which becomes its path.
    ESerializerState Resource(FileDesc* file) const;

protected:
    virtual std::string_view AssetName() const = 0;
    virtual void Describe(const FileDesc& file, Record& record) const = 0;

    /// Null when there is none.
    std::shared_ptr<IResource> ResourceOf(const IContainer* container) const;
    /// The file stored or read for that id; null when there is none.
    std::shared_ptr<IResource> ResourceOf(std::wstring_view id) const;
    /// A reader notes the id of a file that it has read.
    void NoteRead(std::wstring_view id, const IContainer& container) { mStored.Keep(id, container.Name()); }

private:
    IAsset* mFiles = nullptr;
    /// The name under which each id's file is stored.
    StoredFileIds mStored;
};

class EffectFileSerializer : public Prototype<EffectFileSerializer, AFileSerializer, "EffectFileSerializer"> {
public:
    std::string_view GetDataStoreID() const override { return "effect_file"; }

    /// The current object becomes a `FileDesc` that lasts as long as the driver: the stored id, and the path of a
    /// temporary file without extension.
    ESerializerState DeSerialize(IContainer* container, SerializationContext& context) override;

private:
    std::string_view AssetName() const override { return "EffectFiles"; }
    void Describe(const FileDesc& file, Record& record) const override;

    std::list<FileDesc> mLoaded;
};

class ImageFileSerializer : public Prototype<ImageFileSerializer, AFileSerializer, "ImageFileSerializer"> {
public:
    std::string_view GetDataStoreID() const override { return "image_file"; }

    /// Unpacks the image into the library's texture folder, under the name by which it is referred to.
    ESerializerState DeSerialize(IContainer* container, SerializationContext& context) override;

    /// For the record of something that uses an image, which fails if they do. The first answers the image's id; the
    /// second does nothing for an id that the package lacks.
    static KString Pack(std::wstring_view name, std::wstring_view path, Record& user);
    static void Unpack(std::wstring_view id, Record& user);

private:
    std::string_view AssetName() const override { return "ImageFiles"; }
    void Describe(const FileDesc& file, Record& record) const override;

    /// The id of each image that was written.
    StoredFileIds mIds;
};

} // namespace QEL::Serialization
