/*
 * Turns the text of a script or of a recording into a list of checked steps, and builds the
 * header, closing line and quoted words such text is made of. readScript drives it: it cuts the
 * text into lines, proves a recording whole before looking at its steps, then splits each line
 * into words and checks them as a sleep, an expect or a command. The first fault ends the reading
 * with a Failure that names the line, so a caller gets a complete script or none of it. The
 * header, the digest and the closing line are rebuilt here and compared with the ones in the text,
 * so changing how they are made also changes which recordings are accepted.
 */
#include "Script.h"

#include "Conditions.h"
#include "Device.h"
#include "Utf8.h"
#include "VelkoProtocol.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ctl {

namespace {

constexpr std::size_t ShownLineChars = 200;
// Counts the conditions alone: the words of --name and within are taken off before the comparison.
constexpr std::size_t MaxConditions = 32;

// Characters (not bytes) from the line's start to offset, from 1.
std::size_t columnAt(std::string_view line, std::size_t offset)
{
    // A UTF-8 continuation byte has the form 10xxxxxx and adds nothing. In "é x" the x is at byte
    // 3; the lead byte of é and the space add one each, so its column is 3.
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < line.size(); ++i)
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
    return column;
}

// Column 0 means the fault belongs to the line as a whole: the message then carries no column and
// the failure is filed as "recording" instead of "syntax". A caller reporting a fault in a step
// must therefore pass a column of 1 or more.
Failure syntax(std::string_view script, std::size_t line, std::size_t column,
               const std::string &what)
{
    return Failure{Usage,
                   velko::printable(script, 200) + ":" + std::to_string(line) +
                       (column ? ":" + std::to_string(column) : std::string()) + ": " + what,
                   column ? "syntax" : "recording"};
}

std::optional<long> milliseconds(std::string_view word, long max)
{
    // Digits only, so a sign, a space or a unit is refused instead of being half read by strtol.
    // Ten characters at most, leading zeros included: 0000000005 is 5, while the same with one
    // more zero is refused. Where long has 32 bits, strtol clamps a larger number to LONG_MAX,
    // which still fails the test against a smaller max.
    if (word.empty() || word.size() > 10 || word.find_first_not_of("0123456789") != word.npos)
        return std::nullopt;
    const long value = std::strtol(std::string(word).c_str(), nullptr, 10);
    return value <= max ? std::optional<long>(value) : std::nullopt;
}

// The views point into text, which must outlive them. A final newline ends the last line and does
// not start another: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // One carriage return is dropped, so a file with CRLF line ends gives the same lines, and
        // the same digest, as one with LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A recording's integrity: its header, its closing line's count and digest, nothing after it.
std::optional<Failure> checkRecording(std::string_view name,
                                      const std::vector<std::string_view> &lines,
                                      std::size_t *bodyEnd, bool *cardsShown)
{
    // Needs at least one line, which the caller has checked. The header must equal one of the two
    // known texts in full, not just begin with the mark.
    if (lines[0] == recordingHeader(false))
        *cardsShown = false;
    else if (lines[0] == recordingHeader(true))
        *cardsShown = true;
    else
        return syntax(name, 1, 0,
                      "cabeçalho de gravação desconhecido (gravada por outra versão, ou editada "
                      "à mão); nada foi executado");
    constexpr std::string_view EndMark = "# fim da gravação:";
    std::size_t end = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with(EndMark)) {
            end = i;
            break;
        }
    }
    if (!end)
        return syntax(name, lines.size(), 0,
                      "gravação cortada: falta a linha de fim da gravação depois desta linha; "
                      "nada foi executado");
    for (std::size_t i = end + 1; i < lines.size(); ++i) {
        // Blank lines after the closing one are let through.
        if (!lines[i].empty())
            return syntax(name, i + 1, 0,
                          "texto depois do fim da gravação (editada à mão?); nada foi executado");
    }
    std::uint64_t digest = RecordingDigestStart;
    // The header is part of the digest but not of the count. With the header at index 0, three
    // lines after it and the closing line at 4, four lines are digested and the count is end - 1 =
    // 3.
    for (std::size_t i = 0; i < end; ++i)
        digest = recordingDigest(digest, lines[i]);
    if (lines[end] != recordingEnd(end - 1, digest)) {
        // Which of the two does not agree, for the person who has to find out what happened.
        unsigned long long count = 0;
        char hex[17] = {};
        const std::string closing(lines[end]);
        // The line has already failed the exact comparison; this reading only picks the
        // explanation. The pattern repeats the wording of recordingEnd and has to change along
        // with it. %16s leaves room for the terminator in hex[17].
        const bool read =
            std::sscanf(closing.c_str(), "# fim da gravação: %llu linhas, fnv1a64 %16s", &count,
                        hex) == 2 &&
            std::string_view(hex).size() == 16;
        std::string why;
        if (!read)
            why = "linha de fim da gravação incompleta ou alterada";
        else if (count != end - 1)
            why = "a linha de fim conta " + std::to_string(count) + " linhas e a gravação tem " +
                  std::to_string(end - 1) + " (cortada ou editada à mão)";
        else
            why = "o resumo (fnv1a64) não confere com as linhas: a gravação foi editada à mão";
        return syntax(name, end + 1, 0, why + "; nada foi executado");
    }
    *bodyEnd = end;
    return std::nullopt;
}

