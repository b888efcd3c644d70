#pragma once

#include <qel/platform/devices/effects/SpecializedEffectTable.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/objects/models/EVertexFormat.h>
#include <qel/text/generators/TextEffectInstance.h>

namespace QEL::Text {

enum class ETextEffectType : std::int32_t { TextureBased = 1, Subpixel = 2, ShaderBased = 3, Background = 4 };

/// The vertex channels that an effect of the type reads.
EVertexFormat ChannelsOf(ETextEffectType type);

/// Draws glyphs or backgrounds, through the variant of effects/Text.fx that the instance and the context call for.
/// The subpixel type blends each colour channel by its own coverage, and sets and restores the blend state for that.
class TextEffect : public Identified<TextEffect, Devices::ARenderEffect, "TextEffect"> {
public:
    TextEffect(Devices::AVirtualDevice& device, ETextEffectType type);

    /// A new instance of the one effect of this type in the device's cache: "Text_TextureBased", "Text_ClearType",
    /// "Text_ShaderBased" or "Text_Background". Null when another effect has taken the name. Thread-safe.
    static AutoPtr<TextEffectInstance> NewSharedInstance(Devices::AVirtualDevice& device, ETextEffectType type);

    AutoPtr<Devices::EffectInstance> NewInstance() override;
    Devices::AVertexFormat* RequiredVertexFormat(const Devices::EffectInstance* instance) const override;
    AutoPtr<ARenderEffect> CloneEffect(Devices::AVirtualDevice& device) const override;

    bool Update(Devices::ADrawContext& context, const Devices::EffectInstance& instance) override;
    unsigned GetPassCount(Devices::ADrawContext& context) const override;
    void ActivatePass(Devices::ADrawContext& context, unsigned pass) override;
    void PassesFinished(Devices::ADrawContext& context) override;
    void Terminate() override;

private:
    /// A compiled form, and the one instance through which all text instances draw with it. Those are only read, so
    /// several threads may draw one.
    struct Variant {
        const Devices::SpecializedEffectTable::Entry* entry = nullptr;
        AutoPtr<Devices::EffectInstance> instance;
    };

    void SelectVariant(Devices::ADrawContext& context, unsigned key);
    void LeaveVariant();
    void BlendByChannel(unsigned pass);
    void RestoreBlending();

    ETextEffectType mType;
    unsigned mBaseKey;
    Devices::SpecializedEffectTable mTable;
    std::map<unsigned, Variant> mVariants;
    Variant* mActive = nullptr;
    std::array<Devices::StateSetter, 2> mPassBlends;
    Devices::StateSetter* mCommittedBlend = nullptr;
};

} // namespace QEL::Text
