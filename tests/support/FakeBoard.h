// A status board and menu that remember each property change in order, for the device
// state's tests.
#pragma once

#include "DeviceState.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class FakeBoard : public velko::DeviceBoard
{
public:
    struct Indicator
    {
        std::string caption;
        uint32_t color = 0;
        bool operator==(const Indicator &) const = default;
    };
    struct Command
    {
        std::string caption;
        bool checked = false;
        bool enabled = true;
        bool operator==(const Command &) const = default;
    };

    std::map<velko::Indicator, Indicator> indicators;
    std::map<velko::Command, Command> commands;
    std::vector<std::string> changes; // e.g. "color MCR 0x008000", "caption MCR ON"
    int resetMessages = 0;
    std::string deviceFault; // the status line's note; empty when none shows

    void setIndicatorColor(velko::Indicator i, uint32_t rgb) override
    {
        indicators[i].color = rgb;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06X", rgb);
        changes.push_back("color " + name(i) + " " + hex);
    }
    void setIndicatorCaption(velko::Indicator i, std::string_view caption) override
    {
        indicators[i].caption = caption;
        changes.push_back("caption " + name(i) + " " + std::string(caption));
    }
    void setCommandCaption(velko::Command c, std::string_view caption) override
    {
        commands[c].caption = caption;
        changes.push_back("caption " + name(c) + " " + std::string(caption));
    }
    void setCommandChecked(velko::Command c, bool checked) override
    {
        commands[c].checked = checked;
        changes.push_back(std::string(checked ? "check " : "uncheck ") + name(c));
    }
    void setCommandEnabled(velko::Command c, bool enabled) override
    {
        commands[c].enabled = enabled;
        changes.push_back(std::string(enabled ? "enable " : "disable ") + name(c));
    }
    void showResetMessage() override
    {
        ++resetMessages;
        changes.push_back("reset message");
    }
    // Kept apart from changes: the note is the status line's, not the board's or the menu's.
    void setDeviceFault(std::string_view note) override { deviceFault = note; }

    static std::string name(velko::Indicator i)
    {
        static const char *names[] = {"BeepCont", "BeepTecla", "MCR", "Eco",
                                      "EcoAst",   "PIN",       "Tec"};
        return names[static_cast<int>(i)];
    }
    static std::string name(velko::Command c) { return velko::commandName(c); }
};
