// velkopad-ctl: drives a running virtual VELKOPAD from a shell or a script, over its control
// connection (PROTOCOL.md): reads its display, lamps and state, presses its keys, types text
// with them, swipes cards and pulls its cable. Every failure is one line on stderr and a
// non-zero exit status; the texts are Portuguese like the device's.
#include "CardEncoder.h"
#include "KeyMap.h"
#include "Keys.h"
#include "VelkoPadControl.h"
#include "VelkoSocket.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit statuses.
constexpr int Refused = 1;  // the device said no, or did not answer
constexpr int Usage = 2;    // the command line is wrong
constexpr int NoDevice = 3; // nothing listens on the socket

constexpr const char *Help =
    R"(Uso: velkopad-ctl [--socket CAMINHO] [--wait MS] COMANDO [ARGUMENTOS]

Comanda um VELKOPAD virtual em execução, pela sua conexão de controle.

Comandos:
  show                 as duas linhas do display como aparecem, o cursor e as luzes
  state [--json]       o estado inteiro: uma linha chave=valor por campo, ou (--json) um
                       único objeto JSON
  press TECLA...       aperta as teclas, na ordem: F1..F32, 0..9, 00, ENT e, com o PIN pad
                       ligado, PIN0..PIN9, PINENTER, PINCLEAR (maiúsculas ou minúsculas)
  type TEXTO           aperta as teclas cujo mapa envia o texto (com o menor número de
                       toques); uma quebra de linha ou CR é Enter, um TAB é Tab
  swipe --sample NOME  passa um cartão de amostra: completo, trilha2 ou erro
  swipe [--track1 T] [--track2 T] [--track3 T]
                       passa um cartão com essas trilhas (os dados, sem sentinelas)
  badread              passa um cartão que o leitor não consegue ler
  unplug, plug         desconecta o cabo do aparelho, conecta de volta
  coverage [--clear]   quantas das 44 teclas foram apertadas e quais faltam; --clear zera
  width 20|40          colunas do display (limpa o display)
  scroll on|off        fim do display: rola as linhas (on) ou volta ao início (off)

Opções:
  --socket CAMINHO     o soquete do aparelho; sem ela, $VELKO_SOCKET, ou
                       $XDG_RUNTIME_DIR/tstvelkowin/velkopad.sock
  --wait MS            espera até MS milissegundos que o aparelho apareça (padrão 0: uma
                       tentativa), para logo depois de iniciar velkopad-virtual
  --help               esta ajuda

Saída: 0 quando o comando deu certo; 1 quando o aparelho o recusou (tecla do PIN pad com o
PIN pad desligado, texto que nenhuma tecla envia, leitor desligado, cabo desconectado,
trilha fora das regras) ou não respondeu; 2 para um erro na linha de comando (comando,
tecla, amostra ou argumento desconhecido); 3 quando não há aparelho no soquete. Cada falha
escreve uma linha em stderr.
)";

// How a command reports that it failed. The status becomes the process's exit status and the
// message the single line on stderr, so it carries no line break or program name. An empty
// optional<Failure> means success.
struct Failure
{
    int status;
    std::string message;
};

// ---- Output helpers.

