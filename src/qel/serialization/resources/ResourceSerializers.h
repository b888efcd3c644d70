#pragma once

#include <qel/serialization/Record.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Serialization {

class SerializerFactory;

/// The device for which a load makes its resources. Null, and a failed record, when the driver names none.
AVirtualDevice* RequireDevice(Record& record);

/// Copies a resource into a temporary file without extension, which lasts until the library shuts down; the same bytes
/// always go to the same file. Null, and a
/// failed record, when it is missing or damaged.
const UString* UnpackFile(std::wstring_view id, const IAsset* asset, Record& record);

/// Buffers, meshes, render items, rasters and styles.
void AddResourceSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
