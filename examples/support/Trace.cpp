#include "Trace.h"

#include <set>

namespace example {

namespace {

const std::set<std::string> credentialElements = {"password", "digest", "hash", "handshake"};

// A tag this long without its '>' is not held back any further.
const std::size_t longestHeldTag = 4096;

}  // namespace

Trace::Trace(std::ostream& out, bool enabled) : out(out), enabled(enabled) {}

void Trace::sent(const char* text) {
    if (enabled) {
        write("SEND", outgoing.feed(text));
    }
}

void Trace::received(const char* data, long len) {
    if (enabled) {
        write("RECV", incoming.feed(std::string(data, static_cast<std::size_t>(len))));
    }
}

void Trace::write(const char* direction, const std::string& text) {
    if (!text.empty()) {
        out << direction << ' ' << text << std::endl;
    }
}

std::string Trace::Masker::feed(const std::string& text) {
    held += text;
    std::string shown;
    for (;;) {
        if (!secretElement.empty()) {
            std::string closing = "</" + secretElement;
            std::size_t end = held.find(closing);
            if (end == std::string::npos) {
                // Keep only what may be the start of the closing tag.
                if (held.size() > closing.size()) {
                    held.erase(0, held.size() - closing.size());
                }
                break;
            }
            shown += "***";
            held.erase(0, end);
            secretElement.clear();
            continue;
        }
        std::size_t open = held.find('<');
        if (open == std::string::npos) {
            shown += held;
            held.clear();
            break;
        }
        shown.append(held, 0, open);
        held.erase(0, open);
        std::size_t close = held.find('>');
        if (close == std::string::npos) {
            if (held.size() > longestHeldTag) {
                shown += held;
                held.clear();
            }
            break;
        }
        std::string tag = held.substr(0, close + 1);
        held.erase(0, close + 1);
        shown += tag;
        bool opening = tag.size() > 2 && tag[1] != '/' && tag[tag.size() - 2] != '/';
        if (opening) {
            std::size_t nameEnd = tag.find_first_of(" \t\r\n/>", 1);
            std::string name = tag.substr(1, nameEnd - 1);
            if (credentialElements.count(name) != 0) {
                secretElement = name;
            }
        }
    }
    return shown;
}

}  // namespace example