std::string jsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        // The byte is taken as unsigned because a plain char may be signed: 0xC3, the first byte
        // of an accented letter, would then compare below 0x20 and be escaped as a control
        // character. Bytes from 0x80 up pass through unchanged, so UTF-8 sequences stay whole.
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// STATE's fields in the order the device sends them.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Finds the first field of that name, or null when the device sent none. The pointer refers into
// the given list, so it must not be used after the list changes or goes away.
const std::string *field(const Fields &fields, std::string_view name)
{
    for (const auto &[key, value] : fields) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// Fields that state --json writes as bare numbers. A name absent from here, from isFlagField() and
// from the "uncovered" case still comes out, as a JSON string.
bool isNumberField(std::string_view key)
{
    return key == "row" || key == "column" || key == "width" || key == "hosts" ||
           key == "covered" || key == "swipes";
}

// Fields that state --json turns from 0 or 1 into false or true; the plain listing keeps the
// digits.
bool isFlagField(std::string_view key)
{
    static constexpr std::string_view flags[] = {"scroll", "buzzer",  "keybeep",  "reader",
                                                 "pin",    "echo",    "echoast",  "echoint",
                                                 "kbd",    "numlock", "capslock", "plugged"};
    for (const auto flag : flags) {
        if (key == flag)
            return true;
    }
    return false;
}

// The display's lines are Windows-1252 text; everything else the device sends is ASCII or,
// for the map file's name, the file system's own bytes.
std::string shownValue(std::string_view key, const std::string &value)
{
    return key == "line1" || key == "line2" ? velkopad::cp1252ToUtf8(value) : value;
}

// Cuts text at each separator and keeps empty parts, so "A,,B" gives three parts and "A," gives
// two. An empty text gives no part at all, which lets an empty key list come out as an empty list.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    // The bound includes text.size() so that a separator at the very end still yields its last,
    // empty part.
    while (from <= text.size() && !text.empty()) {
        const std::size_t to = text.find(separator, from);
        parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
    return parts;
}

// ---- The connection.

class Device
{
public:
    // Keeps the path and the wait for later and opens nothing; run() connects.
    Device(std::string path, int waitMs) : m_path(std::move(path)), m_waitMs(waitMs) {}

    // Sends a command; a Failure unless the device answered OK (or, for STATE, STATE). The
    // connection is made on the first command, so a wrong command line is told without one.
    std::optional<Failure> run(std::string_view verb, const std::vector<std::string> &args,
                               std::string_view what, velko::Message *answer = nullptr)
    {
        // One connection serves all the commands of a run, as press needs for several keys. The
        // wait applies to making the connection and is not passed on to the command itself.
        if (!m_control.isConnected() && !m_control.connect(m_path, m_waitMs))
            return Failure{NoDevice, "nenhum VELKOPAD virtual responde em " + m_path +
                                         " (inicie velkopad-virtual ou indique --socket)"};
        const auto reply = m_control.command(verb, args);
        if (!reply)
            return Failure{Refused, std::string(what) + ": o aparelho não respondeu"};
        // The device's own reason, the first argument of its ERR answer, is put after the caller's
        // label, so the user sees both what was tried and why it was refused.
        if (reply->verb == velko::Verb::Err)
            return Failure{Refused, std::string(what) + ": " + reply->args[0]};
        // Filled only on success; after a Failure the caller's message is left as it was.
        if (answer)
            *answer = *reply;
        return std::nullopt;
    }

    // Asks for STATE and appends its key=value arguments to fields in the order received. The list
    // is not cleared first, so callers pass an empty one.
    std::optional<Failure> state(Fields &fields)
    {
        velko::Message answer;
        if (auto failure = run("STATE", {}, "state", &answer))
            return failure;
        for (const std::string &f : answer.args) {
            // Split at the first equals sign only, since a value may hold more of them:
            // "line1=A=B" gives the key line1 and the value A=B. An argument without one is passed
            // over.
            const auto eq = f.find('=');
            if (eq != std::string::npos)
                fields.emplace_back(f.substr(0, eq), f.substr(eq + 1));
        }
        return std::nullopt;
    }

private:
    std::string m_path;
    int m_waitMs;
    VelkoPadControl m_control;
};

// ---- The commands. Each gets the arguments after its name.

std::optional<Failure> usage(const std::string &what)
{
    // Returned as an optional so that a command can hand it straight back; it is always set, which
    // is why main() may dereference it without a test.
    return Failure{Usage, what + " (velkopad-ctl --help)"};
}

// Prints the display in a frame, then the cursor, the lamps and the cable, all from one STATE
// answer, so the parts belong to the same moment.
std::optional<Failure> show(Device &device)
{
    Fields fields;
    if (auto failure = device.state(fields))
        return failure;
    // A field the device did not send reads as an empty string, so its lamp is listed as unlit.
    const auto get = [&](std::string_view name) {
        const std::string *value = field(fields, name);
        return value ? *value : std::string();
    };
    const std::string line1 = velkopad::cp1252ToUtf8(get("line1"));
    const std::string line2 = velkopad::cp1252ToUtf8(get("line2"));
    // The frame is measured on the Windows-1252 text, where one byte is one column. The UTF-8 text
    // can be longer: "Não" is three bytes before conversion and four after, and would make the
    // frame too wide.
    const std::string rule = "+" + std::string(get("line1").size(), '-') + "+";
    std::printf("%s\n|%s|\n|%s|\n%s\n", rule.c_str(), line1.c_str(), line2.c_str(), rule.c_str());
    std::printf("Cursor: linha %s, coluna %s\n", get("row").c_str(), get("column").c_str());
    // The lamps, named as on the panel.
    static constexpr std::pair<const char *, const char *> lamps[] = {
        {"numlock", "Num Lock"},
        {"capslock", "Caps Lock"},
        {"buzzer", "Buzzer"},
        {"keybeep", "Bip de tecla"},
        {"echo", "Eco"},
        {"echoast", "Eco com asteriscos"},
        {"echoint", "Eco interno"},
        {"reader", "Leitor de cartão"},
        {"pin", "PIN pad"},
        {"kbd", "Teclado habilitado"},
    };
    std::string lit, unlit;
    for (const auto &[key, name] : lamps) {
        // The reference picks which of the two lists this lamp joins, so both keep the order of
        // the table above.
        std::string &list = get(key) == "1" ? lit : unlit;
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    std::printf("Acesas: %s\nApagadas: %s\n", lit.empty() ? "nenhuma" : lit.c_str(),
                unlit.empty() ? "nenhuma" : unlit.c_str());
    // The count of connected programs is shown only while the cable is plugged in.
    std::printf("Cabo: %s\n", get("plugged") == "1"
                                  ? ("conectado (programas: " + get("hosts") + ")").c_str()
                                  : "desconectado");
    return std::nullopt;
}

std::optional<Failure> state(Device &device, const std::vector<std::string> &args)
{
    // The option counts only when it is the sole argument; anything else is refused before the
    // device is asked.
    const bool json = args.size() == 1 && args[0] == "--json";
    if (!args.empty() && !json)
        return usage("state: argumento desconhecido \"" + args[0] + "\"");
    Fields fields;
    if (auto failure = device.state(fields))
        return failure;
    if (!json) {
        for (const auto &[key, value] : fields)
            std::printf("%s=%s\n", key.c_str(), shownValue(key, value).c_str());
        return std::nullopt;
    }
    // The object is built whole and printed at the end. A length above 1 means that something
    // follows the opening brace, so the next field needs a comma before it.
    std::string out = "{";
    for (const auto &[key, value] : fields) {
        out += (out.size() > 1 ? ", " : "") + jsonString(key) + ": ";
        // The value is tested as well as the name, so a flag holding anything but 0 or 1 falls
        // through and is written as a string, keeping the JSON valid.
        if (isFlagField(key) && (value == "0" || value == "1")) {
            out += value == "1" ? "true" : "false";
        } else if (isNumberField(key) && !value.empty() &&
                   value.find_first_not_of("-0123456789") == std::string::npos) {
            out += value;
        } else if (key == "uncovered") {
            // The comma-separated key names become an array: "A,B" gives ["A", "B"], and an empty
            // value gives [].
            std::string list = "[";
            for (const std::string &name : split(value, ','))
                list += (list.size() > 1 ? ", " : "") + jsonString(name);
            out += list + "]";
        } else {
            out += jsonString(shownValue(key, value));
        }
    }
    std::printf("%s}\n", out.c_str());
    return std::nullopt;
}

// Presses the keys in the order given, one PRESS command for each.
std::optional<Failure> press(Device &device, const std::vector<std::string> &keys)
{
    if (keys.empty())
        return usage("press: falta o nome da tecla");
    // Every name is checked before any key is pressed.
    for (const std::string &key : keys) {
        if (velkopad::keyIndex(key) < 0)
            return Failure{Usage, "tecla desconhecida \"" + key +
                                      "\"; as teclas são: " + velkopad::keyNames(true)};
    }
    // Each key waits for its answer before the next is sent, and the first refusal ends the run
    // without undoing earlier keys. With the PIN pad off, "press 1 PIN1 2" presses 1, fails at
    // PIN1 and never sends 2.
    for (const std::string &key : keys) {
        if (auto failure = device.run("PRESS", {key}, "press " + key))
            return failure;
    }
    return std::nullopt;
}

// Converts the text to the device's Windows-1252 and sends it whole in one TYPE command; finding
// the keys for it is left to the device. Text with spaces must be quoted in the shell, as a second
// argument is refused.
std::optional<Failure> type(Device &device, const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return usage("type: dê o texto como um único argumento");
    // Receives the byte offset of the first character that cannot be converted. UTF-8 continuation
    // bytes are not counted below: in "aé→" the arrow starts at byte 3, two characters begin
    // before it, and the message says position 3.
    std::size_t bad = 0;
    auto text = velkopad::utf8ToCp1252(args[0], &bad);
    if (!text) {
        // Counted in characters, as a person reads the text.
        const auto position =
            1 + std::count_if(args[0].begin(), args[0].begin() + std::ptrdiff_t(bad),
                              [](char c) { return (c & 0xC0) != 0x80; });
        return Failure{Refused, "type: o caractere na posição " + std::to_string(position) +
                                    " do texto não existe em Windows-1252, nenhuma tecla o envia"};
    }
    // The Enter key sends CR (13) and no key in the default table sends LF, so line feeds are
    // changed before the text leaves.
    for (char &c : *text) {
        if (c == '\n')
            c = '\r';
    }
    // Measured after the conversion, when one byte is one character, so accented letters count
    // once against the limit.
    if (text->size() > velko::MaxDisplayText)
        return usage("type: texto com mais de " + std::to_string(velko::MaxDisplayText) +
                     " caracteres");
    return device.run("TYPE", {*text}, "type");
}

// Swipes either a named sample or a card made from the given tracks. The arguments are fully read
// and checked before anything is sent, so a wrong command line leaves the device untouched.
std::optional<Failure> swipe(Device &device, const std::vector<std::string> &args)
{
    std::optional<std::string> sample;
    std::optional<std::string> tracks[3];
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Every option here takes a value, so a word with nothing after it is refused before its
        // name is looked at. This also keeps the ++i below inside the list.
        if (i + 1 >= args.size())
            return usage("swipe: falta o valor de \"" + a + "\"");
        if (a == "--sample")
            sample = args[++i];
        else if (a == "--track1" || a == "--track2" || a == "--track3")
            tracks[a.back() - '1'] = args[++i];
        else
            return usage("swipe: argumento desconhecido \"" + a + "\"");
    }
    // A track counts as given even when its value is empty, because presence is tested and not
    // content. If an option is repeated, the last value stands.
    const bool anyTrack = tracks[0] || tracks[1] || tracks[2];
    if (sample && anyTrack)
        return usage("swipe: use --sample ou as trilhas, não os dois");
    if (!sample && !anyTrack)
        return usage("swipe: indique --sample NOME ou ao menos uma trilha");

    velkopad::Card card;
    if (sample) {
        // Collects the sample names passed over during the search. It is complete only when none
        // matched, which is the one case where the message uses it.
        std::string names;
        for (const auto &preset : velkopad::cardPresets()) {
            if (*sample == preset.id) {
                // A sample marked bad stands for a failed read, so it goes out as BADREAD and
                // carries no tracks.
                if (preset.bad)
                    return device.run("BADREAD", {}, "swipe recusado");
                card = preset.card;
                return device.run("SWIPE", {card.track1, card.track2, card.track3},
                                  "swipe recusado");
            }
            names += (names.empty() ? "" : ", ") + std::string(preset.id);
        }
        return usage("swipe: amostra desconhecida \"" + *sample + "\"; as amostras são: " + names);
    }
    // Tracks that were not given become empty strings, since SWIPE carries all three in fixed
    // places.
    card = {tracks[0].value_or(""), tracks[1].value_or(""), tracks[2].value_or("")};
    // A card the reader could not have read never reaches the device (nor could an over-long
    // track travel in one protocol field).
    if (const auto problem = velkopad::checkCard(card))
        return Failure{Refused, "swipe recusado: " + *problem};
    return device.run("SWIPE", {card.track1, card.track2, card.track3}, "swipe recusado");
}

// Prints how many keyboard keys have been pressed and which are left, or with --clear has the
// device forget them.
std::optional<Failure> coverage(Device &device, const std::vector<std::string> &args)
{
    if (args.size() == 1 && args[0] == "--clear")
        return device.run("CLEARCOVERAGE", {}, "coverage --clear");
    if (!args.empty())
        return usage("coverage: argumento desconhecido \"" + args[0] + "\"");
    Fields fields;
    if (auto failure = device.state(fields))
        return failure;
    // A device that leaves out the count is shown with a question mark instead of a number.
    const std::string *covered = field(fields, "covered");
    const std::string *missing = field(fields, "uncovered");
    std::printf("Cobertura: %s de %d teclas\n", covered ? covered->c_str() : "?",
                velkopad::KeyboardKeyCount);
    std::string list;
    for (const std::string &name : split(missing ? *missing : std::string(), ','))
        list += (list.empty() ? "" : " ") + name;
    std::printf("Faltam: %s\n", list.empty() ? "nenhuma" : list.c_str());
    return std::nullopt;
}

// Maps the command word to its function or directly to a protocol verb. Its words must match those
// of isCommand(): main() calls a word missing there unknown and never gets here with it.
std::optional<Failure> dispatch(Device &device, const std::string &command,
                                const std::vector<std::string> &args)
{
    // For commands that take no arguments; the first extra word is named in the error, and nothing
    // is sent.
    const auto noArgs = [&]() -> std::optional<Failure> {
        if (!args.empty())
            return usage(command + ": argumento desconhecido \"" + args[0] + "\"");
        return std::nullopt;
    };
    if (command == "show") {
        if (auto failure = noArgs())
            return failure;
        return show(device);
    }
    if (command == "state")
        return state(device, args);
    if (command == "press")
        return press(device, args);
    if (command == "type")
        return type(device, args);
    if (command == "swipe")
        return swipe(device, args);
    if (command == "badread" || command == "unplug" || command == "plug") {
        if (auto failure = noArgs())
            return failure;
        const char *verb = command == "badread"  ? "BADREAD"
                           : command == "unplug" ? "UNPLUG"
                                                 : "PLUG";
        // The second text is the label put before a refusal, so a failed unplug is reported under
        // the word the user typed.
        return device.run(verb, {}, command == "badread" ? "badread recusado" : command);
    }
    if (command == "coverage")
        return coverage(device, args);
    if (command == "width") {
        if (args.size() != 1 || (args[0] != "20" && args[0] != "40"))
            return usage("width: use 20 ou 40");
        return device.run("WIDTH", {args[0]}, "width");
    }
    if (command == "scroll") {
        if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
            return usage("scroll: use on ou off");
        // The protocol carries the switch as 1 or 0, not as the words of the command line.
        return device.run("SCROLL", {args[0] == "on" ? "1" : "0"}, "scroll");
    }
    return usage("comando desconhecido \"" + command + "\"");
}

// Tells main() where the options end and the command begins. A new command has to be added both
// here and in dispatch().
bool isCommand(const std::string &word)
{
    static constexpr std::string_view commands[] = {"show",     "state",   "press",  "type",
                                                    "swipe",    "badread", "unplug", "plug",
                                                    "coverage", "width",   "scroll"};
    for (const auto c : commands) {
        if (word == c)
            return true;
    }
    return false;
}

// Writes the failure and returns its status, so that main() can report and leave in one statement.
int fail(const Failure &failure)
{
    std::fprintf(stderr, "velkopad-ctl: %s\n", failure.message.c_str());
    return failure.status;
}

} // namespace

