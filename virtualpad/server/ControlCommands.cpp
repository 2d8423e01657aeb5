// A control connection's commands, by job: the state, the keys, cards, the cable, the panel's
// settings and counters, and where the keys go. The instrument's (RESET, EVENTS, WAIT,
// SNAPSHOT) are InstrumentCommands.cpp's.
#include "DeviceServer.h"

#include "KeyMap.h"
#include "Keys.h"

#include <QLocalSocket>
#include <QPointer>

#include <array>
#include <cstdio>
#include <utility>

using velko::Verb;

// Scans a fixed table and gives nullptr for a verb without a row, so the caller must check before
// calling through the result. Several verbs share one handler, which then tells them apart by
// m.verb.
DeviceServer::ControlHandler DeviceServer::controlHandler(Verb verb)
{
    // The size is written out: a seventeenth row does not compile until the 16 is raised with it.
    static constexpr std::array<std::pair<Verb, ControlHandler>, 16> table = {{
        {Verb::State, &DeviceServer::controlState},
        {Verb::Press, &DeviceServer::controlKeys},
        {Verb::Type, &DeviceServer::controlKeys},
        {Verb::Swipe, &DeviceServer::controlCard},
        {Verb::BadRead, &DeviceServer::controlCard},
        {Verb::Unplug, &DeviceServer::controlCable},
        {Verb::Plug, &DeviceServer::controlCable},
        {Verb::Width, &DeviceServer::controlSettings},
        {Verb::Scroll, &DeviceServer::controlSettings},
        {Verb::ClearCoverage, &DeviceServer::controlSettings},
        {Verb::KeysTo, &DeviceServer::controlKeysTo},
        {Verb::Reset, &DeviceServer::handleInstrument},
        {Verb::Events, &DeviceServer::handleInstrument},
        {Verb::Wait, &DeviceServer::handleInstrument},
        {Verb::Snapshot, &DeviceServer::handleInstrument},
        {Verb::Seq, &DeviceServer::handleInstrument},
    }};
    for (const auto &[known, handler] : table) {
        if (known == verb)
            return handler;
    }
    return nullptr;
}

void DeviceServer::controlState(Client *client, const velko::Message &m)
{
    if (m.args.empty())
        reply(client, Verb::State, state());
}

// Press and Type share the checks before and the answer after. In program mode the answer goes out
// at once; in desktop mode done() leaves it to keysTyped, once the keyboard reports the typing
// finished.
void DeviceServer::controlKeys(Client *client, const velko::Message &m)
{
    // In desktop mode a key that reaches no window is a failure, not a silent success; the
    // answer waits until the keys have been typed (the device answers others meanwhile).
    const bool desktop = m_model.keysTo() == velkopad::KeysTo::Desktop;
    if (desktop) {
        std::string why;
        if (!desktopReady(&why)) {
            reply(client, Verb::Err, {why});
            return;
        }
        // What the panel's keys typed before is not this command's.
        m_desktop->whenTyped([](const std::string &) {});
    }
    // toDesktop keeps the first failure it meets here, so one left by earlier keys must be cleared
    // before this command presses its own.
    m_typeFailure.clear();
    const auto done = [&] {
        if (!desktop || !m_desktop) {
            reply(client, Verb::Ok);
            return;
        }
        // Set before whenTyped is called: should the callback run at once, keysTyped clears the
        // flag, and setting it afterwards would leave the client marked as typing for good.
        client->typing = true;
        // The client may be gone by the time the keys are typed, so the callback holds no Client
        // pointer: it looks the client up again by its socket, and the QPointer turns null if that
        // socket was destroyed. A failure met while pressing goes before one reported late.
        m_desktop->whenTyped([this, socket = QPointer<QLocalSocket>(client->socket),
                              failed = std::exchange(m_typeFailure, {})](const std::string &late) {
            for (auto &c : m_clients) {
                if (socket && c->socket == socket && !c->dead) {
                    keysTyped(c.get(), failed.empty() ? late : failed);
                    return;
                }
            }
        });
    };
    // m_controlKeys is up only while the model handles the press, and is down again before any
    // answer is sent.
    const auto pressing = [this](auto press) {
        m_controlKeys = true;
        const bool pressed = press();
        m_controlKeys = false;
        return pressed;
    };
    if (m.verb == Verb::Press) {
        const int index = velkopad::keyIndex(m.args[0]);
        if (index < 0)
            reply(client, Verb::Err, {"tecla desconhecida"});
        else if (!pressing([&] { return m_model.pressKey(index, velkopad::KeySource::Control); }))
            reply(client, Verb::Err, {"PIN desligado"});
        else
            done();
        return;
    }
    // typeText puts the offset of the character it could not type here. It counts from 0 and the
    // message from 1: bad = 4 reads "caractere 5".
    std::size_t bad = 0;
    if (pressing([&] { return m_model.typeText(m.args[0], &bad); })) {
        done();
        return;
    }
    // The character where typing gets stuck, and whether the other CapsLock would type it.
    const std::string ch = m.args[0].substr(bad, 1);
    std::string why = "nenhuma tecla envia \"" + velkopad::describeOutput(ch) + "\" (caractere " +
                      std::to_string(bad + 1) + " do texto";
    if (m_model.keyMap().keysFor(ch, !m_model.capsLock()))
        why += m_model.capsLock() ? ", com o Caps Lock ligado" : ", com o Caps Lock desligado";
    why += ")";
    reply(client, Verb::Err, {why});
}

