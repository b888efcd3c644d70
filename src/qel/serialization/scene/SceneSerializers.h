#pragma once

namespace QEL::Serialization {

class SerializerFactory;

/// Those of worlds, of the toolkit's own nodes and of clipping planes.
void AddSceneSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
