#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// Every effect the plug-in has outside its own window goes through this: web pages, folders
// shown in the file browser, message and confirmation boxes, file choosers, pop-up menus and
// file drags to other programs. The processor owns one and hands it to the pack manager and
// the editor; tests put a recording form in its place. Message thread only.
class KST_Platform
{
public:
    virtual ~KST_Platform() = default;

    // Opens the page in the default browser; false when that could not be started.
    virtual bool openUrl (const juce::URL& url) = 0;

    // Shows the folder (or file) in the system's file browser; false when it does not exist.
    virtual bool revealInFileBrowser (const juce::File& file) = 0;

    // Asynchronous box with an OK button; returns at once.
    virtual void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                 const juce::String& message) = 0;

    // Asynchronous OK/Cancel box; `onResult` gets true for OK, later, on the message thread.
    virtual void askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              std::function<void (bool)> onResult) = 0;

    // A pop-up menu that returns at once; `onResult` gets the item id (0 when dismissed), later,
    // on the message thread. There is no modal form: a host may close the editor while a menu
    // is open, and a modal loop would return into a deleted editor.
    virtual void showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                                std::function<void (int)> onResult) = 0;

    struct FileChoice
    {
        juce::String title;
        juce::File initialLocation;
        juce::String patterns; // "*.wav;*.aif", as the framework's chooser takes them
        int flags = 0; // juce::FileBrowserComponent flags (open/save, files/folders)
        juce::FilePreviewComponent* preview = nullptr; // not owned; outlives the choice
    };

    // Asynchronous file chooser; `onResult` gets the chosen files (none when cancelled).
    virtual void chooseFiles (const FileChoice& choice,
                              std::function<void (const juce::Array<juce::File>&)> onResult) = 0;

    // Starts dragging the files to other programs, copying them (never moving). False when no
    // drag could be started.
    virtual bool dragFilesOut (const juce::StringArray& paths, juce::Component* source) = 0;

    // The window that message boxes, confirmations and file choosers are centred over: the open
    // editor's, which sets and clears it. Without one they are centred on the screen.
    void setDialogParent (juce::Component* window) noexcept { dialogParent = window; }
    juce::Component* getDialogParent() const noexcept { return dialogParent.getComponent(); }

private:
    juce::Component::SafePointer<juce::Component> dialogParent;
};

// The real thing: the framework's browser launcher, file browser, message boxes, menus,
// choosers and external drag.
class KST_DesktopPlatform final : public KST_Platform
{
public:
    KST_DesktopPlatform();
    ~KST_DesktopPlatform() override;

    bool openUrl (const juce::URL& url) override;
    bool revealInFileBrowser (const juce::File& file) override;
    void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                         const juce::String& message) override;
    void askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      std::function<void (bool)> onResult) override;
    void showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                        std::function<void (int)> onResult) override;
    void chooseFiles (const FileChoice& choice, std::function<void (const juce::Array<juce::File>&)> onResult) override;
    bool dragFilesOut (const juce::StringArray& paths, juce::Component* source) override;

private:
    struct CentredChooser;

    // A chooser lives until its callback has run.
    std::vector<std::unique_ptr<juce::FileChooser>> choosers;
    std::vector<std::shared_ptr<CentredChooser>> centredChoosers;
};
