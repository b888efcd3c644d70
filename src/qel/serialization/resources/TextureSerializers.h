#pragma once

// Textures and their uses. Loading a texture or a sampler state needs the driver's device.

#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/serialization/Serializer.h>
#include <qel/serialization/fragments/FileSerializers.h>

namespace QEL::Serialization {

/// The base of the texture serializers. A loaded texture takes the place of any that the device's cache has under its
/// name.
class RenderTextureSerializer : public SerializerOf<RenderTextureSerializer, ARenderTexture> {
public:
    std::string_view GetSchemaPath() const override { return "qel.render.texture"; }
    std::string_view GetDataStoreID() const override { return "raster"; }
    void Fields(ARenderTexture& texture, Record& record);

    /// At the top of the store, whatever the parent.
    using Serializer::Serialize;
    ESerializerState Serialize(IBaseInterface* object, IContainer*, SerializationContext& context) override {
        return Serializer::Serialize(object, context.mRootContainer, context);
    }
};

/// Stores the file that the texture was loaded from, unchanged and once for all its textures, or else its pixels as a
/// DDS file. A load makes the texture from a temporary file, which it removes once the texels are read.
class SimpleTextureSerializer : public SerializerOf<SimpleTextureSerializer, ASimpleTexture, RenderTextureSerializer> {
public:
    void Fields(ASimpleTexture& texture, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
    void Transfer(IBaseInterface& object, Record& record) override;

private:
    /// The id of each image that was written.
    StoredFileIds mPacked;
};

class LODTextureSerializer : public SerializerOf<LODTextureSerializer, LODTexture, RenderTextureSerializer> {
public:
    void Fields(LODTexture& texture, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

/// A texture function is not stored.
class TextureInstanceSerializer : public SerializerOf<TextureInstanceSerializer, TextureInstance> {
public:
    std::string_view GetSchemaPath() const override { return "qel.TextureInstance"; }
    std::string_view GetDataStoreID() const override { return "textureinstance"; }
    void Fields(TextureInstance& instance, Record& record);
};

/// A state that the device knows by the stored name wins over the stored values.
class SamplerStateSerializer : public SerializerOf<SamplerStateSerializer, ASamplerState> {
public:
    std::string_view GetSchemaPath() const override { return "qel.devices.samplerstate"; }
    std::string_view GetDataStoreID() const override { return "raster"; }
    void Fields(ASamplerState& state, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

} // namespace QEL::Serialization
