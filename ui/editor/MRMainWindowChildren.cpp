// The components that the main window owns but that are built elsewhere: each creation
// function below makes one of them at its own size.
#include "ui/editor/MRMainWindow.h"

#include "ui/editor/KST_CompressorPanel.h"
#include "ui/editor/KST_DistortionPanel.h"
#include "ui/editor/KST_LegatoWindow.h"
#include "ui/editor/KST_MeteringPanel.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SaveAsDialog.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/MRTopBar.h"
#include "ui/editor/MRWelcomePanel.h"

// Each function passes the editor interface to its component's constructor. The main window's
// constructor calls the five panel functions in the order top bar, metering, compressor, sound,
// distortion.
std::unique_ptr<juce::Component> MRMainWindow::createTopBar()
{
    return std::make_unique<MRTopBar> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createMeteringPanel()
{
    return std::make_unique<KST_MeteringPanel> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createCompressorPanel()
{
    return std::make_unique<KST_CompressorPanel> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createSoundPanel()
{
    return std::make_unique<KST_SoundPanel> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createDistortionPanel()
{
    return std::make_unique<KST_DistortionPanel> (editor);
}
// The overlay functions run each time an action message asks for one, so every opening gets a
// freshly built overlay.
std::unique_ptr<juce::Component> MRMainWindow::createPresetBrowser()
{
    return std::make_unique<KST_PresetBrowserDialog> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createSaveAsDialog()
{
    return std::make_unique<KST_SaveAsDialog> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createSampleToFactoryDialog()
{
    return std::make_unique<KST_SampleToFactoryDialog> (editor);
}
std::unique_ptr<juce::Component> MRMainWindow::createWelcomePanel()
{
    return std::make_unique<MRWelcomePanel> (editor);
}

// The window goes back as a plain component; showLegatoWindow listens to it for change messages
// only when it is a juce::ChangeBroadcaster.
std::unique_ptr<juce::Component> MRMainWindow::createLegatoWindow()
{
    auto window = std::make_unique<KST_LegatoWindow> (editor);
    window->setName ("legato window");
    return window;
}
