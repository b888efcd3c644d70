#pragma once

namespace QEL::Serialization {

class SerializerFactory;

/// Those of fragments, of effect instances, and of effect and image files.
void AddFragmentSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
