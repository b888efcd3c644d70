#pragma once

#include <qel/text/richtext/Interfaces.h>

#include <cstdint>

namespace QEL::Text {

namespace ZOKA = RichText::ZOKA;

/// A record that a parse carries for whoever made it. Nothing in the library reads or changes it; a front end makes
/// one on its stack for each parse.
struct TextAmbient {
    std::int32_t mValues[2] = {};
    void* mPointers[2] = {};
};

/// The surroundings of one parse. It borrows all that it is given.
class TextEnvironment final : public ZOKA::IEnvironment {
public:
    explicit TextEnvironment(ZOKA::ISink* sink, ZOKA::IStyleTable* dictionary = nullptr,
                             ZOKA::Color canvas = ZOKA::kOpaque, TextAmbient* ambient = nullptr,
                             ZOKA::IReferenceResolver* resolver = nullptr)
        : mDictionary(dictionary), mSink(sink), mResolver(resolver), mCanvasColor(canvas), mTextAmbient(ambient) {}

    const ZOKA::IStyleDescription& AmbientStyle() const override { return mAmbientStyle; }
    const ZOKA::ITransform& AmbientTransform() const override { return mAmbientTransform; }
    ZOKA::IStyleTable* StyleDictionary() const override { return mDictionary; }
    ZOKA::ISink* Sink() const override { return mSink; }
    ZOKA::IReferenceResolver* References() const override { return mResolver; }
    ZOKA::Color CanvasColor() const override { return mCanvasColor; }

    ZOKA::Status SetSink(ZOKA::ISink* sink) {
        mSink = sink;
        return ZOKA::Status::Ok;
    }
    ZOKA::Status SetResolver(ZOKA::IReferenceResolver* resolver) {
        mResolver = resolver;
        return ZOKA::Status::Ok;
    }
    ZOKA::Status SetTextAmbient(TextAmbient* ambient) {
        mTextAmbient = ambient;
        return ZOKA::Status::Ok;
    }
    /// May be null.
    TextAmbient* GetTextAmbient() const { return mTextAmbient; }

    /// A value kept for the caller, 0 at first; the parse neither reads nor writes it.
    int ConsumeState() const { return mConsumeState; }
    void ConsumeState(int state) { mConsumeState = state; }

    /// Answers `Ok`, or `Replaced` when the particle took the place of one of its type.
    ZOKA::Status UpdateAmbientStyle(const ZOKA::StyleParticle& particle) {
        return mAmbientStyle.AddToDescription(particle);
    }
    ZOKA::Status UpdateAmbientTransform(const ZOKA::TransformParticle& particle) {
        mAmbientTransform.AddTransform(particle);
        return ZOKA::Status::Ok;
    }

private:
    ZOKA::StyleDescriptionElement mAmbientStyle;
    ZOKA::TransformElement mAmbientTransform;
    ZOKA::IStyleTable* mDictionary;
    ZOKA::ISink* mSink;
    ZOKA::IReferenceResolver* mResolver;
    ZOKA::Color mCanvasColor;
    TextAmbient* mTextAmbient;
    int mConsumeState = 0;
};

} // namespace QEL::Text
