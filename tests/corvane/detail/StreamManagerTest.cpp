/*
 * Drives a StreamManager through written transcripts of XMPP stream management and compares what
 * it gives back, line by line. A Transcript holds the steps and the expected lines; Driver splits
 * a step into verb and argument, calls the matching method and writes the resulting Reaction to a
 * log. The server's elements are parsed from XML and the time comes in as a number, so neither a
 * network nor a real clock takes part. One suite holds ordinary exchanges and refusals. The other
 * holds faults, after which the waiting stanzas are handed back.
 */
#include <corvane/detail/StreamManager.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/XML.h"

using corvane::detail::StreamManager;
using Event = StreamManager::Event;
using Fault = StreamManager::Fault;
using Reaction = StreamManager::Reaction;
using Settings = StreamManager::Settings;
using State = StreamManager::State;

namespace {

// The switch has no default, so compilers that check enum switches can point at an event added
// without a name. The "?" after it is for a value outside the enum.
const char* eventName(Event event) {
    switch (event) {
        case Event::None:
            return "None";
        case Event::Enabled:
            return "Enabled";
        case Event::EnableRefused:
            return "EnableRefused";
        case Event::Resumed:
            return "Resumed";
        case Event::ResumeRefused:
            return "ResumeRefused";
        case Event::Faulted:
            return "Faulted";
    }
    return "?";
}

// These names appear in the expected lines, as in "fault CountTooHigh: ...", so a text changed
// here has to be changed in the transcripts too.
const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "None";
        case Fault::CountTooHigh:
            return "CountTooHigh";
        case Fault::CountWentBack:
            return "CountWentBack";
        case Fault::MalformedCount:
            return "MalformedCount";
        case Fault::NotEnabled:
            return "NotEnabled";
        case Fault::OutOfTurn:
            return "OutOfTurn";
        case Fault::WrongStream:
            return "WrongStream";
        case Fault::QueueFull:
            return "QueueFull";
    }
    return "?";
}

// A stanza of the client's, numbered.
std::string stanza(int n) {
    // With a one-digit number the text is 41 bytes long. The QueueFull transcripts count on this:
    // two stanzas are 82 bytes, three are 123. A change to the wording changes those numbers.
    return "<message id='m" + std::to_string(n) + "'><body>" + std::to_string(n) + "</body></message>";
}

// One transcript: the steps the session and the server take, and every line
// the manager's reactions give, in order:
//   "C: text"             a text to send (a stanza itself, when it goes out)
//   "held N"              stanza N is queued but does not go out now
//   "back text"           a stanza handed back
//   "event E"             an event other than None
//   "fault F: reason"     a fault and its reason
//   "refused: reason"     the reason of a refusal
//   "location refused"
//   "state ..."           the state after the step "state"
// Steps: "enable", "resume", "send N" (stanza(N)), "server <xml/>", "handled",
// "handled*N", "tick MS" (milliseconds on the test's clock), "close", "lost",
// "ended", "forget", "adopt" (the case's initial state), "state".
struct Transcript {
    // Also the last part of the gtest name, so it has to be unique in its array and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> steps;
    // Compared as a whole: a missing, extra or moved line fails the test.
    std::vector<std::string> expected;
    // Changes the default settings before the first step. Null leaves them as they are.
    std::function<void(Settings&)> settings = nullptr;
    // Fills the state for the step "adopt". A transcript with that step has to set it, even to a
    // function that does nothing, since calling an empty std::function throws.
    std::function<void(State&)> initial = nullptr;
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// Transcript. Without it a failure would show the struct as raw bytes.
void PrintTo(const Transcript& transcript, std::ostream* out) { *out << transcript.name; }

// Runs one transcript against one StreamManager. Both the manager's state and the log carry over
// from step to step, so a Driver is good for a single run().
class Driver {
public:
    explicit Driver(const Transcript& transcript) : script(transcript) {
        Settings settings;
        // The settings are complete before configure() is called, so a transcript's limits hold
        // from its first step.
        if (script.settings) script.settings(settings);
        testling.configure(settings);
    }

