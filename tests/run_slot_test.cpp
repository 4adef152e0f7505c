// One installation, repair or pack-only download at a time, and a cancellation that always
// reaches the run it was meant for.
#include "bridge/run_slot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"
#include "support/recording_sink.hpp"
#include "support/scripted_server.hpp"
#include "support/service_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tess::Json;
using tess::testing::Reply;

// How long each wait in these tests may last before the future counts as stuck, so a broken run
// fails the test instead of hanging it.
constexpr auto patience = 10s;

// The project record passed to every command; its id and version make up the version path scripted
// in SetUp, so changing one means changing the other.
Json record() { return {{"id", "tSsRn8pk"}, {"name", "Tessarine"}, {"description", "D"}, {"version", "1.0"}}; }

class RunSlot : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends every lookup and download to the scripted local server.
        settings.modrinth_api_base(server.url("/v2"));
        server.script(
            "/v2/project/tSsRn8pk/version/1.0",
            Reply::json(Json{
                {"id", "v"},
                {"files", {{{"filename", "p.mrpack"}, {"url", server.url("/cdn/p.mrpack")}, {"size", 100 * 1000}}}}}
                            .dump()));
        // Five seconds of body: the download is still running while the test calls others.
        server.script("/cdn/p.mrpack", Reply::in_pieces(100, 1000, 50ms));
        // The promise is shared so the sink's lambda can outlive SetUp. It is fulfilled at the
        // first progress event with more than zero bytes, which tells a test the download is
        // really under way.
        auto first_bytes = std::make_shared<std::promise<void>>();
        receiving = first_bytes->get_future();
        // call_once keeps set_value to a single call, because a second set_value on the promise
        // would throw.
        sink.on_event = [first_bytes, once = std::make_shared<std::once_flag>()](const auto& e) {
            if (e.name == "install-progress" && e.payload.value("bytes", 0) > 0)
                std::call_once(*once, [&] { first_bytes->set_value(); });
        };
        tess::register_all_commands(table);
    }
    void TearDown() override {
        // Lets any run still working end before the server and folder are torn down. The
        // cancellation flag is cleared after that, so a cancel in one test is not seen by the
        // next.
        table.wait_idle();
        tess::cancellation_flag().store(false);
    }

    // Dispatches a command and turns its completion callback into a future. The promise is shared
    // because the callback can fire on another thread after start has returned.
    std::future<tess::CommandResult> start(const std::string& command, Json args) {
        auto reply = std::make_shared<std::promise<tess::CommandResult>>();
        auto answer = reply->get_future();
        table.dispatch(command, std::move(args), sink, [reply](const tess::CommandResult& r) { reply->set_value(r); });
        return answer;
    }
    std::future<tess::CommandResult> start_download() {
        return start("download_mrpack_file", {{"modpack", record()}, {"targetDir", (dir / "out").string()}});
    }
    // Records a failure if the answer is not ready within patience, then takes its value.
    static tess::CommandResult answer_of(std::future<tess::CommandResult>& answer) {
        EXPECT_EQ(answer.wait_for(patience), std::future_status::ready);
        return answer.get();
    }

    tess::testing::ScopedServiceSettings settings;
    tess::testing::ScriptedServer server;
    tess::testing::TempDir dir;
    tess::testing::RecordingSink sink;
    std::future<void> receiving;
    tess::CommandTable table;
};

// The three refused calls are the other run kinds that share the one slot. Each must be answered
// while the download is still inside its five-second body, and neither target folder may be
// created.
TEST_F(RunSlot, WhileARunHoldsTheSlotTheOthersAreRefusedAtOnceAndLeaveTheFlagAlone) {
    auto running = start_download();
    ASSERT_EQ(receiving.wait_for(patience), std::future_status::ready);

    const Json game = (dir / "game").string();
    std::vector<std::pair<std::string, Json>> others = {
        {"install_modpack", {{"modpack", record()}, {"gamepath", game}}},
        {"repair_launcher_profile", {{"modpack", record()}, {"gamepath", game}}},
        {"download_mrpack_file", {{"modpack", record()}, {"targetDir", (dir / "other").string()}}},
    };
    for (auto& [command, args] : others) {
        auto other = start(command, args);
        auto result = answer_of(other);
        ASSERT_FALSE(result.ok()) << command;
        EXPECT_EQ(result.error(), "Another installation is already running") << command;
    }
    // wait_for(0s) checks without blocking: the download must still be running after every refusal
    // came back.
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout) << "the refusals did not wait for the run";
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    EXPECT_FALSE(std::filesystem::exists(dir / "game"));

    auto cancel = start("cancel_installation", Json::object());
    ASSERT_TRUE(answer_of(cancel).ok());
    auto result = answer_of(running);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Download cancelled by user");
}

