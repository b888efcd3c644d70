/*
 * Keeps a stack with one run per open group, lets the innermost collect style and location, and
 * hands it to the environment's sink; a failure sets a flag that silences later sends while groups
 * go on opening and closing.
 */
#include <qel/text/mtext/RunSender.h>

namespace RichText::ZOKA {

RunSender::RunSender(StRange markup, IEnvironment& environment) : mMarkup(markup), mEnvironment(environment) {
    mRuns.emplace_back(environment.AmbientStyle());
    Run().Style().RemoveFromDescription(SizeStyleParticle::kType); // Heights are those of capitals here.
}

void RunSender::Mark(LocationSemantics marks) {
    LocationElement& location = Run().Location();
    location.SetSemantics((location.Semantics() & ~LocationSemantics::Normal) | marks);
}

void RunSender::Send() {
    if (!mHasFailed) {
        const Status status = mEnvironment.Sink()->TextRun(Run(), mEnvironment);
        // Comes before the reset, as the contents of the run that failed give the position in the
        // markup.
        if (Failed(status)) Abandon(status, Run().Contents());
    }
    Run().Reset();
}

void RunSender::Flush() {
    if (Run().Contents().empty())
        Run().Style().Reset();
    else
        Send();
}

void RunSender::Flush(StRange contents, bool isLiteral) {
    if (!contents.empty()) Run().SetContents(contents, isLiteral);
    Flush();
}

void RunSender::OpenGroup() {
    // Unlike `Flush`, this sends the outer run even when it is empty.
    Send();
    mRuns.emplace_back(&Run());
}

void RunSender::CloseGroup() {
    Flush();
    Run().Pop();
    mRuns.pop_back();
}

void RunSender::Abandon(Status reason, StRange position) {
    mHasFailed = true;
    mEnvironment.Sink()->Abandon(AbandonmentElement(reason, mMarkup, position), mEnvironment);
}

} // namespace RichText::ZOKA
