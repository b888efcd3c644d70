#pragma once

#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// Size, format and flags, but no pixels. A subclass reads all but the flags as it makes the raster.
class IBaseRasterSerializer : public SerializerOf<IBaseRasterSerializer, IBaseRaster> {
public:
    void Fields(IBaseRaster& raster, Record& record);
};

/// A target comes back from the device's target cache, with unspecified contents.
class ATargetSerializer : public SerializerOf<ATargetSerializer, ATarget, IBaseRasterSerializer> {
public:
    std::string_view GetDataStoreID() const override { return "targets"; }
    void Fields(ATarget&, Record&) {}

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

/// The stored origins are not applied: a loaded atlas places its charts itself, in their order.
class AtlasSerializer : public SerializerOf<AtlasSerializer, AAtlas> {
public:
    std::string_view GetSchemaPath() const override { return "qel.devices.atlas"; }
    std::string_view GetDataStoreID() const override { return "raster"; }
    void Fields(AAtlas& atlas, Record& record);
};

class UniformAtlasSerializer : public SerializerOf<UniformAtlasSerializer, UniformAtlas, AtlasSerializer> {
public:
    void Fields(UniformAtlas&, Record&) {}
};

/// Not in the factory unless the host adds it.
class NonUniformAtlasSerializer : public SerializerOf<NonUniformAtlasSerializer, NonUniformAtlas, AtlasSerializer> {
public:
    void Fields(NonUniformAtlas&, Record&) {}
};

} // namespace QEL::Serialization
