/*
 * Builds the device's window and keeps it in step with the model. Clicks go to the model, or to
 * the server for the cable; the model's onChanged callback and the server's hostsChanged signal
 * then lead to refresh(), which reads the state again and rewrites the widgets. The panel itself
 * holds little state: the card to swipe, its failure flag and two timers for the sounds and the
 * beep lamp. The constructor must create the widgets before it installs the callbacks, because
 * refresh() uses them without null checks.
 */
#include "Panel.h"

#include "DeviceServer.h"
#include "DisplayView.h"
#include "Keys.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cctype>

using velkopad::KeyDef;

namespace {

QPushButton *noFocusButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // The tool's focused window keeps the keyboard focus while the technician clicks here.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

QLabel *lamp(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(74);
    label->setFrameShape(QFrame::StyledPanel);
    return label;
}

// The state is also stored in the "aceso" property, so it can be read without parsing the style
// sheet. The colour matters just for a lit lamp; an unlit one is grey.
void setLamp(QLabel *label, bool on, const char *colour = "#2ecc40")
{
    label->setStyleSheet(on ? QStringLiteral("background:%1;color:black;font-weight:bold;"
                                             "border-radius:3px;padding:2px;")
                                  .arg(QLatin1String(colour))
                            : QStringLiteral("background:#3a3a3a;color:#9a9a9a;"
                                             "border-radius:3px;padding:2px;"));
    label->setProperty("aceso", on);
}

// On the offscreen platform the beeps are skipped, while the lamps and timers still run as usual.
bool audible()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

} // namespace

