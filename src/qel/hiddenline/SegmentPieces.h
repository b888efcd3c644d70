#pragma once

#include <span>
#include <vector>

namespace QEL::Graphics {

/// A stretch of a segment between two of its parameters, and the samples that were counted for it.
struct LineSeg {
    /// Whether at least half the samples, rounded down, were visible, and at least one.
    bool IsVisible() const { return visible > 0 && visible >= total / 2; }

    void Count(bool isVisible) {
        ++total;
        if (isVisible) ++visible;
    }

    double start = 0;
    double end = 1;
    int total = 0;
    int visible = 0;
};

/// Cuts a segment where its samples change from visible to hidden or back, passing over brief flickers.
///
/// A piece has a verdict once its samples of one kind outnumber the others by the hysteresis count. It ends where as
/// many contrary samples in a row begin, and those are still counted for it.
class SegmentPieces {
public:
    /// Starts a segment, as one piece without samples.
    void Begin(int hysteresis);

    /// Samples come in order from the segment's start.
    void Add(double t, bool isVisible);
    /// Whether a sample lies before the last cut. It then counts for the piece before that, and cuts nothing.
    bool IsLate(double t) const { return t < mPieces.back().start; }

    std::span<const LineSeg> Pieces() const { return mPieces; }

private:
    enum class EVerdict { Undecided, Hidden, Visible };

    void Decide(bool isVisible);
    void addChange(double t);

    std::vector<LineSeg> mPieces;
    int mHysteresis = 0;
    EVerdict mVerdict = EVerdict::Undecided;
    /// Without a verdict, visible samples less hidden ones; with one, the contrary samples in a row.
    int mRun = 0;
    double mRunStart = 0;
};

} // namespace QEL::Graphics
