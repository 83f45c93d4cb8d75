// A client session whose slots call back into it at fuzzed points: they push
// the next bytes of the server's stream themselves, disconnect, connect again,
// throw, or (from sigDisconnected) destroy the session. The stanzas the parser
// hands the session are recorded and compared with a run on the same bytes
// whose slots do nothing; that comparison holds unless a slot connected again
// (which resets the parser) or destroyed the session.
//
// Input: one byte n (actions, at most 3), n actions of three bytes (the slot
// firing that triggers it, counted over every watched signal; its kind; for a
// push, how many bytes it takes), one byte that chooses the prelude (lowest
// bit) and the size of the pieces the server's bytes come in, then the bytes.
#include <corvane/Session.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "prelude.h"
#include "quiet.h"

namespace {

enum Kind : uint8_t { Push, Disconnect, Connect, Throw, Destroy, kinds };

struct Action {
    unsigned point;
    Kind kind;
    size_t bytes;
    bool done = false;
};

// Records what the parser hands the session before the session reads it.
class RecordingSession : public corvane::Session {
public:
    explicit RecordingSession(std::vector<std::string>& seen) : seen(seen) {}

protected:
    void onDocumentStart(orlix::Element* root) override {
        seen.push_back("start " + root->toStringEx(false, false));
        corvane::Session::onDocumentStart(root);
    }
    void onElement(orlix::Element* element) override {
        seen.push_back(element->toString());
        corvane::Session::onElement(element);
    }
    void onDocumentEnd() override {
        seen.push_back("end");
        corvane::Session::onDocumentEnd();
    }

private:
    std::vector<std::string>& seen;
};

class Run {
public:
    Run(const std::string& stream, size_t piece, std::vector<Action> actions)
        : stream(stream), piece(piece), actions(std::move(actions)), session(new RecordingSession(seen)) {
        watch(session->sigTransmitXML);
        watch(session->sigConnected);
        watch(session->sigDisconnected, true);
        watch(session->sigParserError);
        watch(session->sigMessage);
        watch(session->sigPresence);
        watch(session->sigMyPresence);
        watch(session->sigIQ);
        watch(session->sigOtherStanza);
        watch(session->sigRoster);
        watch(session->sigAuthError);
        watch(session->roster().sigItemAdded);
        watch(session->roster().sigItemRemoving);
        session->registerXPath(
            "/message/body", [this](const orlix::Element&) { fire(false); }, true);
        session->registerXPath(
            "//item", [this](const orlix::Element&) { fire(false); }, true);
    }
    ~Run() {
        quiet = true;  // the destructor's closing tag calls no action back
        delete session;
    }

    void play() {
        guarded([this] { connect(); });
        while (session && next < stream.size()) {
            const size_t from = next;
            next += std::min(piece, stream.size() - next);
            guarded([&] { session->push(stream.data() + from, static_cast<long>(next - from)); });
        }
        // What a slot's exception left unparsed is read by pushes of no bytes.
        for (size_t resumptions = 0; session && resumptions < actions.size(); ++resumptions)
            guarded([this] { session->push(nullptr, 0); });
    }

    std::vector<std::string> seen;
    bool comparable = true;

private:
    template <typename Signal>
    void watch(Signal& signal, bool disconnected = false) {
        signal.connect([this, disconnected](auto&&...) { fire(disconnected); });
    }

    void connect() { session->connect("example.com", corvane::Session::Digest, "user", "res", "secret", false, true); }

    void guarded(const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error&) {}
    }

    void fire(bool disconnected) {
        if (quiet) return;
        const unsigned point = firings++;
        for (Action& action : actions) {
            if (action.done || action.point != point) continue;
            action.done = true;
            act(action, disconnected);
            if (!session) return;
        }
    }

    void act(const Action& action, bool disconnected) {
        switch (action.kind) {
            case Push: {
                const size_t from = next;
                next += std::min(action.bytes, stream.size() - next);
                session->push(stream.data() + from, static_cast<long>(next - from));
                break;
            }
            case Disconnect:
                session->disconnect();
                break;
            case Connect:
                comparable = false;
                connect();
                break;
            case Throw:
                throw std::runtime_error("slot failed");
            case Destroy:
                // Supported from sigDisconnected only.
                if (!disconnected) break;
                comparable = false;
                quiet = true;
                delete session;
                session = nullptr;
                break;
            default:
                break;
        }
    }

    const std::string& stream;
    const size_t piece;
    std::vector<Action> actions;
    RecordingSession* session;
    size_t next = 0;
    unsigned firings = 0;
    bool quiet = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardError();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = data[0] % 4;
    const size_t header = 1 + 3 * count + 1;
    if (size < header) return 0;
    std::vector<Action> actions;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* a = data + 1 + 3 * i;
        actions.push_back({a[0], static_cast<Kind>(a[1] % kinds), static_cast<size_t>(a[2]) + 1});
    }
    const uint8_t shape = data[header - 1];
    std::string stream = (shape & 1) ? loginPrelude : "";
    stream.append(reinterpret_cast<const char*>(data + header), size - header);
    const size_t piece = 1 + (shape >> 1) * 4;

    Run quiet(stream, piece, {});
    quiet.play();
    Run calling(stream, piece, actions);
    calling.play();
    if (calling.comparable && calling.seen != quiet.seen) __builtin_trap();
    return 0;
}
