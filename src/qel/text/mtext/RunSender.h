#pragma once

#include <qel/text/richtext/Interfaces.h>

#include <deque>

namespace RichText::ZOKA {

/// A parser's side of the talk with a sink: the run of each open group, and the ways of sending it. Once the parse is
/// abandoned no further run is sent, so a parser need ask `HasFailed` only where it loops.
class RunSender {
public:
    /// The environment has a sink, and that is initialized.
    RunSender(StRange markup, IEnvironment& environment);

    /// That of the innermost open group.
    TextRunElement& Run() { return mRuns.back(); }
    void AddDelta(const StyleParticle& particle) { Run().Style().AddDelta(particle); }
    void AddOperation(const LocationParticle& particle) { Run().Location().AddOperation(particle); }
    /// Adds to the location's semantics, which are then no longer `Normal`.
    void Mark(LocationSemantics marks);

    /// Sends the run, even if it is empty, and resets it.
    void Send();
    /// Sends the run if it has contents. Otherwise only its style deltas go, and the rest waits for the next run.
    void Flush();
    /// Makes `contents` a run of their own. Nothing may be pending but deltas and a location.
    void Flush(StRange contents, bool isLiteral = false);

    void OpenGroup();
    void CloseGroup();

    void Abandon(Status reason, StRange position);
    bool HasFailed() const { return mHasFailed; }

private:
    StRange mMarkup;
    IEnvironment& mEnvironment;
    /// On the heap rather than the call stack, since the markup decides how many there are.
    std::deque<TextRunElement> mRuns;
    bool mHasFailed = false;
};

} // namespace RichText::ZOKA
