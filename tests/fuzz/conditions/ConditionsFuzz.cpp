// Fuzz target for a wait's conditions: whatever word is given, reading it either gives a
// condition or a refusal with a reason on one line; a regular expression taken is within its
// budget and holds or not on any state, in time linear in the value (a hang or a crash in the
// matcher is what this looks for); an event condition never holds on a state.
#include "Conditions.h"
#include "StateFields.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, std::string_view word)
{
    std::fprintf(stderr, "conditions: %s: %.*s\n", what, int(word.size()), word.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    // The word, then (after a NUL, when there is one) the text every field of the state holds.
    const std::size_t nul = input.find('\0');
    const std::string_view word = input.substr(0, nul);
    const std::string_view text =
        nul == std::string_view::npos ? std::string_view("APROVADO") : input.substr(nul + 1);
    std::string why;
    const auto condition = velkopad::parseCondition(word, &why);
    if (!condition) {
        if (why.empty() || why.find('\n') != std::string::npos)
            fail("a refusal with no reason, or on more than one line", word);
        return 0;
    }
    if (condition->kind == velkopad::Condition::Kind::Matches && !condition->pattern)
        fail("an expression taken without its matcher", word);
    if (condition->memoryCeiling() > velkopad::MaxExpressionMemory + 1024 + word.size())
        fail("a condition past its memory ceiling", word);
    std::vector<std::string> state;
    for (const velkopad::StateField &field : velkopad::StateFields)
        state.push_back(std::string(field.name) + "=" + std::string(text));
    const bool holds = velkopad::stateHolds(*condition, state);
    if (holds && condition->kind == velkopad::Condition::Kind::Event)
        fail("an event condition held on a state", word);
    return 0;
}
