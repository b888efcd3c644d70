/*
 * Cuts a segment at changes of visibility: each sample is counted for a piece and then moves one
 * running count, which first settles the piece's verdict and afterwards measures contrary runs.
 */
#include <qel/hiddenline/SegmentPieces.h>

namespace QEL::Graphics {

void SegmentPieces::Begin(int hysteresis) {
    mPieces.assign(1, {});
    mHysteresis = hysteresis;
    mVerdict = EVerdict::Undecided;
    mRun = 0;
}

void SegmentPieces::Add(double t, bool isVisible) {
    if (IsLate(t)) {
        mPieces[mPieces.size() - 2].Count(isVisible);
        return;
    }

    mPieces.back().Count(isVisible);
    if (mVerdict == EVerdict::Undecided) {
        Decide(isVisible);
    } else if (isVisible == (mVerdict == EVerdict::Visible)) {
        mRun = 0;
    } else {
        // With a hysteresis of 3 and a visible verdict, hidden samples at 0.4, 0.5 and 0.6 cut the
        // segment at 0.4.
        if (mRun == 0) mRunStart = t;
        if (++mRun == mHysteresis) addChange(mRunStart);
    }
}

void SegmentPieces::Decide(bool isVisible) {
    mRun += isVisible ? 1 : -1;
    if (mRun != (isVisible ? mHysteresis : -mHysteresis)) return;

    mVerdict = isVisible ? EVerdict::Visible : EVerdict::Hidden;
    mRun = 0;
}

void SegmentPieces::addChange(double t) {
    mPieces.back().end = t;
    mPieces.push_back({.start = t});
    mVerdict = EVerdict::Undecided;
    mRun = 0;
}

} // namespace QEL::Graphics
