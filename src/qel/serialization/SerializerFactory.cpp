/*
 * Keeps one prototype serializer for each class id in the process and gives each driver's cache
 * its own clones. The factory fills itself at first use, under a mutex. SerializerCache looks in
 * its own map first, clones a prototype on a miss, and begins a pass on whatever serializer it
 * returns.
 */
#include <qel/serialization/SerializerFactory.h>

#include <qel/serialization/SerializerTrait.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/fragments/FragmentSerializers.h>
#include <qel/serialization/geometry/ArrowHeadSerializers.h>
#include <qel/serialization/geometry/CurveSerializers.h>
#include <qel/serialization/geometry/SurfaceSerializers.h>
#include <qel/serialization/lighting/ViewSerializers.h>
#include <qel/serialization/parameters/ParameterSerializers.h>
#include <qel/serialization/resources/ResourceSerializers.h>
#include <qel/serialization/scene/SceneSerializers.h>

#include <mutex>

namespace QEL::Serialization {

namespace {

std::mutex gInstanceMutex;
std::unique_ptr<SerializerFactory> gInstance;

} // namespace

/// One line for each family.
void SerializerFactory::Initialize() {
    AddSceneSerializers(*this);
    AddParameterSerializers(*this);
    AddFragmentSerializers(*this);
    AddCurveSerializers(*this);
    AddSurfaceSerializers(*this);
    AddArrowHeadSerializers(*this);
    AddResourceSerializers(*this);
    AddViewSerializers(*this);
}

SerializerFactory& SerializerFactory::Instance() {
    // Filling happens under this lock, which is not recursive, so the family functions must use
    // the factory they are passed and not call Instance.
    const std::lock_guard lock(gInstanceMutex);
    if (!gInstance) {
        gInstance.reset(new SerializerFactory);
        gInstance->Initialize();
    }
    return *gInstance;
}

bool SerializerFactory::Destroy() {
    // Runs before the lock is taken, so the mutexes of the two factories are not held together.
    SerializerTraitFactory::Destroy();

    const std::lock_guard lock(gInstanceMutex);
    gInstance.reset();
    return true;
}

AutoPtr<Serializer> SerializerFactory::GetSerializer(const UString* key) const {
    const auto found = mPrototypes.find(key);
    return found != mPrototypes.end() && found->second ? found->second->Clone() : nullptr;
}

Serializer* SerializerCache::GetSerializer(const UString* id) {
    WritingApart* apart = WritingApart::OnThisThread();
    if (const auto found = mByID.find(id); found != mByID.end()) {
        found->second->BeginPass(apart ? apart->Context() : mContext);
        return found->second;
    }
    // A new clone would change the cache's map and list, which other threads may be reading, so a
    // thread that writes apart gives up instead.
    if (apart) {
        apart->GiveUp();
        return nullptr;
    }

    const AutoPtr<Serializer> clone = SerializerFactory::Instance().GetSerializer(id);
    // Begins the pass and stores the clone, whose ownership keeps the returned pointer valid. For
    // an unknown id the clone is null and nothing is stored.
    AddSerializer(id, clone);
    return clone.Get();
}

void SerializerCache::AddSerializer(const UString* id, const AutoPtr<Serializer>& serializer) {
    if (!serializer) return;

    // Unlike operator[], emplace leaves an earlier entry in place. The map holds plain pointers;
    // the list below owns both serializers.
    mByID.emplace(id, serializer.Get());
    mSerializers.push_back(serializer);
    serializer->BeginPass(mContext);
}

} // namespace QEL::Serialization
