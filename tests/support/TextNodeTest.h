#pragma once

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/text/TextSystem.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/CommonFullText.h>
#include <qel/text/nodes/TextNodes.h>
#include <support/PickTest.h>
#include <support/TemporaryFolder.h>

namespace QEL::Testing {

/// The base of a test of text nodes: a `PickTest` with the text system started.
class TextNodeTest : public PickTest {
public:
    static constexpr int kSide = 128;

    TextNodeTest() : PickTest(kSide, kSide) {
        Text::TextSystem::Initialize(&Device());
        mStyle.Typeface = L"Liberation Mono";
        mStyle.Height = 10.0f * 2048 / 1229;
        mStyle.Color = kWhite;
    }
    ~TextNodeTest() override { Text::TextSystem::ShutDown(); }

    /// In `mStyle`, or in another face of it. With a width, its lines wrap.
    template <class Node = Text::SimpleTextNode>
    AutoPtr<Node> NodeOf(const std::wstring& text, float width = 0, const wchar_t* face = nullptr) const {
        const auto node = Make<Node>();
        node->TextData(text.c_str());
        Text::TextStyle style = mStyle;
        if (face) style.Typeface = face;
        node->DefaultTextStyle(style);
        node->Envelop({width, 1});
        return node;
    }

    static const Text::CommonFullText& LaidOut(Text::ATextNode& node) {
        node.Extent();
        return *node.InternalRepresentation();
    }

    /// Makes `mStyle` a stroke font with the cells "L", "O" and "C" of advance 1.
    void UseStrokeFont() {
        mFonts.Write("pen.qsf", "strokefont 1\nglyph L 1\nline 0 1 0 0 0.5 0\nglyph O 1\ncircle 0.5 0.5 0.25\n"
                                "glyph C 1\narc 0.5 0.5 0.5 90 270\n");
        Devices::Sys::FileHandler().AddSearchPath(mFonts.Path());
        mStyle.Typeface = L"pen";
        mStyle.IsSHX = true;
    }

    /// At first white, and of fixed pitch with an advance of 10.
    Text::TextStyle mStyle;

private:
    TemporaryFolder mFonts;
};

} // namespace QEL::Testing
