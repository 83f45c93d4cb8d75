/*
 * Turns the record of a stream's end into one readable line: a fixed phrase chosen by the kind,
 * followed by whichever of condition and text is filled in. The legacy code is left out of the
 * line.
 */
#include <corvane/Ending.h>

namespace corvane {

namespace {

// There is no default case, so compilers that warn about unhandled enumerators can flag a new Kind
// without a phrase.
const char* whatHappened(Ending::Kind kind) {
    switch (kind) {
        case Ending::Kind::None:
            return "not ended";
        case Ending::Kind::Settings:
            return "settings refused";
        case Ending::Kind::Certificate:
            return "certificate refused";
        case Ending::Kind::Tls:
            return "TLS failed";
        case Ending::Kind::NoSafeLogin:
            return "no safe login offered";
        case Ending::Kind::AuthenticationRefused:
            return "authentication refused";
        case Ending::Kind::RegistrationRefused:
            return "registration refused";
        case Ending::Kind::BindRefused:
            return "resource binding refused";
        case Ending::Kind::StreamError:
            return "stream error";
        case Ending::Kind::MalformedStream:
            return "malformed stream";
        case Ending::Kind::LimitCrossed:
            return "limit crossed";
        case Ending::Kind::ClosedByServer:
            return "closed by the server";
        case Ending::Kind::ClosedByApplication:
            return "closed by the application";
        case Ending::Kind::ConnectionLost:
            return "connection lost";
    }
    // A value outside the enumeration, cast from an int.
    return "ended";
}

}  // namespace

std::string describe(const Ending& ending) {
    std::string line = whatHappened(ending.kind);
    // BindRefused with condition "conflict" and text "in use" gives "resource binding refused:
    // conflict (in use)"; with both empty, the phrase stands alone.
    if (!ending.condition.empty()) {
        line += ": " + ending.condition;
        if (!ending.text.empty()) line += " (" + ending.text + ")";
    } else if (!ending.text.empty()) {
        // Without a condition the text follows the colon directly, unbracketed: "resource binding
        // refused: in use".
        line += ": " + ending.text;
    }
    return line;
}

}  // namespace corvane
