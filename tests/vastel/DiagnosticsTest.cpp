/*
 * Checks where the library's diagnostic lines end up: in an installed sink with both standard
 * streams silent, or, without a sink, on the stream each line names. The sink is set by a free
 * function and would outlast a test, so the collector resets it when destroyed.
 */
#include <vastel/Diagnostics.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <corvane/Session.h>
#include <orlix/xpath/Query.h>

using vastel::DiagnosticStream;

namespace {

using Lines = std::vector<std::pair<DiagnosticStream, std::string>>;

// Collects what the library writes while it lives, then puts the default back.
class CollectedDiagnostics {
public:
    // The sink holds this, so the object must stay where it is, and the destructor has to remove
    // the sink before lines is gone.
    CollectedDiagnostics() {
        vastel::setDiagnosticSink(
            [this](DiagnosticStream stream, const std::string& line) { lines.emplace_back(stream, line); });
    }
    ~CollectedDiagnostics() { vastel::setDiagnosticSink(nullptr); }
    CollectedDiagnostics(const CollectedDiagnostics&) = delete;
    CollectedDiagnostics& operator=(const CollectedDiagnostics&) = delete;

    Lines lines;
};

}  // namespace

TEST(Diagnostics, EveryLineTheLibraryWritesReachesTheSinkAndNoStandardStream) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    Lines lines;
    {
        CollectedDiagnostics collected;
        {
            // The inner scope destroys the session before the queries run, so its lines, including
            // those from its destruction, come first.
            corvane::Session session;
            session.connect("host", corvane::Session::Sasl, "user", "work", "pencil", false, true);
        }
        // The exception is expected and dropped; what counts is the line written along the way.
        try {
            orlix::XPath::Query rejected("/a]");
        } catch (const orlix::XPath::Query::Invalid&) {}
        orlix::XPath::Query query("/a");
        query.getOps().front()->display();
        // Copied out so that the comparison can wait until both captures have ended, when gtest's
        // own failure messages are no longer swallowed.
        lines = collected.lines;
    }
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    Lines expected = {{DiagnosticStream::StandardError, "Disconnecting in Corvane-Session"},
                      {DiagnosticStream::StandardError, "Found ']' but not in context"},
                      {DiagnosticStream::StandardOutput, "OP: type(NODE) value(a)"}};
    EXPECT_EQ(expected, lines);
}

TEST(Diagnostics, WithoutASinkTheLinesGoToTheirStandardStreams) {
    // Installing a sink and removing it shows that nullptr restores the default, not merely that a
    // fresh program starts with it.
    vastel::setDiagnosticSink([](DiagnosticStream, const std::string&) {});
    vastel::setDiagnosticSink(nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    vastel::diagnose("to standard error");
    vastel::diagnose("to standard output", DiagnosticStream::StandardOutput);
    EXPECT_EQ("to standard output\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("to standard error\n", testing::internal::GetCapturedStderr());
}
