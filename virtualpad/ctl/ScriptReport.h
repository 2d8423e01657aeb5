// velkopad-ctl run's reports for CI tools: JUnit XML, written whole to the file named, and TAP,
// one line a case as it ends. A case is an expect, or a step that failed.
#pragma once

#include "CtlCommand.h"

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace ctl {

struct ReportCase
{
    enum class Result { Passed, Failed, Error, Skipped };
    std::string name;
    Result result = Result::Skipped;
    std::string message; // Skipped: why, when not for a step that failed before it
    std::string state;   // the state seen, as JSON
    double seconds = 0;
};

// Text for a report, which CI keeps and shows to many: every run of digits long enough to be a
// card number masked as the device's events mask one (its first six and last four kept).
inline constexpr std::size_t MinCardDigits = 12;
std::string maskCardNumbers(std::string_view text);

// The suite's name is each case's class name too; timestamp: when the run began.
std::string junitReport(const std::string &suite, const std::vector<ReportCase> &cases,
                        double seconds, const std::string &timestamp);
// The report written whole under a temporary name beside path, with these permission bits,
// then renamed over it: a reader never sees half a report, and nothing else is left.
std::optional<Failure> writeReport(const std::string &path, const std::string &text, mode_t mode);
// One TAP line (and its diagnostics, for a case that failed) for case number n.
void tapCase(std::FILE *tap, std::size_t n, const ReportCase &c);

} // namespace ctl