void DeviceServer::controlCard(Client *client, const velko::Message &m)
{
    // A bad read carries no card data, so its arguments are neither read nor checked.
    const bool bad = m.verb == Verb::BadRead;
    const velkopad::Card card =
        bad ? velkopad::Card{} : velkopad::Card{m.args[0], m.args[1], m.args[2]};
    if (!bad) {
        if (const auto error = velkopad::checkCard(card)) {
            reply(client, Verb::Err, {*error});
            return;
        }
    }
    // The model's refusal has two causes, told apart by the cable: plugged in, it is the reader
    // that is off.
    if (m_model.swipe(card, bad, velkopad::KeySource::Control))
        reply(client, Verb::Ok);
    else
        reply(client, Verb::Err, {m_model.plugged() ? "leitor desligado" : "cabo desconectado"});
}

void DeviceServer::controlCable(Client *client, const velko::Message &m)
{
    setPlugged(m.verb == Verb::Plug, velkopad::KeySource::Control);
    reply(client, Verb::Ok);
}

void DeviceServer::controlSettings(Client *client, const velko::Message &m)
{
    switch (m.verb) {
    case Verb::Width: {
        const int width = m.intArg(0);
        if (width != 20 && width != 40) {
            reply(client, Verb::Err, {"largura 20 ou 40"});
            return;
        }
        m_model.setDisplayWidth(width);
        break;
    }
    case Verb::Scroll:
        m_model.setDisplayScrolls(m.intArg(0) != 0);
        break;
    // ClearCoverage, the one other verb the table sends here. A new verb routed to this handler
    // needs its own case, or it would clear the coverage.
    default:
        m_model.clearCoverage();
        break;
    }
    reply(client, Verb::Ok);
}

void DeviceServer::controlKeysTo(Client *client, const velko::Message &m)
{
    const auto to = velkopad::keysToNamed(m.args[0]);
    if (!to) {
        reply(client, Verb::Err, {"modo program ou desktop"});
        return;
    }
    std::string why;
    if (setKeysTo(*to, &why))
        reply(client, Verb::Ok);
    else
        reply(client, Verb::Err, {why});
}

// The mode changes even when this returns false: the device stays in desktop mode with no way
// open, and the next key command tries again through desktopReady. why may be null here.
bool DeviceServer::setKeysTo(velkopad::KeysTo to, std::string *why)
{
    m_model.setKeysTo(to);
    if (to == velkopad::KeysTo::Program) {
        if (m_desktop)
            m_desktop->close();
        m_model.setDesktopWay({});
        setDesktopProblem({});
        return true;
    }
    std::string problem;
    if (desktopReady(&problem))
        return true;
    if (why)
        *why = problem;
    return false;
}

// A non-empty desktopWay in the model means the keyboard is already open, so repeated calls cost
// nothing. On failure the reason is written through why, which must not be null.
bool DeviceServer::desktopReady(std::string *why)
{
    if (!m_model.desktopWay().empty())
        return true;
    std::string problem;
    std::optional<std::string> way;
    if (m_desktop)
        way = m_desktop->open(&problem);
    else
        problem = "este aparelho não tem como digitar na área de trabalho";
    if (way) {
        m_model.setDesktopWay(*way);
        setDesktopProblem({});
        return true;
    }
    setDesktopProblem(problem);
    *why = problem;
    return false;
}

// Answers the command whose keys were typed, then runs the lines held meanwhile, in order.
void DeviceServer::keysTyped(Client *client, const std::string &failure)
{
    client->typing = false;
    if (failure.empty())
        reply(client, Verb::Ok);
    else
        reply(client, Verb::Err, {failure});
    std::vector<std::string> held;
    // Taken out first, since takeLine may change client->held while this loop runs.
    held.swap(client->held);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (client->dead || client->closing)
            return;
        // With A, B and C held, if A starts typing, B and C go back in front of whatever was held
        // since, which keeps the order of arrival.
        if (client->typing) {
            // Another command's keys: the rest waits for them.
            client->held.insert(client->held.begin(), held.begin() + std::ptrdiff_t(i), held.end());
            return;
        }
        takeLine(client, held[i]);
    }
}

void DeviceServer::setDesktopKeyboard(velkopad::DesktopKeyboard *keyboard)
{
    m_desktop = keyboard;
    if (!keyboard)
        return;
    // The display went away or stopped answering, or is back: the state says so, and so does
    // stderr, once.
    keyboard->onFault = [this](velkopad::DesktopKeyboard::Fault fault, const std::string &why) {
        m_model.setDesktopFault(velkopad::faultName(fault));
        // A fault that leaves the keyboard open keeps the way; only a closed one makes
        // desktopReady open it again.
        if (!m_desktop->isOpen())
            m_model.setDesktopWay({});
        setDesktopProblem(why);
    };
}

// Acts only on a change: the same problem twice and then an empty one gives one line on stderr and
// two signals.
void DeviceServer::setDesktopProblem(const std::string &why)
{
    if (why == m_desktopProblem)
        return;
    m_desktopProblem = why;
    if (!why.empty())
        std::fprintf(stderr, "velkopad-virtual: %s\n", why.c_str());
    emit desktopProblemChanged();
}

void DeviceServer::toDesktop(unsigned char ch)
{
    // With no way open, the standing problem is the reason this key failed.
    std::string why = m_desktopProblem;
    if (!m_model.desktopWay().empty() && m_desktop->type(ch, &why))
        return;
    // Only the first failure is kept, as the command gets a single answer.
    if (m_typeFailure.empty())
        m_typeFailure = why;
    // The way ended (the display went): said once, and opened again at the next command.
    if (!m_model.desktopWay().empty() && !m_desktop->isOpen()) {
        m_model.setDesktopWay({});
        setDesktopProblem(why);
    }
}
