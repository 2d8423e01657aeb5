#include "CtlCommand.h"

#include "JsonText.h"
#include "Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>

namespace ctl {

std::string failureCode(const Failure &failure)
{
    if (!failure.code.empty())
        return failure.code;
    switch (failure.status) {
    case Usage:
        return "usage";
    case NoDevice:
        return "no_device";
    case Busy:
        return "busy";
    case TimedOut:
        return "timeout";
    case Unmet:
        return "unmet";
    case Lost:
        return "lost";
    default:
        return "refused";
    }
}

std::string inQuotes(std::string_view word)
{
    return "\"" + velko::printable(word, QuotedChars) + "\"";
}

std::optional<Failure> usage(const std::string &what)
{
    return Failure{Usage, what + " (velkopad-ctl --help)"};
}

std::string optionWord(char *const *argv)
{
    const std::string word = argv[optind - 1];
    if (word.starts_with("--") || optopt <= 0 || optopt >= 0x80)
        return word.substr(0, word.find('='));
    return std::string("-") + char(optopt); // one letter of a word like -xv
}

std::optional<Failure> readOptions(std::string_view command, const Args &args,
                                   const option *options,
                                   const std::function<void(int, const char *)> &take,
                                   Args *operands)
{
    std::vector<std::string> words{std::string(command)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    optind = 0; // start afresh
    opterr = 0;
    int c;
    while ((c = getopt_long(int(words.size()), argv.data(), "+:", options, nullptr)) != -1) {
        const std::string word = optionWord(argv.data());
        if (c == ':')
            return usage(std::string(command) + ": falta o valor de " + inQuotes(word));
        if (c == '?')
            return usage(std::string(command) + ": argumento desconhecido " + inQuotes(word));
        take(c, optarg);
    }
    operands->assign(words.begin() + optind, words.end());
    return std::nullopt;
}

std::optional<Failure> output(std::string_view text, bool flush)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        (flush && std::fflush(stdout) != 0))
        return Failure{Refused,
                       std::string("não foi possível escrever a saída: ") + std::strerror(errno),
                       "output"};
    return std::nullopt;
}

int fail(const Failure &failure, bool json)
{
    if (json) {
        velkopad::JsonMembers error;
        error.text("error", failure.message).text("code", failureCode(failure));
        if (!failure.extraJson.empty())
            error.raw("state", failure.extraJson);
        std::fprintf(stderr, "%s\n", error.object().c_str());
    } else {
        // A wait's last state goes on the same line.
        std::fprintf(stderr, "velkopad-ctl: %s%s%s\n", failure.message.c_str(),
                     failure.extraJson.empty() ? "" : "; estado: ", failure.extraJson.c_str());
    }
    return failure.status;
}

int finish(int status, bool json)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        return fail(Failure{Refused,
                            std::string("não foi possível escrever a saída: ") +
                                (error ? std::strerror(error) : "erro de escrita"),
                            "output"},
                    json);
    }
    return status;
}

} // namespace ctl
