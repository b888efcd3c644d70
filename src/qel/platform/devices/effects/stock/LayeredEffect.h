#pragma once

#include <qel/platform/devices/effects/stock/LayeredEffectInstance.h>

namespace QEL::Devices {

/// "Stock_Layered": its passes are those of the instance's layers, one layer after the other.
class LayeredEffect : public Identified<LayeredEffect, ARenderEffect, "LayeredEffect"> {
public:
    explicit LayeredEffect(AVirtualDevice& device);

    AutoPtr<EffectInstance> NewInstance() override;
    /// The standard channels that any layer reads.
    AVertexFormat* RequiredVertexFormat(const EffectInstance* instance) const override;
    AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice& device) const override;

    bool Update(ADrawContext& context, const EffectInstance& instance) override;
    unsigned GetPassCount(ADrawContext& context) const override;
    void ActivatePass(ADrawContext& context, unsigned pass) override;
    void PassesFinished(ADrawContext& context) override;
    void Terminate() override;

private:
    struct LayerPass {
        const EffectInstance* mLayer;
        ARenderEffect* mEffect;
        unsigned mPass;
    };

    void FinishLayer(ADrawContext& context);

    std::vector<LayerPass> mPasses;
    ARenderEffect* mActiveLayer = nullptr;
};

} // namespace QEL::Devices
