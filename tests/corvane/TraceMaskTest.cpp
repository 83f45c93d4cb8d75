/*
 * Checks that a TraceMask replaces the content of credential elements and the values of entity
 * declarations in XMPP traffic with "***", and gives other traffic back byte for byte, wherever
 * the text is cut. A mask keeps its place in the XML between calls, so the pieces of one stream go
 * through one mask in order. The parameterised suites cut a text with splits(), run each cutting
 * through masked() and compare; the credential suite strips the marks first, because their number
 * depends on the cuts. The single tests at the end pin the output piece by piece, reset(), and one
 * mask per direction.
 */
#include <corvane/TraceMask.h>

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <string>
#include <vector>

using corvane::TraceMask;
using Texts = std::vector<std::string>;

namespace {

// Holds no asterisk, so erasing "***" cannot eat into it, and no quote, "<", "&" or "]", so it can
// stand in element text, a quoted entity value or a CDATA section without ending it.
const char* const secret = "s3cr3T+/=";

// Each text through one mask, in order.
Texts masked(const Texts& texts) {
    // A new mask for each call: state carries over from piece to piece, but not from one cutting
    // of a text to the next.
    TraceMask testling;
    Texts shown;
    for (const std::string& text : texts) shown.push_back(testling.mask(text));
    return shown;
}

std::string joined(const Texts& texts) {
    std::string all;
    for (const std::string& text : texts) all += text;
    return all;
}

// The search starts again from the front after each removal, so adjacent marks go too: "a******b"
// becomes "ab". An empty what would be found at 0 for ever, so callers must pass at least one
// character.
std::string erased(std::string text, const std::string& what) {
    for (std::string::size_type at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
    return text;
}

// Every way of handing the text over: whole, split in two at every place,
// and byte by byte.
std::vector<Texts> splits(const std::string& text) {
    // A text of n bytes, n at least 1, gives n + 1 ways: "abc" gives {abc}, {a, bc}, {ab, c} and
    // {a, b, c}. Cuts fall between bytes, not characters, so a multibyte name is also cut in its
    // middle.
    std::vector<Texts> ways = {{text}};
    for (std::size_t at = 1; at < text.size(); ++at) ways.push_back({text.substr(0, at), text.substr(at)});
    Texts bytes;
    for (char c : text) bytes.push_back(std::string(1, c));
    ways.push_back(bytes);
    return ways;
}

// The name becomes part of the test's name, so it must be unique in the suite and made of
// characters that GoogleTest accepts there, such as letters and digits.
struct CredentialCase {
    const char* name;
    std::string before;  // the text is before + secret + after
    std::string after;
};

class TraceMaskCredential : public ::testing::TestWithParam<CredentialCase> {};

TEST_P(TraceMaskCredential, HidesTheContentWhole) {
    const CredentialCase& c = GetParam();
    // Given in one piece, the secret must turn into exactly one mark, with the markup on both
    // sides untouched.
    EXPECT_EQ(Texts({c.before + "***" + c.after}), masked({c.before + secret + c.after}));
}

// However the text is split, no piece shows any of the secret, and the
// pieces joined are the text with the secret taken out and "***" put in.
TEST_P(TraceMaskCredential, HidesTheContentHoweverTheTextIsSplit) {
    const CredentialCase& c = GetParam();
    const std::string text = c.before + secret + c.after;
    for (const Texts& pieces : splits(text)) {
        // A failure with two pieces prints where the cut fell; for the others the count is enough
        // to tell the whole text from the single bytes.
        SCOPED_TRACE(pieces.size() == 2 ? pieces[0] + " | " + pieces[1] : std::to_string(pieces.size()) + " pieces");
        const std::string shown = joined(masked(pieces));
        // A cut inside the secret gives one mark for each piece that holds part of it, so the
        // marks are removed before comparing. This works only while before and after contain no
        // "***" themselves.
        EXPECT_EQ(c.before + c.after, erased(shown, "***"));
        // Needed beside the check above, which would also pass if the secret were dropped without
        // leaving a mark.
        EXPECT_NE(std::string::npos, shown.find("***"));
    }
}

// A std::string rather than a literal, so that "<auth " + sasl compiles; two literals cannot be
// added.
const std::string sasl = "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'";

// The SASL element names count only in the SASL namespace, so several cases spell it in unusual
// ways: &#97; is "a", which makes "xmpp-s&#97;sl" read "xmpp-sasl". Where the namespace cannot be
// worked out, as with &sasl; or the malformed &#x;, the content is expected to be hidden. The same
// goes for a name whose prefix of 300 characters pushes the local name out of reach.
INSTANTIATE_TEST_SUITE_P(
    Forms, TraceMaskCredential,
    ::testing::Values(
        CredentialCase{"LoginPassword",
                       "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username>"
                       "<resource>work</resource><password>",
                       "</password></query></iq>"},
        CredentialCase{"LoginDigest",
                       "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><username>joe</username><digest>",
                       "</digest></query></iq>"},
        CredentialCase{"ZeroKnowledgeHash", "<iq id='j1' type='set'><query xmlns='jabber:iq:auth'><hash>",
                       "</hash></query></iq>"},
        CredentialCase{"RegistrationPassword",
                       "<iq id='j1' type='set'><query xmlns='jabber:iq:register'><username>joe</username>"
                       "<resource>work</resource><password>",
                       "</password></query></iq>"},
        CredentialCase{"Handshake", "<handshake>", "</handshake>"},
        CredentialCase{"SaslAuth", "<auth " + sasl + " mechanism='PLAIN'>", "</auth>"},
        CredentialCase{"SaslResponse", "<response " + sasl + ">", "</response>"},
        CredentialCase{"SaslChallenge", "<challenge " + sasl + ">", "</challenge>"},
        CredentialCase{"SaslSuccess", "<success " + sasl + ">", "</success>"},
        CredentialCase{"SaslWithPrefix",
                       "<s:auth mechanism=\"SCRAM-SHA-1\" xmlns:s=\"urn:ietf:params:xml:ns:xmpp-sasl\">", "</s:auth>"},
        // The namespace as the parser reads it, references replaced.
        CredentialCase{"SaslNamespaceWithACharacterReference",
                       "<auth xmlns='urn:ietf:params:xml:ns:xmpp-s&#97;sl' mechanism='PLAIN'>", "</auth>"},
        CredentialCase{"SaslNamespaceInHexReferencesWithLeadingZeros",
                       "<response xmlns=\"urn&#x003a;ietf&#0000058;params:xml:ns:xmpp-&#x73;&#X61;sl\">",
                       "</response>"},
        CredentialCase{"SaslPrefixWithAReferenceToAMultibyteCharacter",
                       "<\xc3\xa9:challenge xmlns:\xc3\xa9='urn:ietf:params:xml:ns:xmpp-sa&#x73;&#108;'>",
                       "</\xc3\xa9:challenge>"},
        // An entity of a document type may stand for the namespace.
        CredentialCase{"SaslNamespaceFromAnEntity", "<success xmlns='urn:ietf:params:xml:ns:&sasl;'>", "</success>"},
        CredentialCase{"SaslNamespaceWithAMalformedReference", "<auth xmlns='urn:ietf:params:xml:ns:xmpp-s&#x;asl'>",
                       "</auth>"},
        // The value of an entity may spell a credential element.
        CredentialCase{"EntityDeclaration", "<!DOCTYPE s [<!ENTITY p \"", "\">]><s>&p;</s>"},
        CredentialCase{"CDATASection", "<password><![CDATA[", "]]></password>"},
        CredentialCase{"ChildElement", "<password><x a='1'>", "</x></password>"},
        CredentialCase{"InsideAReceivedStream",
                       "<?xml version='1.0'?><stream:stream xmlns='jabber:component:accept' "
                       "xmlns:stream='http://etherx.jabber.org/streams' id='abc'><handshake>",
                       "</handshake><message><body>hi</body></message>"},
        CredentialCase{"AfterAnEmptyCredential", "<password/><hash></hash><digest>", "</digest><body>ok</body>"},
        // Past the part of a name that is kept, its local name is unknown.
        CredentialCase{"NameLongerThanTheMaskReads", "<" + std::string(300, 'p') + ":password>",
                       "</" + std::string(300, 'p') + ":password>"}),
    [](const ::testing::TestParamInfo<CredentialCase>& test) { return std::string(test.param.name); });

class TraceMaskPlain : public ::testing::TestWithParam<std::string> {};

// Nothing is held back, so each piece comes back as it went in.
TEST_P(TraceMaskPlain, LeavesEveryPieceByteForByte) {
    for (const Texts& pieces : splits(GetParam())) {
        SCOPED_TRACE(pieces.size() == 2 ? pieces[0] + " | " + pieces[1] : std::to_string(pieces.size()) + " pieces");
        // Compares piece with piece, not the joined texts, so a mask that kept a byte back until
        // the next call would fail although no byte was lost.
        EXPECT_EQ(pieces, masked(pieces));
    }
}

// Mostly near misses: longer names such as "passwords", credential names inside comments,
// attribute values or CDATA, empty credentials, and SASL element names outside the SASL namespace.
// In the last group, one extra character, be it "2", a line feed or "&", is enough to make another
// namespace. The final text gives its length, 9, because a string built from the bare literal
// would stop at the zero byte after "<a>".
INSTANTIATE_TEST_SUITE_P(
    Traffic, TraceMaskPlain,
    ::testing::Values(
        "<stream:stream to='host' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>",
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='host'>",
        "<iq id='j0' type='get'><query xmlns='jabber:iq:auth'><username>joe</username></query></iq>",
        "<iq id='j0' type='result'><query xmlns='jabber:iq:auth'><username/><password/><digest/><resource/>"
        "</query></iq>",
        "<iq type='result' id='r'><query xmlns='jabber:iq:register'><password></password></query></iq>",
        "<message to='a@b'><body>my password is &lt;password&gt;hunter2&lt;/password&gt;</body></message>",
        "<passwords>a</passwords><hashes>b</hashes><digestive>c</digestive><x:passwordx xmlns:x='u'>d</x:passwordx>",
        "<success xmlns='urn:example'>yes</success><auth>legacy</auth><response xmlns='jabber:client'>r</response>",
        "<challenge xmlns:sasl='urn:ietf:params:xml:ns:xmpp-sasl'>the prefix is not its own</challenge>",
        "<auth xmlns='urn:ietf:params:xml:ns:xmpp-s&#97;sl2'>another namespace</auth>"
        "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl&#10;'>a reference is not normalised</success>"
        "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl\n'>white space is</response>"
        "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl&amp;'>one more character</auth>",
        "<!DOCTYPE s><s>a document type without entities</s>", "<x a='1 > 0' b=\"it's <password>\"><y c='/'/>z</x>",
        "<!-- it's a <password>comment</password> --><?pi it's <hash>x</hash>?><body><![CDATA[it's <digest>]]></body>",
        "<presence/>\n<presence type='unavailable'/>", "</stream:stream>", std::string("<a>\0b</a>", 9)),
    [](const ::testing::TestParamInfo<std::string>& test) { return test::caseName(test.index, test.param); });

TEST(TraceMask, EachPieceOfASplitCredentialShowsItsOwnMark) {
    // The content "abcd" is cut in two, and each half gets a mark, so a trace shows that both
    // pieces carried content. The third piece only finishes the end tag and gets none.
    EXPECT_EQ(Texts({"<digest>***", "***</dig", "est><x/>"}), masked({"<digest>ab", "cd</dig", "est><x/>"}));
    // The element name is itself cut, so the mask has to remember "pass" to recognise "password"
    // when the rest comes.
    EXPECT_EQ(Texts({"<pass", "word xmlns='a'>***</password>"}), masked({"<pass", "word xmlns='a'>pw</password>"}));
    // An empty piece inside an open credential gives an empty piece, not a mark, and does not
    // disturb the state.
    EXPECT_EQ(Texts({"<auth " + sasl, " mechanism='PLAIN'>***", "", "***</auth>"}),
              masked({"<auth " + sasl, " mechanism='PLAIN'>AGpv", "", "ZQBz</auth>"}));
}

TEST(TraceMask, HidesEntitiesAndTheBracketsOfTheContentToo) {
    EXPECT_EQ(Texts({"<password>***</password>"}), masked({"<password>a&amp;b</password>"}));
    // Of the three brackets before ">", only the last two end the section. The first belongs to
    // the content "a]" and must go under the mark, or the trace would give away a character of it.
    EXPECT_EQ(Texts({"<password><![CDATA[***]]></password>"}), masked({"<password><![CDATA[a]]]></password>"}));
}

// Inside a credential, the brackets that may end a CDATA section are shown
// once it is known that they do.
TEST(TraceMask, HoldsBackOnlyTheEndOfACDATASectionInACredential) {
    // The bracket after "a" might begin the end of the section, so it is held back, and so is the
    // second one, which makes that piece empty. With "]>" there are three brackets: the first
    // proves to be content and gives the second mark, and the other two are shown with ">".
    EXPECT_EQ(Texts({"<password><![CDATA[***", "", "***]]>", "</password>"}),
              masked({"<password><![CDATA[a]", "]", "]>", "</password>"}));
}

// Its reference puts the element into the document, so the whole value goes.
TEST(TraceMask, HidesACredentialThatAnEntityDeclarationSpells) {
    EXPECT_EQ(
        Texts({"<!DOCTYPE s [<!ENTITY p '***'><!ENTITY % q \"***\">]><s>&p;</s>"}),
        masked({"<!DOCTYPE s [<!ENTITY p '<password>pw</password>'><!ENTITY % q \"<hash>h</hash>\">]><s>&p;</s>"}));
}

TEST(TraceMask, EmptyCredentialsAreLeftAlone) {
    // Both texts go through one mask, so this also shows that the first element is closed again
    // before the second arrives. With no content there is nothing to mark.
    EXPECT_EQ(Texts({"<password></password>", "<handshake/>"}), masked({"<password></password>", "<handshake/>"}));
}

TEST(TraceMask, ResetForgetsAnOpenCredential) {
    TraceMask testling;
    EXPECT_EQ("<password>***", testling.mask("<password>sec"));
    // Shows that the credential is still open just before the reset; otherwise the last check
    // would prove nothing.
    EXPECT_EQ("***", testling.mask("ret"));
    testling.reset();
    EXPECT_EQ("<body>hello</body>", testling.mask("<body>hello</body>"));
}

// The handshake stays open in sent while received handles its own element. Through a single mask,
// the "<handshake/>" of the other direction would arrive as content of the open one.
TEST(TraceMask, TheTwoDirectionsNeedTwoMasks) {
    TraceMask sent;
    TraceMask received;
    EXPECT_EQ("<handshake>***", sent.mask("<handshake>abc"));
    EXPECT_EQ("<handshake/>", received.mask("<handshake/>"));
    EXPECT_EQ("***</handshake>", sent.mask("def</handshake>"));
}

}  // namespace
