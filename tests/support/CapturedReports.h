#pragma once

#include <qel/platform/objects/system/ObjModel.h>

#include <mutex>
#include <string>
#include <vector>

namespace QEL::Testing {

/// Collects the errors and warnings reported while it lives, from any thread. Each is UTF-8: the message, then a blank
/// and the detail if there is one.
///
///     const CapturedReports reports;
///     EXPECT_THAT(reports.Errors(), ElementsAre(HasSubstr("not found")));
class CapturedReports final : private IReportHandler {
public:
    CapturedReports();
    ~CapturedReports();

    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;
    void Clear();

private:
    void Report(EReportKind kind, std::wstring_view message, std::wstring_view detail) override;

    mutable std::mutex mMutex;
    mutable std::vector<std::string> mErrors;
    mutable std::vector<std::string> mWarnings;
    IReportHandler* mPrevious;
};

} // namespace QEL::Testing
