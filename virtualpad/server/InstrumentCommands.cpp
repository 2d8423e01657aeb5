// The device as a test instrument, on its control connections: its events read or followed
// (EVENTS), waits on conditions (WAIT), the numbers of its events (SEQ), a picture of its
// display (SNAPSHOT) and the power-on state (RESET). The events themselves are numbered and kept by
// EventReaders.
#include "DeviceServer.h"

#include <QLocalSocket>

#include <algorithm>

using velko::Verb;

void DeviceServer::hostEvent(std::string_view type, int pid)
{
    velkopad::DeviceEvent event{type, {}, {}};
    event.fields.number("pid", pid);
    m_events->record(event);
}

velkopad::DeviceEvent DeviceServer::displayArgs(const velko::Message &m)
{
    // A text is told in full up to a bound that keeps its event within one line.
    constexpr std::size_t ShownText = 120;
    velkopad::DeviceEvent event;
    switch (m.verb) {
    case Verb::Ch:
        event.fields.number("ch", m.intArg(0));
        break;
    case Verb::Str:
        event.fields.cp1252("text", std::string_view(m.args[0]).substr(0, ShownText));
        if (m.args[0].size() > ShownText)
            event.fields.flag("cut", true);
        break;
    case Verb::GoTo:
        event.fields.number("line", m.intArg(0)).number("column", m.intArg(1));
        break;
    default:
        break;
    }
    return event;
}

void DeviceServer::handleInstrument(Client *client, const velko::Message &m)
{
    switch (m.verb) {
    case Verb::Reset:
        m_model.resetToPowerOn();
        reply(client, Verb::Ok);
        break;
    case Verb::Events: {
        const long long since = std::max(0, m.intArg(0));
        const bool follow = m.intArg(1) != 0;
        // A reader is not idle while it reads; one that follows stays as long as it likes.
        client->deadline->stop();
        m_events->read(client->socket, std::uint64_t(since), follow, m.intArg(2) != 0);
        break;
    }
    case Verb::Wait: {
        const std::vector<std::string> conditions(m.args.begin() + 2, m.args.end());
        client->deadline->stop();
        std::string why;
        if (!m_events->wait(client->socket, m.intArg(0), std::uint64_t(std::max(0, m.intArg(1))),
                            conditions, &why)) {
            client->deadline->start(m_controlIdleMs);
            reply(client, Verb::Err, {why});
        }
        break;
    }
    case Verb::Seq: {
        const velkopad::EventLog &log = m_events->log();
        const std::uint64_t last = log.nextSeq() - 1;
        const std::uint64_t first = log.firstSeq() > last ? 0 : log.firstSeq();
        reply(client, Verb::Seq, {std::to_string(first), std::to_string(last)});
        break;
    }
    case Verb::Snapshot: {
        const QByteArray png = m_snapshot ? m_snapshot(m.intArg(0)) : QByteArray();
        if (png.isEmpty()) {
            reply(client, Verb::Err, {"não foi possível desenhar o display"});
            break;
        }
        // A picture is bounded by its scale: it is written whole, whatever the peer's pace.
        for (qsizetype at = 0; at < png.size(); at += qsizetype(velko::MaxDataChunk)) {
            const QByteArray chunk = png.mid(at, qsizetype(velko::MaxDataChunk));
            const std::string line =
                velko::formatMessage(Verb::Data, {std::string(chunk.constData(), chunk.size())});
            client->socket->write(line.data(), qint64(line.size()));
        }
        reply(client, Verb::Ok);
        break;
    }
    default:
        break;
    }
}
