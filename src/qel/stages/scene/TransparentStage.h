#pragma once

#include <qel/stages/AContextStage.h>

namespace QEL::Graphics {

class TraversalStateList;

/// Sorts a list of states from far to near, and blends them over its target without writing depth.
///
/// A state's place in the order is the centre of its world box along the camera's view direction, so each node is one
/// layer. Its colour is blended by its alpha, over what lies behind and nearer than the depth already drawn.
/// `BackThenFrontFaces` draws the back faces of the whole list, in that order, and then its front faces.
///
/// Arguments: "Transparency List", a `TraversalStateList`; "Transparency Method", an `ETransparencyMethod`; and as for
/// a `BaseStage`, "Viewport", "Override Effect Instance", "Camera", "Lighting", "Target" and "DepthStencil".
/// Properties: "Target" and "DepthStencil" as last bound.
class TransparentStage : public CountedStage<TransparentStage, AContextStage> {
public:
    /// Any other value draws the front faces.
    enum ETransparencyMethod : int { FrontFaces = 0, BackThenFrontFaces = 1 };

    explicit TransparentStage(AVirtualDevice* device) : CountedStage(device) {}

    bool Initialize(bool attach) override;
    /// False without a list. With an empty one, or without a camera, the device is not touched.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    virtual void InitializeParameterSets();
    /// False when the list or the camera is missing.
    virtual bool InterpretParameters();
    /// One pass over the list, under the device's states.
    virtual bool Draw(double time, void* data, bool draw);

private:
    TraversalStateList* List() const;
};

} // namespace QEL::Graphics
