/*
 * Text warnings go straight to `ObjModel::Warning` unless a `TextWarningScope` lives on the
 * calling thread. The outermost scope then counts them, in order of first appearance, and its
 * destructor reports them. The pointer to it is one per thread, so no lock is taken.
 */
#include <qel/text/model/TextStatus.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>
#include <new>

namespace QEL::Text {
namespace {

thread_local TextWarningScope* tScope = nullptr;

} // namespace

TextWarningScope::TextWarningScope() : mIsOutermost(!tScope) {
    if (mIsOutermost) tScope = this;
}

TextWarningScope::~TextWarningScope() {
    if (!mIsOutermost) return;
    // Cleared before the reports, so a text warning given during them goes straight out instead of
    // growing the list that the loop walks.
    tScope = nullptr;
    try {
        for (const Gathered& warning : mWarnings)
            ObjModel::Warning(warning.text, warning.count > 1 ? Format(L"(given %u times)", warning.count) : KString());
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with
    }
}

void ReportOutOfMemory(std::wstring_view message) noexcept {
    FoldedErrors::Report(message);
}

void DumpInformation(std::wstring_view warning) {
    if (!tScope) return ObjModel::Warning(warning);

    std::vector<TextWarningScope::Gathered>& gathered = tScope->mWarnings;
    const auto same = std::ranges::find(gathered, warning, &TextWarningScope::Gathered::text);
    if (same != gathered.end())
        ++same->count;
    else
        gathered.push_back({std::wstring(warning), 1});
}

} // namespace QEL::Text
