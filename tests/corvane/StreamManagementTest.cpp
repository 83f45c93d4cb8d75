/*
 * Checks the saved form of a stream management state: that it reads back into an equal state, and
 * that damaged text is refused. One sample state with awkward values feeds the round trip and,
 * through text replacement, the damaged inputs. Refusal is tested on a state that was full
 * beforehand, so it also has to empty it.
 */
#include <corvane/StreamManagement.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using State = corvane::StreamManagement::State;

namespace {

// The values strain the text format: line breaks inside the id and a stanza, colons in the
// location, counters close to the 32-bit limit, a NUL byte and an empty stanza.
State sample() {
    State state;
    state.id = "g2gCZAAEdGVzdG0AAAAI\nline two";
    state.jid = "user@host/work";
    state.location = "[2001:db8::1]:5222";
    state.resumable = true;
    state.maxSeconds = 300;
    state.handled = 4294967295u;
    state.acknowledged = 4294967290u;
    // The explicit length 8 keeps the NUL and what follows it (3 + 1 + 4 bytes); without it the
    // string would stop at "nul".
    state.unacknowledged = {"<message to='a@b'><body>one\nline</body></message>", std::string("nul\0byte", 8), ""};
    return state;
}

void expectEqual(const State& a, const State& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.jid, b.jid);
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.resumable, b.resumable);
    EXPECT_EQ(a.maxSeconds, b.maxSeconds);
    EXPECT_EQ(a.handled, b.handled);
    EXPECT_EQ(a.acknowledged, b.acknowledged);
    EXPECT_EQ(a.unacknowledged, b.unacknowledged);
}

TEST(StreamManagementState, SentCountsWrapAt2To32) {
    // 4294967290 acknowledged plus the 3 stanzas still waiting gives 4294967293.
    EXPECT_EQ(sample().sent(), 4294967293u);
    EXPECT_EQ(State().sent(), 0u);
}

// Both conditions are needed, so each is taken away in turn from a state that can resume.
TEST(StreamManagementState, CanResumeOnlyWithAnIdTheServerKeeps) {
    State state = sample();
    EXPECT_TRUE(state.canResume());
    state.resumable = false;
    EXPECT_FALSE(state.canResume());
    state = sample();
    state.id.clear();
    EXPECT_FALSE(state.canResume());
}

TEST(StreamManagementState, SavedTextReadsBackIntoAnEqualState) {
    const State original = sample();
    State restored;
    ASSERT_TRUE(restored.restore(original.save()));
    expectEqual(restored, original);
    EXPECT_EQ(restored.save(), original.save());
}

TEST(StreamManagementState, SavedTextOfAnEmptyState) {
    // Each text field is written as its length, a space and the bytes, which is how line breaks
    // can stand inside a value. The sample's location, for example, is saved with length 18.
    EXPECT_EQ(State().save(),
              "corvane stream management 1\nid 0 \njid 0 \nlocation 0 \nresumable 0\nmax 0\nhandled 0\nacknowledged 0\n"
              "stanzas 0\n");
}

struct Damaged {
    const char* name;
    std::string text;
};

// GoogleTest prints the name through this, not the saved text with its NUL byte.
void PrintTo(const Damaged& damaged, std::ostream* out) { *out << damaged.name; }

class StreamManagementRestore : public ::testing::TestWithParam<Damaged> {};

TEST_P(StreamManagementRestore, RefusesAndLeavesAnEmptyState) {
    // Starts from a full state, so equality with State() proves the refusal cleared the old
    // values.
    State state = sample();
    EXPECT_FALSE(state.restore(GetParam().text));
    expectEqual(state, State());
}

std::string saved() { return sample().save(); }

// Changes the first occurrence only. If the text to replace is absent, replace() throws
// std::out_of_range, so a change of format cannot quietly leave a case undamaged.
std::string replaced(const std::string& from, const std::string& to) {
    std::string text = saved();
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Each entry spoils one thing. Stanza count 2 leaves the third stanza as trailing bytes, while 4
// asks for one that is not there. 4294967296 is one more than 32 bits hold, and
// 18446744073709551615 is the largest 64-bit value, to be refused like the others. FieldsSwapped
// exchanges two names and leaves the values in place.
INSTANTIATE_TEST_SUITE_P(
    Damage, StreamManagementRestore,
    ::testing::Values(Damaged{"Empty", ""}, Damaged{"OtherVersion", replaced("management 1", "management 2")},
                      Damaged{"Truncated", saved().substr(0, saved().size() - 1)},
                      Damaged{"TrailingBytes", saved() + "x"},
                      Damaged{"MoreStanzasThanSaved", replaced("stanzas 3", "stanzas 4")},
                      Damaged{"FewerStanzasThanSaved", replaced("stanzas 3", "stanzas 2")},
                      Damaged{"LengthBeyondTheText", replaced("location 18", "location 99")},
                      Damaged{"CountAbove2To32", replaced("handled 4294967295", "handled 4294967296")},
                      Damaged{"SignedCount", replaced("max 300", "max -300")},
                      Damaged{"FlagNotZeroOrOne", replaced("resumable 1", "resumable 2")},
                      Damaged{"FieldsSwapped", replaced("max 300\nhandled", "handled 300\nmax")},
                      Damaged{"HugeStanzaCount", replaced("stanzas 3", "stanzas 18446744073709551615")}),
    [](const ::testing::TestParamInfo<Damaged>& test) { return test.param.name; });

}  // namespace
