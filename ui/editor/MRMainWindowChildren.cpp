// The components that the main window owns but that are built elsewhere: each creation
// function below makes one of them at its own size. Until a panel or overlay exists, its
// function returns an empty placeholder of the same size, which, like the real overlays,
// sends its action messages to the main window.
#include "ui/editor/MRMainWindow.h"

#include "ui/editor/KST_CompressorPanel.h"
#include "ui/editor/KST_DistortionPanel.h"
#include "ui/editor/KST_MeteringPanel.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SaveAsDialog.h"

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

std::unique_ptr<juce::Component> MRMainWindow::createTopBar()                { return placeholder ("top bar", 1000, 70); }
std::unique_ptr<juce::Component> MRMainWindow::createMeteringPanel()         { return std::make_unique<KST_MeteringPanel> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createCompressorPanel()       { return std::make_unique<KST_CompressorPanel> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createSoundPanel()            { return placeholder ("sound panel", 420, 590); }
std::unique_ptr<juce::Component> MRMainWindow::createDistortionPanel()       { return std::make_unique<KST_DistortionPanel> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createPresetBrowser()         { return std::make_unique<KST_PresetBrowserDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createSaveAsDialog()          { return std::make_unique<KST_SaveAsDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createSampleToFactoryDialog() { return std::make_unique<KST_SampleToFactoryDialog> (editor); }
std::unique_ptr<juce::Component> MRMainWindow::createWelcomePanel()          { return placeholder ("welcome panel", 960, 700); }
std::unique_ptr<juce::Component> MRMainWindow::createLegatoWindow()          { return placeholder ("legato window", 100, 220); }
