#pragma once

#include <qel/platform/objects/Core.h>

#include <memory>

namespace QEL::Objects {

/// A mix-in that keeps side objects under interned ids, at most one per id. It is one pointer wide while empty.
///
/// An attachment is a plain pointer (borrowed), a counted object (shared) or an `IDelete` (owned); its value may be
/// null. A getter answers null for an absent id or an attachment of another kind.
/// Reading from several threads is safe; writers need the host object's own lock.
class AAttachable {
public:
    bool HasAttachments() const { return mFirst != nullptr; }
    bool HasAttachment(const UString* id) const;

    void* GetAttachmentVoidData(const UString* id) const;
    ARefCounted* GetAttachmentRefCountedData(const UString* id) const;
    IDelete* GetAttachmentIDeleteData(const UString* id) const;

    /// The counted or owned attachment under `id`, which the caller knows to be a `T`.
    template <class T>
    T* GetAttachment(const UString* id) const {
        return mFirst ? static_cast<T*>(FindObject(id)) : nullptr;
    }

    /// Adds the attachment, or replaces the one under `id`.
    void SetVoidAttachment(const UString* id, void* data);
    void SetRefCountedAttachment(const UString* id, AutoPtr<ARefCounted> data);
    void SetIDeleteAttachment(const UString* id, std::unique_ptr<IDelete> data);

    /// False when there is none under `id`.
    bool RemoveAttachment(const UString* id);
    void RemoveAllAttachments();

    /// Sets here the plain and counted attachments of `source`. Owned ones stay with their owner.
    void ShareAttachmentsOf(const AAttachable& source);

protected:
    AAttachable() = default;
    /// Attachments belong to one object: a copy starts without any, and assignment keeps them.
    AAttachable(const AAttachable&) {}
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): it copies nothing.
    AAttachable& operator=(const AAttachable&) { return *this; }
    ~AAttachable() { RemoveAllAttachments(); }

private:
    struct Attachment;

    Attachment* Find(const UString* id) const;
    IDelete* FindObject(const UString* id) const;

    template <class Data>
    const Data* FindData(const UString* id) const;
    template <class Data>
    void Set(const UString* id, Data data);

    /// Owned. A list: there are rarely more than two.
    Attachment* mFirst = nullptr;
};

} // namespace QEL::Objects
