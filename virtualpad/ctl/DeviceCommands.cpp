// velkopad-ctl's device commands (show, state, press, type, swipe, the cable, coverage, the
// display's size and mode, reset), and the one table of commands that the command line and a
// script's steps both look their commands up in.
#include "CardEncoder.h"
#include "CtlCommand.h"
#include "Device.h"
#include "Keys.h"
#include "StateAnswer.h"
#include "StateFields.h"
#include "Utf8.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace ctl {

namespace {

// The arguments of a command without options: everything after its name, but for a "--"
// first, which scripts may put before an argument that starts with "-".
Args operandsOf(const Args &args)
{
    return !args.empty() && args[0] == "--" ? Args(args.begin() + 1, args.end()) : args;
}

std::optional<Failure> noArguments(std::string_view command, const Args &args)
{
    const Args rest = operandsOf(args);
    if (!rest.empty())
        return usage(std::string(command) + ": argumento desconhecido " + inQuotes(rest[0]));
    return std::nullopt;
}

// The characters of UTF-8 text (printable's output is UTF-8).
std::size_t columns(std::string_view text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::optional<Failure> show(Device &device, const Args &args)
{
    const bool json = !args.empty() && args[0] == "--json";
    if (auto failure = noArguments("show", json ? Args(args.begin() + 1, args.end()) : args))
        return failure;
    auto read = device.state();
    if (auto *failure = std::get_if<Failure>(&read))
        return *failure;
    const State &s = std::get<State>(read);
    if (json)
        return showJson(s);
    // Written as state writes them: a device's control bytes (a terminal's escapes, a NUL)
    // never reach the terminal raw. The box is as wide as the wider line as written.
    std::string line1 = velko::printable(velko::cp1252ToUtf8(s["line1"]));
    std::string line2 = velko::printable(velko::cp1252ToUtf8(s["line2"]));
    const std::size_t width = std::max(columns(line1), columns(line2));
    line1.append(width - columns(line1), ' ');
    line2.append(width - columns(line2), ' ');
    const std::string rule = "+" + std::string(width, '-') + "+";
    std::printf("%s\n|%s|\n|%s|\n%s\n", rule.c_str(), line1.c_str(), line2.c_str(), rule.c_str());
    std::printf("Cursor: linha %s, coluna %s\n", s["row"].c_str(), s["column"].c_str());
    // The lamps, named and ordered as on the panel.
    std::string lit, unlit;
    for (const StateField *lamp : velkopad::stateLamps()) {
        std::string &list = s[lamp->name] == "1" ? lit : unlit;
        list += (list.empty() ? "" : ", ") + std::string(lamp->lamp.name);
    }
    std::printf("Acesas: %s\nApagadas: %s\n", lit.empty() ? "nenhuma" : lit.c_str(),
                unlit.empty() ? "nenhuma" : unlit.c_str());
    std::printf("Cabo: %s\n", s["plugged"] == "1"
                                  ? ("conectado (programas: " + s["hosts"] + ")").c_str()
                                  : "desconectado");
    return std::nullopt;
}

std::optional<Failure> state(Device &device, const Args &args)
{
    bool json = false;
    static const option options[] = {{"json", no_argument, nullptr, 'j'}, {}};
    Args rest;
    if (auto failure = readOptions(
            "state", args, options, [&](int, const char *) { json = true; }, &rest))
        return failure;
    if (!rest.empty())
        return usage("state: argumento desconhecido " + inQuotes(rest[0]));
    auto read = device.state();
    if (auto *failure = std::get_if<Failure>(&read))
        return *failure;
    const State &s = std::get<State>(read);
    const std::string out = json ? s.json() + "\n" : s.lines();
    std::fputs(out.c_str(), stdout);
    return std::nullopt;
}

std::optional<Failure> press(Device &device, const Args &args)
{
    const Args keys = operandsOf(args);
    if (keys.empty())
        return usage("press: falta o nome da tecla");
    // Every name is checked before any key is pressed.
    for (const std::string &key : keys) {
        if (velkopad::keyIndex(key) < 0)
            return Failure{Usage, "tecla desconhecida " + inQuotes(key) +
                                      "; as teclas são: " + velkopad::keyNames(true)};
    }
    for (const std::string &key : keys) {
        if (auto failure = device.run("PRESS", {key}, "press " + key))
            return failure;
    }
    return std::nullopt;
}

std::optional<Failure> type(Device &device, const Args &args)
{
    const Args words = operandsOf(args);
    if (words.size() != 1)
        return usage("type: dê o texto como um único argumento");
    const std::string &given = words[0];
    std::size_t bad = 0;
    auto text = velko::utf8ToCp1252(given, &bad);
    if (!text) {
        // Counted in characters, as a person reads the text.
        const auto position = 1 + std::count_if(given.begin(), given.begin() + std::ptrdiff_t(bad),
                                                [](char c) { return (c & 0xC0) != 0x80; });
        return Failure{Refused, "type: o caractere na posição " + std::to_string(position) +
                                    " do texto não existe em Windows-1252, nenhuma tecla o envia"};
    }
    for (char &c : *text) {
        if (c == '\n')
            c = '\r';
    }
    if (text->size() > velko::MaxDisplayText)
        return usage("type: texto com mais de " + std::to_string(velko::MaxDisplayText) +
                     " caracteres");
    return device.run("TYPE", {*text}, "type");
}

// Track data kept off the command line, where every user sees it (ps): read from a file, or
// from standard input ("-"), at most this much.
constexpr std::size_t MaxTrackInput = 8192;

std::variant<std::string, Failure> readTrackInput(const std::string &name)
{
    const auto failed = [&](const std::string &why) {
        return Failure{Refused,
                       "swipe: " + (name == "-" ? std::string("entrada padrão") : inQuotes(name)) +
                           ": " + why};
    };
    std::FILE *in = name == "-" ? stdin : std::fopen(name.c_str(), "re");
    if (!in)
        return failed(std::strerror(errno));
    std::string text(MaxTrackInput + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in));
    const bool error = std::ferror(in);
    const int why = errno;
    if (in != stdin)
        std::fclose(in);
    if (error)
        return failed(std::strerror(why));
    if (text.size() > MaxTrackInput)
        return failed("mais de " + std::to_string(MaxTrackInput) + " bytes");
    return text;
}

// A line's text without its line break.
std::string_view lineText(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// A tracks file: lines track1=DATA, track2=DATA, track3=DATA, each at most once; blank lines
// and lines starting with # are left out.
std::optional<Failure> readTracksFile(const std::string &name, std::optional<std::string> *tracks)
{
    auto read = readTrackInput(name);
    if (auto *failure = std::get_if<Failure>(&read))
        return *failure;
    std::string_view text = std::get<std::string>(read);
    const std::string where = name == "-" ? "entrada padrão" : inQuotes(name);
    for (std::size_t number = 1; !text.empty(); ++number) {
        const std::size_t end = text.find('\n');
        const std::string_view line = lineText(text.substr(0, end));
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const int track = line.size() >= 7 && line.starts_with("track") && line[5] >= '1' &&
                                  line[5] <= '3' && line[6] == '='
                              ? line[5] - '1'
                              : -1;
        if (track < 0 || tracks[track])
            return Failure{Usage, "swipe: --tracks-from " + where + ", linha " +
                                      std::to_string(number) +
                                      (track < 0 ? ": use track1=DADOS, track2=DADOS ou "
                                                   "track3=DADOS, uma por linha"
                                                 : ": trilha repetida")};
        tracks[track] = std::string(line.substr(7));
    }
    return std::nullopt;
}

std::optional<Failure> swipe(Device &device, const Args &args)
{
    std::optional<std::string> sample;
    std::optional<std::string> tracks[3];
    std::optional<std::string> tracksFrom;
    static const option options[] = {{"sample", required_argument, nullptr, 's'},
                                     {"track1", required_argument, nullptr, '1'},
                                     {"track2", required_argument, nullptr, '2'},
                                     {"track3", required_argument, nullptr, '3'},
                                     {"tracks-from", required_argument, nullptr, 'f'},
                                     {}};
    Args rest;
    if (auto failure = readOptions(
            "swipe", args, options,
            [&](int c, const char *value) {
                (c == 's' ? sample : c == 'f' ? tracksFrom : tracks[c - '1']) = std::string(value);
            },
            &rest))
        return failure;
    if (!rest.empty())
        return usage("swipe: argumento desconhecido " + inQuotes(rest[0]));
    const bool anyTrack = tracks[0] || tracks[1] || tracks[2];
    if (sample && (anyTrack || tracksFrom))
        return usage("swipe: use --sample ou as trilhas, não os dois");
    if (tracksFrom && anyTrack)
        return usage("swipe: use --tracks-from ou --track1/2/3, não os dois");
    if (!sample && !anyTrack && !tracksFrom)
        return usage("swipe: indique --sample NOME ou ao menos uma trilha (--track1/2/3 ou "
                     "--tracks-from ARQUIVO)");
    const int fromInput =
        int(std::count(std::begin(tracks), std::end(tracks), "-")) + (tracksFrom == "-" ? 1 : 0);
    if (fromInput > 1)
        return usage("swipe: só uma trilha (ou --tracks-from) pode vir da entrada padrão (-)");

    velkopad::Card card;
    if (sample) {
        std::string names;
        for (const auto &preset : velkopad::cardPresets()) {
            if (*sample == preset.id) {
                if (preset.bad)
                    return device.run("BADREAD", {}, "swipe recusado");
                card = preset.card;
                return device.run("SWIPE", {card.track1, card.track2, card.track3},
                                  "swipe recusado");
            }
            names += (names.empty() ? "" : ", ") + std::string(preset.id);
        }
        return usage("swipe: amostra desconhecida " + inQuotes(*sample) +
                     "; as amostras são: " + names);
    }
    if (tracksFrom || fromInput) {
        // Read only on the way to the device: a script's check reads nothing.
        auto reached = device.control();
        if (auto *failure = std::get_if<Failure>(&reached))
            return *failure;
        if (tracksFrom) {
            if (auto failure = readTracksFile(*tracksFrom, tracks))
                return failure;
            if (!tracks[0] && !tracks[1] && !tracks[2])
                return usage("swipe: --tracks-from sem nenhuma trilha");
        }
        for (auto &track : tracks) {
            if (track != "-")
                continue;
            auto read = readTrackInput("-");
            if (auto *failure = std::get_if<Failure>(&read))
                return *failure;
            // The first line: what echo or a here-string gives.
            const std::string &text = std::get<std::string>(read);
            track = std::string(lineText(std::string_view(text).substr(0, text.find('\n'))));
        }
    }
    card = {tracks[0].value_or(""), tracks[1].value_or(""), tracks[2].value_or("")};
    // A card the reader could not have read never reaches the device (nor could an over-long
    // track travel in one protocol field).
    if (const auto problem = velkopad::checkCard(card))
        return Failure{Refused, "swipe recusado: " + *problem};
    return device.run("SWIPE", {card.track1, card.track2, card.track3}, "swipe recusado");
}

std::optional<Failure> coverage(Device &device, const Args &args)
{
    bool clear = false, json = false;
    static const option options[] = {
        {"clear", no_argument, nullptr, 'c'}, {"json", no_argument, nullptr, 'j'}, {}};
    Args rest;
    if (auto failure = readOptions(
            "coverage", args, options,
            [&](int c, const char *) { (c == 'j' ? json : clear) = true; }, &rest))
        return failure;
    if (!rest.empty())
        return usage("coverage: argumento desconhecido " + inQuotes(rest[0]));
    if (clear)
        return device.run("CLEARCOVERAGE", {}, "coverage --clear");
    auto read = device.state();
    if (auto *failure = std::get_if<Failure>(&read))
        return *failure;
    const State &s = std::get<State>(read);
    if (json)
        return coverageJson(s);
    std::printf("Cobertura: %s de %d teclas\n", s["covered"].c_str(), velkopad::KeyboardKeyCount);
    std::string list;
    for (const std::string &name : velkopad::keyListNames(s["uncovered"]))
        list += (list.empty() ? "" : " ") + name;
    std::printf("Faltam: %s\n", list.empty() ? "nenhuma" : list.c_str());
    return std::nullopt;
}

// A command that is one protocol verb with no arguments; what names it in a refusal.
std::optional<Failure> verbOnly(Device &device, const Args &args, std::string_view command,
                                std::string_view verb, std::string_view what)
{
    if (auto failure = noArguments(command, args))
        return failure;
    return device.run(verb, {}, what);
}

std::optional<Failure> width(Device &device, const Args &args)
{
    const Args rest = operandsOf(args);
    if (rest.size() != 1 || (rest[0] != "20" && rest[0] != "40"))
        return usage("width: use 20 ou 40");
    return device.run("WIDTH", {rest[0]}, "width");
}

std::optional<Failure> scroll(Device &device, const Args &args)
{
    const Args rest = operandsOf(args);
    if (rest.size() != 1 || (rest[0] != "on" && rest[0] != "off"))
        return usage("scroll: use on ou off");
    return device.run("SCROLL", {rest[0] == "on" ? "1" : "0"}, "scroll");
}

} // namespace

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {"show", show},
        {"state", state},
        {"press", press},
        {"type", type},
        {"swipe", swipe},
        {"badread",
         [](Device &d, const Args &a) {
             return verbOnly(d, a, "badread", "BADREAD", "badread recusado");
         }},
        {"unplug",
         [](Device &d, const Args &a) { return verbOnly(d, a, "unplug", "UNPLUG", "unplug"); }},
        {"plug", [](Device &d, const Args &a) { return verbOnly(d, a, "plug", "PLUG", "plug"); }},
        {"coverage", coverage},
        {"width", width},
        {"scroll", scroll},
        {"reset",
         [](Device &d, const Args &a) { return verbOnly(d, a, "reset", "RESET", "reset"); }},
        {"events", [](Device &d, const Args &a) { return ctl::events(d, a); }},
        {"wait", [](Device &d, const Args &a) { return ctl::wait(d, a); }},
        {"seq", [](Device &d, const Args &a) { return ctl::seq(d, a); }},
        {"snapshot", [](Device &d, const Args &a) { return ctl::snapshot(d, a); }},
        {"keys-to", [](Device &d, const Args &a) { return ctl::keysTo(d, a); }},
        {"run", runScript, false},
        {"record", record, false},
    };
    return table;
}

const Command *findCommand(std::string_view name)
{
    for (const Command &command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

bool printsJson(std::string_view command, const Args &args)
{
    if (command != "show" && command != "state" && command != "coverage" && command != "events" &&
        command != "wait" && command != "seq" && command != "snapshot")
        return false;
    for (const std::string &arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--json")
            return true;
    }
    return false;
}

Args withJson(std::string_view command, const Args &given, bool json)
{
    if (!json || !printsJson(command, Args{"--json"}) || printsJson(command, given))
        return given;
    Args args{"--json"};
    args.insert(args.end(), given.begin(), given.end());
    return args;
}

} // namespace ctl
