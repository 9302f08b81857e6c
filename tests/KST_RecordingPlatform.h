#pragma once

#include "core/framework/KST_Platform.h"

#include <functional>
#include <vector>

// Records every effect instead of carrying it out, and answers menus, confirmations and
// choosers from scripted answers (a menu answers 0, a confirmation Cancel and a chooser
// nothing when no answer is queued). Asynchronous answers are given at once. The boxes are
// those the platform shows: one per operation (KST_Platform).
class KST_RecordingPlatform final : public KST_Platform
{
public:
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        bool confirmation = false;
    };

    std::vector<juce::URL> openedUrls;
    std::vector<juce::File> revealed;
    std::vector<Box> boxes;
    std::vector<juce::PopupMenu> menus; // copies of every menu shown, without their look
    std::vector<FileChoice> fileChoices;
    std::vector<juce::StringArray> drags;

    // Runs as each box is shown, after it is recorded: a test may end the process there, as a
    // host does that dies on a box.
    std::function<void (const Box&)> onBox;

    std::vector<int> menuAnswers; // taken from the front
    std::vector<bool> confirmationAnswers;
    std::vector<juce::Array<juce::File>> fileAnswers;
    bool dragsSucceed = true;

    bool openUrl (const juce::URL& url) override;
    bool revealInFileBrowser (const juce::File& file) override;
    bool dragFilesOut (const juce::StringArray& paths, juce::Component* source) override;

protected:
    void presentMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                            const juce::String& message) override;
    void presentConfirmation (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                              std::function<void (bool)> onResult) override;
    void presentMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                      std::function<void (int)> onResult) override;
    void presentFileChooser (const FileChoice& choice,
                             std::function<void (const juce::Array<juce::File>&)> onResult) override;

private:
    void recordMenu (juce::PopupMenu menu);
};

namespace recording_platform_detail
{
    // The next scripted answer, taken from the front; the fallback when none is queued.
    template <typename Answer>
    inline Answer takeNextAnswer (std::vector<Answer>& answers, Answer fallback)
    {
        if (answers.empty())
            return fallback;
        Answer answer = answers.front();
        answers.erase (answers.begin());
        return answer;
    }
}

inline bool KST_RecordingPlatform::openUrl (const juce::URL& url)
{
    openedUrls.push_back (url);
    return true;
}

inline bool KST_RecordingPlatform::revealInFileBrowser (const juce::File& file)
{
    revealed.push_back (file);
    return file.exists();
}

inline void KST_RecordingPlatform::presentMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                      const juce::String& message)
{
    boxes.push_back ({ icon, title, message, false });
    if (onBox != nullptr)
        onBox (boxes.back());
}

inline void KST_RecordingPlatform::presentConfirmation (juce::MessageBoxIconType icon, const juce::String& title,
                                                        const juce::String& message,
                                                        std::function<void (bool)> onResult)
{
    boxes.push_back ({ icon, title, message, true });
    if (onBox != nullptr)
        onBox (boxes.back());
    const bool answer = recording_platform_detail::takeNextAnswer (confirmationAnswers, false);
    if (onResult != nullptr)
        onResult (answer);
}

// A record keeps a menu's items, not its look: the look belongs to the component that showed
// the menu and goes with it, which the record outlives.
inline void KST_RecordingPlatform::recordMenu (juce::PopupMenu menu)
{
    menu.setLookAndFeel (nullptr);
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
        if (auto& sub = items.getItem().subMenu)
            sub->setLookAndFeel (nullptr);
    menus.push_back (std::move (menu));
}

inline void KST_RecordingPlatform::presentMenu (juce::PopupMenu menu, const juce::PopupMenu::Options&,
                                                std::function<void (int)> onResult)
{
    recordMenu (std::move (menu));
    const int answer = recording_platform_detail::takeNextAnswer (menuAnswers, 0);
    if (onResult != nullptr)
        onResult (answer);
}

inline void KST_RecordingPlatform::presentFileChooser (const FileChoice& choice,
                                                       std::function<void (const juce::Array<juce::File>&)> onResult)
{
    fileChoices.push_back (choice);
    const auto answer = recording_platform_detail::takeNextAnswer (fileAnswers, {});
    if (onResult != nullptr)
        onResult (answer);
}

inline bool KST_RecordingPlatform::dragFilesOut (const juce::StringArray& paths, juce::Component*)
{
    drags.push_back (paths);
    return dragsSucceed;
}
