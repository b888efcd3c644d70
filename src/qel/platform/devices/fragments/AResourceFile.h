#pragma once

#include <qel/platform/objects/Core.h>

#include <vector>

namespace QEL::Devices {

enum class ResourceType : int { Image = 1, Effect = 2, EffectHeader = 3 };

/// Something on disk that a fragment needs, and that is stored with it in a package.
struct AResourceFile {
    ResourceType type = ResourceType::Image;
    /// As the fragment refers to it.
    const UString* name = nullptr;
    /// The full paths found for it.
    std::vector<const UString*> files;
    /// For an effect with one file for each kind of device: the kind of each file. Otherwise empty.
    std::vector<const UString*> folders;
};

using ListOfResourceFiles = std::vector<AResourceFile>;

} // namespace QEL::Devices
