#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace QEL::Graphics {

class EditableLineBuffer;

/// The numbers from which the wiggle noise is made: the sequence that the GNU C library's `rand` gives after
/// `srand(seed)`, an additive lagged Fibonacci generator over 31 words seeded by the minimal standard congruential
/// one. It is our own, so that lines wiggle alike on every platform and the host's generator is left alone.
class AdditiveFeedbackRandom {
public:
    static constexpr std::int32_t kMax = 0x7FFFFFFF;

    /// A seed of 0 counts as 1.
    explicit AdditiveFeedbackRandom(std::uint32_t seed = 1);

    /// From 0 to `kMax`.
    std::int32_t operator()();

private:
    static constexpr int kWords = 31;
    /// How far the word that is added to trails the one that is written.
    static constexpr int kSeparation = 3;

    std::array<std::uint32_t, kWords> mWords{};
    int mFront = kSeparation;
    int mRear = 0;
};

/// One-dimensional gradient noise summed over octaves: the same in every run.
class FBMNoise {
public:
    static constexpr int kMaxOctaves = 3;

    /// Each octave has `lacunarity` times the frequency of the one before, and that to the power `-decay` its weight.
    FBMNoise(float lacunarity, float decay);

    float operator()(float x, int octaves) const;

private:
    float mLacunarity;
    std::array<float, kMaxOctaves> mWeights;
};

/// Two noises are added: the fine trace of a pen, and the slow drift of a sketch. Frequencies are per unit of length.
struct WiggleSettings {
    float displacement = 8; ///< The amplitude of the trace.
    float traceFreq = 0.02f;
    float sketch = 3;
    float sketchFreq = 0.002f;
    float decay = 1;
    float lacunarity = 2;
    float dpi = 96;
    int seed = 0;
};

/// Subdivides polylines and moves their vertices sideways, in x and y, by noise along their length.
class WigglePolyline {
public:
    explicit WigglePolyline(const WiggleSettings& settings);

    /// About how far apart the vertices will be: the wavelength of the finest octave that shows.
    float MinLength() const { return mMinLength; }

    /// Vertices that have no direction stay where they are. Does nothing unless positions are three floats.
    void Wiggle(EditableLineBuffer& lines) const;

private:
    float CalcMinLength() const;
    float CalcDisp(float position) const;
    std::vector<int> CountExtraVertices(std::span<const float> lengths) const;
    std::vector<float> BuildDisplaceTable(std::span<const float> lengths) const;

    WiggleSettings mSettings;
    FBMNoise mNoise;
    float mDotsPerMeter;
    bool mHasTrace;
    float mOffset;
    float mMinLength;
};

} // namespace QEL::Graphics
