#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

struct KST_PlatformOperations;

// Every effect the plug-in has outside its own window goes through this: web pages, folders
// shown in the file browser, message and confirmation boxes, file choosers, pop-up menus and
// file drags to other programs. The processor owns one and hands it to the pack manager and
// the editor; tests put a recording form in its place. Message thread only.
//
// One operation, one box: what a menu's, a confirmation's or a chooser's answer sets off is one
// operation, and so is what runs inside a KST_Platform::Operation. The boxes it asks for are
// held until it ends, and then only one is shown: its first failure (a box titled "Oops!"), or
// else its first box. A pack import that fails, for one, reports its cause and then that it
// failed; the user sees the cause.
class KST_Platform
{
public:
    KST_Platform();
    virtual ~KST_Platform();

    // Opens the page in the default browser; false when that could not be started.
    virtual bool openUrl (const juce::URL& url) = 0;

    // Shows the folder (or file) in the system's file browser; false when it does not exist.
    virtual bool revealInFileBrowser (const juce::File& file) = 0;

    // Asynchronous box with an OK button; returns at once. Inside an operation the box waits
    // for the operation's end and may give way to another of its boxes.
    void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message);

    // Asynchronous OK/Cancel box; `onResult` gets true for OK, later, on the message thread.
    void askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      std::function<void (bool)> onResult);

    // A pop-up menu that returns at once; `onResult` gets the item id (0 when dismissed), later,
    // on the message thread. There is no modal form: a host may close the editor while a menu
    // is open, and a modal loop would return into a deleted editor.
    void showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                        std::function<void (int)> onResult);

    struct FileChoice
    {
        juce::String title;
        juce::File initialLocation;
        juce::String patterns; // "*.wav;*.aif", as the framework's chooser takes them
        int flags = 0; // juce::FileBrowserComponent flags (open/save, files/folders)
        juce::FilePreviewComponent* preview = nullptr; // not owned; outlives the choice
    };

    // Asynchronous file chooser; `onResult` gets the chosen files (none when cancelled).
    void chooseFiles (const FileChoice& choice, std::function<void (const juce::Array<juce::File>&)> onResult);

    // Starts dragging the files to other programs, copying them (never moving). False when no
    // drag could be started.
    virtual bool dragFilesOut (const juce::StringArray& paths, juce::Component* source) = 0;

    // The window that message boxes, confirmations and file choosers are centred over: the open
    // editor's, which sets and clears it. Without one they are centred on the screen. What is
    // open over a parent that goes (the editor closing, however the host closes it) goes with it.
    void setDialogParent (juce::Component* window);
    juce::Component* getDialogParent() const noexcept { return dialogParent.getComponent(); }

    // Makes what runs while it lives one operation (see above); operations inside another are
    // part of it. Nothing without a platform.
    class Operation
    {
    public:
        explicit Operation (KST_Platform* platform);
        ~Operation();

    private:
        std::weak_ptr<KST_PlatformOperations> operations;

        JUCE_DECLARE_NON_COPYABLE (Operation)
    };

    // The title of a box that reports a failure.
    static constexpr const char* failureTitle = "Oops!";

protected:
    // What the forms of the platform do: show or record. Each answer goes to its callback,
    // which runs as one operation.
    virtual void presentMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                    const juce::String& message) = 0;
    virtual void presentConfirmation (juce::MessageBoxIconType icon, const juce::String& title,
                                      const juce::String& message, std::function<void (bool)> onResult) = 0;
    virtual void presentMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                              std::function<void (int)> onResult) = 0;
    virtual void presentFileChooser (const FileChoice& choice,
                                     std::function<void (const juce::Array<juce::File>&)> onResult) = 0;
    // An editor has set or cleared the dialog parent; `previous` is the one before (null when
    // there was none).
    virtual void dialogParentChanged (juce::Component* previous) { juce::ignoreUnused (previous); }

private:
    template <typename Answer>
    std::function<void (Answer)> asOneOperation (std::function<void (Answer)> callback);

    juce::Component::SafePointer<juce::Component> dialogParent;
    // Shared with the callbacks of menus, boxes and choosers, which may answer after the
    // platform has gone.
    std::shared_ptr<KST_PlatformOperations> operations;

    friend struct KST_PlatformOperations;
    JUCE_DECLARE_NON_COPYABLE (KST_Platform)
};

// The real thing: the framework's browser launcher, file browser, message boxes, menus,
// choosers and external drag. Boxes show one at a time: a box asked for while another is on
// screen waits for it to close (a second modal box over the first took its clicks, so the OK
// of the box on top did nothing), and a box that repeats one on screen or waiting is dropped.
// Where no box can be shown (no display: a render farm, a validator; an X server with no window
// manager and no editor on it, whatever other programs it has) none is made: each box is
// written to standard error once and waits for an editor to open.
//
// Boxes and choosers go with the editor they were opened over, at once, when it closes: a
// confirmation or a chooser is answered by nobody (nothing is deleted, moved or written, and no
// notice that a Cancel would give comes up with no editor to show it over), and a message not
// yet answered waits for the next editor. Everything still open goes with the platform. A box
// that outlived its editor would point at the deleted editor, hold the framework's modal state
// (a host that keeps its editors' events to itself would then never see the editor deleted),
// and be drawn by whatever thread the framework's message loop moves to.
class KST_DesktopPlatform final : public KST_Platform
{
public:
    KST_DesktopPlatform();
    ~KST_DesktopPlatform() override;

    bool openUrl (const juce::URL& url) override;
    bool revealInFileBrowser (const juce::File& file) override;
    bool dragFilesOut (const juce::StringArray& paths, juce::Component* source) override;

    // For tests: the boxes on screen and waiting, and the title and text of the one on screen
    // ("title: text"; empty when none is).
    int getNumBoxesShownOrWaiting() const noexcept;
    juce::String getBoxOnScreen() const;

protected:
    void presentMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                            const juce::String& message) override;
    void presentConfirmation (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              std::function<void (bool)> onResult) override;
    void presentMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                      std::function<void (int)> onResult) override;
    void presentFileChooser (const FileChoice& choice,
                             std::function<void (const juce::Array<juce::File>&)> onResult) override;
    void dialogParentChanged (juce::Component* previous) override;

private:
    // Closes every chooser at once, answering nobody.
    void closeChoosers();

    struct CentredChooser;
    struct BoxQueue;
    struct ParentWatcher;

    // A chooser lives until its callback has run.
    std::vector<std::unique_ptr<juce::FileChooser>> choosers;
    std::vector<std::shared_ptr<CentredChooser>> centredChoosers;
    // Shared with the boxes' callbacks, which may run after the platform has gone.
    std::shared_ptr<BoxQueue> boxes;
    // While there is a dialog parent: sees it come on screen.
    std::unique_ptr<ParentWatcher> parentWatcher;
};
