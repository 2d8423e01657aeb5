// The virtual VELKOPAD's window: the display, the lights, the 44 keys with their coverage,
// the PIN pad, the card reader and the cable. It never takes the keyboard focus, so a key
// clicked here goes to whatever window of the tool has it, as a real keyboard's would.
#pragma once

#include "VelkoPadModel.h"

#include <QWidget>

#include <functional>
#include <vector>

class DeviceServer;
class DisplayView;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class Panel : public QWidget
{
    Q_OBJECT

public:
    Panel(velkopad::VelkoPadModel &model, DeviceServer &server, QWidget *parent = nullptr);

private:
    void refresh();
    void keyBeep();
    void swipe();
    void editTracks();
    void choosePreset(int index);

    velkopad::VelkoPadModel &m_model;
    DeviceServer &m_server;
    DisplayView *m_display = nullptr;
    std::vector<QPushButton *> m_keys; // index as in keyDefs()
    std::vector<std::pair<QLabel *, std::function<bool()>>> m_lamps;
    QLabel *m_keyBeepLamp = nullptr;
    QLabel *m_keyboardNote = nullptr;
    QLabel *m_coverage = nullptr;
    QLabel *m_tracks = nullptr;
    QLabel *m_readerNote = nullptr;
    QLabel *m_hosts = nullptr;
    QPushButton *m_cable = nullptr;
    QComboBox *m_presets = nullptr;
    QComboBox *m_width = nullptr;
    QComboBox *m_mode = nullptr;
    QTimer *m_buzzerTimer = nullptr;
    QTimer *m_beepTimer = nullptr;
    velkopad::Card m_card;
    bool m_cardBad = false;
};
