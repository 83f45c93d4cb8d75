/*
 * The tests feed a Trace with pieces of XML, as they would be sent or received, and compare the
 * lines it writes to a string stream. A parameterized test checks that credentials are replaced by
 * "***" wherever the pieces are split, in both directions. Two plain tests then check the exact
 * lines, their direction marks and the switch that turns the trace off.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Trace.h"

namespace {

struct MaskCase {
    const char* name;
    std::vector<std::string> pieces;  // sent one after the other
    std::string shown;                // every line of the trace, joined
};

// Each call makes a new Trace, so no half-open credential carries over from one case to the next.
// The received side passes a length with the data, while the sent side relies on the terminating
// zero.
std::string traceOf(const std::vector<std::string>& pieces, bool received) {
    std::ostringstream out;
    example::Trace testling(out, true);
    for (const std::string& piece : pieces)
        if (received)
            testling.received(piece.data(), static_cast<long>(piece.size()));
        else
            testling.sent(piece.c_str());
    return out.str();
}

// The lines without their direction marks, joined.
std::string shownText(const std::string& trace) {
    std::istringstream lines(trace);
    std::string text;
    // "SEND " and "RECV " are both five characters long. A shorter line would make substr throw
    // std::out_of_range.
    for (std::string line; std::getline(lines, line);) text += line.substr(5);
    return text;
}

class TraceMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(TraceMasking, HidesEveryCredentialWhateverThePiecesAre) {
    const MaskCase& c = GetParam();
    for (bool received : {false, true}) {
        SCOPED_TRACE(received ? "received" : "sent");
        EXPECT_EQ(c.shown, shownText(traceOf(c.pieces, received)));
    }
}

// A piece gets its own "***" when it holds part of a credential: "ab" and "cd" give six asterisks
// together, while the third piece only ends the closing tag and adds none. The lambda at the end
// makes MaskCase::name part of the test's name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceMasking,
    ::testing::Values(
        MaskCase{"login",
                 {"<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>u</username>"
                  "<password>s&amp;cret</password></query></iq>"},
                 "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>u</username>"
                 "<password>***</password></query></iq>"},
        MaskCase{"handshakeInThreePieces",
                 {"<handshake>", "0123456789abcdef", "</handshake>"},
                 "<handshake>***</handshake>"},
        // Each piece is written at once, with its own mark.
        MaskCase{"splitInsideTheCredential", {"<digest>ab", "cd</dig", "est><x/>"}, "<digest>******</digest><x/>"},
        MaskCase{"saslPayload",
                 {"<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AGpvZQBz</auth>"},
                 "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>***</auth>"},
        MaskCase{"splitInsideTheOpeningTag",
                 {"<pass", "word xmlns='a'>pw</password>"},
                 "<password xmlns='a'>***</password>"},
        MaskCase{"emptyElementsHideNothingAfterThem",
                 {"<password/><body>hello</body><hash/>"},
                 "<password/><body>hello</body><hash/>"},
        MaskCase{"plainTraffic",
                 {"<message to='a'><body>pass", "word</body></message>"},
                 "<message to='a'><body>password</body></message>"}),
    [](const ::testing::TestParamInfo<MaskCase>& test) { return std::string(test.param.name); });

TEST(Trace, WritesEveryPieceAsItComesWithoutHoldingBack) {
    std::ostringstream out;
    example::Trace testling(out, true);
    // 13 is the length of the piece: 11 characters of tag and the two of "ab". The mark must be
    // written at once, before the closing tag is known.
    testling.received("<handshake>ab", 13);
    EXPECT_EQ("RECV <handshake>***\n", out.str());
    testling.received("c</handshake>", 13);
    EXPECT_EQ("RECV <handshake>***\nRECV ***</handshake>\n", out.str());
}

TEST(Trace, MarksEachDirectionAndWritesNothingWhenOff) {
    std::ostringstream out;
    example::Trace testling(out, true);
    testling.sent("<presence/>");
    testling.received("<iq/>", 5);
    EXPECT_EQ("SEND <presence/>\nRECV <iq/>\n", out.str());

    std::ostringstream silent;
    example::Trace off(silent, false);
    off.sent("<presence/>");
    off.received("<iq/>", 5);
    EXPECT_EQ("", silent.str());
}

}  // namespace
