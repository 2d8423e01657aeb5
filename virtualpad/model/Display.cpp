#include "Display.h"

namespace velkopad {

Display::Display(int width) : m_width(width == 20 ? 20 : 40)
{
    formFeed();
}

void Display::setWidth(int width)
{
    m_width = width == 20 ? 20 : 40;
    formFeed();
}

void Display::put(unsigned char byte)
{
    switch (byte) {
    case 8:
        backSpace();
        return;
    case 10:
        lineFeed();
        return;
    case 12:
        formFeed();
        return;
    case 13:
        carriageReturn();
        return;
    default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f)
        return;
    m_lines[static_cast<std::size_t>(m_row)][static_cast<std::size_t>(m_column)] =
        static_cast<char>(byte);
    if (++m_column == m_width) {
        m_column = 0;
        nextLine();
    }
}

void Display::write(const std::string &bytes)
{
    for (const char c : bytes)
        put(static_cast<unsigned char>(c));
}

void Display::goTo(long long line, long long column)
{
    if (line < 1 || line > Lines || column < 1 || column > m_width)
        return;
    m_row = static_cast<int>(line - 1);
    m_column = static_cast<int>(column - 1);
}

void Display::formFeed()
{
    for (auto &l : m_lines)
        l.assign(static_cast<std::size_t>(m_width), ' ');
    m_row = 0;
    m_column = 0;
}

void Display::backSpace()
{
    if (m_column > 0) {
        --m_column;
    } else if (m_row > 0) {
        --m_row;
        m_column = m_width - 1;
    } else {
        return; // nothing left of the home position
    }
    m_lines[static_cast<std::size_t>(m_row)][static_cast<std::size_t>(m_column)] = ' ';
}

void Display::lineFeed()
{
    nextLine();
}

void Display::nextLine()
{
    if (m_row + 1 < Lines) {
        ++m_row;
    } else if (m_scroll) {
        for (int i = 0; i + 1 < Lines; ++i)
            m_lines[static_cast<std::size_t>(i)] = m_lines[static_cast<std::size_t>(i + 1)];
        m_lines[Lines - 1].assign(static_cast<std::size_t>(m_width), ' ');
    } else {
        m_row = 0;
    }
}

} // namespace velkopad