// A word of a command's usage message: the argument it names, so that the message can point at
// its column; 0 when it names none.
std::size_t faultColumn(const std::string &message, const std::vector<ScriptWord> &words,
                        std::size_t first)
{
    // The first argument whose quoted form appears in the message wins, so a word given twice
    // points at its first place. This relies on the message quoting the argument with inQuotes.
    for (std::size_t i = first; i < words.size(); ++i) {
        if (message.find(inQuotes(words[i].text)) != std::string::npos)
            return words[i].column;
    }
    return 0;
}

// What record writes and nothing else: a recording plays back what a person did on the panel
// (a key, a card, a bad read, the cable), each at its time. Anything a script may do beyond
// that (type, the desktop's keys, a file written, a reset, a wait) is refused in a file that
// says it is a recording, since such a file is handed around and played by someone else.
// nullopt when the step is one of those; else why not, and the column to name.
std::optional<std::pair<std::string, std::size_t>> notRecorded(const std::vector<ScriptWord> &words)
{
    const std::string allowed =
        "numa gravação só cabem passos \"at MS\" de press TECLA, swipe "
        "(--sample ou --track1/2/3 com os dados), badread, unplug e plug; nada foi "
        "executado";
    // words must not be empty; readScript skips blank and comment lines before calling.
    if (words[0].text != "at")
        return std::pair{allowed, words[0].column};
    // The time itself is checked with any script's.
    if (words.size() < 3)
        return std::nullopt;
    const ScriptWord &verb = words[2];
    const std::vector<ScriptWord> rest(words.begin() + 3, words.end());
    // Every refusal has the same message; only the column differs.
    const auto refuse = [&](std::size_t column) {
        return std::optional<std::pair<std::string, std::size_t>>(std::pair{allowed, column});
    };
    if (verb.text == "badread" || verb.text == "unplug" || verb.text == "plug")
        return rest.empty() ? std::nullopt : refuse(rest[0].column);
    if (verb.text == "press")
        // A PIN key recorded masked is record's too; it is refused below for what it is.
        return rest.size() == 1 && (!rest[0].text.starts_with("-") || rest[0].text == "--masked")
                   ? std::nullopt
                   : refuse(rest.empty() ? verb.column : rest[rest.size() > 1 ? 1 : 0].column);
    if (verb.text != "swipe")
        return refuse(verb.column);
    // A masked swipe passes here so that readScript can refuse it with the message that tells how
    // to record it again.
    if (rest.size() == 2 && (rest[0].text == "--sample" || rest[0].text == "--masked"))
        return std::nullopt;
    // What remains has to be pairs of option and data, with at least one pair.
    if (rest.empty() || rest.size() % 2 != 0)
        return refuse(verb.column);
    // Indexed by track number less one: --track2 gives 1. A track given twice is refused at the
    // second option.
    bool seen[3] = {};
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        const std::string &option = rest[i].text;
        const int track = option.size() == 8 && option.starts_with("--track") && option[7] >= '1' &&
                                  option[7] <= '3'
                              ? option[7] - '1'
                              : -1;
        // Track data is given as it was read: never "-" (standard input) nor an option.
        if (track < 0 || seen[track] || rest[i + 1].text.starts_with("-"))
            return refuse(track < 0 || seen[track] ? rest[i].column : rest[i + 1].column);
        seen[track] = true;
    }
    return std::nullopt;
}

} // namespace

