#include <vastel/Diagnostics.h>

#include <iostream>
#include <memory>
#include <mutex>

namespace vastel {

namespace {

// The sink is shared so that a line being written keeps the sink it started
// with, while another thread replaces it.
struct SinkHolder {
    std::mutex guard;
    std::shared_ptr<const DiagnosticSink> sink;
};

SinkHolder& holder() {
    static SinkHolder installed;
    return installed;
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink) {
    std::shared_ptr<const DiagnosticSink> replacement;
    if (sink) replacement = std::make_shared<const DiagnosticSink>(std::move(sink));
    SinkHolder& current = holder();
    std::lock_guard<std::mutex> lock(current.guard);
    current.sink.swap(replacement);
}

void diagnose(const std::string& line, DiagnosticStream stream) {
    std::shared_ptr<const DiagnosticSink> sink;
    {
        SinkHolder& current = holder();
        std::lock_guard<std::mutex> lock(current.guard);
        sink = current.sink;
    }
    if (sink) {
        (*sink)(stream, line);
        return;
    }
    std::ostream& out = stream == DiagnosticStream::StandardOutput ? std::cout : std::cerr;
    out << line << std::endl;
}

}  // namespace vastel
