// A build of the 22 device library functions that records each call and its arguments, in
// order, for tests. The card functions fill the caller's buffer with bytes the test sets.
// With VELKO_RECORD_FILE set, each call is also appended to that file as a line, so a run of
// the whole program with this library in place of ours can be checked afterwards.
#pragma once

#include <string>
#include <vector>

#define RECORDING_EXPORT __attribute__((visibility("default")))

namespace recording {

struct Call
{
    std::string name;
    std::vector<int> args;
    std::string text; // DispStr's text, as bytes
};

// "Name(a, b)" or DispStr("text"): the form the record file uses too.
RECORDING_EXPORT std::string describe(const Call &call);

RECORDING_EXPORT std::vector<Call> calls();
RECORDING_EXPORT std::vector<std::string> described();
RECORDING_EXPORT void clear();

// The bytes GetMCRBuf (coded) or GetMCRBufnc (uncoded) copy into the caller's buffer, at most
// 400 of them, without adding a NUL: a test can fill the whole buffer.
RECORDING_EXPORT void setCard(const std::string &coded, const std::string &uncoded);

// The calls of these names (or every call, for "*") return -1, as calls the device did not
// take do; the others return 1. clear() leaves it as set. With VELKO_RECORD_FAIL set (names
// separated by commas) the library starts with those.
RECORDING_EXPORT void setFailing(std::vector<std::string> names);

} // namespace recording
