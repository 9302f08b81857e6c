#include "core/framework/KST_Platform.h"

// The framework's own file browser in a dialog box centred over the dialog parent, for desktops
// without a chooser of their own (the framework's box would open in the middle of the screen).
struct KST_DesktopPlatform::CentredChooser
{
    explicit CentredChooser (const FileChoice& choice)
        : filter ((choice.flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? choice.patterns : juce::String(),
                  (choice.flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
          browser (choice.flags, choice.initialLocation, &filter, choice.preview),
          box (choice.title, {}, browser, (choice.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
               browser.findColour (juce::AlertWindow::backgroundColourId))
    {
    }

    juce::Array<juce::File> chosenFiles() const
    {
        juce::Array<juce::File> files;
        for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
            files.add (browser.getSelectedFile (i));
        return files;
    }

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox box;
};

KST_DesktopPlatform::KST_DesktopPlatform() = default;
KST_DesktopPlatform::~KST_DesktopPlatform() = default;

bool KST_DesktopPlatform::openUrl (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
}

bool KST_DesktopPlatform::revealInFileBrowser (const juce::File& file)
{
    if (! file.exists())
        return false;
    file.revealToUser();
    return true;
}

void KST_DesktopPlatform::showMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                          const juce::String& message)
{
    // Asynchronous: a modal loop inside the host's message thread could re-enter the host.
    juce::AlertWindow::showMessageBoxAsync (icon, title, message, {}, getDialogParent());
}

void KST_DesktopPlatform::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title,
                                       const juce::String& message, std::function<void (bool)> onResult)
{
    juce::AlertWindow::showOkCancelBox (icon, title, message, {}, {}, getDialogParent(),
                                        juce::ModalCallbackFunction::create (
                                            [onResult] (int result)
                                            {
        if (onResult != nullptr)
            onResult (result != 0);
                                        }));
}

void KST_DesktopPlatform::showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                                         std::function<void (int)> onResult)
{
    menu.showMenuAsync (options,
                        [onResult] (int result)
                        {
        if (onResult != nullptr)
            onResult (result);
    });
}

void KST_DesktopPlatform::chooseFiles (const FileChoice& choice,
                                       std::function<void (const juce::Array<juce::File>&)> onResult)
{
    // The desktop's own chooser, where there is one, is placed by the desktop beside the active
    // window; otherwise the framework's box, centred over the editor.
    if (! juce::FileChooser::isPlatformDialogAvailable())
    {
        auto chooser = std::make_shared<CentredChooser> (choice);
        centredChoosers.push_back (chooser);
        chooser->box.centreWithDefaultSize (getDialogParent());

        // The platform owns the box; a box it has deleted answers nobody.
        std::weak_ptr<CentredChooser> weak (chooser);
        chooser->box.enterModalState (true,
                                      juce::ModalCallbackFunction::create (
                                          [this, weak, onResult] (int result)
                                          {
            auto finished = weak.lock();
            if (finished == nullptr)
                return;
            centredChoosers.erase (std::find (centredChoosers.begin(), centredChoosers.end(), finished));
            if (onResult != nullptr)
                onResult (result != 0 ? finished->chosenFiles() : juce::Array<juce::File>());
            // Released on the message thread, outside the box's own call stack.
            juce::MessageManager::callAsync ([finished] {});
                                      }),
                                      false);
        return;
    }

    auto chooser = std::make_unique<juce::FileChooser> (choice.title, choice.initialLocation, choice.patterns, true);
    auto* raw = chooser.get();
    choosers.push_back (std::move (chooser));

    raw->launchAsync (
        choice.flags,
        [this, raw, onResult] (const juce::FileChooser& finished)
        {
        const auto results = finished.getResults();
        if (onResult != nullptr)
            onResult (results);

        // Released after the callback, on the message thread, never inside the framework's
        // own call stack of the chooser. The release owns the chooser, not the platform, so it
        // is safe even when the platform has gone by the time it runs.
        const auto owner = std::find_if (choosers.begin(), choosers.end(),
                                         [raw] (const auto& c) { return c.get() == raw; });
        if (owner != choosers.end())
        {
            std::shared_ptr<juce::FileChooser> released (std::move (*owner));
            choosers.erase (owner);
            juce::MessageManager::callAsync ([released] {});
        }
        },
        choice.preview);
}

bool KST_DesktopPlatform::dragFilesOut (const juce::StringArray& paths, juce::Component* source)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, source);
}
