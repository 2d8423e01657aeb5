// The key map: the default outputs, the keystrokes an output makes, how a text is typed with
// the keys, and map files with their faults named by line and key.
#include "KeyMap.h"
#include "Keys.h"
#include "Utf8.h"
#include "VelkoPadModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace velkopad;

namespace {

int key(const char *name)
{
    const int index = keyIndex(name);
    EXPECT_GE(index, 0) << name;
    return index;
}

TEST(KeyMap, DefaultMap)
{
    const KeyMap map;
    const std::pair<const char *, const char *> table[] = {
        {"F1", "a"},
        {"F7", "g"},
        {"F8", "Anula"},
        {"F9", "h"},
        {"F15", "n"},
        {"F16", "Corrige"},
        {"F17", "o"},
        {"F24", "Tab"},
        {"F25", "v"},
        {"F29", "z"},
        {"F30", "Espaço"},
        {"F31", ","},
        {"F32", "Entra"},
        {"7", "7"},
        {"0", "0"},
        {"00", "00"},
        {"ENT", "Entra"},
        {"PIN5", "5"},
        {"PINENTER", "Entra"},
        {"PINCLEAR", "Corrige"},
    };
    for (const auto &[name, shown] : table)
        EXPECT_EQ(map.describe(key(name)), shown) << name;
    // Every letter and digit is on some key, once.
    std::string all;
    for (int k = 0; k < KeyboardKeyCount; ++k)
        all += map.output(k);
    for (const char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789 ,\r\b\t\x1b"))
        EXPECT_NE(all.find(c), std::string::npos) << int(c);
}

TEST(KeyMap, KeystrokesOfOutputBytes)
{
    struct Case
    {
        unsigned char out;
        bool caps;
        Keystroke stroke;
    };
    const Case cases[] = {
        {'a', false, {'A', 'a'}}, {'a', true, {'A', 'A'}},   {'Q', false, {'Q', 'Q'}},
        {'5', true, {'5', '5'}},  {' ', false, {0x20, ' '}}, {',', false, {0xBC, ','}},
        {'-', true, {0xBD, '-'}}, {'.', false, {0xBE, '.'}}, {'*', false, {0, '*'}},
        {0xE9, true, {0, 0xC9}},  {0xE9, false, {0, 0xE9}},  {0xFF, true, {0, 0x9F}},
        {13, true, {0x0D, 13}},   {8, false, {0x08, 8}},     {9, false, {0x09, 9}},
        {27, false, {0x1B, 27}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keystrokeFor(c.out, c.caps), c.stroke) << int(c.out) << c.caps;
}

class KeyMapModel : public testing::Test
{
protected:
    KeyMapModel()
    {
        model.onKeySent = [this](std::uint8_t vk, std::uint8_t ch) { sent.emplace_back(vk, ch); };
        model.onKeyBeep = [this] { ++beeps; };
    }
    std::string shown() const { return model.display().line(0).substr(0, 10); }

    VelkoPadModel model;
    std::vector<std::pair<int, int>> sent;
    int beeps = 0;
};

TEST_F(KeyMapModel, AKeySendsEachCharacterOfItsOutput)
{
    KeyMap map;
    map.setOutput(key("F1"), "Ol\xe1 1/2");
    map.setOutput(key("F2"), "");
    model.setKeyMap(map);
    model.setKeyBeep(true);
    model.setEcho(0, true);
    model.toggleCapsLock();
    model.pressKey(key("F1"));
    EXPECT_EQ(
        sent,
        (std::vector<std::pair<int, int>>{
            {'O', 'O'}, {'L', 'L'}, {0, 0xC1}, {' ', ' '}, {'1', '1'}, {0xBF, '/'}, {'2', '2'}}));
    EXPECT_EQ(shown(), "OL\xc1 1/2   ");
    model.pressKey(key("00"));
    EXPECT_EQ(sent.size(), 9u);
    EXPECT_EQ(shown(), "OL\xc1 1/200 ");
    // A key that sends nothing still beeps and counts as pressed.
    model.pressKey(key("F2"));
    EXPECT_EQ(sent.size(), 9u);
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(model.coveredCount(), 3);
    // The PIN pad is not programmable.
    map.setOutput(key("PIN5"), "x");
    EXPECT_EQ(map.output(key("PIN5")), "5");
}

TEST(KeyMap, TypingTextPicksTheFewestKeys)
{
    KeyMap map;
    const auto names = [](const std::vector<int> &keys) {
        std::string out;
        for (const int k : keys)
            out += std::string(keyDefs()[std::size_t(k)].name) + " ";
        return out;
    };
    auto keys = map.keysFor("vai 100,00\r", false);
    ASSERT_TRUE(keys);
    EXPECT_EQ(names(*keys), "F25 F1 F10 F30 1 00 F31 00 F32 ");
    keys = map.keysFor("", false);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->empty());

    std::size_t bad = 99;
    EXPECT_FALSE(map.keysFor("ab#c", false, &bad));
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(map.keysFor("aB", false, &bad)); // capitals need CapsLock
    EXPECT_EQ(bad, 1u);
    keys = map.keysFor("AB", true);
    ASSERT_TRUE(keys);
    EXPECT_EQ(names(*keys), "F1 F2 ");

    // Only whole outputs can be typed: with zeros on "00" alone, one zero cannot be.
    map.setOutput(key("0"), "x");
    EXPECT_FALSE(map.keysFor("1000", false, &bad));
    EXPECT_EQ(bad, 3u);
}

TEST(KeyMap, MapFileChangesTheKeysItNames)
{
    std::string error;
    const auto map = KeyMap::fromJson(
        "\xEF\xBB\xBF{\n  \"f1\": \"x\",\n  \"F8\": {\"key\": \"enter\"},\n  \"00\": \"000\",\n"
        "  \"F20\": \"\",\n  \"ENT\": \"Ol\\u00e1 \\u20ac\"\n}\n",
        &error);
    ASSERT_TRUE(map) << error;
    const KeyMap defaults;
    EXPECT_EQ(map->output(key("F1")), "x");
    EXPECT_EQ(map->output(key("F8")), "\r");
    EXPECT_EQ(map->output(key("00")), "000");
    EXPECT_EQ(map->output(key("F20")), "");
    EXPECT_EQ(map->output(key("ENT")), "Ol\xe1 \x80");
    EXPECT_EQ(map->describe(key("ENT")), "Olá Espaço €");
    for (const char *same : {"F2", "F16", "9", "PINENTER"})
        EXPECT_EQ(map->output(key(same)), defaults.output(key(same))) << same;
    EXPECT_TRUE(KeyMap::fromJson("{}", &error));
}

TEST(KeyMap, MapFileFaultsNameTheLineAndTheKey)
{
    const std::pair<std::string, std::string> cases[] = {
        {"{\n  \"F33\": \"a\"\n}", "linha 2: tecla \"F33\" desconhecida (teclas: F1 F2 "},
        {"{\n\n  \"PIN5\": \"a\"}", "linha 3: tecla \"PIN5\": o PIN pad não é programável"},
        {"{\"F1\": \"a\",\n \"f1\": \"b\"}",
         "linha 2: tecla \"f1\" repetida (já definida na linha 1)"},
        {"{\"F1\": \"a\",\n \"F2\": 5}", "linha 2: tecla \"F2\": esperava um texto"},
        {"{\"F1\": [\"a\"]}", "linha 1: tecla \"F1\": esperava um texto"},
        {"{\"F1\":\n {\"key\": \"Home\"}}",
         "linha 2: tecla \"F1\": \"key\" deve ser Enter, Backspace, Escape ou Tab"},
        {"{\"F1\": {\"text\": \"a\"}}", "linha 1: tecla \"F1\": o objeto deve ter só o membro"},
        {"{\"F1\": \"a\\tb\"}", "linha 1: tecla \"F1\": caractere de controle no texto"},
        {"{\"F1\": \"\\u0142\"}", "linha 1: tecla \"F1\": o caractere U+0142 não existe em"},
        {"{\"F1\": \"\xff\"}", "linha 1: tecla \"F1\": texto em UTF-8 inválido"},
        {"{\"F1\": \"" + std::string(65, 'x') + "\"}",
         "linha 1: tecla \"F1\": texto com mais de 64 caracteres"},
        {"{\"F1\": \"a\"\n \"F2\": \"b\"}", "linha 2: JSON inválido: esperava \",\" ou \"}\""},
        {"{\"F1\": \"a", "linha 1: JSON inválido: texto sem as aspas de fecho"},
        {"{\"F1\": \"a\"} x", "linha 1: JSON inválido: texto depois do fim"},
        {"", "linha 1: JSON inválido: o documento acaba antes da hora"},
        {"{\"F1\": " + std::string(40, '['), "linha 1: JSON inválido: aninhamento profundo"},
        {"[\"F1\"]", "linha 1: o mapa deve ser um objeto JSON"},
        {"{\"F1\": \"\\ud800\"}", "linha 1: JSON inválido: par substituto"},
        // Names reach a terminal escaped and cut, whatever the file holds.
        {"{\"\\u001b[2J\" 1}", "linha 1: JSON inválido: esperava \":\" depois de \"\\x1B[2J\""},
        {"{\"\\u001b[2J\": 1}", "linha 1: tecla \"\\x1B[2J\" desconhecida"},
        {"{\"caf\\u00e9\\n\\u009b\": 1}", "linha 1: tecla \"café\\n\\xC2\\x9B\" desconhecida"},
        {"{\"" + std::string(60000, 'k') + "\" 1}",
         "linha 1: JSON inválido: esperava \":\" depois de \"" + std::string(24, 'k') + "...\"\n"},
        {"{\"" + std::string(60000, 'k') + "\": 1}",
         "linha 1: tecla \"" + std::string(24, 'k') + "...\" desconhecida"},
    };
    for (const auto &[json, message] : cases) {
        std::string error;
        EXPECT_FALSE(KeyMap::fromJson(json, &error)) << json;
        EXPECT_TRUE((error + "\n").starts_with(message)) << json << "\n  gave: " << error;
        // One short line of valid UTF-8, with nothing a terminal would act on.
        EXPECT_LT(error.size(), 512u) << json;
        EXPECT_EQ(velko::validUtf8(error), error);
        EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) << error;
    }
}

TEST(KeyMap, LoadingAFile)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("keymap-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char *name, const std::string &text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    std::string error;
    const auto good = KeyMap::load(write("good.json", "{\"F1\": \"z\"}"), &error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->output(0), "z");

    const std::string bad = write("bad.json", "{\n\"F99\": \"z\"}");
    EXPECT_FALSE(KeyMap::load(bad, &error));
    EXPECT_TRUE(error.starts_with(bad + ": linha 2: tecla \"F99\"")) << error;

    const std::string big =
        write("big.json", "{\"F1\": \"a\"" + std::string(MaxKeyMapFile, ' ') + "}");
    EXPECT_FALSE(KeyMap::load(big, &error));
    EXPECT_EQ(error, big + ": arquivo grande demais (no máximo 65536 bytes)");

    const std::string missing = (dir / "missing.json").string();
    EXPECT_FALSE(KeyMap::load(missing, &error));
    EXPECT_TRUE(error.starts_with(missing + ": não foi possível abrir (")) << error;

    // A name that is not UTF-8 is the file's own: read as it is, and named escaped.
    const std::string raw = write("mapa-\xff.json", "{\"F1\": \"y\"}");
    const auto rawMap = KeyMap::load(raw, &error);
    ASSERT_TRUE(rawMap) << error;
    EXPECT_EQ(rawMap->output(0), "y");
    EXPECT_EQ(rawMap->source(), raw);
    const std::string rawBad = write("ruim-\xff.json", "[]");
    EXPECT_FALSE(KeyMap::load(rawBad, &error));
    EXPECT_TRUE(error.starts_with((dir / "ruim-\\xFF.json").string() + ": linha 1")) << error;
    std::filesystem::remove_all(dir);
}

// Only a regular file is read: a FIFO with no writer would otherwise hold the device up
// before it listens, and a folder or a device is no map.
TEST(KeyMap, LoadingSomethingThatIsNotARegularFile)
{
    const auto dir =
        std::filesystem::temp_directory_path() / ("keymap-fifo-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "fifo.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, dir.string(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        auto loading = std::async(std::launch::async, [path] {
            std::string error;
            const bool loaded = KeyMap::load(path, &error).has_value();
            return std::make_pair(loaded, error);
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go, so that the test fails instead of hanging.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                close(writer);
            ADD_FAILURE() << "still waiting for the file after 10 s";
        }
        const auto [loaded, error] = loading.get();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, path + ": não é um arquivo comum");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
