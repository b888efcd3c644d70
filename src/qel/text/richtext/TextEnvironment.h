#pragma once

#include <qel/text/richtext/Interfaces.h>

namespace QEL::Text {

namespace ZOKA = RichText::ZOKA;

/// The surroundings of one parse. It borrows all that it is given.
class TextEnvironment final : public ZOKA::IEnvironment {
public:
    explicit TextEnvironment(ZOKA::ISink* sink, ZOKA::IStyleTable* dictionary = nullptr,
                             ZOKA::Color canvas = ZOKA::kOpaque, ZOKA::IReferenceResolver* resolver = nullptr)
        : mDictionary(dictionary), mSink(sink), mResolver(resolver), mCanvasColor(canvas) {}

    const ZOKA::IStyleDescription& AmbientStyle() const override { return mAmbientStyle; }
    const ZOKA::ITransform& AmbientTransform() const override { return mAmbientTransform; }
    ZOKA::IStyleTable* StyleDictionary() const override { return mDictionary; }
    ZOKA::ISink* Sink() const override { return mSink; }
    ZOKA::IReferenceResolver* References() const override { return mResolver; }
    ZOKA::Color CanvasColor() const override { return mCanvasColor; }

    void SetSink(ZOKA::ISink* sink) { mSink = sink; }
    void SetResolver(ZOKA::IReferenceResolver* resolver) { mResolver = resolver; }

    ZOKA::Status UpdateAmbientStyle(const ZOKA::StyleParticle& particle) {
        return mAmbientStyle.AddToDescription(particle);
    }
    void UpdateAmbientTransform(const ZOKA::TransformParticle& particle) { mAmbientTransform.AddTransform(particle); }

private:
    ZOKA::StyleDescriptionElement mAmbientStyle;
    ZOKA::TransformElement mAmbientTransform;
    ZOKA::IStyleTable* mDictionary;
    ZOKA::ISink* mSink;
    ZOKA::IReferenceResolver* mResolver;
    ZOKA::Color mCanvasColor;
};

} // namespace QEL::Text
