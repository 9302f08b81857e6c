#pragma once

#include "core/framework/KST_Parameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The binding every parameter control shares. A control mixes it in beside its framework
// base, in the place of the KST_ParameterListener base:
//
//     class MyControl : public juce::Slider, public KST_ParameterBinding, public KST_FadingComponent
//
// Construction finds the parameter of the index through the editor interface, copies its
// definition and registers the control as the parameter's listener for the control's whole
// life. Writes go through setValueNotifyingHostAndListeners; a drag is wrapped in one begin
// and one end gesture. Everything here runs on the message thread.
//
// An index that names no parameter (outside 0..135) leaves `parameter` null: the definition is
// then a default record and every operation below does nothing.
class KST_ParameterBinding : public KST_ParameterListener
{
public:
    KST_ParameterBinding (KST_EditorInterface* editor, int parameterIndex);
    // Unbinds, in case the control's destructor has not done so already.
    ~KST_ParameterBinding() override;

    // Stops listening to the parameter. Controls call it as the first action of their
    // destructor; calling it again does nothing.
    void unbindParameter();

    // The write step: setValueNotifyingHostAndListeners with the normalised value.
    void writeParameterValue (float normalisedValue);
    // A change made at once (a click, a choice, a reset): the write inside its own begin and
    // end gesture, so that a host records it as automation.
    void writeParameterValueInOneGesture (float normalisedValue);
    // dragging = true, then the parameter's beginChangeGesture.
    void beginParameterGesture();
    // dragging = false, then the parameter's endChangeGesture.
    void endParameterGesture();

    // Installs the protocol's three slider callbacks: value change writes the slider's value,
    // drag start and end open and close the gesture. A change outside a drag (the reset to
    // the default, the wheel) is written in a gesture of its own.
    void connectSliderCallbacks (juce::Slider& slider);
    // The default step of a slider: the parameter's default value with an asynchronous change
    // message, so the write reaches the parameter after the double-click handler has returned.
    void resetSliderToDefault (juce::Slider& slider) const;

    float getParameterValue() const; // normalised, 0 without a parameter
    float getParameterRealValue() const; // through the range, 0 without a parameter
    float getParameterDefaultValue() const; // normalised

    // Mouse enter / exit: the editor's help tip for helpId (fading in) and its removal.
    void showHelpTip() const;
    void hideHelpTip() const;

    // The editor's main window, where value bubbles are shown; null without an editor.
    juce::Component* getMainWindowComponent() const;

    KST_EditorInterface* const editor;
    const int parameterIndex;
    KST_Parameter* parameter = nullptr;
    const ParameterDefinition definition;
    // Set by the owning panel right after construction; -1 for none.
    int helpId = -1;
    // True between the drag start and drag end of the control.
    bool dragging = false;

private:
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (KST_ParameterBinding)
};

// How a control reaches the processor's parameter of an index: the editor interface's
// parameter manager. Null for an unknown index or without an editor.
KST_Parameter* findBoundParameter (KST_EditorInterface* editor, int parameterIndex);

// A change made at once: begin gesture, setValueNotifyingHostAndListeners, end gesture.
// Nothing for a null parameter.
void writeParameterInOneGesture (KST_Parameter* parameter, float normalisedValue);
