/*
 * Drives a Bridge as the page would, by call and openURL with a numbered id, and checks the reply
 * that comes back for that id. Bound methods run on worker threads, but replies are delivered
 * through the event loop of the test's thread, so a test has to go through Await to see one. Make
 * builds a bridge whose start-up already counts as finished; the start-up test builds its own to
 * control that moment.
 */
#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <atomic>
#include <latch>
#include <map>

namespace hushgate::shell {
namespace {

struct Reply {
  bool ok;
  QString payload;
};

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "desktop-tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, and another suite may have made it already. It
    // keeps referring to argc and argv for as long as it lives, which is why they are static.
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  }

  // A bridge over `methods`, bound as "App", whose calls may start at once.
  std::unique_ptr<Bridge> Make(std::vector<Method> methods) {
    // A promise can be set only once, so a test may call Make only once; a second call would
    // throw.
    started.set_value();
    auto bridge = std::make_unique<Bridge>(std::vector<BoundObject>{{"App", std::move(methods)}},
                                           ready, [this](const QUrl& url) { opened << url; });
    // Bridge emits this signal from a call queued to its own thread, here the test's thread, so
    // the map needs no lock.
    QObject::connect(bridge.get(), &Bridge::answered,
                     [this](int id, bool ok, const QString& payload) {
                       replies[id] = {ok, payload};
                     });
    return bridge;
  }

  // Serves the event loop until the reply to `id` arrives.
  Reply Await(int id) {
    QElapsedTimer timer;
    timer.start();
    // Processing events is what delivers the queued replies; sleeping here would never see one.
    // After ten seconds the wait gives up, so a lost reply fails the test's check of the payload
    // instead of hanging it.
    while (!replies.contains(id) && timer.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return replies.contains(id) ? replies[id] : Reply{false, "no reply"};
  }

  std::promise<void> started;
  // Built from the promise, so it must stay declared after it.
  std::shared_future<void> ready = started.get_future().share();
  std::map<int, Reply> replies;
  QList<QUrl> opened;
};

TEST_F(BridgeTest, AnswersWithTheMethodsResultOrItsErrorMessageUnchanged) {
  std::string seenArgs;
  auto bridge = Make({
      {"Echo",
       [&](std::string_view args) -> Answer {
         seenArgs = args;
         return R"({"domain":"example.com","message":"Blocked example.com."})";
       }},
      {"Fail", [](std::string_view) -> Answer { return std::unexpected("invalid start time"); }},
      {"Nothing", [](std::string_view) -> Answer { return std::string(); }},
  });

  EXPECT_EQ(bridge->objects().value("App").toStringList(),
            QStringList({"Echo", "Fail", "Nothing"}));

  bridge->call(1, "App", "Echo", R"(["example.com","09:00","17:00"])");
  Reply echo = Await(1);
  EXPECT_TRUE(echo.ok);
  EXPECT_EQ(echo.payload, R"({"domain":"example.com","message":"Blocked example.com."})");
  // Reading this without a lock works because the reply is queued only after the method has
  // returned.
  EXPECT_EQ(seenArgs, R"(["example.com","09:00","17:00"])");

  bridge->call(2, "App", "Fail", "[]");
  Reply fail = Await(2);
  EXPECT_FALSE(fail.ok);
  EXPECT_EQ(fail.payload, "invalid start time");

  bridge->call(3, "App", "Nothing", "[]");
  // A timeout would give "no reply", so the empty text proves that an answer came.
  EXPECT_EQ(Await(3).payload, "");

  // A known object with an unknown method, then an unknown object with a known method: both must
  // be answered, or the page's Promise would stay open.
  bridge->call(4, "App", "Missing", "[]");
  bridge->call(5, "Other", "Echo", "[]");
  EXPECT_FALSE(Await(4).ok);
  EXPECT_FALSE(Await(5).ok);
}

// Whatever a bound method throws, only its own call fails; the next call is answered.
TEST_F(BridgeTest, AMethodThatThrowsRejectsOnlyItsCall) {
  auto bridge = Make({
      {"Throws", [](std::string_view) -> Answer { throw std::runtime_error("type_error.316"); }},
      {"ThrowsAnything", [](std::string_view) -> Answer { throw 42; }},
      {"Echo", [](std::string_view) -> Answer { return std::string("true"); }},
  });
  // One exception derives from std::exception and the other is a plain int, so each catch branch
  // of the worker is taken once.
  bridge->call(1, "App", "Throws", "[]");
  bridge->call(2, "App", "ThrowsAnything", "[]");
  for (int id : {1, 2}) {
    Reply reply = Await(id);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.payload, "something went wrong; please try again");
  }
  bridge->call(3, "App", "Echo", "[]");
  EXPECT_TRUE(Await(3).ok);
}

TEST_F(BridgeTest, RunsCallsConcurrently) {
  // Each call waits until both are running: calls run one after another would never finish.
  std::latch bothRunning(2);
  auto slow = [&](std::string_view) -> Answer {
    // The first call lowers the count from 2 to 1 and blocks; the second brings it to 0 and frees
    // both.
    bothRunning.arrive_and_wait();
    return std::string("true");
  };
  auto bridge = Make({{"Slow", slow}});
  bridge->call(1, "App", "Slow", "[]");
  bridge->call(2, "App", "Slow", "[]");
  EXPECT_TRUE(Await(1).ok);
  EXPECT_TRUE(Await(2).ok);
}

TEST_F(BridgeTest, HoldsCallsUntilStartUpHasRun) {
  std::atomic<bool> ran = false;
  std::promise<void> later;
  Bridge bridge({{"App",
                  {{"Run",
                    [&](std::string_view) -> Answer {
                      ran = true;
                      return std::string();
                    }}}}},
                later.get_future().share(), [](const QUrl&) {});
  bridge.call(1, "App", "Run", "[]");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ran);
  // This has to come before WaitForCalls, which would otherwise loop for good on a worker still
  // waiting for start-up.
  later.set_value();
  bridge.WaitForCalls();
  EXPECT_TRUE(ran);
}

TEST_F(BridgeTest, OpensOnlyWebAddresses) {
  auto bridge = Make({});
  bridge->openURL(1, "https://example.com/signup");
  bridge->openURL(2, "file:///etc/passwd");
  bridge->openURL(3, "javascript:alert(1)");
  EXPECT_TRUE(Await(1).ok);
  EXPECT_FALSE(Await(2).ok);
  EXPECT_FALSE(Await(3).ok);
  // The whole list is compared, so a refused address that still reached the browser callback would
  // show up as an extra entry.
  EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.com/signup")}));
}

}  // namespace
}  // namespace hushgate::shell
