#include "dsp/KST_AnalogFilter.h"

KST_AnalogFilter::KST_AnalogFilter()
{
    initialise();
}

KST_AnalogFilter::~KST_AnalogFilter() = default;

void KST_AnalogFilter::initialise()
{
    initialisePorts ("AnalogFilter", 8, 8, 3);
}

void KST_AnalogFilter::connectInput (KST_Connection* connection)
{
    // Input 2 is wired in the graph but never read by the filter.
    if (connection != nullptr && connection->inputNumber == 2)
        return;

    KST_ModulePorts::connectInput (connection);
}
