/*
 * Installs itself as the report handler on construction and puts back the one it displaced on
 * destruction, so nested instances must end in the reverse order of their creation. One mutex
 * guards both lists, and readers get copies.
 */
#include <support/CapturedReports.h>

#include <qel/platform/objects/strings/KString.h>

namespace QEL::Testing {

CapturedReports::CapturedReports() : mPrevious(ObjModel::SetReportHandler(this)) {}

CapturedReports::~CapturedReports() {
    ObjModel::SetReportHandler(mPrevious);
}

std::vector<std::string> CapturedReports::Errors() const {
    const std::lock_guard lock(mMutex);
    return mErrors;
}

std::vector<std::string> CapturedReports::Warnings() const {
    const std::lock_guard lock(mMutex);
    return mWarnings;
}

void CapturedReports::Clear() {
    const std::lock_guard lock(mMutex);
    mErrors.clear();
    mWarnings.clear();
}

void CapturedReports::Report(EReportKind kind, std::wstring_view message, std::wstring_view detail) {
    const std::lock_guard lock(mMutex);
    // Whatever kind is not an error is filed as a warning.
    auto& reports = kind == EReportKind::Error ? mErrors : mWarnings;
    reports.push_back(ToUTF8(message) + (detail.empty() ? "" : " ") + ToUTF8(detail));
}

} // namespace QEL::Testing
