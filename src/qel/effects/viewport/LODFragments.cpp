/*
 * Trades geometric detail for speed through the LOD scales of three strategies, where a larger
 * scale is coarser. The selector only reads the mode in the shared FramePressure and publishes the
 * matching strategy. The adjustor changes the scales of the optimized and progressive strategies,
 * and writes the mode and SkipEffect back to the record. The standard strategy's scale is never
 * changed here: it is the finest that the other two are brought to.
 */
#include <qel/effects/viewport/LODFragments.h>

#include <qel/agents/lod/LODStrategies.h>
#include <qel/scripting/ScriptInterpreter.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

namespace {

/// A frame rate that falls short by this share makes the scale leap.
constexpr double kLargeShortfall = 0.75;
constexpr float kLeapFactor = 1.33f;

// The constructor of Strategies reads these by index, so the order matters.
std::array<const UString*, 3> StrategyNames() {
    return {"standardLODStrategy"_id, "optimizedLODStrategy"_id, "progressiveLODStrategy"_id};
}

void AddStrategyInputs(AFragment& fragment) {
    for (const UString* name : StrategyNames())
        fragment.AddInput(name, EParameterType::CountedObject);
}

bool HasStrategies(const AFragment& fragment) {
    return std::ranges::all_of(StrategyNames(),
                               [&](const UString* name) { return fragment.FindInputFromName(name)->HasValue(); });
}

/// Those of a fragment's inputs; null for one that is not pixel-based.
struct Strategies {
    explicit Strategies(const AFragment& fragment) {
        const auto read = [&](int index) {
            return fragment.FindInputFromName(StrategyNames()[index])->AsObject<PixelBasedLODStrategy>();
        };
        standard = read(0);
        optimized = read(1);
        progressive = read(2);
    }

    bool ArePixelBased() const { return standard && optimized && progressive; }

    PixelBasedLODStrategy* For(const FramePressure& pressure) const {
        if (pressure.IsInteractive()) return optimized;
        return pressure.IsProgressive() ? progressive : standard;
    }

    PixelBasedLODStrategy* standard;
    PixelBasedLODStrategy* optimized;
    PixelBasedLODStrategy* progressive;
};

} // namespace

LODSelectorFragment::LODSelectorFragment() {
    Name("LODSelector"_id);
    AddInput("framePressure"_id, EParameterType::CountedObject);
    AddStrategyInputs(*this);
    AddOutput("lodStrategy"_id, EParameterType::CountedObject);
}

bool LODSelectorFragment::Run(AnyPointer context) {
    // Tested apart from the type check below: a missing strategy is no failure, but one of the
    // wrong kind is.
    if (!HasStrategies(*this)) return true;

    const Strategies strategies(*this);
    const FramePressure* pressure = FramePressureOf(*this);
    if (!pressure || !strategies.ArePixelBased()) return false;

    EffectiveOutput(0)->AsObject(strategies.For(*pressure));

    auto* interpreter = context.As<ScriptInterpreter>();
    // Scripts see the choice only if the context is an interpreter that has this variable;
    // otherwise the output alone carries it.
    if (AParameter* global = interpreter ? interpreter->FindParam("::gLODStrategy"_id) : nullptr)
        global->AsObject(strategies.For(*pressure));
    return true;
}

LODAdjustorFragment::LODAdjustorFragment() {
    using enum EParameterType;

    Name("LODAdjustor"_id);
    AddInput("framePressure"_id, CountedObject);
    AddInput("frameTollerance"_id, Float)->AsFloat(2);
    AddStrategyInputs(*this);
    AddInput("maxLODScale"_id, Float)->AsFloat(60);
    AddInput("progressiveLODExponent"_id, Float)->AsFloat(4);
    AddInput("progressiveLODDelta"_id, Float)->AsFloat(0.1f);
    AddInput("interactiveLODDelta"_id, Float)->AsFloat(0.1f);
    AddInput("positiveHits"_id, Int)->AsInt(2);
    AddOutput("lodAdjustorDone"_id, Bool);
}

bool LODAdjustorFragment::Run(AnyPointer) {
    if (!HasStrategies(*this)) return true;

    const Strategies strategies(*this);
    FramePressure* pressure = FramePressureOf(*this);
    if (!pressure || !strategies.ArePixelBased()) return false;

    const float finest = strategies.standard->LODScale();
    float scale = (pressure->IsInteractive() ? strategies.optimized : strategies.progressive)->LODScale();
    if (pressure->IsInteractive() && scale > finest) pressure->SkipEffect(true);
    // Taken before anything below changes the scale or SkipEffect, so it tells of the state that
    // the last run left. A run that reaches the finest scale therefore still reports false, and
    // the next one reports true.
    const bool isDone = !pressure->SkipEffect() && finest >= scale;

    if (pressure->IsInteractive()) {
        mProgressiveSteps = 0;
        // After enough steady frames in a row the scale is frozen until the interaction ends, even
        // if the rate drifts again.
        if (mStableFrames < FindInputFromName("positiveHits"_id)->AsInt()) {
            scale = SteerTowardsFrameRate(*pressure, scale, finest);
            strategies.optimized->LODScale(scale);
        }
        // The frames after the interaction start one step finer.
        strategies.progressive->LODScale(std::max(finest, scale - scale * Setting("progressiveLODDelta"_id)));
    } else {
        // Lets the next interaction steer afresh.
        mStableFrames = 0;
        pressure->IsProgressive(!isDone);
        // Has to come after isDone, which reads the flag, and before Refine, which may set it
        // again for this frame.
        pressure->SkipEffect(false);
        if (scale > finest)
            strategies.progressive->LODScale(Refine(*pressure, scale, finest));
        else
            mProgressiveSteps = 0;
    }

    EffectiveOutput(0)->AsBool(isDone);
    return true;
}

float LODAdjustorFragment::SteerTowardsFrameRate(FramePressure& pressure, float scale, float finest) {
    const double desired = pressure.DesiredFrameRate();
    const double average = pressure.mAverageFrameRate;
    const double tolerance = Setting("frameTollerance"_id);
    // A share of the desired rate, while the tolerance is in frames per second. With 20 desired,
    // an average of 4 and the default inputs, the deviation is 0.8: a scale of 10 leaps to 13.3,
    // and a step of 1.064 takes it to about 14.36.
    const double deviation = std::abs(desired - average) / desired;

    if (deviation >= kLargeShortfall && desired > average) scale *= kLeapFactor;
    const float step = scale * static_cast<float>(Setting("interactiveLODDelta"_id) * deviation);

    if (average < desired - tolerance) {
        mStableFrames = 0;
        return std::min(Setting("maxLODScale"_id), scale + step);
    }
    if (average > desired + tolerance) {
        mStableFrames = 0;
        // There is speed to spare, so this takes back the skip that Run has just set for a scale
        // above the finest.
        pressure.SkipEffect(false);
        return std::max(finest, scale - step);
    }
    ++mStableFrames;
    return scale;
}

// The share removed grows with each step, so the return to full quality speeds up. By default it
// is 0.4, 0.8 and then 1.2, which the lower bound catches: with a finest scale of 1, a scale of 30
// goes to 18, 3.6 and 1. Effects are judged by the scale before the step.
float LODAdjustorFragment::Refine(FramePressure& pressure, float scale, float finest) {
    if (scale / finest > pressure.mProgressiveEffectsDelta) pressure.SkipEffect(true);

    const float share = static_cast<float>(++mProgressiveSteps) * Setting("progressiveLODExponent"_id) *
                        Setting("progressiveLODDelta"_id);
    return std::max(finest, scale - scale * share);
}

} // namespace QEL::Graphics
