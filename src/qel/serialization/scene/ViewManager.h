#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/serialization/drivers/DataPackage.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Graphics {

/// Saves and loads the camera, lighting and render fragment through which a scene is seen, apart from its world and
/// in the same package if the host likes. Views are loaded from packages only, not from archives.
///
/// The forms that take a driver or a package report a failure through `Sys::Error`.
class ViewManager : public Identified<ViewManager, ARefCounted, "ViewManager"> {
public:
    /// What is loaded is made for `device`.
    explicit ViewManager(AVirtualDevice* device = nullptr);
    ~ViewManager() override;

    /// Each is held and may be null.
    ARenderCamera* Camera() const { return mCamera.Get(); }
    void Camera(ARenderCamera* camera) { mCamera = camera; }
    GraphicScheme* Lighting() const { return mLighting.Get(); }
    void Lighting(GraphicScheme* lighting) { mLighting = lighting; }
    AFragment* Fragment() const { return mFragment.Get(); }
    void Fragment(AFragment* fragment) { mFragment = fragment; }

    /// Adds to the package, which the caller then saves.
    bool SaveView(Serialization::DataPackage* package, const wchar_t* sceneName);
    /// Commits the driver on success.
    bool SaveView(Serialization::IDataDriver* driver);
    bool SaveView(Serialization::SerializationContext& context);

    /// Takes all three from the scene's first view. When it has none, that is a success and nothing changes.
    bool LoadView(Serialization::DataPackage* package, const wchar_t* sceneName);
    /// Commits the driver on success.
    bool LoadView(Serialization::IDataDriver* driver);
    bool LoadView(Serialization::SerializationContext& context);

private:
    AutoPtr<ADrawContext> mDrawContext;
    AutoPtr<ARenderCamera> mCamera;
    AutoPtr<GraphicScheme> mLighting;
    AutoPtr<AFragment> mFragment;
};

} // namespace QEL::Graphics
