#pragma once

#include <qel/platform/devices/effects/SpecializedEffectTable.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/objects/models/EVertexFormat.h>
#include <qel/text/generators/TextEffectInstance.h>

namespace QEL::Text {

/// 0 is no type: an effect of it has the parameters but no macro of a type; one above 4 has no parameters either.
enum class ETextEffectType : std::int32_t { TextureBased = 1, Subpixel = 2, ShaderBased = 3, Background = 4 };

/// The vertex channels that an effect of the type reads.
EVertexFormat ChannelsOf(ETextEffectType type);

/// Draws glyphs or backgrounds, through the variant of effects/Text.fx that the instance and the context call for.
/// Each text instance keeps, for each variant it has been drawn with, a nested instance of that variant, into which an
/// update copies only the values that changed. The subpixel type blends each colour channel by its own coverage, and
/// sets and restores the blend state for that.
class TextEffect : public Identified<TextEffect, Devices::ARenderEffect, "TextEffect"> {
public:
    TextEffect(Devices::AVirtualDevice& device, ETextEffectType type);

    /// A new instance of the one effect of this type in the device's cache: "Text_TextureBased", "Text_ClearType",
    /// "Text_ShaderBased" or "Text_Background". Null when another effect has taken the name, or for another type.
    /// Thread-safe.
    static AutoPtr<TextEffectInstance> NewSharedInstance(Devices::AVirtualDevice& device, ETextEffectType type);

    AutoPtr<Devices::EffectInstance> NewInstance() override;
    Devices::AVertexFormat* RequiredVertexFormat(const Devices::EffectInstance* instance) const override;
    AutoPtr<ARenderEffect> CloneEffect(Devices::AVirtualDevice& device) const override;

    /// Whether the device lacks pixel derivatives, so that smooth glyphs would need their neighbours' positions.
    bool CalculateDDXInVS() const;

    void Activate(Devices::ADrawContext& context, bool nested = false) override;
    /// False, with "out of memory" reported, when the variant or its instance cannot be made: the text is not drawn.
    bool Update(Devices::ADrawContext& context, const Devices::EffectInstance& instance) override;
    unsigned GetPassCount(Devices::ADrawContext& context) const override;
    void ActivatePass(Devices::ADrawContext& context, unsigned pass) override;
    void PassesFinished(Devices::ADrawContext& context) override;
    void Terminate() override;

private:
    bool UpdateVariant(Devices::ADrawContext& context, const Devices::EffectInstance& instance);
    /// False, and reported, if the variant cannot be had.
    bool SelectVariant(Devices::ADrawContext& context, unsigned key);
    /// Copies the values of `source` marked changed, or all when `force`, into its nested instance of the current
    /// variant.
    void TranslateValues(const TextEffectInstance& source, Devices::EffectInstance& nested, bool force) const;
    /// For a variant of a device without derivatives: the size in pixels of the first target.
    void SetImageSize(const Devices::ADrawContext& context, const Devices::EffectInstance& instance,
                      Devices::EffectInstance& nested) const;
    void BlendByChannel(unsigned pass);
    void RestoreBlending();

    ETextEffectType mType;
    unsigned mBaseKey;
    Devices::SpecializedEffectTable mTable;
    /// The variant drawn with last; it stays current across draws until an update needs another.
    const Devices::SpecializedEffectTable::Entry* mActive = nullptr;
    std::array<Devices::StateSetter, 2> mPassBlends;
    Devices::StateSetter* mCommittedBlend = nullptr;
};

} // namespace QEL::Text
