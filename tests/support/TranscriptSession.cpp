/*
 * Copies each text sigTransmitXML carries into sent, and takeSent() swaps that list out, leaving
 * it empty.
 */
#include <support/TranscriptSession.h>

TranscriptSession::TranscriptSession() {
    session.sigTransmitXML.connect([this](const char* text) { sent.emplace_back(text); });
}

void TranscriptSession::serverSends(const std::string& xml) {
    session >> xml.c_str();
}

std::vector<std::string> TranscriptSession::takeSent() {
    std::vector<std::string> taken;
    taken.swap(sent);
    return taken;
}