    std::vector<std::string> run() {
        for (const std::string& step : script.steps) {
            perform(step);
            // The sent count is always the acknowledged count plus what waits.
            const State& state = testling.state();
            // The cast keeps the sum in 32 bits, where it wraps as the counter does: 4294967294
            // acknowledged and 3 waiting make 1. With a 64-bit size the sum would be 4294967297
            // and the check would fail at the wrap.
            EXPECT_EQ(state.sent(), state.acknowledged + static_cast<std::uint32_t>(state.unacknowledged.size()))
                << step;
        }
        return log;
    }

private:
    void perform(const std::string& step) {
        // Only the first space parts verb and argument, so the XML after "server" keeps its own
        // spaces. A step without a space is all verb, since substr() takes npos as "up to the
        // end".
        const std::size_t space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : step.substr(space + 1);
        if (verb == "enable") {
            record(testling.enable("user@host/work"));
        } else if (verb == "resume") {
            // resume() returns the request itself and not a Reaction, so it is logged directly.
            log.push_back("C: " + testling.resume());
        } else if (verb == "send") {
            const std::string text = stanza(std::stoi(argument));
            // The manager does not send the stanza but tells by transmit whether the caller is to
            // do so. There are three outcomes: the stanza goes out, it is held during a
            // resumption, or a full queue gives a fault. In the last case it gets no "held" line,
            // because it comes back among the stanzas handed back.
            Reaction reaction = testling.sending(text);
            if (reaction.transmit)
                log.push_back("C: " + text);
            else if (reaction.fault == Fault::None)
                log.push_back("held " + argument);
            // Recorded after the stanza's own line, so a request for an acknowledgement that the
            // stanza sets off follows it in the log.
            record(std::move(reaction));
        } else if (verb == "server") {
            record(testling.receive(*test::parseXML(argument.c_str())));
        } else if (verb.rfind("handled", 0) == 0) {
            // The word "handled" has 7 characters and the star is the eighth, so the number starts
            // at index 8: "handled*7" gives "7". A bare "handled" counts once.
            const int times = verb.size() > 8 ? std::stoi(verb.substr(8)) : 1;
            // Counting starts with the server's enabled element. In
            // RequestAnsweredWithHandledCount one stanza is handled before it and three after it,
            // and the answer is h='3'.
            for (int i = 0; i < times; ++i) testling.handled();
        } else if (verb == "tick") {
            // The time is whatever the transcript says, so waiting costs the test nothing. In
            // RequestWhenIdleByTheApplicationsClock stanza 1 waits from tick 100 to tick 20000,
            // and one request goes out for it, not one per tick, since an unanswered request holds
            // back the next.
            record(testling.tick(std::stoll(argument)));
        } else if (verb == "close") {
            const std::string request = testling.closing();
            // An empty text is no request and adds no line.
            if (!request.empty()) log.push_back("C: " + request);
        } else if (verb == "lost") {
            // True stands for a lost connection: a resumable stream keeps its counts and its queue
            // for a later "resume". When the server declined resumption, or after "close", the
            // waiting stanzas come back at once.
            record(testling.ended(true));
        } else if (verb == "ended") {
            // False stands for a stream that was closed. There is nothing to resume then, so the
            // waiting stanzas come back even if the stream was resumable.
            record(testling.ended(false));
        } else if (verb == "forget") {
            // Gives up a stream that was kept for resumption: its waiting stanzas come back, and
            // the state is empty afterwards.
            record(testling.forget());
        } else if (verb == "adopt") {
            State state;
            // Works on a default State, so a transcript sets just the fields it needs.
            script.initial(state);
            record(testling.adopt(state));
        } else if (verb == "state") {
            const State& state = testling.state();
            // The sent count is left out here, as run() checks it after each step against the two
            // counts that are shown.
            log.push_back("state id=" + state.id + " resumable=" + std::to_string(state.resumable) +
                          " location=" + state.location + " max=" + std::to_string(state.maxSeconds) + " handled=" +
                          std::to_string(state.handled) + " acknowledged=" + std::to_string(state.acknowledged) +
                          " waiting=" + std::to_string(state.unacknowledged.size()));
        } else {
            // Without this a misspelt step would do nothing, and a transcript that expects no line
            // from it would still pass.
            ADD_FAILURE() << "unknown step " << step;
        }
    }