Panel::Panel(velkopad::VelkoPadModel &model, DeviceServer &server, QWidget *parent)
    : QWidget(parent), m_model(model), m_server(server)
{
    setObjectName(QStringLiteral("PainelVelkopad"));
    setWindowTitle(QStringLiteral("VELKOPAD virtual"));
    // This flag keeps clicks from activating the window, and the attribute below keeps showing it
    // from doing so; both are needed for another window to stay active throughout.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    auto *root = new QVBoxLayout(this);

    // Display and its settings.
    m_display = new DisplayView(m_model.display(), this);
    m_display->setObjectName(QStringLiteral("Display"));
    auto *displayRow = new QHBoxLayout;
    displayRow->addWidget(m_display);
    auto *displaySettings = new QFormLayout;
    m_width = new QComboBox(this);
    m_width->addItems({QStringLiteral("2 × 40"), QStringLiteral("2 × 20")});
    m_width->setFocusPolicy(Qt::NoFocus);
    m_mode = new QComboBox(this);
    m_mode->addItems({QStringLiteral("Volta ao início"), QStringLiteral("Rola as linhas")});
    m_mode->setFocusPolicy(Qt::NoFocus);
    displaySettings->addRow(QStringLiteral("Tamanho:"), m_width);
    displaySettings->addRow(QStringLiteral("Fim do display:"), m_mode);
    displayRow->addLayout(displaySettings);
    root->addLayout(displayRow);
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so refresh() can
    // set both boxes from the model without sending the value back to it.
    connect(m_width, &QComboBox::activated, this,
            [this](int i) { m_model.setDisplayWidth(i == 1 ? 20 : 40); });
    connect(m_mode, &QComboBox::activated, this,
            [this](int i) { m_model.setDisplayScrolls(i == 1); });

    // Lights.
    auto *lights = new QHBoxLayout;
    // Stores the lamp with a function that reads its state, so a new lamp needs one call here and
    // no change in refresh().
    auto addLamp = [&](const QString &text, const char *name, std::function<bool()> on) {
        QLabel *l = lamp(text, this);
        l->setObjectName(QLatin1String(name));
        lights->addWidget(l);
        m_lamps.emplace_back(l, std::move(on));
    };
    addLamp(QStringLiteral("Num Lock"), "LampNumLock", [this] { return m_model.numLock(); });
    addLamp(QStringLiteral("Caps Lock"), "LampCapsLock", [this] { return m_model.capsLock(); });
    // Must stay the third lamp added: refresh() finds the buzzer as m_lamps[2] to light it red
    // instead of green.
    addLamp(QStringLiteral("Buzzer"), "LampBuzzer", [this] { return m_model.buzzer(); });
    addLamp(QStringLiteral("Bip de tecla"), "LampBipTecla", [this] { return m_model.keyBeep(); });
    addLamp(QStringLiteral("Eco"), "LampEco", [this] { return m_model.echo(); });
    addLamp(QStringLiteral("Eco *"), "LampEcoAst", [this] { return m_model.maskedEcho(); });
    addLamp(QStringLiteral("Eco interno"), "LampEcoInterno",
            [this] { return m_model.internalEcho(); });
    addLamp(QStringLiteral("Leitor"), "LampLeitor", [this] { return m_model.reader(); });
    addLamp(QStringLiteral("PIN"), "LampPIN", [this] { return m_model.pinPad(); });
    addLamp(QStringLiteral("Teclado"), "LampTeclado", [this] { return m_model.keyboardEnabled(); });
    // Kept out of m_lamps because it shows a short pulse run by m_beepTimer, not a lasting state
    // that can be read from the model.
    m_keyBeepLamp = lamp(QStringLiteral("♪ bip"), this);
    m_keyBeepLamp->setObjectName(QStringLiteral("LampBip"));
    lights->addWidget(m_keyBeepLamp);
    root->addLayout(lights);

    // Keyboard and PIN pad.
    const auto &defs = velkopad::keyDefs();
    m_keys.resize(defs.size());
    auto *keysRow = new QHBoxLayout;
    auto *keyboardBox = new QGroupBox(QStringLiteral("Teclado (44 teclas)"), this);
    auto *keyGrid = new QGridLayout(keyboardBox);
    auto *pinBox = new QGroupBox(QStringLiteral("PIN pad"), this);
    auto *pinGrid = new QGridLayout(pinBox);
    // Keeps column 11 at least 12 pixels wide even when no key sits in it, which leaves a gap in
    // the grid.
    keyGrid->setColumnMinimumWidth(11, 12);
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const KeyDef &key = defs[i];
        // Legend and name are passed with their lengths, so neither has to end in a null
        // character.
        QPushButton *button =
            noFocusButton(QString::fromUtf8(key.legend.data(), qsizetype(key.legend.size())),
                          key.pinPad ? pinBox : keyboardBox);
        // The object name comes from the key's name rather than its legend, since refresh()
        // rewrites the legend of letter keys and the button must still be found.
        button->setObjectName(QStringLiteral("Tecla_") +
                              QString::fromLatin1(key.name.data(), qsizetype(key.name.size())));
        button->setMinimumSize(44, 36);
        (key.pinPad ? pinGrid : keyGrid)->addWidget(button, key.row, key.column, 1, key.columnSpan);
        // The index is captured by value and is the key's place in keyDefs(). pressKey(),
        // covered() and m_keys share that numbering, so one index serves them all.
        connect(button, &QPushButton::clicked, this,
                [this, i] { m_model.pressKey(static_cast<int>(i)); });
        m_keys[i] = button;
    }
    keysRow->addWidget(keyboardBox);
    keysRow->addWidget(pinBox);
    root->addLayout(keysRow);

    auto *keyStatus = new QHBoxLayout;
    m_keyboardNote = new QLabel(this);
    m_keyboardNote->setObjectName(QStringLiteral("AvisoTeclado"));
    m_coverage = new QLabel(this);
    m_coverage->setObjectName(QStringLiteral("Cobertura"));
    QPushButton *clearCoverage = noFocusButton(QStringLiteral("Limpar cobertura"), this);
    clearCoverage->setObjectName(QStringLiteral("LimparCobertura"));
    connect(clearCoverage, &QPushButton::clicked, this, [this] { m_model.clearCoverage(); });
    keyStatus->addWidget(m_keyboardNote, 1);
    keyStatus->addWidget(m_coverage);
    keyStatus->addWidget(clearCoverage);
    root->addLayout(keyStatus);

    // Card reader and cable.
    auto *bottom = new QHBoxLayout;
    auto *readerBox = new QGroupBox(QStringLiteral("Leitor de cartão"), this);
    auto *readerLayout = new QGridLayout(readerBox);
    m_presets = new QComboBox(readerBox);
    m_presets->setObjectName(QStringLiteral("Amostras"));
    m_presets->setFocusPolicy(Qt::NoFocus);
    // Items are added in the order of cardPresets(), because choosePreset() uses the box's index
    // directly as an index into that table.
    for (const auto &preset : velkopad::cardPresets())
        m_presets->addItem(QString::fromUtf8(preset.name));
    m_tracks = new QLabel(readerBox);
    m_tracks->setObjectName(QStringLiteral("Trilhas"));
    // Without this, QLabel would guess the format, and track data that looks like markup could be
    // rendered instead of shown as it is.
    m_tracks->setTextFormat(Qt::PlainText);
    m_tracks->setMinimumWidth(420);
    QPushButton *edit = noFocusButton(QStringLiteral("Editar trilhas…"), readerBox);
    edit->setObjectName(QStringLiteral("EditarTrilhas"));
    QPushButton *swipeButton = noFocusButton(QStringLiteral("Passar cartão"), readerBox);
    swipeButton->setObjectName(QStringLiteral("PassarCartao"));
    m_readerNote = new QLabel(readerBox);
    m_readerNote->setObjectName(QStringLiteral("AvisoLeitor"));
    readerLayout->addWidget(new QLabel(QStringLiteral("Amostra:"), readerBox), 0, 0);
    readerLayout->addWidget(m_presets, 0, 1);
    readerLayout->addWidget(edit, 0, 2);
    readerLayout->addWidget(m_tracks, 1, 0, 1, 3);
    readerLayout->addWidget(swipeButton, 2, 2);
    readerLayout->addWidget(m_readerNote, 2, 0, 1, 2);
    connect(m_presets, &QComboBox::activated, this, &Panel::choosePreset);
    connect(edit, &QPushButton::clicked, this, &Panel::editTracks);
    connect(swipeButton, &QPushButton::clicked, this, &Panel::swipe);
    bottom->addWidget(readerBox, 1);

    auto *cableBox = new QGroupBox(QStringLiteral("Cabo"), this);
    auto *cableLayout = new QVBoxLayout(cableBox);
    m_cable = noFocusButton(QStringLiteral("Desconectar"), cableBox);
    m_cable->setObjectName(QStringLiteral("Cabo"));
    m_hosts = new QLabel(cableBox);
    m_hosts->setObjectName(QStringLiteral("ConexoesPC"));
    cableLayout->addWidget(m_cable);
    cableLayout->addWidget(m_hosts);
    cableLayout->addStretch();
    // Goes through the server, not the model, because pulling the cable also has to drop the
    // program's connections. plugged() is read at click time, so the same button works both ways.
    connect(m_cable, &QPushButton::clicked, this,
            [this] { m_server.setPlugged(!m_model.plugged()); });
    // The signal's count is ignored; refresh() asks the server for hostCount() itself.
    connect(&m_server, &DeviceServer::hostsChanged, this, &Panel::refresh);
    bottom->addWidget(cableBox);
    root->addLayout(bottom);

    // Repeats for as long as refresh() sees the buzzer on. The first beep comes 400 ms after the
    // start, not at once.
    m_buzzerTimer = new QTimer(this);
    m_buzzerTimer->setInterval(400);
    connect(m_buzzerTimer, &QTimer::timeout, this, [] {
        if (audible())
            QApplication::beep();
    });
    // Ends the pulse begun by keyBeep(): one shot, 150 ms after the latest key beep.
    m_beepTimer = new QTimer(this);
    m_beepTimer->setSingleShot(true);
    m_beepTimer->setInterval(150);
    connect(m_beepTimer, &QTimer::timeout, this, [this] { setLamp(m_keyBeepLamp, false); });

    // Installed last, since either callback may use any widget or timer made above.
    // choosePreset(0) then loads a first card, so a swipe works before the user has picked a
    // sample, and refresh() shows the model's initial state.
    m_model.onChanged = [this] { refresh(); };
    m_model.onKeyBeep = [this] { keyBeep(); };
    choosePreset(0);
    refresh();
}

