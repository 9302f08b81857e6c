#include "core/framework/KST_WaitLimit.h"

#include <algorithm>

void KST_Cancellation::cancel()
{
    cancelled.store (true);

    // Each waiter's mutex is taken before it is woken, so that a waiter between its last look at
    // the flag and its sleep cannot miss the wake-up.
    const std::lock_guard<std::mutex> guard (lock);
    for (auto* watch : watches)
    {
        {
            const std::lock_guard<std::mutex> waiter (watch->mutex);
        }
        watch->condition.notify_all();
    }
}

KST_Cancellation::Watch::Watch (const KST_Cancellation* c, std::mutex& waiterMutex,
                                std::condition_variable& waiterCondition)
    : cancellation (c), mutex (waiterMutex), condition (waiterCondition)
{
    if (cancellation == nullptr)
        return;

    const std::lock_guard<std::mutex> guard (cancellation->lock);
    cancellation->watches.push_back (this);
}

KST_Cancellation::Watch::~Watch()
{
    if (cancellation == nullptr)
        return;

    const std::lock_guard<std::mutex> guard (cancellation->lock);
    auto& list = cancellation->watches;
    list.erase (std::remove (list.begin(), list.end(), this), list.end());
}