int main(int argc, char **argv)
{
    // With the signal ignored, writing to a device that has gone away fails as an ordinary error
    // and can be reported, instead of killing the program without a message.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words(argv + 1, argv + argc);
    std::string path;
    int waitMs = 0;
    std::size_t i = 0;
    // Options before the command.
    for (; i < words.size() && !isCommand(words[i]); ++i) {
        const std::string &w = words[i];
        if (w == "--help" || w == "-h") {
            std::fputs(Help, stdout);
            return 0;
        }
        // The value is taken by position, whatever it says, so a socket file named "show" is not
        // mistaken for the command.
        if ((w == "--socket" || w == "--wait") && i + 1 < words.size()) {
            const std::string &value = words[++i];
            if (w == "--socket") {
                path = value;
            } else {
                char *end = nullptr;
                const long ms = std::strtol(value.c_str(), &end, 10);
                // A valid number leaves end at the terminating null, so "50x" is refused. One too
                // large for a long is clamped by strtol to its limit, which the upper bound then
                // rejects.
                if (value.empty() || *end || ms < 0 || ms > 600000)
                    return fail({Usage, "--wait: um número de milissegundos, de 0 a 600000 "
                                        "(velkopad-ctl --help)"});
                waitMs = int(ms);
            }
            continue;
        }
        // Reached only when the option is the last word and has no value.
        if (w == "--socket" || w == "--wait")
            return fail(*usage("falta o valor de " + w));
        return fail(*usage(w.starts_with("-") ? "opção desconhecida \"" + w + "\""
                                              : "comando desconhecido \"" + w + "\""));
    }
    if (i == words.size())
        return fail(*usage("falta o comando"));
    const std::string command = words[i];
    const std::vector<std::string> args(words.begin() + std::ptrdiff_t(i) + 1, words.end());
    // Found anywhere after the command, --help wins over the command itself, so nothing is sent;
    // "type --help" prints the help and types nothing.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(Help, stdout);
        return 0;
    }
    // An empty --socket value counts as none given and also falls back to the default path.
    if (path.empty())
        path = velko::socketPath();

    Device device(path, waitMs);
    if (auto failure = dispatch(device, command, args))
        return fail(*failure);
    return 0;
}
