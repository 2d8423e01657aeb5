// The VELKOPAD's two-line character display: its memory, cursor and the cursor commands.
// Characters are Windows-1252 bytes. Positions are counted from 0 here; the protocol's
// GoToXY counts from 1.
#pragma once

#include <array>
#include <string>

namespace velkopad {

class Display
{
public:
    static constexpr int Lines = 2;

    explicit Display(int width = 40);

    int width() const { return m_width; }
    // 20 or 40 columns; changing the width clears the display.
    void setWidth(int width);
    // Off (the default): past the last line the cursor wraps to the top and overwrites.
    // On: the lines move up and the bottom line starts empty.
    bool scrolls() const { return m_scroll; }
    void setScrolls(bool on) { m_scroll = on; }

    const std::string &line(int index) const { return m_lines[static_cast<std::size_t>(index)]; }
    int row() const { return m_row; }
    int column() const { return m_column; }

    // One byte from the PC: 8, 10, 12 and 13 act as BackSpace, LineFeed, FormFeed and CarRet;
    // other control bytes are ignored; every other byte is written at the cursor.
    void put(unsigned char byte);
    void write(const std::string &bytes);
    // Line and column counted from 1; a position off the display is ignored.
    void goTo(long long line, long long column);
    void formFeed();
    void backSpace();
    void lineFeed();
    void carriageReturn() { m_column = 0; }

private:
    void nextLine();

    int m_width;
    bool m_scroll = false;
    std::array<std::string, Lines> m_lines;
    int m_row = 0;
    int m_column = 0;
};

} // namespace velkopad
