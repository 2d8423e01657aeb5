/*
 * Turns case results into text for CI: one JUnit XML document built in memory, and TAP lines
 * printed as cases end. Text from a case is masked by maskCardNumbers first, then escaped for
 * where it lands: xmlText for XML, tapText for a TAP description, jsonQuoted for a diagnostic
 * message. writeReport does neither and stores the text as given.
 */
#include "ScriptReport.h"

#include "DeviceEvent.h"
#include "NewFile.h"
#include "Utf8.h"

#include <cstring>

namespace ctl {

namespace {

// Text as XML 1.0 allows it in an element or attribute: valid UTF-8 (a byte that is not becomes
// U+FFFD), the markup characters as entities, line breaks and tabs as references (so that an
// attribute keeps them), and every character XML has no place for (other C0 controls,
// U+FFFE, U+FFFF) as U+FFFD.
std::string xmlText(std::string_view text)
{
    const std::string valid = velko::validUtf8(maskCardNumbers(text));
    std::string out;
    std::size_t pos = 0;
    while (pos < valid.size()) {
        const std::size_t start = pos;
        const char32_t c = velko::nextCodePoint(valid, pos).value_or(0xFFFD);
        // Without this a decoder that leaves pos in place would keep the loop from ending.
        if (pos == start)
            ++pos;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            // Tab, newline and carriage return were handled above, so 0x1B, for one, becomes
            // U+FFFD here.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
                out += "\xEF\xBF\xBD";
            else
                out.append(valid, start, pos - start);
        }
    }
    return out;
}

// '#' begins a directive in TAP, so "a # SKIP" comes out as "a _ SKIP". Without the cast, a signed
// char would make the bytes of accented letters negative and turn them into blanks.
std::string tapText(std::string_view text)
{
    std::string out = velko::validUtf8(maskCardNumbers(text));
    for (char &c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '#')
            c = c == '#' ? '_' : ' ';
    }
    return out;
}

// Control characters become blanks rather than JSON escapes, so a message with line breaks still
// fills a single line of the diagnostics.
std::string jsonQuoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : velko::validUtf8(maskCardNumbers(text))) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

// Only unbroken runs count: 11 digits stay as they are, 12 are masked, and any other character
// ends the run.
std::string maskCardNumbers(std::string_view text)
{
    std::string out(text);
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] < '0' || out[i] > '9') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9')
            ++end;
        if (end - i >= MinCardDigits)
            out.replace(i, end - i, velkopad::maskCardNumber(out.substr(i, end - i)));
        // end was measured before the replacement, so the scan resumes right behind the mask as
        // long as maskCardNumber returns as many characters as it was given.
        i = end;
    }
    return out;
}

// The totals stand in the opening tags, ahead of the cases, so one pass counts and fills body, and
// the document is put together last. Both tags carry the same counts, there being a single suite.
std::string junitReport(const std::string &suite, const std::vector<ReportCase> &cases,
                        double seconds, const std::string &timestamp)
{
    int failures = 0, errors = 0, skipped = 0;
    std::string body;
    for (const ReportCase &c : cases) {
        failures += c.result == ReportCase::Result::Failed ? 1 : 0;
        errors += c.result == ReportCase::Result::Error ? 1 : 0;
        skipped += c.result == ReportCase::Result::Skipped ? 1 : 0;
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", c.seconds);
        body += "    <testcase classname=\"" + xmlText(suite) + "\" name=\"" + xmlText(c.name) +
                "\" time=\"" + time + "\"";
        switch (c.result) {
        case ReportCase::Result::Passed:
            body += "/>\n";
            break;
        case ReportCase::Result::Skipped:
            body += ">\n      <skipped message=\"" +
                    xmlText(c.message.empty() ? "não executado: um passo antes dele falhou"
                                              : c.message) +
                    "\"/>\n    </testcase>\n";
            break;
        case ReportCase::Result::Failed:
        case ReportCase::Result::Error: {
            const char *tag = c.result == ReportCase::Result::Failed ? "failure" : "error";
            // The element's text is the state when there is one, otherwise the message again.
            body += ">\n      <" + std::string(tag) + " message=\"" + xmlText(c.message) + "\">" +
                    xmlText(c.state.empty() ? c.message : "estado: " + c.state) + "</" + tag +
                    ">\n    </testcase>\n";
            break;
        }
        }
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    const std::string counts = "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\" skipped=\"" + std::to_string(skipped) + "\" time=\"" + time +
                               "\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + counts +
           ">\n  <testsuite name=\"" + xmlText(suite) + "\" timestamp=\"" + xmlText(timestamp) +
           "\" " + counts + ">\n" + body + "  </testsuite>\n</testsuites>\n";
}

std::optional<Failure> writeReport(const std::string &path, const std::string &text, mode_t mode)
{
    NewFile file(path, mode);
    if (!file.write(text) || !file.finish())
        return Failure{Refused,
                       "run: --junit " + inQuotes(path) + ": " + std::strerror(file.error()),
                       "output"};
    return std::nullopt;
}

void tapCase(std::FILE *tap, std::size_t number, const ReportCase &c)
{
    if (!tap)
        return;
    // TAP counts a skipped case as ok and marks it by a directive: "ok 3 - name # SKIP não
    // executado".
    const bool ok =
        c.result == ReportCase::Result::Passed || c.result == ReportCase::Result::Skipped;
    std::fprintf(tap, "%s %zu - %s%s\n", ok ? "ok" : "not ok", number, tapText(c.name).c_str(),
                 c.result == ReportCase::Result::Skipped ? " # SKIP não executado" : "");
    if (!ok) {
        std::fprintf(tap, "  ---\n  message: %s\n", jsonQuoted(c.message).c_str());
        // The state is JSON already; quoting it would turn the object into one string, so it is
        // only masked.
        if (!c.state.empty())
            std::fprintf(tap, "  state: %s\n", maskCardNumbers(c.state).c_str());
        std::fprintf(tap, "  ...\n");
    }
    // Into a pipe, stdio would hold lines back until its buffer fills, and a reader would see
    // cases late.
    std::fflush(tap);
}

} // namespace ctl
