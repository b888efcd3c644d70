#pragma once

namespace QEL::Graphics {

/// Registers the agents of the item buffer, the script callbacks, and the fragments of skies, reflections, backgrounds
/// and image-based lighting, until `ClearRetainedVisualEffects`. Does nothing while "VE_LineBufferAgent" is registered.
void InitRetainedVisualEffects();

struct ReflectCameraAndGroundPlaneInitializer {
    /// Registers those of its fragments whose names are free.
    static void InitializeAllFragments();
};

} // namespace QEL::Graphics