// Rewrites the whole window from current state instead of tracking what changed, so it can be
// called at any time and as often as needed. It must not change the model, whose onChanged leads
// back here.
void Panel::refresh()
{
    m_display->update();
    m_width->setCurrentIndex(m_model.display().width() == 20 ? 1 : 0);
    m_mode->setCurrentIndex(m_model.display().scrolls() ? 1 : 0);
    for (auto &[label, on] : m_lamps)
        setLamp(label, on(), label == m_lamps[2].first ? "#ff4136" : "#2ecc40");
    // Acts just when timer and buzzer disagree. Calling start() on a running timer restarts its
    // interval, so refreshes less than 400 ms apart would keep putting off the beep.
    if (m_model.buzzer() != m_buzzerTimer->isActive()) {
        if (m_model.buzzer())
            m_buzzerTimer->start();
        else
            m_buzzerTimer->stop();
    }
    // A refresh in the middle of a pulse must leave the lamp lit; the timer puts it out. One
    // arriving 50 ms after a key beep, for instance, changes nothing here.
    if (!m_beepTimer->isActive())
        setLamp(m_keyBeepLamp, false);

    const bool live = m_model.keyboardEnabled() && m_model.plugged();
    // The cable comes first: when it is out and the keyboard is disabled as well, the note
    // mentions the cable.
    m_keyboardNote->setText(!m_model.plugged()           ? QStringLiteral("Cabo desconectado: "
                                                                                    "nada chega ao PC")
                            : !m_model.keyboardEnabled() ? QStringLiteral("Teclado desabilitado "
                                                                          "pelo PC")
                                                         : QString());
    const auto &defs = velkopad::keyDefs();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        QPushButton *button = m_keys[i];
        const int index = static_cast<int>(i);
        // PIN pad keys need the PIN pad switched on as well as a live keyboard. With the PIN pad
        // off, the other keys stay enabled.
        const bool pinOff = defs[i].pinPad && !m_model.pinPad();
        button->setEnabled(live && !pinOff);
        if (std::isalpha(defs[i].ch)) // the legend shows the case the key types
            button->setText(QString(QChar(m_model.keyCharacter(index))));
        button->setStyleSheet(m_model.covered(index)
                                  ? QStringLiteral("QPushButton{background:#bfe8bf;"
                                                   "border:2px solid #2e8b57;}")
                                  : QString());
        // Coverage as a property, readable without looking at the button's colours.
        button->setProperty("coberta", m_model.covered(index));
    }
    m_coverage->setText(QStringLiteral("Cobertura: %1 de %2 teclas")
                            .arg(m_model.coveredCount())
                            .arg(velkopad::KeyboardKeyCount));

    m_cable->setText(m_model.plugged() ? QStringLiteral("Desconectar")
                                       : QStringLiteral("Conectar de volta"));
    m_hosts->setText(m_model.plugged()
                         ? QStringLiteral("Programas conectados: %1").arg(m_server.hostCount())
                         : QStringLiteral("Desconectado"));
    // Both branches replace the note, so a failure message left there by swipe() lasts until the
    // next refresh.
    if (!m_model.reader())
        m_readerNote->setText(
            QStringLiteral("Leitor desligado (leituras: %1)").arg(m_model.swipeCount()));
    else
        m_readerNote->setText(
            QStringLiteral("Leitor ligado (leituras: %1)").arg(m_model.swipeCount()));
}

