// Forwards the VST 2.x interface name that JUCE's wrapper includes to the clean-room fst header.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
