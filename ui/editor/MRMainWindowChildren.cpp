// The components that the main window owns but that are built elsewhere: each creation
// function below makes one of them at its own size. Until a panel or overlay exists, its
// function returns an empty placeholder of the same size, which, like the real overlays,
// sends its action messages to the main window.
#include "ui/editor/MRMainWindow.h"

#include "ui/editor/KST_LegatoWindow.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SaveAsDialog.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/MRTopBar.h"
#include "ui/editor/MRWelcomePanel.h"

namespace
{
    class MRPlaceholderPanel final : public juce::Component,
                                     public juce::ActionBroadcaster
    {
    public:
        MRPlaceholderPanel (const juce::String& name, int width, int height)
            : juce::Component (name)
        {
            setSize (width, height);
        }
    };

    std::unique_ptr<juce::Component> placeholder (const char* name, int width, int height)
    {
        return std::make_unique<MRPlaceholderPanel> (name, width, height);
    }
}

std::unique_ptr<juce::Component> MRMainWindow::createTopBar()                { return std::make_unique<MRTopBar> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createMeteringPanel()         { return placeholder ("metering panel", 420, 270); }
std::unique_ptr<juce::Component> MRMainWindow::createCompressorPanel()       { return placeholder ("compressor panel", 190, 290); }
std::unique_ptr<juce::Component> MRMainWindow::createSoundPanel()            { return std::make_unique<KST_SoundPanel> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createDistortionPanel()       { return placeholder ("distortion panel", 190, 290); }
std::unique_ptr<juce::Component> MRMainWindow::createPresetBrowser()         { return std::make_unique<KST_PresetBrowserDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createSaveAsDialog()          { return std::make_unique<KST_SaveAsDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createSampleToFactoryDialog() { return std::make_unique<KST_SampleToFactoryDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createWelcomePanel()          { return std::make_unique<MRWelcomePanel> (editor); }

std::unique_ptr<juce::Component> MRMainWindow::createLegatoWindow()
{
    auto window = std::make_unique<KST_LegatoWindow> (editor);
    window->setName ("legato window");
    return window;
}
