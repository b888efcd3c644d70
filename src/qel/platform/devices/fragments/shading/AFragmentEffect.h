#pragma once

#include <qel/platform/devices/effects/ShaderEffect.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/fragments/shading/EffectWriter.h>

namespace QEL::Devices {

/// An effect whose shaders are generated from shade fragments, or graphs of them, one for each stage; `StageOutputs`
/// tells what each stage means. The open inputs of the fragments are its parameters.
class AFragmentEffect : public Identified<AFragmentEffect, ShaderEffect, "AFragmentEffect"> {
public:
    explicit AFragmentEffect(AVirtualDevice& device);
    ~AFragmentEffect() override;

    /// Generates and compiles the effect from the first output of each fragment, and keeps the fragments; changing
    /// them afterwards changes nothing. Any may be null: without a pixel fragment the surface is grey, brightest where
    /// it faces the eye. Call it once. A failure is reported, and leaves an effect that draws nothing.
    bool Initialize(AFragment* pixel, AFragment* normal = nullptr, AFragment* vertex = nullptr,
                    AFragment* geom = nullptr, AFragment* gloss = nullptr);

    AFragment* PixelFragment() const { return mPixel.Get(); }
    AFragment* NormalFragment() const { return mNormal.Get(); }
    AFragment* VertexFragment() const { return mVertex.Get(); }
    AFragment* GeomFragment() const { return mGeom.Get(); }
    AFragment* GlossFragment() const { return mGloss.Get(); }

    /// What was generated. Error messages count its lines.
    const KStringA& Text() const { return mText; }

    /// For an instance with its instanced flag set, the format ends in the four texture-coordinate fields from which
    /// the rows of each copy's matrix are read.
    AVertexFormat* RequiredVertexFormat(const EffectInstance* instance) const override;

private:
    void TakeDefaults(const GeneratedEffect& generated);

    AutoPtr<AFragment> mPixel;
    AutoPtr<AFragment> mNormal;
    AutoPtr<AFragment> mVertex;
    AutoPtr<AFragment> mGeom;
    AutoPtr<AFragment> mGloss;
    KStringA mText;
    AutoPtr<AVertexFormat> mInstancedFormat;
};

/// What `AFragmentEffect::NewInstance` makes.
class AFragmentEffectInstance : public Prototype<AFragmentEffectInstance, EffectInstance, "AFragmentEffectInstance"> {
public:
    using Prototype::Prototype;
};

} // namespace QEL::Devices
