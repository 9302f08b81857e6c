// A plug-in file cut down to what may outlive its unload: the page-in of its own file on a
// detached thread. It is built so that it really unloads (see tests/CMakeLists.txt), and only
// this entry point is seen from outside.
#include "core/framework/KST_ImagePager.h"

// Starts the page-in of this file, whose run calls `hook` first (on the page-in's thread), and
// returns at once.
extern "C" __attribute__ ((visibility ("default"))) void tolvaneUnloadProbeStartPageIn (void (*hook)())
{
    KST_ImagePager::setRunHook (hook);
    KST_ImagePager::pageIn (KST_WaitLimit::none());
}
