// GoogleTest and GoogleMock built for Windows: a mock expectation, and the
// standard threads that the program's worker uses (winpthreads underneath).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

class Counter {
public:
    virtual ~Counter() = default;
    virtual void Add(int amount) = 0;
};

class MockCounter : public Counter {
public:
    MOCK_METHOD(void, Add, (int amount), (override));
};

TEST(WindowsSmoke, MockSeesEachCall)
{
    MockCounter counter;
    EXPECT_CALL(counter, Add(testing::Gt(0))).Times(3);
    for (int amount : {1, 2, 3})
        counter.Add(amount);
}

TEST(WindowsSmoke, ThreadsShareAMutex)
{
    std::mutex mutex;
    int total = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                std::lock_guard<std::mutex> lock(mutex);
                ++total;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(total, 4000);
}

} // namespace
