#pragma once

// Every web address the editor opens, in one place. Menus and panels name an entry here; no
// address is ever taken from presets, settings or other data.
namespace KST_WebLinks
{
    constexpr const char* makerHome = "https://www.kestrum.com/";
    constexpr const char* packs = "https://www.kestrum.com/tolvane/packs";
    constexpr const char* exportPackHelp = "https://www.kestrum.com/tolvane/help/export-a-pack";
    constexpr const char* walkThroughVideos = "https://www.kestrum.com/tolvane/videos";
    constexpr const char* tutorialVideo = "https://www.kestrum.com/tolvane/videos/recreating-a-classic-bass-line";
    constexpr const char* quickTips = "https://www.kestrum.com/tolvane/quick-tips";
    constexpr const char* blog = "https://www.kestrum.com/blog";
    constexpr const char* community = "https://www.kestrum.com/community";
    constexpr const char* support = "https://www.kestrum.com/support";
}
