// The processor's own parameters: created, linked and exposed through its interface.
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"

#include <gtest/gtest.h>

TEST (ProcessorParameters, TheProcessorOwnsTheLinkedParameters)
{
    MirelAudioProcessor processor;
    auto* manager = processor.getParameterManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_EQ (processor.getParameters().size(), KST_NumParameters);
    EXPECT_EQ (manager->getNumParameters(), KST_NumParameters);

    EXPECT_EQ (processor.getParameters()[1]->getName (100), "Keyboard 1 : GLIDE");
    EXPECT_EQ (manager->getParameterByName ("Out_out_0_Output1_level"), processor.getParameterAt (114));
    EXPECT_EQ (processor.getOutputLevel(), 0.78f);

    // The sample region is linked: with the loop on, the start stops at the loop start.
    manager->getParameter (38)->setValue (1.0f);
    manager->getParameter (43)->setValue (0.4f);
    manager->setParameterValue ("Synth_voice_0_Sampler1_start", 0.7f, false);
    EXPECT_EQ (manager->getParameter (41)->getValue(), 0.4f);

    // Settings absent: phase reset off, retrigger mode 0.
    EXPECT_EQ (manager->getParameter (116)->getValue(), 0.0f);
    EXPECT_EQ (manager->getParameter (117)->getValue(), 0.0f);
    EXPECT_EQ (manager->getParameter (115)->getRealValue(), 0.0f);
}
