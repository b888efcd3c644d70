#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// Draws the triangles of `ShaderRenderer` in one colour, transparent outside the circles of their round pieces. The
/// work is done by a nested effect; if that cannot be built, this one has neither parameters nor passes. Each instance
/// gets a nested instance of its own at its first update, into which later updates copy only the values that changed.
class LineStyleEffect : public Identified<LineStyleEffect, ARenderEffect, "QEL.Graphics.LineStyleEffect"> {
public:
    /// It is named by its class id.
    explicit LineStyleEffect(AVirtualDevice& device);

    AutoPtr<EffectInstance> NewInstance() override;
    AVertexFormat* RequiredVertexFormat(const EffectInstance* instance) const override;
    AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice& device) const override;

    void Activate(ADrawContext& context, bool nested = false) override;
    bool Update(ADrawContext& context, const EffectInstance& instance) override;
    unsigned GetPassCount(ADrawContext& context) const override;
    void ActivatePass(ADrawContext& context, unsigned pass) override;
    void PassesFinished(ADrawContext& context) override;
    void Terminate() override;

    /// Copies the colour and the opacity of `from` into its nested instance: those marked changed, or both.
    void TranslateValues(const EffectInstance& from, EffectInstance& to, bool force) const;

private:
    /// The effect of the cache, which makes the nested instances whatever device draws them.
    AutoPtr<ARenderEffect> mShared;
    /// The nested effect for this one's device, or null.
    AutoPtr<ARenderEffect> mNested;
    /// Of the nested effect's parameters.
    int mColorIndex = -1;
    int mOpacityIndex = -1;
};

/// Opaque white at first. The setters ignore values outside 0 to 1.
class LineStyleEffectInstance
    : public Prototype<LineStyleEffectInstance, EffectInstance, "QEL.Graphics.LineStyleEffectInstance"> {
public:
    enum Parameter { kColor, kOpacity };

    using Prototype::Prototype;

    vec3f Color() const { return Values().AsFloat3(kColor); }
    void Color(const vec3f& color);
    float Opacity() const { return Values().AsFloat(kOpacity); }
    void Opacity(float opacity);

    using EffectInstance::IsTransparent;
    bool IsTransparent(const ADrawContext&, const vec4f* = nullptr) const override { return Opacity() < 1; }
};

} // namespace QEL::Graphics