void Panel::keyBeep()
{
    setLamp(m_keyBeepLamp, true, "#ffdc00");
    // Restarts the timer if it is already running, so quick keys stretch the pulse: beeps at 0 and
    // 100 ms keep the lamp lit until 250 ms.
    m_beepTimer->start();
    if (audible())
        QApplication::beep();
}

void Panel::choosePreset(int index)
{
    const auto &presets = velkopad::cardPresets();
    // Also covers an empty table: the constructor's call with 0 then returns and leaves the card
    // empty.
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size())
        return;
    // A copy, so editing the tracks later leaves the preset as it was.
    m_card = presets[static_cast<std::size_t>(index)].card;
    m_cardBad = presets[static_cast<std::size_t>(index)].bad;
    m_tracks->setText(QStringLiteral("Trilha 1: %1\nTrilha 2: %2\nTrilha 3: %3%4")
                          .arg(QString::fromLatin1(m_card.track1))
                          .arg(QString::fromLatin1(m_card.track2))
                          .arg(QString::fromLatin1(m_card.track3))
                          .arg(m_cardBad ? QStringLiteral("\n(a leitura falha)") : QString()));
}

// Edits a copy of the current card in a modal dialog. m_card changes after a valid OK; Cancel
// leaves the card, its failure flag and the label untouched.
void Panel::editTracks()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Trilhas do cartão"));
    auto *form = new QFormLayout(&dialog);
    QLineEdit *edits[3];
    const std::string *tracks[3] = {&m_card.track1, &m_card.track2, &m_card.track3};
    const int limits[3] = {76, 37, 104};
    for (int i = 0; i < 3; ++i) {
        edits[i] = new QLineEdit(QString::fromLatin1(*tracks[i]), &dialog);
        // Sets the limit after the text is in place, so a longer track is cut to fit: track 2
        // keeps its first 37 characters.
        edits[i]->setMaxLength(limits[i]);
        edits[i]->setMinimumWidth(520);
        edits[i]->setObjectName(QStringLiteral("Trilha%1").arg(i + 1));
        form->addRow(QStringLiteral("Trilha %1:").arg(i + 1), edits[i]);
    }
    auto *error = new QLabel(&dialog);
    error->setStyleSheet(QStringLiteral("color:#b00000;"));
    form->addRow(error);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    // Declared outside the handler so the checked card is still there after exec() returns. The
    // handler captures by reference, which holds because the dialog ends before these locals do.
    velkopad::Card card;
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Connected to this check rather than straight to accept(), so a card that checkCard() rejects
    // keeps the dialog open with the reason shown and the text still editable.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        card = {edits[0]->text().toLatin1().toStdString(),
                edits[1]->text().toLatin1().toStdString(),
                edits[2]->text().toLatin1().toStdString()};
        if (const auto problem = velkopad::checkCard(card)) {
            error->setText(QString::fromStdString(*problem));
            return;
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_card = card;
    // An edited card no longer counts as a failed reading, even if it began as a bad sample. The
    // sample box keeps its old selection; picking the same entry again emits activated and reloads
    // the preset.
    m_cardBad = false;
    m_tracks->setText(QStringLiteral("Trilha 1: %1\nTrilha 2: %2\nTrilha 3: %3")
                          .arg(QString::fromLatin1(m_card.track1))
                          .arg(QString::fromLatin1(m_card.track2))
                          .arg(QString::fromLatin1(m_card.track3)));
}

void Panel::swipe()
{
    // The note is set after swipe() returns, so it replaces whatever a refresh during the call
    // wrote. On success nothing is written here.
    if (!m_model.swipe(m_card, m_cardBad))
        m_readerNote->setText(m_model.plugged()
                                  ? QStringLiteral("Leitor desligado: o cartão não foi lido")
                                  : QStringLiteral("Cabo desconectado: o cartão não foi lido"));
}
