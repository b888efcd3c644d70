#pragma once

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/utilities/graphs/GraphBuildState.h>

namespace QEL::Utilities {

/// Grows a chain of fragments for `ScriptFragmentHelper`. Any fragment may be a host's, and lack what a step needs: the
/// builder then remembers the failure and carries on harmlessly, so that the steps need not ask.
class GraphBuilder {
public:
    using Fragment = AutoPtr<Devices::AFragment>;

    explicit GraphBuilder(GraphBuildState& state, Fragment head = nullptr) : mState(state), mHead(std::move(head)) {}

    GraphBuilder& AddFrame();
    GraphBuilder& AddBackground();
    GraphBuilder& AddBeauty();
    GraphBuilder& AddOcclusion();
    GraphBuilder& AddStyles();
    GraphBuilder& AddBeautyPasses();
    GraphBuilder& AddLines();
    GraphBuilder& AddStrokes();
    GraphBuilder& AddImagePasses();

    /// The head; null after a failure.
    Fragment Result() const { return mHasFailed ? nullptr : mHead; }

private:
    using Name = const UString*;

    /// For an output's name: the first, whatever it is called.
    static constexpr Name kFirst = nullptr;

    Fragment Gradient();
    void AddSilhouettes(const Fragment& geometry, const Fragment& lines);
    void AddCreases(const Fragment& geometry, const Fragment& lines);
    Fragment Dilated(const Fragment& lines, Name output, Name name, float growth);
    Fragment MergerFor(const Fragment& lines);
    void AddColorPencil();
    void AddMonochrome(bool makesGrey, bool addsContrast, Name name = nullptr);

    /// The head draws first, and the new head into the same target.
    void DrawOver(Fragment fragment);
    /// The new head reads the image of the old.
    void Process(Fragment fragment, Name output, Name input = "scene"_id);
    void Wrap(Name name, Name keyword = nullptr);

    Fragment Acquire(Name prototype, Name name = nullptr);
    Devices::InParameter& Input(const Fragment& fragment, Name name);
    Devices::InParameter& UniqueInput(const Fragment& fragment, Name name);
    void Connect(const Fragment& from, Name output, const Fragment& to, Name input);
    /// Connects, and has `from` draw into a target of its own.
    void Feed(const Fragment& from, Name output, const Fragment& to, Name input);
    void Require(bool succeeded) { mHasFailed = mHasFailed || !succeeded; }

    GraphBuildState& mState;
    Fragment mHead;
    bool mHasFailed = false;
    /// Takes the values that were meant for missing inputs.
    const AutoPtr<Devices::InParameter> mNowhere =
        Make<Devices::InParameter>(nullptr, nullptr, Devices::EParameterType::Float4);
};

} // namespace QEL::Utilities
