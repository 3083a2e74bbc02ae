#include "engine/sandbox/sandbox_texts.h"

#include <string>

#include "engine/localization.h"

namespace engine {

namespace {

// "key<TAB>text" lines; the HUD line is a format with the named fields coins, jumps, x and y.
constexpr const char* kEnglish =
    "sandbox.hud\tCoins: {coins}   Jumps: {jumps}   x {x:.1f}  y {y:.1f}\n"
    "sandbox.hint\t← → / A D: run   Space: jump   Ctrl: strike   Esc: quit\n"
    "sandbox.hint.online\tC: colour\n";

constexpr const char* kTurkish =
    "sandbox.hud\tAltın: {coins}   Zıplama: {jumps}   x {x:.1f}  y {y:.1f}\n"
    "sandbox.hint\t← → / A D: koş   Boşluk: zıpla   Ctrl: vur   Esc: çık\n"
    "sandbox.hint.online\tC: renk\n";

}  // namespace

std::span<const TextTable> SandboxTextTables() {
    static const TextTable tables[] = {{"English", kEnglish}, {"Turkish", kTurkish}};
    return tables;
}

void AddSandboxTexts(Localization& texts) {
    for (const TextTable& table : SandboxTextTables())
        texts.AddTable(std::string(table.language), table.lines);
}

}  // namespace engine
