/*
 * Tests the command table through dispatch. Lookup is exact, and argument errors name the key, the
 * command and the reason. Extra keys are ignored, and null optional values count as absent. Sync
 * commands reply on the caller's thread before dispatch returns, async ones never hold up the
 * caller, and cancel_installation sets the process-wide cancellation flag. Tests that touch that
 * flag clear it before and after, because every test in the process shares it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "bridge/cancellation.hpp"
#include "commands/commands.hpp"

namespace {

using tess::CommandCall;
using tess::CommandKind;
using tess::CommandResult;
using tess::CommandTable;
using tess::Json;

// Runs one call and waits for its reply.
CommandResult call(CommandTable& table, const std::string& name, Json args) {
    // The promise carries the reply from whichever thread the command answers on, and get blocks
    // until the callback has run.
    tess::NullEventSink sink;
    std::promise<CommandResult> reply;
    auto answer = reply.get_future();
    table.dispatch(name, std::move(args), sink, [&](const CommandResult& r) { reply.set_value(r); });
    return answer.get();
}

class CommandBridge : public ::testing::Test {
protected:
    // Each test gets a fresh table with every command registered.
    void SetUp() override { tess::register_all_commands(table); }
    CommandTable table;
};

TEST_F(CommandBridge, UnknownOrMisspelledNamesAreRejected) {
    // These names differ from real ones only in case or by a trailing space, or are unknown, so
    // lookup neither folds case nor trims.
    for (std::string name : {"Install_Modpack", "PATH_JOIN", "path_join ", "nothing"}) {
        auto result = call(table, name, Json::object());
        ASSERT_FALSE(result.ok()) << name;
        EXPECT_EQ(result.error(), "command " + name + " not found");
    }
}

struct ArgumentCase {
    const char* command;
    const char* args;
    const char* error;
};

// Lets gtest print a failing case as its command and arguments.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class ArgumentRejection : public CommandBridge, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentRejection, NamesTheKeyTheCommandAndTheReason) {
    const auto& c = GetParam();
    auto result = call(table, c.command, Json::parse(c.args));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
}

// Each error has the form "invalid args `key` for command `name`: reason". When both keys are
// missing, the error names `path`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRejection,
    ::testing::Values(
        ArgumentCase{
            "path_join", R"({"path": "/a"})",
            "invalid args `secondPath` for command `path_join`: command path_join missing required key secondPath"},
        ArgumentCase{"path_join", R"({})",
                     "invalid args `path` for command `path_join`: command path_join missing required key path"},
        ArgumentCase{"path_join", R"({"path": 5, "secondPath": "b"})",
                     "invalid args `path` for command `path_join`: invalid type: integer `5`, expected a string"},
        ArgumentCase{"directory_exists", R"({"path": null})",
                     "invalid args `path` for command `directory_exists`: invalid type: null, expected a string"},
        ArgumentCase{"get_env_var", R"({"varName": ["X"]})",
                     "invalid args `varName` for command `get_env_var`: invalid type: sequence, expected a string"}));

TEST_F(CommandBridge, ExtraKeysAreIgnored) {
    // The keys window and handle are not arguments of path_join; they are ignored and the join
    // still gives "/a/b".
    auto result = call(table, "path_join",
                       Json::parse(R"({"window": {"label": "main"}, "path": "/a", "secondPath": "b", "handle": 1})"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "/a/b");
}

TEST(CommandArguments, OptionalValuesTreatNullLikeAbsence) {
    tess::NullEventSink sink;
    CommandCall absent("c", Json::object(), sink);
    // Explicit nulls must read exactly like missing keys for both optional_text and optional_bool.
    CommandCall null_values("c", Json::parse(R"({"launcherType": null, "isUpdateMode": null})"), sink);
    for (auto* c : {&absent, &null_values}) {
        EXPECT_FALSE(c->optional_text("launcherType").has_value());
        EXPECT_FALSE(c->optional_bool("isUpdateMode").has_value());
    }
    CommandCall given("c", Json::parse(R"({"launcherType": "modrinth", "isUpdateMode": false, "modpack": null})"),
                      sink);
    EXPECT_EQ(given.optional_text("launcherType"), "modrinth");
    EXPECT_EQ(given.optional_bool("isUpdateMode"), false);
    // any hands back the raw value, here a JSON null, without turning it into an empty optional.
    EXPECT_TRUE(given.any("modpack").is_null());
}

TEST(CommandDispatch, SyncRepliesBeforeReturningAndAsyncNeverBlocksTheCaller) {
    CommandTable table;
    std::promise<void> release;
    auto released = release.get_future().share();
    // A shared future lets both concurrent calls of "slow" wait on the same release.
    table.add("slow", CommandKind::async, [released](CommandCall&) -> CommandResult {
        released.wait();
        return Json("slow done");
    });
    table.add("quick", CommandKind::sync, [](CommandCall&) -> CommandResult {
        return Json(std::this_thread::get_id() == std::this_thread::get_id());
    });

    tess::NullEventSink sink;
    std::atomic<int> slow_replies{0};
    const auto caller = std::this_thread::get_id();
    // Two async calls of the same command run at once; neither holds up the caller.
    table.dispatch("slow", Json::object(), sink, [&](const CommandResult&) { ++slow_replies; });
    table.dispatch("slow", Json::object(), sink, [&](const CommandResult&) { ++slow_replies; });
    std::thread::id quick_thread;
    bool replied = false;
    table.dispatch("quick", Json::object(), sink, [&](const CommandResult&) {
        quick_thread = std::this_thread::get_id();
        replied = true;
    });
    // The reply flag is already set when dispatch returns, on the caller's own thread, while both
    // slow calls are still blocked.
    EXPECT_TRUE(replied);
    EXPECT_EQ(quick_thread, caller);
    EXPECT_EQ(slow_replies.load(), 0);
    release.set_value();
    // wait_idle returns only after both async replies have been delivered, so the count is 2.
    table.wait_idle();
    EXPECT_EQ(slow_replies.load(), 2);
}

TEST(CommandDispatch, AsyncArgumentErrorsAreRepliedAsRejections) {
    CommandTable table;
    bool ran = false;
    table.add("needs_text", CommandKind::async, [&](CommandCall& c) -> CommandResult {
        // The missing key stops the handler here, so ran stays false and the failure comes back as
        // a rejected result.
        auto value = c.text("gamepath");
        ran = true;
        return Json(value);
    });
    auto result = call(table, "needs_text", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "invalid args `gamepath` for command `needs_text`: command needs_text missing required key gamepath");
    EXPECT_FALSE(ran);
}

TEST_F(CommandBridge, CancelInstallationSetsTheSharedFlagEvenWhenNothingRuns) {
    // Cleared first, since the flag is process-wide and an earlier test may have left it set.
    tess::cancellation_flag().store(false);
    ::testing::internal::CaptureStdout();
    auto first = call(table, "cancel_installation", Json::object());
    auto second = call(table, "cancel_installation", Json::object());
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(first.value().is_null());
    EXPECT_TRUE(tess::is_cancelled());
    // Each call prints its line and succeeds even when no installation is running, including the
    // second, repeated call.
    EXPECT_EQ(out, "Cancellation requested\nCancellation requested\n");
    tess::cancellation_flag().store(false);
}

TEST(CancellationFlag, AStoreOnOneThreadIsSeenOnAnother) {
    tess::cancellation_flag().store(false);
    // join orders the other thread's store before this thread's read.
    std::thread setter([] { tess::cancellation_flag().store(true); });
    setter.join();
    EXPECT_TRUE(tess::is_cancelled());
    tess::cancellation_flag().store(false);
}

}  // namespace
