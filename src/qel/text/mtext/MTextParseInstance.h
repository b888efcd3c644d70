#pragma once

#include <qel/text/mtext/RunSender.h>

namespace RichText::ZOKA {

/// One pass over one markup.
class MTextParseInstance {
public:
    /// The environment has a sink, and that is initialized.
    MTextParseInstance(StRange markup, IEnvironment& environment);

    Status Parse();

    /// What "%%" stands for before that letter; empty if nothing.
    static StRange PercentSymbol(StRange letter);

private:
    /// Handles the text between a code's letter and its ";".
    using ParameterCode = void (MTextParseInstance::*)(StRange parameter);

    StRange Rest() const { return mMarkup.substr(mCursor); }
    StRange Take(std::size_t count);

    void ParseNext();
    void AddCharacter();
    void SendMetacharacter(StRange text);
    void SendBreak();
    void CloseGroup();
    void ParsePercent();
    void ParseField();

    void ParseCode();
    void ParseWithParameter(ParameterCode handle, Status whenUnterminated);
    void ParseUnicode();

    void SetAlignment(StRange parameter);
    void SetIndexedColor(StRange parameter);
    void SetTrueColor(StRange parameter);
    void SetStrokeFont(StRange parameter);
    void SetTrueTypeFont(StRange parameter);
    void SetFont(StRange parameter, bool isSHX);
    bool SetFontField(StRange field, bool isSHX);
    void SetHeight(StRange parameter);
    void SetParagraph(StRange parameter);
    void SetLineSpacing(StRange field, Measure::Unit unit);
    void SetOblique(StRange parameter);
    void SetStack(StRange parameter);
    void SetTracking(StRange parameter);
    void SetWidth(StRange parameter);
    void SetTransform(const TransformParticle& particle);

    StRange mMarkup;
    IEnvironment& mEnvironment;
    RunSender mSender;
    /// The first character that has not been read.
    std::size_t mCursor = 0;
    /// The brace of each open group.
    std::vector<StRange> mOpenBraces;
};

} // namespace RichText::ZOKA
