#include "driver/workshop.h"

#include <memory>
#include <new>

#include "driver/progress.h"
#include "driver/run_settings.h"
#include "system/threads.h"

static_assert(kMaxJobs <= kMaxThreads, "a thread for each file written at once");

namespace {

void awaitThreads(Workshop& shop, std::unique_lock<std::mutex>& guard, void*)
{
    if (shop.changed.wait_for(guard, kRedrawInterval) == std::cv_status::timeout)
        redrawProgress();
}

// Tasks, one after another, through a buffer of this doer's own, until
// none is left or one is given back; then one doer fewer.
void doTasks(ThreadWork& work)
{
    std::unique_ptr<DoerBuffer> buffer(new (std::nothrow) DoerBuffer);
    int32_t place = 0;
    while (buffer != nullptr && takeTask(*work.shop, &place)) {
        const TaskEnd end = work.perform(work.context, place, buffer->bytes);
        settleTask(*work.shop, place, end);
        if (end == TaskEnd::GivenBack)
            break;
    }
    buffer.reset();  // for the doers left
    retireDoer(*work.shop);
}

void doTasksOnThread(void* argument)
{
    doTasks(*static_cast<ThreadWork*>(argument));
}

}  // namespace

const DoersWait kThreadsWait{awaitThreads, nullptr};

void openWorkshop(Workshop& shop, const std::vector<int32_t>& order, std::size_t placeCount)
{
    shop.waiting.assign(order.begin(), order.end());
    shop.next = 0;
    shop.ended.assign(placeCount, 0);
    shop.doersLeft = 0;
    shop.closed = false;
}

std::size_t tasksWaiting(const Workshop& shop)
{
    return shop.waiting.size() - shop.next;
}

bool takeTask(Workshop& shop, int32_t* place)
{
    const std::lock_guard<std::mutex> guard(shop.lock);
    if (shop.closed || tasksWaiting(shop) == 0)
        return false;
    *place = shop.waiting[shop.next++];
    return true;
}

void settleTask(Workshop& shop, int32_t place, TaskEnd end)
{
    {
        const std::lock_guard<std::mutex> guard(shop.lock);
        if (end == TaskEnd::GivenBack)
            shop.waiting[--shop.next] = place;
        else
            shop.ended[static_cast<std::size_t>(place)] = 1;
    }
    shop.changed.notify_all();
}

void addDoers(Workshop& shop, int32_t count)
{
    const std::lock_guard<std::mutex> guard(shop.lock);
    shop.doersLeft += count;
}

void retireDoer(Workshop& shop)
{
    {
        const std::lock_guard<std::mutex> guard(shop.lock);
        --shop.doersLeft;
    }
    shop.changed.notify_all();
}

void closeWorkshop(Workshop& shop)
{
    const std::lock_guard<std::mutex> guard(shop.lock);
    shop.closed = true;
}

bool awaitTask(Workshop& shop, const DoersWait& wait, int32_t place)
{
    const auto at = static_cast<std::size_t>(place);
    std::unique_lock<std::mutex> guard(shop.lock);
    const auto ready = [&] { return shop.ended[at] != 0 || shop.doersLeft == 0; };
    // The line while the main thread waits; one file at a time on the main
    // thread, it is drawn as the file's audio is counted.
    if (!ready())
        redrawProgress();
    while (!ready())
        wait.awaitChange(shop, guard, wait.context);
    if (shop.ended[at] != 0)
        return true;
    for (auto waiting = shop.waiting.begin() + static_cast<std::ptrdiff_t>(shop.next); waiting != shop.waiting.end();
         ++waiting) {
        if (*waiting == place) {
            shop.waiting.erase(waiting);
            break;
        }
    }
    return false;
}

void awaitDoers(Workshop& shop, const DoersWait& wait)
{
    std::unique_lock<std::mutex> guard(shop.lock);
    while (shop.doersLeft > 0)
        wait.awaitChange(shop, guard, wait.context);
}

int32_t startThreadDoers(ThreadWork& work, int32_t count)
{
    if (count <= 0)
        return 0;
    // Every thread is started before any takes a task: their stacks are
    // had before the tasks' memory, and none is found retired uncounted.
    const std::lock_guard<std::mutex> guard(work.shop->lock);
    const int32_t started = startThreads(count, doTasksOnThread, &work);
    work.shop->doersLeft += started;
    return started;
}

void doTasksHere(ThreadWork& work)
{
    addDoers(*work.shop, 1);
    doTasks(work);
}
