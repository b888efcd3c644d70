/*
 * Roughens polylines: `Wiggle` measures the segments, inserts vertices, measures again because the
 * segments are now others, and then shifts the vertices sideways by noise. The noise comes from
 * one table of gradients, filled once from a generator with a fixed seed, so the seed in the
 * settings only chooses where in the noise the lines begin. The constructor settles the spacing of
 * the vertices and whether the trace shows. Lengths, counts and displacements match the lines by
 * order alone.
 */
#include <qel/stylization/fragments/WigglePolyline.h>

#include <qel/stylization/lines/EditableLineBuffer.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

namespace {

constexpr int kSketchOctaves = 1;
constexpr int kTraceOctaves = FBMNoise::kMaxOctaves;
constexpr float kMetersPerInch = 0.0254f;
constexpr float kLeastSpacingInDots = 2.5f;
constexpr float kSeedPeriod = 1037;
/// Keeps the trace from repeating the sketch.
constexpr float kTracePhase = 2.71828f;
/// No vertex is added nearer than this share of a step to the end of a segment.
constexpr float kEndMargin = 0.1f;
/// Unit vectors to a vertex's neighbours whose sum is shorter than this make a straight run.
constexpr float kStraightRun = 0.01f;

constexpr int kPeriod = 256;
constexpr float kNoiseOrigin = 4096;

std::array<float, kPeriod> ShuffledGradients() {
    AdditiveFeedbackRandom random(1);
    const auto below = [&random](int bound) { return random() % bound; };

    std::array<float, kPeriod> gradients;
    for (float& gradient : gradients)
        gradient = float(below(2 * kPeriod) - kPeriod) / kPeriod;
    for (int i = kPeriod - 1; i >= 0; --i)
        std::swap(gradients[i], gradients[below(kPeriod)]);
    return gradients;
}

float GradientNoise(float x) {
    static const std::array<float, kPeriod> sGradients = ShuffledGradients();
    if (!std::isfinite(x)) return 0;

    float whole = 0;
    // The origin is a multiple of the period, so it moves no cell but keeps the sum positive for x
    // above -4096: 2.25 becomes 4098.25, which gives cell 2 and f = 0.25.
    const float f = std::modf(x + kNoiseOrigin, &whole);
    const int cell = int(std::fmod(whole, float(kPeriod)));

    const float left = f * sGradients[cell & (kPeriod - 1)];
    const float right = (f - 1) * sGradients[(cell + 1) & (kPeriod - 1)];
    return left + f * f * (3 - 2 * f) * (right - left);
}

std::vector<float> GetLengths(const EditableLineBuffer& lines) {
    std::vector<float> lengths;
    for (const LineSegmentDesc segment : lines.GetLineSegmentIterator())
        lengths.push_back(Distance(lines.Position(segment.start).XY(), lines.Position(segment.end).XY()));
    return lengths;
}

/// Across a straight run, and along the bisector of a corner. Zero beside a segment without length.
vec2f Sideways(std::span<const vec3f> points, bool closed, std::size_t index) {
    const std::size_t count = points.size();
    const vec2f here = points[index].XY();
    const vec2f ahead = Normalized(points[(index + 1) % count].XY() - here);
    const vec2f back = Normalized(points[(index + count - 1) % count].XY() - here);

    vec2f direction;
    // An end has only one neighbour. The signs differ because `ahead` and `back` point opposite
    // ways on a straight run, so both ends move to the same side as the vertices between them.
    if (!closed && index == 0)
        direction = -Perpendicular(ahead);
    else if (!closed && index + 1 == count)
        direction = Perpendicular(back);
    else if (ahead == vec2f() || back == vec2f())
        return {};
    else
        direction = Length(ahead + back) < kStraightRun ? Perpendicular(back) : Normalized(ahead + back);
    // A neighbour that is no point at all gives no direction either.
    return std::isfinite(direction.x) && std::isfinite(direction.y) ? direction : vec2f();
}

/// The vertices take the entries of the table in their order.
void ApplyDisplacements(std::span<const float> table, EditableLineBuffer& lines) {
    std::size_t entry = 0;
    for (const PolylineDesc& polyline : lines.Polylines()) {
        // A copy, so that each direction is taken from neighbours that have not moved yet.
        const std::vector<vec3f> points = lines.PositionsOf(polyline);
        for (std::size_t i = 0; i < points.size() && entry < table.size(); ++i, ++entry)
            lines.Positions()[polyline.first + i] += vec3f(Sideways(points, polyline.closed, i) * table[entry], 0);
    }
}

} // namespace

AdditiveFeedbackRandom::AdditiveFeedbackRandom(std::uint32_t seed) {
    // The congruential generator x -> 16807 x mod (2^31 - 1), by Schrage's method so that nothing overflows.
    constexpr std::int32_t kModulus = 0x7FFFFFFF, kMultiplier = 16807;
    constexpr std::int32_t kQuotient = kModulus / kMultiplier, kRemainder = kModulus % kMultiplier;
    auto word = std::int32_t(seed == 0 ? 1 : seed);
    mWords[0] = std::uint32_t(word);
    for (int i = 1; i < kWords; ++i) {
        // Splitting the word keeps each product within 31 bits; the difference may fall below
        // zero, and then one modulus is added. After a seed of 1 come 16807 and 282475249.
        word = kMultiplier * (word % kQuotient) - kRemainder * (word / kQuotient);
        if (word < 0) word += kModulus;
        mWords[i] = std::uint32_t(word);
    }
    // The first words still show the seed.
    for (int i = 0; i < 10 * kWords; ++i)
        (*this)();
}