TEST_F(RunSlot, ADownloadStartedRightAfterACancelDoesNotTakeTheCancelAway) {
    auto running = start_download();
    ASSERT_EQ(receiving.wait_for(patience), std::future_status::ready);

    auto cancel = start("cancel_installation", Json::object());
    // The second download goes out a millisecond after the cancel, so it may arrive before or
    // after the cancel is handled, and the first run must be cancelled in both orders.
    std::this_thread::sleep_for(1ms);
    auto second = start_download();

    auto result = answer_of(running);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Download cancelled by user");
    ASSERT_TRUE(answer_of(cancel).ok());
    (void)answer_of(second);  // refused, or run in full once the first had ended: either is sound
}

// Cancel, then install again at once: the new run waits for the cancelled one to stop instead of
// being refused.
TEST_F(RunSlot, ARunCalledAfterACancelWaitsForTheCancelledRunToEnd) {
    auto running = start_download();
    ASSERT_EQ(receiving.wait_for(patience), std::future_status::ready);
    auto cancel = start("cancel_installation", Json::object());
    ASSERT_TRUE(answer_of(cancel).ok());
    auto again = start_download();

    auto first = answer_of(running);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "Download cancelled by user");
    // Rescripts the body only after the cancelled run ended: the same 100000 bytes in ten pieces
    // with no pause, so the waiting run finishes quickly.
    server.script("/cdn/p.mrpack", Reply::in_pieces(10, 10000, 0ms));
    auto second = answer_of(again);
    ASSERT_TRUE(second.ok()) << second.error();
    // A successful download answers with the saved file's path, whose size must match the scripted
    // 100 * 1000 bytes.
    EXPECT_EQ(std::filesystem::file_size(second.value().get<std::string>()), 100u * 1000u);
}

// A run whose call came before the cancellation, but whose work had not yet taken the slot
// when the cancellation was handled, is cancelled; a run called after it is not.
TEST(RunSlotOrder, ACancellationReachesTheRunsCalledBeforeItAndNoLaterOne) {
    tess::CommandTable table;
    tess::register_all_commands(table);
    tess::NullEventSink sink;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    // A run that waits before it takes the slot, as a task the runtime starts late would.
    table.add("late_run", tess::CommandKind::async, [released](tess::CommandCall& call) -> tess::CommandResult {
        released.wait();
        auto ticket = tess::take_run_slot(call.number());
        if (!ticket) return tess::fail(std::string(tess::another_run_text));
        return Json(tess::is_cancelled());
    });
    auto call = [&](const std::string& name) {
        auto reply = std::make_shared<std::promise<tess::CommandResult>>();
        auto answer = reply->get_future();
        table.dispatch(name, Json::object(), sink, [reply](const tess::CommandResult& r) { reply->set_value(r); });
        return answer;
    };

    auto before = call("late_run");
    auto cancel = call("cancel_installation");
    // The cancel answers while late_run is still blocked, so the cancellation is handled before
    // that run has taken the slot.
    ASSERT_EQ(cancel.wait_for(patience), std::future_status::ready);
    go.set_value();
    ASSERT_EQ(before.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(before.get().value(), Json(true)) << "the cancellation was meant for this run";

    // Dispatched after the cancel, so it must report false.
    auto after = call("late_run");
    ASSERT_EQ(after.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(after.get().value(), Json(false)) << "an earlier cancellation is not held against a later run";
    // This test has no fixture, so it does the TearDown cleanup itself.
    table.wait_idle();
    tess::cancellation_flag().store(false);
}

}  // namespace
