/*
 * Translates between three key namings: the stored ANSI-position codes 0–127, X keysyms and
 * Qt::Key values. A single table of code/keysym pairs serves both directions. keysymForKeyCode
 * indexes an array built from the table at compile time, while keyCodeForKeysym scans the table in
 * order. keysymForQtKey works by arithmetic over Qt's contiguous ranges and falls back to a short
 * list for named keys.
 */
#include "Platform/HotKeys/KeyCodeTranslation.h"

#include <Qt>
#include <array>
#include <utility>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace solvane {

namespace {

// Stored code → keysym, by key position on the ANSI keyboard. Codes that
// name no key (52, 66, 68, 70, 77, 108, 112, 127) and the modifier keys
// themselves (54–63) stay out.
constexpr std::pair<int, uint32_t> table[] = {
    {0, XK_a},          {1, XK_s},          {2, XK_d},           {3, XK_f},           {4, XK_h},
    {5, XK_g},          {6, XK_z},          {7, XK_x},           {8, XK_c},           {9, XK_v},
    {11, XK_b},         {12, XK_q},         {13, XK_w},          {14, XK_e},          {15, XK_r},
    {16, XK_y},         {17, XK_t},         {18, XK_1},          {19, XK_2},          {20, XK_3},
    {21, XK_4},         {22, XK_6},         {23, XK_5},          {24, XK_equal},      {25, XK_9},
    {26, XK_7},         {27, XK_minus},     {28, XK_8},          {29, XK_0},          {30, XK_bracketright},
    {31, XK_o},         {32, XK_u},         {33, XK_bracketleft}, {34, XK_i},         {35, XK_p},
    {36, XK_Return},    {37, XK_l},         {38, XK_j},          {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},      {44, XK_slash},      {45, XK_n},
    {46, XK_m},         {47, XK_period},    {48, XK_Tab},        {49, XK_space},      {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape},    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},
    {75, XK_KP_Divide}, {76, XK_KP_Enter},  {78, XK_KP_Subtract}, {81, XK_KP_Equal},  {82, XK_KP_0},
    {83, XK_KP_1},      {84, XK_KP_2},      {85, XK_KP_3},       {86, XK_KP_4},       {87, XK_KP_5},
    {88, XK_KP_6},      {89, XK_KP_7},      {91, XK_KP_8},       {92, XK_KP_9},       {96, XK_F5},
    {97, XK_F6},        {98, XK_F7},        {99, XK_F3},         {100, XK_F8},        {101, XK_F9},
    {103, XK_F11},      {105, XK_F13},      {106, XK_F16},       {107, XK_F14},       {109, XK_F10},
    {111, XK_F12},      {113, XK_F15},      {114, XK_Insert},    {115, XK_Home},      {116, XK_Prior},
    {117, XK_Delete},   {118, XK_F4},       {119, XK_End},       {120, XK_F2},        {121, XK_Next},
    {122, XK_F1},       {123, XK_Left},     {124, XK_Right},     {125, XK_Down},      {126, XK_Up},
    {64, XK_F17},       {79, XK_F18},       {80, XK_F19},        {90, XK_F20},
    {71, XK_Clear},     {110, XK_Menu},
    {72, XF86XK_AudioRaiseVolume}, {73, XF86XK_AudioLowerVolume}, {74, XF86XK_AudioMute},
    // The extra key of ISO keyboards, beside the left Shift ("<>" on most
    // layouts; the top-left key is 50, as on ANSI keyboards).
    {10, XK_less},
    // Japanese keyboards: yen, the "ro" key (underscore), keypad comma,
    // and the alphanumeric and kana mode keys beside the space bar.
    {93, XK_yen},       {94, XK_underscore}, {95, XK_KP_Separator}, {102, XK_Eisu_toggle}, {104, XK_Hiragana_Katakana},
};

// Builds a 128-entry array indexed by code. Codes missing from the table stay 0, which
// keysymForKeyCode reads as no key. If a code appeared twice, the later pair would win. A code of
// 128 or more would index out of bounds during constant evaluation, which stops compilation.
constexpr std::array<uint32_t, 128> buildLookup()
{
    std::array<uint32_t, 128> lookup{};
    for (const auto &[code, sym] : table)
        lookup[size_t(code)] = sym;
    return lookup;
}

// Computed at compile time, so a lookup is one bounds check and one array read.
constexpr auto lookup = buildLookup();

} // namespace

std::optional<int64_t> keyCodeForKeysym(uint32_t keysym)
{
    // Folds capital-letter keysyms to lower case, for example XK_A (0x41) + (0x61 − 0x41) = XK_a
    // (0x61). A keysym typed only with Shift, such as XK_exclam, is in no pair and gives nothing.
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    // Linear scan over the table, so the first pair in table order carrying this keysym decides
    // the code.
    for (const auto &[code, sym] : table) {
        if (sym == keysym)
            return code;
    }
    return std::nullopt;
}

std::optional<uint32_t> keysymForQtKey(int qtKey)
{
    // Printable Latin-1 keys share their values with the keysyms; Qt names
    // letters by their capital.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint32_t(qtKey - Qt::Key_A + XK_a);
    // Letters were handled above, so this covers the other printable ASCII keys and Latin-1
    // 0xa0–0xff, whose Qt values equal their keysyms. For example, Qt::Key_Comma 0x2c becomes
    // XK_comma 0x2c.
    if ((qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) || (qtKey >= 0xa0 && qtKey <= 0xff))
        return uint32_t(qtKey);
    // F1–F20 are contiguous in both schemes: Qt::Key_F5 gives XK_F1 + 4, which is XK_F5.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return uint32_t(XK_F1 + (qtKey - Qt::Key_F1));
    // Backtab is Qt's name for Shift+Tab, so it maps to the unshifted Tab keysym. Enter is the
    // keypad key, and Return is the main one.
    static constexpr std::pair<int, uint32_t> named[] = {
        {Qt::Key_Escape, XK_Escape},       {Qt::Key_Tab, XK_Tab},          {Qt::Key_Backtab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Return, XK_Return},    {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},       {Qt::Key_Delete, XK_Delete},    {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},             {Qt::Key_PageUp, XK_Prior},     {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Left, XK_Left},           {Qt::Key_Up, XK_Up},            {Qt::Key_Right, XK_Right},
        {Qt::Key_Down, XK_Down},           {Qt::Key_Clear, XK_Clear},      {Qt::Key_Menu, XK_Menu},
        {Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume}, {Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
        {Qt::Key_VolumeMute, XF86XK_AudioMute},
        {Qt::Key_Eisu_toggle, XK_Eisu_toggle},       {Qt::Key_Hiragana_Katakana, XK_Hiragana_Katakana},
    };
    // First match wins; a key in none of the ranges or this list gives nothing.
    for (const auto &[key, sym] : named) {
        if (key == qtKey)
            return sym;
    }
    return std::nullopt;
}

std::optional<uint32_t> keysymForKeyCode(int64_t keyCode)
{
    // Negative codes, codes of 128 or more, and codes left 0 by buildLookup (such as 52 or the
    // modifier codes 54–63) give nothing.
    if (keyCode < 0 || keyCode >= int64_t(lookup.size()) || lookup[size_t(keyCode)] == 0)
        return std::nullopt;
    return lookup[size_t(keyCode)];
}

} // namespace solvane