std::int32_t AdditiveFeedbackRandom::operator()() {
    // The unsigned sum wraps at 32 bits. The front word was written 31 draws ago and the rear one
    // 3 draws ago, so both indices must move together.
    mWords[mFront] += mWords[mRear];
    const std::uint32_t word = mWords[mFront];
    mFront = (mFront + 1) % kWords;
    mRear = (mRear + 1) % kWords;
    return std::int32_t(word >> 1);
}

FBMNoise::FBMNoise(float lacunarity, float decay) : mLacunarity(lacunarity) {
    float frequency = 1;
    for (float& weight : mWeights) {
        weight = std::pow(frequency, -decay);
        frequency *= lacunarity;
    }
}

float FBMNoise::operator()(float x, int octaves) const {
    float sum = 0;
    for (int octave = 0; octave < std::min(octaves, kMaxOctaves); ++octave, x *= mLacunarity)
        sum += GradientNoise(x) * mWeights[octave];
    return sum;
}

WigglePolyline::WigglePolyline(const WiggleSettings& settings)
    : mSettings(settings),
      mNoise(settings.lacunarity, settings.decay),
      mDotsPerMeter(settings.dpi / kMetersPerInch),
      mHasTrace(settings.displacement * mDotsPerMeter >= 1) {
    const float periods = float(settings.seed) / kSeedPeriod;
    // Rounding down rather than towards zero keeps the offset between 0 and 1037 for negative
    // seeds too: -1 gives about 1036.
    mOffset = (periods - std::floor(periods)) * kSeedPeriod;
    mMinLength = std::max(CalcMinLength(), kLeastSpacingInDots / mDotsPerMeter);
}

float WigglePolyline::CalcMinLength() const {
    if (!mHasTrace) return 1 / mSettings.sketchFreq;

    float octaves = kTraceOctaves;
    if (mSettings.decay > 0) {
        // The number of octaves after which the trace has shrunk to one dot: with lacunarity 2 and
        // decay 1, an amplitude of 4 dots lasts 2 octaves, and a trace frequency of 0.02 then
        // gives a length of 1 / (4 * 0.02) = 12.5.
        const float untilOneDot =
            std::log(mSettings.displacement * mDotsPerMeter) / (std::log(mSettings.lacunarity) * mSettings.decay);
        octaves = std::min(octaves, untilOneDot);
    }
    return 1 / (std::pow(mSettings.lacunarity, octaves) * mSettings.traceFreq);
}

float WigglePolyline::CalcDisp(float position) const {
    const float drift = mNoise(position * mSettings.sketchFreq + mOffset, kSketchOctaves) * mSettings.sketch;
    if (!mHasTrace) return drift;

    const float trace = mNoise(position * mSettings.traceFreq + mOffset + kTracePhase, kTraceOctaves);
    return drift + trace * mSettings.displacement;
}

std::vector<int> WigglePolyline::CountExtraVertices(std::span<const float> lengths) const {
    const float step = mMinLength;
    const float margin = kEndMargin * step;

    std::vector<int> counts(lengths.size());
    float toSample = 0;
    for (std::size_t segment = 0; segment < lengths.size(); ++segment) {
        float rest = lengths[segment];
        // Without this an infinite length, or one so great that rounding swallows a step, would
        // keep the loop below from ending.
        const bool stepsAdvance = rest - step < rest;
        if (!stepsAdvance) continue;

        // `toSample` is the way from the last vertex to the next sample, and what is left of it
        // carries over into the next segment. With a step of 10, two segments of 25 get two
        // vertices each: the first leaves 5 over, so the second takes its first sample at 5. A
        // sample inside a margin is skipped, and the next lies a full step further.
        for (; rest > toSample; toSample += step) {
            if (toSample < margin || toSample > rest - margin) continue;
            rest -= std::exchange(toSample, 0);
            ++counts[segment];
        }
        toSample -= rest;
    }
    return counts;
}

std::vector<float> WigglePolyline::BuildDisplaceTable(std::span<const float> lengths) const {
    std::vector<float> table;
    float position = 0;
    for (const float length : lengths) {
        // A segment to a point that is not finite adds nothing, so that the lines behind it keep their noise.
        const float advance = std::isfinite(length) ? length / 2 : 0;
        // One entry for the start of a segment and one for its middle: lengths of 4 and 6 are
        // sampled at 0, 2, 4 and 7.
        for (int half = 0; half < 2; ++half, position += advance)
            table.push_back(CalcDisp(position));
    }
    table.push_back(0);
    return table;
}

void WigglePolyline::Wiggle(EditableLineBuffer& lines) const {
    if (lines.Positions().empty()) return;

    lines.RefineAllSegmentsUniformly(CountExtraVertices(GetLengths(lines)));
    ApplyDisplacements(BuildDisplaceTable(GetLengths(lines)), lines);
}

} // namespace QEL::Graphics
