#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

/// "VE_SkyBackground": all that a graph needs to draw the environment map "skyBackgroundTexturePath", of the
/// `EEnvMapType` "skyBackgroundType", around the viewer: a world with a unit cube or sphere (seen from behind its
/// faces), the map of each kind, the name of a technique, and a camera at the origin with its inverse view.
///
/// That camera turns with "camera" while "skyBackgroundSkyCameraChanges" is set; without "camera" the run fails. It
/// sees through the lens of a perspective "camera" (its field of view, aspect and centre), so that every pixel shows
/// the sky in the direction of its view ray; for any other camera its field of view is 45 degrees. An unknown type
/// keeps what was shown. A clone shares the camera, node and maps that its source has made so far.
class SkyBackground : public Prototype<SkyBackground, AProcFragment, "SkyBackground"> {
public:
    SkyBackground();

    bool Run(AnyPointer context) override;

private:
    struct Map {
        AutoPtr<TextureInstance> mTexture; ///< Null until a load was tried; empty if that failed.
        KString mPath;
    };

    void PrepareCamera(const IRenderCamera& sceneCamera);
    void PrepareResource(AVirtualDevice& device, EEnvMapType kind, const KString& path);
    void Publish();

    Map mCubeMap;
    Map mSphereMap;
    Map mLatLongMap;
    KString mTechnique;
    AutoPtr<RenderItem> mCubeItem;
    AutoPtr<RenderItem> mSphereItem;
    AutoPtr<GeometryNode> mNode;
    AutoPtr<ARenderCamera> mCamera;
};

} // namespace QEL::Graphics
