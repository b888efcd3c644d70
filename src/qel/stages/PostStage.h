#pragma once

#include <qel/stages/AContextStage.h>

namespace QEL::Devices {
class TextureInstance;
}

namespace QEL::Graphics {

/// An image pass: fills "Target" with "Image Effect Instance", which samples other targets. Depth and stencil take no
/// part, while blending is the device's. An input for which the effect has no parameter is left out.
///
/// Property: "Target" as last bound.
class APostStage : public AContextStage {
public:
    /// Takes its inputs off the effect.
    ~APostStage() override;

    bool Initialize(bool attach) override;
    /// Draws whatever `draw` says. False without an effect, and when the stage is aborted.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    struct InputNames {
        const UString* argument;
        const UString* effectParameter;
    };

    APostStage(AVirtualDevice* device, const wchar_t* stageName, std::initializer_list<InputNames> inputs);

    /// Takes the effect and finds its inputs. False when there is none.
    virtual bool InterpretParameters();

    /// Does nothing for an input that the stage or the effect of the last run lacks.
    void SetTexture(int input, ATarget* target);
    void ClearTextures();

private:
    struct Input {
        InputNames names;
        AutoPtr<TextureInstance> texture;
        int effectIndex = -1;
    };

    const wchar_t* const mStageName;
    std::vector<Input> mInputs;
    AutoPtr<EffectInstance> mEffect;
};

/// The argument "Texture" becomes the effect's "InputTexture".
class PostStage : public CountedStage<PostStage, APostStage> {
public:
    explicit PostStage(AVirtualDevice* device);

    /// That of the effect.
    vec2i MarginSize(const vec2i& size) const override;
};

/// The arguments "Texture0" to "Texture5" become the effect's "InputTexture0" to "InputTexture5", for one run.
class MultiPostStage : public CountedStage<MultiPostStage, APostStage> {
public:
    explicit MultiPostStage(AVirtualDevice* device);

    bool RunInternal(double time, void* data, bool draw) override;

    using APostStage::SetTexture;
};

} // namespace QEL::Graphics
