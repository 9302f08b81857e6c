// The processor's own parameters: created, linked and exposed through its interface.
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"

#include <gtest/gtest.h>

using namespace KST_ParameterIndex;

TEST (ProcessorParameters, TheProcessorOwnsTheLinkedParameters)
{
    MirelAudioProcessor processor;
    auto* manager = processor.getParameterManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_EQ (processor.getParameters().size(), KST_NumParameters);
    EXPECT_EQ (manager->getNumParameters(), KST_NumParameters);

    EXPECT_EQ (processor.getParameters()[keyboardFollow1Glide]->getName (100), "Keyboard 1 : GLIDE");
    EXPECT_EQ (manager->getParameterByName (KST_ParameterIdentifier::output1Level),
               processor.getParameterAt (output1Level));
    EXPECT_EQ (processor.getOutputLevel(), 0.78f);

    // The sample region is linked: with the loop on, the start stops at the loop start.
    manager->getParameter (sampler1LoopOn)->setValue (1.0f);
    manager->getParameter (sampler1LoopStart)->setValue (0.4f);
    manager->setParameterValue (KST_ParameterIdentifier::sampler1Start, 0.7f, false);
    EXPECT_EQ (manager->getParameter (sampler1Start)->getValue(), 0.4f);

    // Settings absent: phase reset off, retrigger mode 0.
    EXPECT_EQ (manager->getParameter (umbraOscillator1PhaseResetOn)->getValue(), 0.0f);
    EXPECT_EQ (manager->getParameter (analogOscillator1PhaseResetOn)->getValue(), 0.0f);
    EXPECT_EQ (manager->getParameter (keyboardFollow1RetriggMode)->getRealValue(), 0.0f);
}