    // Writes the parts of a Reaction in a fixed order: event, fault or refusal, location, texts to
    // send, stanzas handed back. The expected lines of a step have to follow this order, whatever
    // order the manager filled the parts in.
    void record(Reaction reaction) {
        if (reaction.event != Event::None) log.push_back(std::string("event ") + eventName(reaction.event));
        // A reason that comes with a fault explains the fault. A reason alone belongs to a
        // refusal, after which the session can go on, as in EnableRefusedGoesOnWithout.
        if (reaction.fault != Fault::None)
            log.push_back(std::string("fault ") + faultName(reaction.fault) + ": " + reaction.reason);
        else if (!reaction.reason.empty())
            log.push_back("refused: " + reaction.reason);
        if (reaction.locationRefused) log.push_back("location refused");
        for (const std::string& text : reaction.send) log.push_back("C: " + text);
        for (const std::string& text : reaction.handedBack) log.push_back("back " + text);
    }

    // Only a reference, so the transcript has to outlive the Driver, as the parameter of a running
    // test does.
    const Transcript& script;
    StreamManager testling;
    // The lines do not name the step that gave them. A quiet step shows only by the absence of a
    // line, so a "state" step between two others helps where it matters which of them did
    // something.
    std::vector<std::string> log;
};

// enable and request are lines expected in the log, while enabled is a step, so they belong in
// different lists of a Transcript. Objects at this level are initialized from top to bottom, which
// is why the arrays that use these strings have to stay below them.
const std::string enable = "C: <enable resume='true' xmlns='urn:xmpp:sm:3'/>";
const std::string enabled = "server <enabled id='s1' resume='true' xmlns='urn:xmpp:sm:3'/>";
const std::string request = "C: <r xmlns='urn:xmpp:sm:3'/>";

// Gives a step, unlike sent() and back(), which give log lines. The count is a text so that a case
// can also pass something that is no valid count, such as "+1" or "4294967296".
std::string ack(const std::string& h) { return "server <a h='" + h + "' xmlns='urn:xmpp:sm:3'/>"; }
std::string sent(int n) { return "C: " + stanza(n); }
std::string back(int n) { return "back " + stanza(n); }
// Puts both arguments in as they are, so callers have to write text with its apostrophes already
// escaped. The "fault" line carries the same reason unescaped, which is why the two look different
// in the transcripts.
std::string undefinedCondition(const std::string& detail, const std::string& text) {
    return "C: <stream:error><undefined-condition xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>" + detail +
           "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>" + text + "</text></stream:error>";
}

// A resumable stream s1 on which stanzas 1 to 4 were sent and 1 acknowledged.
const std::vector<std::string> fourSentOneAcked = {"enable", enabled, "send 1", "send 2", "send 3", "send 4", ack("1")};
// The acknowledgement adds no line. Four stanzas also stay below the five after which the default
// settings ask for one, so there is no request here either.
const std::vector<std::string> fourSentOneAckedLog = {enable, "event Enabled", sent(1), sent(2), sent(3), sent(4)};

// Joins a shared beginning with a case's own lines. The left side is taken by value, so the shared
// list stays unchanged. The right side has to be spelled out as a vector, since a bare braced list
// cannot be an operand.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns off the requests that depend on the number of stanzas, so the ones left in the log come
// from tick().
void noCountedRequests(Settings& settings) { settings.ackAfterStanzas = 0; }

class StreamManagerTranscript : public ::testing::TestWithParam<Transcript> {};

TEST_P(StreamManagerTranscript, GivesExactlyTheseLines) {
    Driver driver(GetParam());
    EXPECT_EQ(driver.run(), GetParam().expected);
}

// In ResumeResendsWhatWasNotAcknowledgedInOrder, 1 of 4 stanzas is acknowledged and the server
// resumes with h='2': stanza 2 leaves the queue, 3 and 4 go out again, and a request follows. The
// handled count goes on from 7, so the next answer says 8. If the server refuses with h='2', 3 and
// 4 come back; without a count, 2, 3 and 4 do. The fields go by position, so a row with an initial
// state but default settings gives nullptr for the settings.
const Transcript transcripts[] = {
    {"EnableAsksForResumption",
     {"enable", "server <enabled id='s1' max='300' resume='true' xmlns='urn:xmpp:sm:3'/>", "state"},
     {enable, "event Enabled", "state id=s1 resumable=1 location= max=300 handled=0 acknowledged=0 waiting=0"}},
    {"EnableWithoutResumption",
     {"enable", "server <enabled xmlns='urn:xmpp:sm:3'/>", "state"},
     {"C: <enable xmlns='urn:xmpp:sm:3'/>", "event Enabled",
      "state id= resumable=0 location= max=0 handled=0 acknowledged=0 waiting=0"},
     [](Settings& s) { s.resumption = false; }},
    {"ServerDeclinesResumption",
     {"enable", "server <enabled id='s1' xmlns='urn:xmpp:sm:3'/>", "send 1", "lost"},
     {enable, "event Enabled", sent(1), back(1)}},
    {"EnableRefusedGoesOnWithout",
     {"enable", "send 1",
      "server <failed xmlns='urn:xmpp:sm:3'><unexpected-request xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>",
      "send 2", "state"},
     {enable, sent(1), "event EnableRefused", "refused: stream management refused: unexpected-request", sent(2),
      "state id= resumable=0 location= max=0 handled=0 acknowledged=0 waiting=0"}},
    {"RequestAnsweredWithHandledCount",
     {"enable", "handled", enabled, "handled*3", "server <r xmlns='urn:xmpp:sm:3'/>"},
     {enable, "event Enabled", "C: <a h='3' xmlns='urn:xmpp:sm:3'/>"}},
    {"RequestAfterFiveStanzas",
     {"enable", enabled, "send 1", "send 2", "send 3", "send 4", "send 5", "send 6", ack("3"), "state"},
     {enable, "event Enabled", sent(1), sent(2), sent(3), sent(4), sent(5), request, sent(6),
      "state id=s1 resumable=1 location= max=0 handled=0 acknowledged=3 waiting=3"}},
    {"RequestWhenIdleByTheApplicationsClock",
     {"enable", enabled, "tick 0", "send 1", "tick 100", "tick 5099", "tick 5100", "tick 20000", "send 2", "tick 20001",
      ack("1"), "tick 40000"},
     {enable, "event Enabled", sent(1), request, sent(2), request},
     noCountedRequests},
    {"NoIdleRequestWhenAllAcknowledgedOrAsked",
     {"enable", enabled, "send 1", "tick 0", ack("1"), "tick 9000", "send 2", "send 3", "tick 9001", "tick 99999"},
     {enable, "event Enabled", sent(1), sent(2), sent(3), request},
     [](Settings& s) { s.ackAfterStanzas = 2; }},
    {"AcknowledgementsDropTheStanzas",
     fourSentOneAcked + std::vector<std::string>{ack("1"), ack("3"), "state", ack("4"), "ended"},
     fourSentOneAckedLog +
         std::vector<std::string>{"state id=s1 resumable=1 location= max=0 handled=0 acknowledged=3 waiting=1"}},
    {"ResumeResendsWhatWasNotAcknowledgedInOrder",
     fourSentOneAcked + std::vector<std::string>{"handled*7", "lost", "state", "resume",
                                                 "server <resumed h='2' previd='s1' xmlns='urn:xmpp:sm:3'/>", "handled",
                                                 "server <r xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{"state id=s1 resumable=1 location= max=0 handled=7 acknowledged=1 waiting=3",
                                  "C: <resume h='7' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Resumed", sent(3),
                                  sent(4), request, "C: <a h='8' xmlns='urn:xmpp:sm:3'/>"}},
    {"ResumeWithEverythingAcknowledgedResendsNothing",
     fourSentOneAcked + std::vector<std::string>{"lost", "resume",
                                                 "server <resumed h='4' previd='s1' xmlns='urn:xmpp:sm:3'/>", "state"},
     fourSentOneAckedLog +
         std::vector<std::string>{"C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Resumed",
                                  "state id=s1 resumable=1 location= max=0 handled=0 acknowledged=4 waiting=0"}},
    {"StanzasSentDuringResumptionAreHeldThenSent",
     fourSentOneAcked + std::vector<std::string>{"lost", "resume", "send 5",
                                                 "server <resumed h='3' previd='s1' xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog + std::vector<std::string>{"C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "held 5",
                                                    "event Resumed", sent(4), sent(5), request}},
    {"ResumeRefusedHandsBackWhatTheServerDidNotCount",
     fourSentOneAcked + std::vector<std::string>{"lost", "resume",
                                                 "server <failed h='2' xmlns='urn:xmpp:sm:3'><item-not-found "
                                                 "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>",
                                                 "state"},
     fourSentOneAckedLog +
         std::vector<std::string>{"C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event ResumeRefused",
                                  "refused: stream management refused: item-not-found", back(3), back(4),
                                  "state id= resumable=0 location= max=0 handled=0 "
                                  "acknowledged=0 waiting=0"}},
    {"ResumeRefusedWithoutCountHandsBackAllUnacknowledged",
     fourSentOneAcked + std::vector<std::string>{"lost", "resume", "server <failed xmlns='urn:xmpp:sm:3'/>", "enable"},
     fourSentOneAckedLog + std::vector<std::string>{"C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>",
                                                    "event ResumeRefused", "refused: stream management refused",
                                                    back(2), back(3), back(4), enable}},
    {"ForgetHandsBack", fourSentOneAcked + std::vector<std::string>{"lost", "forget", "state"},
     fourSentOneAckedLog +
         std::vector<std::string>{back(2), back(3), back(4),
                                  "state id= resumable=0 location= max=0 handled=0 acknowledged=0 waiting=0"}},
    {"LostBeforeEnabledHandsBack", {"enable", "send 1", "lost"}, {enable, sent(1), back(1)}},
    {"ClosedByServerHandsBack", fourSentOneAcked + std::vector<std::string>{"ended"},
     fourSentOneAckedLog + std::vector<std::string>{back(2), back(3), back(4)}},
    {"CloseAsksFirstAndReadsTheLastAcknowledgement",
     fourSentOneAcked + std::vector<std::string>{"close", "server <r xmlns='urn:xmpp:sm:3'/>", ack("3"), "lost"},
     fourSentOneAckedLog + std::vector<std::string>{request, back(4)}},
    {"CountersWrapAroundAt2To32",
     {"adopt", "resume", "server <resumed h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "handled",
      "server <r xmlns='urn:xmpp:sm:3'/>", "send 4", ack("2"), "state"},
     {"C: <resume h='4294967295' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Resumed", sent(3), request,
      "C: <a h='0' xmlns='urn:xmpp:sm:3'/>", sent(4),
      "state id=s1 resumable=1 location= max=0 handled=0 acknowledged=2 waiting=0"},
     nullptr,
     [](State& s) {
         s.id = "s1";
         s.resumable = true;
         // The highest value of the counter. One more handled stanza takes it to 0, so the next
         // answer to the server says h='0'.
         s.handled = 4294967295u;
         // Three waiting stanzas put the sent count at 4294967294 + 3, which wraps to 1. The
         // server's h='0' is then 2 ahead of this value and not behind it: stanzas 1 and 2 leave
         // the queue and 3 goes out again. Stanza 4 brings the sent count to 2, so the
         // acknowledgement of 2 empties the queue.
         s.acknowledged = 4294967294u;
         s.unacknowledged = {stanza(1), stanza(2), stanza(3)};
     }},
    {"AllowedLocationKept",
     {"enable", "server <enabled id='s1' location='Node2.Example.com:5222' resume='1' xmlns='urn:xmpp:sm:3'/>",
      "state"},
     {enable, "event Enabled",
      "state id=s1 resumable=1 location=Node2.Example.com:5222 max=0 handled=0 acknowledged=0 waiting=0"},
     [](Settings& s) { s.allowedLocations = {"node2.example.com"}; }},
    {"LocationNotAllowedIsDropped",
     {"enable", "server <enabled id='s1' location='evil.example:5222' resume='true' xmlns='urn:xmpp:sm:3'/>", "state"},
     {enable, "event Enabled", "location refused",
      "state id=s1 resumable=1 location= max=0 handled=0 acknowledged=0 waiting=0"},
     [](Settings& s) {
         // Three near misses for evil.example:5222: a parent domain, the same host with another
         // port, and a different address. None of them may match. In AllowedLocationKept, by
         // contrast, an entry without a port allows the host with port 5222, and upper and lower
         // case do not matter.
         s.allowedLocations = {"example", "evil.example:5223", "[::1]"};
     }},
    {"RestoredLocationNotAllowedIsDropped",
     {"adopt", "state"},
     {"state id=s1 resumable=1 location= max=0 handled=0 acknowledged=0 waiting=0"},
     nullptr,
     [](State& s) {
         s.id = "s1";
         s.resumable = true;
         // The default settings do not allow this location, so adopt() drops it as it would be
         // dropped from the server's answer, but without a "location refused" line. The brackets
         // keep the colons of the IPv6 address apart from the one before the port.
         s.location = "[2001:db8::1]:5222";
     }},
    {"AdoptHandsBackTheStateItReplaces",
     {"enable", enabled, "send 1", "adopt"},
     {enable, "event Enabled", sent(1), back(1)},
     nullptr,
     [](State&) {}},
    {"UnknownElementOfTheNamespaceIgnored",
     {"enable", enabled, "server <csi xmlns='urn:xmpp:sm:3'/>", "send 1"},
     {enable, "event Enabled", sent(1)}},
};

// Makes one test per row, named after the row, so a single transcript can be picked with a gtest
// filter.
INSTANTIATE_TEST_SUITE_P(Transcripts, StreamManagerTranscript, ::testing::ValuesIn(transcripts),
                         [](const ::testing::TestParamInfo<Transcript>& test) { return test.param.name; });

// A suite of its own, so that faults are reported under their own test name. The check is the same
// exact comparison as above, so it is up to each row to list its fault and the stanzas that come
// back.
class StreamManagerHostile : public ::testing::TestWithParam<Transcript> {};

TEST_P(StreamManagerHostile, EndsWithItsFaultAndHandsEverythingBack) {
    Driver driver(GetParam());
    EXPECT_EQ(driver.run(), GetParam().expected);
}

// Shared by the cases where four stanzas were sent and the server counts 5, be it in an
// acknowledgement, a resumption or a refusal.
const std::string tooHighDetail = "<handled-count-too-high h='5' send-count='4' xmlns='urn:xmpp:sm:3'/>";

// Counts wrap, so distance decides what is wrong with one. With 4 sent and 1 acknowledged,
// 2147483651 is 2147483647 past the sent count, just under half the 32-bit range, and is too high;
// 4294967295 is 5 behind it and went back. A full queue sends no stream error, and the stanza that
// did not fit comes back after the waiting ones. With a limit of 122 bytes, stanzas 2 and 3 take
// 82, and stanza 4 would make 123.
const Transcript hostile[] = {
    {"AckTooHigh", fourSentOneAcked + std::vector<std::string>{ack("5"), "state"},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "event Faulted", "fault CountTooHigh: the server acknowledged 5 stanzas, but 4 were sent",
             undefinedCondition(tooHighDetail, "the server acknowledged 5 stanzas, but 4 were sent"), back(2), back(3),
             back(4), "state id= resumable=0 location= max=0 handled=0 acknowledged=0 waiting=0"}},
    {"AckFarTooHigh", fourSentOneAcked + std::vector<std::string>{ack("2147483651")},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "event Faulted", "fault CountTooHigh: the server acknowledged 2147483651 stanzas, but 4 were sent",
             undefinedCondition("<handled-count-too-high h='2147483651' send-count='4' xmlns='urn:xmpp:sm:3'/>",
                                "the server acknowledged 2147483651 stanzas, but 4 were sent"),
             back(2), back(3), back(4)}},
    {"AckWentBack", fourSentOneAcked + std::vector<std::string>{ack("3"), ack("2")},
     fourSentOneAckedLog +
         std::vector<std::string>{"event Faulted", "fault CountWentBack: the server's count went back from 3 to 2",
                                  undefinedCondition("", "the server&apos;s count went back from 3 to 2"), back(4)}},
    {"AckWentBackAcrossTheWrap", fourSentOneAcked + std::vector<std::string>{ack("4294967295")},
     fourSentOneAckedLog +
         std::vector<std::string>{"event Faulted",
                                  "fault CountWentBack: the server's count went back from 1 to 4294967295",
                                  undefinedCondition("", "the server&apos;s count went back from 1 to 4294967295"),
                                  back(2), back(3), back(4)}},
    {"AckWithoutCount", fourSentOneAcked + std::vector<std::string>{"server <a xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "event Faulted", "fault MalformedCount: the server's count '' is not a number from 0 to 4294967295",
             undefinedCondition("", "the server&apos;s count &apos;&apos; is not a number from 0 to 4294967295"),
             back(2), back(3), back(4)}},
    {"AckCountOutOfRange",
     {"enable", enabled, ack("4294967296")},
     {enable, "event Enabled", "event Faulted",
      "fault MalformedCount: the server's count '4294967296' is not a number from 0 to 4294967295",
      undefinedCondition("", "the server&apos;s count &apos;4294967296&apos; is not a number from 0 to 4294967295")}},
    {"AckCountSigned",
     {"enable", enabled, ack("+1")},
     {enable, "event Enabled", "event Faulted",
      "fault MalformedCount: the server's count '+1' is not a number from 0 to 4294967295",
      undefinedCondition("", "the server&apos;s count &apos;+1&apos; is not a number from 0 to 4294967295")}},
    {"AckBeforeEnabled",
     {"enable", "send 1", ack("1")},
     {enable, sent(1), "event Faulted",
      "fault NotEnabled: the server acknowledged stanzas before stream management was on",
      undefinedCondition("", "the server acknowledged stanzas before stream management was on"), back(1)}},
    {"RequestWithoutStreamManagement",
     {"server <r xmlns='urn:xmpp:sm:3'/>"},
     {"event Faulted", "fault NotEnabled: the server asked for an acknowledgement before stream management was on",
      undefinedCondition("", "the server asked for an acknowledgement before stream management was on")}},
    {"EnabledTwice",
     {"enable", enabled, "send 1", enabled},
     {enable, "event Enabled", sent(1), "event Faulted",
      "fault OutOfTurn: the server enabled stream management that was not asked for",
      undefinedCondition("", "the server enabled stream management that was not asked for"), back(1)}},
    {"ResumedUnasked",
     {"enable", enabled, "server <resumed h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>"},
     {enable, "event Enabled", "event Faulted", "fault OutOfTurn: the server resumed a stream that was not asked for",
      undefinedCondition("", "the server resumed a stream that was not asked for")}},
    {"FailedUnasked",
     {"enable", enabled, "server <failed xmlns='urn:xmpp:sm:3'/>"},
     {enable, "event Enabled", "event Faulted",
      "fault OutOfTurn: the server refused stream management that was not asked for",
      undefinedCondition("", "the server refused stream management that was not asked for")}},
    {"ResumedAnotherStream",
     fourSentOneAcked +
         std::vector<std::string>{"lost", "resume", "server <resumed h='1' previd='s2' xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Faulted",
             "fault WrongStream: the server resumed stream 's2' instead of 's1'",
             undefinedCondition("", "the server resumed stream &apos;s2&apos; instead of &apos;s1&apos;"), back(2),
             back(3), back(4)}},
    {"ResumedCountTooHigh",
     fourSentOneAcked +
         std::vector<std::string>{"lost", "resume", "server <resumed h='5' previd='s1' xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Faulted",
             "fault CountTooHigh: the server acknowledged 5 stanzas, but 4 were sent",
             undefinedCondition(tooHighDetail, "the server acknowledged 5 stanzas, but 4 were sent"), back(2), back(3),
             back(4)}},
    {"ResumedCountWentBack",
     fourSentOneAcked +
         std::vector<std::string>{"lost", "resume", "server <resumed h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{"C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Faulted",
                                  "fault CountWentBack: the server's count went back from 1 to 0",
                                  undefinedCondition("", "the server&apos;s count went back from 1 to 0"), back(2),
                                  back(3), back(4)}},
    {"FailedCountTooHigh",
     fourSentOneAcked + std::vector<std::string>{"lost", "resume", "server <failed h='5' xmlns='urn:xmpp:sm:3'/>"},
     fourSentOneAckedLog +
         std::vector<std::string>{
             "C: <resume h='0' previd='s1' xmlns='urn:xmpp:sm:3'/>", "event Faulted",
             "fault CountTooHigh: the server acknowledged 5 stanzas, but 4 were sent",
             undefinedCondition(tooHighDetail, "the server acknowledged 5 stanzas, but 4 were sent"), back(2), back(3),
             back(4)}},
    {"QueueFullByCount",
     {"enable", enabled, "send 1", "send 2", "send 3", "state"},
     {enable, "event Enabled", sent(1), sent(2), "event Faulted",
      "fault QueueFull: the server left 2 stanzas (82 bytes) unacknowledged", back(1), back(2), back(3),
      "state id= resumable=0 location= max=0 handled=0 acknowledged=0 waiting=0"},
     [](Settings& s) { s.maxUnackedStanzas = 2; }},
    {"QueueFullByBytes",
     {"enable", enabled, "send 1", "send 2", ack("1"), "send 3", "send 4"},
     {enable, "event Enabled", sent(1), sent(2), sent(3), "event Faulted",
      "fault QueueFull: the server left 2 stanzas (82 bytes) unacknowledged", back(2), back(3), back(4)},
     [](Settings& s) { s.maxUnackedBytes = 122; }},
};

// The prefix differs from the one of the first suite, so the two sets can be run apart.
INSTANTIATE_TEST_SUITE_P(Servers, StreamManagerHostile, ::testing::ValuesIn(hostile),
                         [](const ::testing::TestParamInfo<Transcript>& test) { return test.param.name; });

}  // namespace
