#pragma once

#include <qel/platform/data/DataStore.h>
#include <qel/platform/data/Streams.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Data {
class IAsset;
class IResource;
} // namespace QEL::Data

namespace QEL::Serialization {

using namespace Data;
using namespace Graphics;

class IDataDriver;
class Serializer;

enum class ESerializerState : int {
    Done = 0,
    /// The object was written or read before through this driver.
    AlreadyDone = 2,
    Failed = 4,
};

constexpr ESerializerState DoneIf(bool succeeded) {
    return succeeded ? ESerializerState::Done : ESerializerState::Failed;
}

/// Where one save or load stands. Everything in it is borrowed from the driver.
///
/// There are two roads. In a package, values are named properties of containers and the streams are null. In an
/// archive, one of the streams is set, values follow one another without names, and every container is null.
struct SerializationContext {
    enum class EStoreState : int { Made = 0, Existed = 1, Unbound = 2 };

    IDataDriver* mDriver = nullptr;
    BinaryReadStream* mReadStream = nullptr;
    BinaryWriteStream* mWriteStream = nullptr;

    // Of the serializer that was last handed out.
    EStoreState mStoreState = EStoreState::Unbound;
    IDataStore* mDataStore = nullptr;
    IContainer* mRootContainer = nullptr;
    /// Empty when no schema of the serializer's path is defined.
    std::string_view mSchemaPath;

    // Of the object that was last written or read.
    IContainer* mCurrentContainer = nullptr;
    IBaseInterface* mCurrentObject = nullptr;
};

/// Puts the context back as it was when the scope ends.
class [[nodiscard]] SerializationContextStack {
public:
    explicit SerializationContextStack(SerializationContext& context) : mContext(context), mSaved(context) {}
    SerializationContextStack(const SerializationContextStack&) = delete;
    SerializationContextStack& operator=(const SerializationContextStack&) = delete;
    ~SerializationContextStack() { mContext = mSaved; }

private:
    SerializationContext& mContext;
    SerializationContext mSaved;
};

} // namespace QEL::Serialization