// An empty list means a blank line or a comment, not a fault. On a fault the result is nullopt,
// with why and column filled in; otherwise both are left as they were.
std::optional<std::vector<ScriptWord>> splitScriptLine(std::string_view line, std::string *why,
                                                       std::size_t *column)
{
    std::vector<ScriptWord> words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Tested only where a word would start, so "a #b" ends at the comment while "a#b" is a
        // single word.
        if (i >= line.size() || line[i] == '#')
            return words;
        ScriptWord word;
        word.column = columnAt(line, i);
        // Quoted and bare stretches that touch make one word: a'b c'd reads as "ab cd". Blanks end
        // the word only outside quotes.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            const char c = line[i];
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                *why = "caractere de controle na linha";
                *column = columnAt(line, i);
                return std::nullopt;
            }
            if (c == '\'' || c == '"') {
                const std::size_t open = i++;
                while (i < line.size() && line[i] != c) {
                    // Within double quotes a backslash escapes only a double quote or another
                    // backslash; before anything else it is kept as text. Within single quotes it
                    // is never special.
                    if (c == '"' && line[i] == '\\' && i + 1 < line.size() &&
                        (line[i + 1] == '"' || line[i + 1] == '\\'))
                        ++i;
                    word.text += line[i++];
                }
                if (i >= line.size()) {
                    *why = std::string("aspas ") + (c == '"' ? "duplas" : "simples") +
                           " abertas aqui e não fechadas";
                    *column = columnAt(line, open);
                    return std::nullopt;
                }
                ++i;
                continue;
            }
            if (c == '\\') {
                if (i + 1 >= line.size()) {
                    *why = "\\ no fim da linha";
                    *column = columnAt(line, i);
                    return std::nullopt;
                }
                // Skips the backslash so that the next byte is taken as it is, whether a blank, a
                // quote or a #.
                ++i;
            }
            word.text += line[i++];
        }
        // Added even when its text is empty: '' is an empty argument, not a missing one.
        words.push_back(std::move(word));
    }
}

