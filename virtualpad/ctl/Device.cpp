#include "Device.h"

#include "Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ctl {

std::variant<VelkoPadControl *, Failure> Device::control()
{
    if (auto failure = connect())
        return *failure;
    return &m_control;
}

std::optional<Failure> Device::run(std::string_view verb, const Args &args, std::string_view what,
                                   velko::Message *answer)
{
    if (auto failure = connect())
        return failure;
    // Keys typed into the desktop are answered once typed, which can take a few seconds (a
    // character waiting for a borrowed key code to be free, a display slow to answer).
    const bool keys = verb == "PRESS" || verb == "TYPE";
    const auto reply = keys ? m_control.command(verb, args, 10000) : m_control.command(verb, args);
    if (!reply)
        return Failure{Refused, std::string(what) + ": o aparelho não respondeu", "no_answer"};
    if (reply->verb == velko::Verb::Err)
        return Failure{Refused, std::string(what) + ": " + velko::printable(reply->args[0], 256)};
    if (reply->verb != (verb == "STATE" ? velko::Verb::State : velko::Verb::Ok))
        return Failure{Refused, std::string(what) + ": resposta inesperada do aparelho",
                       "invalid_answer"};
    if (answer)
        *answer = *reply;
    return std::nullopt;
}

std::variant<State, Failure> Device::state()
{
    velko::Message answer;
    if (auto failure = run("STATE", {}, "state", &answer))
        return *failure;
    return State::read(answer);
}

std::variant<std::uint64_t, Failure> Device::lastEvent()
{
    auto reached = control();
    if (auto *failure = std::get_if<Failure>(&reached))
        return *failure;
    const Failure noAnswer{Refused, "events: o aparelho não respondeu", "no_answer"};
    if (!m_control.send("EVENTS", {"0", "0", "0"}))
        return noAnswer;
    std::uint64_t last = 0;
    while (true) {
        const auto line = m_control.next(5000);
        if (!line)
            return noAnswer;
        if (line->verb == velko::Verb::Ok)
            return last;
        if (line->verb != velko::Verb::Event)
            return Failure{Refused, "events: resposta inesperada do aparelho", "invalid_answer"};
        last = eventNumber(line->args[0]).value_or(last);
    }
}

std::optional<std::uint64_t> eventNumber(std::string_view json)
{
    constexpr std::string_view Key = "{\"seq\":";
    if (!json.starts_with(Key))
        return std::nullopt;
    return std::strtoull(std::string(json.substr(Key.size(), 20)).c_str(), nullptr, 10);
}

bool Device::stillThere()
{
    if (m_checkOnly)
        return true;
    VelkoPadControl probe;
    return probe.connect(m_path, 0) || probe.busy();
}

std::optional<Failure> Device::connect()
{
    if (m_checkOnly)
        return Failure{Refused, "", std::string(CheckedCode)};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_waitMs);
    while (!m_control.isConnected()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (m_control.connect(m_path, int(std::max<long long>(left, 0))))
            break;
        if (m_control.busy() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const std::string path = velko::printable(m_path);
        if (m_control.busy())
            return Failure{Busy, "o VELKOPAD virtual em " + path + " está ocupado (" +
                                     velko::printable(m_control.refusal(), 256) +
                                     "); tente de novo ou use --wait"};
        if (!m_control.refusal().empty())
            return Failure{Refused, "o VELKOPAD virtual em " + path + " recusou a conexão: " +
                                        velko::printable(m_control.refusal(), 256)};
        // A device this user may not reach is no missing device: say which, as the device
        // library does.
        if (m_control.unreachable() == velko::ConnectFailure::AnotherUser)
            return Failure{Refused,
                           "o VELKOPAD virtual em " + path +
                               " roda como outro usuário; só o próprio usuário pode usá-lo",
                           "another_user"};
        if (m_control.unreachable() == velko::ConnectFailure::NotAllowed) {
            std::string why;
            if (velko::checkPrivateDir(velko::parentFolder(m_path), &why))
                why = "o socket não pode ser aberto por este usuário";
            return Failure{Refused,
                           "sem permissão para usar o VELKOPAD virtual em " + path + ": " +
                               velko::printable(why, 256),
                           "permission_denied"};
        }
        return Failure{NoDevice, "nenhum VELKOPAD virtual responde em " + path +
                                     " (inicie velkopad-virtual ou indique --socket)"};
    }
    return std::nullopt;
}

} // namespace ctl
