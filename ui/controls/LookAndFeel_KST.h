#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The two embedded typefaces, generated at build time from the Debian font packages
// (tools/gen_fonts.py). They are registered from memory; no font file is installed or read.
// Only KST_SharedTypefaces makes typefaces of them.
namespace KST_FontData
{
    extern const unsigned char circularBookFontData[];
    extern const int circularBookFontDataSize;
    extern const unsigned char bebasNeueBookFontData[];
    extern const int bebasNeueBookFontDataSize;
} // namespace KST_FontData

// The editor's palette: the colours that recur across widgets and panels, and the amounts by
// which hover, pressed and dimmed variants are derived from them.
namespace KST_Colours
{
    constexpr juce::uint32 accent = 0xfffcc400; // selections, text-button fills, values
    constexpr juce::uint32 synthGreen = 0xff05ba6e; // synth layer
    constexpr juce::uint32 samplerOrange = 0xffff8a00; // sampler layer
    constexpr juce::uint32 umbraPurple = 0xffb545ec; // Umbra sub-oscillator layer
    constexpr juce::uint32 blue = 0xff3560f6; // oscillator panel, sample editor
    constexpr juce::uint32 overLevelRed = 0xffff5432; // readouts at or above 0 dB, limiter
    constexpr juce::uint32 black = 0xff000000; // window and tooltip backgrounds
    constexpr juce::uint32 background = 0xff202123; // editor background, pop-ups (at popupAlpha)
    constexpr juce::uint32 lowerPanel = 0xff2e3134; // lower panel, top of the menu-bar gradient
    constexpr juce::uint32 menuBarBottom = 0xff26282b; // lowerPanel darker by 0.2
    constexpr juce::uint32 frame = 0xff414141; // separating lines and frames
    constexpr juce::uint32 outline = 0xff646464; // outlines of boxes, lists, menus, bubbles
    constexpr juce::uint32 secondaryText = 0xff838383; // labels, list text, icons when off
    constexpr juce::uint32 primaryText = 0xfffffaf8; // menu items, titles, caret
    constexpr juce::uint32 tooltipText = 0xffdddddd;
    constexpr juce::uint32 dimmedText = 0xff3c3c3c; // what texts fade to with their module off

    constexpr juce::uint8 popupAlpha = 0xf2;

    constexpr float hoverBrightness = 0.08f;
    constexpr float pressedBrightness = 0.16f;
    constexpr float buttonHoverBrightness = 0.5f;
    constexpr float buttonPressedBrightness = 0.8f;
    constexpr float dimDarkness = 0.4f;

    // A colour drawn with a switched-off module: interpolated towards its dim target by fadeAmount
    // (0 normal, 1 fully dimmed).
    inline juce::Colour dimmed (juce::Colour normal, juce::Colour target, float fadeAmount)
    {
        return normal.interpolatedWith (target, fadeAmount);
    }

    // Frames and outlines dim towards their own darker(0.4) shade.
    inline juce::Colour dimmedToDarker (juce::Colour normal, float fadeAmount)
    {
        return dimmed (normal, normal.darker (dimDarkness), fadeAmount);
    }
} // namespace KST_Colours

// The editor's look-and-feel: the two embedded typefaces, the named fonts every widget asks
// for, the colour scheme of the framework's widgets and their drawing. One shared instance is
// the default look-and-feel while an editor is open; single widgets get derived classes. Every
// instance holds the process's one pair of typefaces (KST_SharedTypefaces), so making one
// parses no font.
class LookAndFeel_KST : public juce::LookAndFeel_V4
{
public:
    static constexpr const char* circularName = "AS Circular Book";
    static constexpr const char* bebasName = "Bebas Neue Book";

    LookAndFeel_KST();
    ~LookAndFeel_KST() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Named fonts: a new font per call, resolved against this instance's typefaces.
    juce::Font getDefaultFont();
    juce::Font getTitleFont();
    juce::Font getMediumFont();
    juce::Font getSmallFont();
    juce::Font getLargeFont();
    juce::Font getTinyFont();
    juce::Font getValueFont();
    juce::Font getNumberFont();
    juce::Font getSmallNumberFont();
    juce::Font getLargeNumberFont();

    // Scrollbars
    int getDefaultScrollbarWidth() override;

    // Buttons
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;

    // Text editors
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Bubbles and call-out boxes
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    void drawBubbleShape (juce::Graphics&, juce::Rectangle<float> body, juce::Rectangle<float> maximumArea,
                          juce::Point<float> tip, float cornerSize, float pointerHalfWidth);

    // Pop-up menus and menu bars
    void preparePopupMenuWindow (juce::Component& window) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // The framework's pop-up options, with the drop-down inside the editor (KST_MenuPlacement).
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Labels
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    // Tooltips
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Message boxes and the framework's file chooser keep the framework's drawing, in the
    // editor's typeface at the framework's sizes: the title 18 pixels high, the message 16 and
    // the rest 14 (the bold of the framework's title has no face of its own here).
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::AttributedString createFileChooserHeaderText (const juce::String& title,
                                                        const juce::String& instructions) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    // The framework's layout; the file name field takes the default font, as a combo box's
    // text does in positionComboBoxText.
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // A menu shown inside the editor (KST_MenuPlacement) lets the window behind show through
    // its rounded corners and the bands above and below its panel; the framework makes a menu
    // opaque wherever a desktop cannot blend windows. Every preparePopupMenuWindow calls it.
    static void letMenuShowThrough (juce::Component& window);

protected:
    // Pop-up row sizes: separators 60 wide and a tenth of the standard height (10 when there is
    // none); items itemHeight high and their text width plus extraWidth wide.
    void getPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int itemHeight,
                               int extraWidth, int& idealWidth, int& idealHeight);
    // Row fill and text colour of a pop-up item, shared with the derived pop-up looks.
    // Returns the colour to draw the item's text in.
    juce::Colour fillPopupMenuItemRow (juce::Graphics&, juce::Rectangle<int> area, bool isActive, bool isHighlighted,
                                       bool isTicked, const juce::Colour* textColour);
    void drawPopupMenuSeparator (juce::Graphics&, juce::Rectangle<int> area);
    // The part of a pop-up row after its icon column: sub-menu arrow, text and shortcut.
    void drawPopupMenuItemText (juce::Graphics&, juce::Rectangle<int> r, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, juce::Colour colour);
    // Draws a label's text fitted into its bounds less its border, in the label's
    // justification; the caller sets the colour.
    void drawFittedLabelText (juce::Graphics&, juce::Label&, const juce::Font&);

private:
    juce::Font makeFont (const char* typefaceName, float height);

    const juce::Typeface::Ptr circularTypeface, bebasTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_KST)
};
