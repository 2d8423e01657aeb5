// velkopad-ctl snapshot: a PNG of the device's display and lights as its panel draws them,
// whether the panel is shown or not.
#include "CtlCommand.h"
#include "NewFile.h"
#include "Utf8.h"

#include <getopt.h>

#include <cstring>

namespace ctl {

namespace {

// Far more than the largest picture the device draws (8 times its size).
constexpr std::size_t MaxSnapshotBytes = 16 * 1024 * 1024;

} // namespace

std::optional<Failure> snapshot(Connection &connection, const Args &args)
{
    long scale = 1;
    bool badScale = false;
    static const option options[] = {
        {"scale", required_argument, nullptr, 's'}, {"json", no_argument, nullptr, 'j'}, {}};
    const auto take = [&](int c, const char *value) {
        if (c != 's')
            return;
        char *end = nullptr;
        scale = std::strtol(value, &end, 10);
        badScale = !*value || *end || scale < 1 || scale > 8;
    };
    // The options may come before the file or after it.
    Args rest;
    if (auto bad = readOptions("snapshot", args, options, take, &rest))
        return bad;
    if (rest.size() > 1 && rest[0] != "--") {
        Args after;
        if (auto bad =
                readOptions("snapshot", Args(rest.begin() + 1, rest.end()), options, take, &after))
            return bad;
        after.insert(after.begin(), rest[0]);
        rest = after;
    }
    if (badScale)
        return usage("snapshot: --scale de 1 a 8");
    if (rest.size() != 1 || rest[0].empty())
        return usage("snapshot: dê o nome do arquivo PNG");
    auto reached = connection.control();
    if (auto *failure = std::get_if<Failure>(&reached))
        return *failure;
    VelkoPadControl &control = *std::get<VelkoPadControl *>(reached);
    if (!control.send("SNAPSHOT", {std::to_string(scale)}))
        return Failure{Refused, "snapshot: o aparelho não respondeu", "no_answer"};
    std::string png;
    while (true) {
        const auto line = control.next(10000);
        if (!line)
            return Failure{Refused, "snapshot: o aparelho não respondeu", "no_answer"};
        if (line->verb == velko::Verb::Data) {
            // A device that never ends its picture is a broken one, not a big picture.
            if (png.size() + line->args[0].size() > MaxSnapshotBytes)
                return Failure{Refused,
                               "snapshot: o aparelho mandou mais de " +
                                   std::to_string(MaxSnapshotBytes / (1024 * 1024)) +
                                   " MiB sem terminar a imagem",
                               "invalid_answer"};
            png += line->args[0];
            continue;
        }
        if (line->verb == velko::Verb::Err)
            return Failure{Refused, "snapshot: " + velko::printable(line->args[0], 256)};
        if (line->verb != velko::Verb::Ok || !png.starts_with("\x89PNG"))
            return Failure{Refused, "snapshot: resposta inesperada do aparelho", "invalid_answer"};
        break;
    }
    NewFile file(rest[0], modeOfTarget(rest[0], defaultFileMode()));
    if (!file.write(png) || !file.finish())
        return Failure{Refused,
                       "snapshot: " + inQuotes(rest[0]) + ": " + std::strerror(file.error()),
                       "output"};
    return std::nullopt;
}

} // namespace ctl