std::string quoteScriptWord(std::string_view word)
{
    // Bare only when nothing in it would end, quote or refuse a bare word: control characters
    // are read only between quotes.
    const bool bare = !word.empty() && word.find_first_of(" \t'\"\\#") == word.npos &&
                      std::none_of(word.begin(), word.end(), [](char c) {
                          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                      });
    // An empty word has to be quoted, or it would vanish when the line is split again.
    if (bare)
        return std::string(word);
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote written and the quoting reopened: it's becomes 'it'\''s', which splitScriptLine joins
    // back into one word.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// checkRecording compares a recording's first line with this text, so any change of wording makes
// recordings that carry the former one be refused.
std::string recordingHeader(bool cardsShown)
{
    return std::string(RecordingMark) + " 1; cartões: " +
           (cardsShown ? "números completos (--show-card)" : "números mascarados");
}

std::string recordingEnd(std::size_t lines, std::uint64_t digest)
{
    // Sixteen digits and the terminator. The zero padding matters: checkRecording takes a digest
    // of any other length as an altered line.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, digest);
    return "# fim da gravação: " + std::to_string(lines) + " linhas, fnv1a64 " + hex;
}

std::uint64_t recordingDigest(std::uint64_t digest, std::string_view line)
{
    // FNV-1a with 64 bits, one byte at a time: xor first, then multiply. The cast keeps bytes from
    // 0x80 up from being sign-extended into the high bits where char is signed.
    for (const char c : line) {
        digest ^= static_cast<unsigned char>(c);
        digest *= 0x100000001b3ULL;
    }
    // Folds in the line's end, so that "ab", "c" and "a", "bc" give different digests. Lines must
    // be passed in order, each call taking the result of the one before.
    digest ^= '\n';
    return digest * 0x100000001b3ULL;
}

std::variant<Script, Failure> readScript(std::string_view name, std::string_view text)
{
    Script script;
    script.name = std::string(name);
    if (text.size() > MaxScriptBytes)
        return syntax(name, 1, 0,
                      "roteiro com mais de " + std::to_string(MaxScriptBytes) + " bytes");
    const std::vector<std::string_view> lines = linesOf(text);
    // A plain script is read to its last line; for a recording checkRecording moves this back to
    // the closing line, which is then not parsed.
    std::size_t bodyEnd = lines.size();
    if (!lines.empty() && lines[0].starts_with(RecordingMark)) {
        script.recording = true;
        if (auto bad = checkRecording(name, lines, &bodyEnd, &script.cardsShown))
            return *bad;
    }
    Device checking("", 0, true);
    for (std::size_t n = 0; n < bodyEnd; ++n) {
        const std::string_view line = lines[n];
        const std::size_t number = n + 1;
        if (line.size() > MaxScriptLineBytes)
            return syntax(name, number, 1,
                          "linha com mais de " + std::to_string(MaxScriptLineBytes) + " bytes");
        std::string why;
        std::size_t column = 0;
        const auto split = splitScriptLine(line, &why, &column);
        if (!split)
            return syntax(name, number, column, why);
        const std::vector<ScriptWord> &words = *split;
        if (words.empty())
            continue;
        // Blank lines and comments have been skipped by now and do not count towards the limit.
        if (script.steps.size() >= MaxScriptSteps)
            return syntax(name, number, 1,
                          "roteiro com mais de " + std::to_string(MaxScriptSteps) + " passos");
        if (script.recording) {
            if (const auto refused = notRecorded(words))
                return syntax(name, number, refused->second, refused->first);
        }
        ScriptStep step;
        step.line = number;
        // The line holds at least one word here, so there is a first non-blank character to find.
        step.text = velko::printable(line.substr(line.find_first_not_of(" \t")), ShownLineChars);
        // Index of the verb: 0 in a plain step, 2 after "at MS". In "at 250 press A" the verb is
        // words[2] and rest holds just A.
        std::size_t first = 0;
        if (words[0].text == "at") {
            const auto at =
                words.size() > 1 ? milliseconds(words[1].text, MaxRecordedMs) : std::nullopt;
            if (!at)
                return syntax(name, number, words.size() > 1 ? words[1].column : words[0].column,
                              "at: um número de milissegundos, de 0 a " +
                                  std::to_string(MaxRecordedMs));
            if (words.size() < 3)
                return syntax(name, number, words[0].column, "at: falta o passo depois do tempo");
            step.atMs = at;
            first = 2;
        }
        const ScriptWord &verb = words[first];
        std::vector<ScriptWord> rest(words.begin() + std::ptrdiff_t(first) + 1, words.end());
        // sleep and expect are handled here and never looked up as commands; step.command is set
        // only in the last branch.
        if (verb.text == "sleep") {
            const auto ms =
                rest.size() == 1 ? milliseconds(rest[0].text, MaxScriptMs) : std::nullopt;
            if (!ms)
                return syntax(name, number, rest.empty() ? verb.column : rest[0].column,
                              "sleep: um número de milissegundos, de 0 a " +
                                  std::to_string(MaxScriptMs));
            step.kind = ScriptStep::Kind::Sleep;
            step.ms = *ms;
        } else if (verb.text == "expect") {
            step.kind = ScriptStep::Kind::Expect;
            // Recognised only as the first argument. Once its two words are erased, rest holds the
            // conditions and perhaps a within.
            if (!rest.empty() && rest[0].text == "--name") {
                if (rest.size() < 2 || rest[1].text.empty())
                    return syntax(name, number, rest[0].column,
                                  "expect --name: falta o nome do caso");
                if (rest[1].text.size() > MaxCaseNameBytes)
                    return syntax(name, number, rest[1].column,
                                  "expect --name: nome com mais de " +
                                      std::to_string(MaxCaseNameBytes) + " bytes");
                step.name = rest[1].text;
                rest.erase(rest.begin(), rest.begin() + 2);
            }
            std::size_t end = rest.size();
            // Looked for only as the last word but one. For "a=1 within 500", end starts at 3, ms
            // becomes 500 and end drops to 1, leaving one condition. "within 500" alone leaves 0
            // and is refused as lacking a condition.
            if (end >= 2 && rest[end - 2].text == "within") {
                const auto ms = milliseconds(rest[end - 1].text, MaxScriptMs);
                if (!ms)
                    return syntax(name, number, rest[end - 1].column,
                                  "within: um número de milissegundos, de 0 a " +
                                      std::to_string(MaxScriptMs));
                step.ms = *ms;
                end -= 2;
            }
            if (end == 0)
                return syntax(name, number, verb.column,
                              "expect: falta a condição (CAMPO=VALOR, CAMPO~EXPRESSÃO ou "
                              "event=TIPO)");
            // rest[MaxConditions] is the first condition over the limit, and it exists because end
            // is greater.
            if (end > MaxConditions)
                return syntax(name, number, rest[MaxConditions].column,
                              "expect: no máximo " + std::to_string(MaxConditions) + " condições");
            for (std::size_t i = 0; i < end; ++i) {
                // Parsed here to refuse a bad condition and to learn its kind; the step keeps the
                // text, not the parsed form.
                const auto condition = velkopad::parseCondition(rest[i].text, &why);
                if (!condition)
                    return syntax(name, number, rest[i].column,
                                  "condição " + inQuotes(rest[i].text) + ": " + why);
                if (rest[i].text.size() > velko::MaxConditionText)
                    return syntax(name, number, rest[i].column,
                                  "condição com mais de " +
                                      std::to_string(velko::MaxConditionText) + " bytes");
                // One event condition is enough to mark the step, and one such step marks the
                // whole script.
                step.eventConditions =
                    step.eventConditions || condition->kind == velkopad::Condition::Kind::Event;
                step.args.push_back(rest[i].text);
            }
            // An unnamed case is called by its conditions, joined by spaces and without the
            // within.
            if (step.name.empty()) {
                for (const std::string &condition : step.args)
                    step.name += (step.name.empty() ? "" : " ") + condition;
            }
            ++script.expects;
            script.eventConditions = script.eventConditions || step.eventConditions;
        } else {
            const Command *command = findCommand(verb.text);
            if (!command)
                return syntax(name, number, verb.column,
                              "comando desconhecido " + inQuotes(verb.text) +
                                  " (os de velkopad-ctl, expect, sleep; velkopad-ctl --help)");
            // Must come before run below, so that a command barred from scripts is not called even
            // for the check.
            if (!command->scriptable)
                return syntax(name, number, verb.column,
                              std::string(command->name) + " não pode ser um passo de roteiro");
            for (const ScriptWord &word : rest)
                step.args.push_back(word.text);
            // A card recorded with its number masked cannot be swiped again: the recording
            // says so here, before anything of it runs.
            if (command->name == "swipe" && !step.args.empty() && step.args[0] == "--masked")
                return syntax(name, number, verb.column,
                              "cartão gravado com o número mascarado (" +
                                  velko::printable(step.args.size() > 1 ? step.args[1] : "", 40) +
                                  ") não pode ser passado de novo: grave com record --show-card, "
                                  "ou troque a linha por um swipe --sample (e grave de novo); "
                                  "nada foi executado");
            if (command->name == "press" && !step.args.empty() && step.args[0] == "--masked")
                return syntax(name, number, verb.column,
                              "tecla digitada com o eco mascarado (um PIN) gravada mascarada não "
                              "pode ser pressionada de novo: grave com record --show-card; nada "
                              "foi executado");
            // Each command finds its own arguments' faults as on the command line, here with
            // no device: only reaching it ends the check.
            const auto checked = command->run(checking, step.args);
            // No failure, or the one with CheckedCode, means the arguments were accepted. Of the
            // others, a Usage fault is traced to the argument it quotes; the rest are reported at
            // the verb with their message untouched.
            if (checked && checked->code != Device::CheckedCode) {
                if (checked->status != Usage)
                    return syntax(name, number, verb.column, checked->message);
                std::string message = checked->message;
                const std::string help = " (velkopad-ctl --help)";
                // The pointer to the help is cut off, since the message will name a place in the
                // script.
                if (message.ends_with(help))
                    message.resize(message.size() - help.size());
                const std::size_t at = faultColumn(message, words, first + 1);
                // faultColumn gives 0 when the message quotes no argument. Passing that on would
                // make syntax call it a fault of the recording, hence the verb's column.
                return syntax(name, number, at ? at : verb.column, message);
            }
            step.command = command;
        }
        // Reached by sleep and by commands. The name starts at the verb, leaving out "at MS", and
        // each word is quoted again, so arguments containing blanks stay distinct.
        if (step.name.empty()) {
            for (std::size_t i = first; i < words.size(); ++i)
                step.name += (step.name.empty() ? "" : " ") + quoteScriptWord(words[i].text);
        }
        script.steps.push_back(std::move(step));
    }
    // A text with no steps, empty or all comments, is still a valid script.
    return script;
}

} // namespace ctl
