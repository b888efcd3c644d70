#include <qel/platform/objects/lifetime/AAttachable.h>

#include <variant>

namespace QEL::Objects {

using Counted = AutoPtr<ARefCounted>;
using Owned = std::unique_ptr<IDelete>;

// An attachment's destructor may come back to its host, so a value is always taken out of the list before it dies.
struct AAttachable::Attachment {
    const UString* id;
    std::variant<void*, Counted, Owned> data;
    Attachment* next;
};

AAttachable::Attachment* AAttachable::Find(const UString* id) const {
    Attachment* attachment = mFirst;
    while (attachment && attachment->id != id)
        attachment = attachment->next;
    return attachment;
}

template <class Data>
const Data* AAttachable::FindData(const UString* id) const {
    const Attachment* attachment = Find(id);
    return attachment ? std::get_if<Data>(&attachment->data) : nullptr;
}

template <class Data>
void AAttachable::Set(const UString* id, Data data) {
    if (Attachment* attachment = Find(id))
        std::exchange(attachment->data, std::move(data));
    else
        mFirst = new Attachment{id, std::move(data), mFirst};
}

bool AAttachable::HasAttachment(const UString* id) const {
    return Find(id) != nullptr;
}

void* AAttachable::GetAttachmentVoidData(const UString* id) const {
    const auto* data = FindData<void*>(id);
    return data ? *data : nullptr;
}

ARefCounted* AAttachable::GetAttachmentRefCountedData(const UString* id) const {
    const auto* data = FindData<Counted>(id);
    return data ? data->Get() : nullptr;
}

IDelete* AAttachable::GetAttachmentIDeleteData(const UString* id) const {
    const auto* data = FindData<Owned>(id);
    return data ? data->get() : nullptr;
}

IDelete* AAttachable::FindObject(const UString* id) const {
    IDelete* counted = GetAttachmentRefCountedData(id);
    return counted ? counted : GetAttachmentIDeleteData(id);
}

void AAttachable::SetVoidAttachment(const UString* id, void* data) {
    Set(id, data);
}

void AAttachable::SetRefCountedAttachment(const UString* id, Counted data) {
    Set(id, std::move(data));
}

void AAttachable::SetIDeleteAttachment(const UString* id, Owned data) {
    Set(id, std::move(data));
}

bool AAttachable::RemoveAttachment(const UString* id) {
    for (Attachment** link = &mFirst; *link; link = &(*link)->next) {
        if ((*link)->id == id) {
            delete std::exchange(*link, (*link)->next);
            return true;
        }
    }
    return false;
}

void AAttachable::RemoveAllAttachments() {
    while (mFirst)
        delete std::exchange(mFirst, mFirst->next);
}

void AAttachable::ShareAttachmentsOf(const AAttachable& source) {
    for (const Attachment* attachment = source.mFirst; attachment; attachment = attachment->next) {
        if (const auto* plain = std::get_if<void*>(&attachment->data))
            Set(attachment->id, *plain);
        else if (const auto* counted = std::get_if<Counted>(&attachment->data))
            Set(attachment->id, *counted);
    }
}

} // namespace QEL::Objects
