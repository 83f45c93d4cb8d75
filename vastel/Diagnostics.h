#pragma once

#include <functional>
#include <string>

#include <vastel/Api.h>

namespace vastel {

/// The standard stream a diagnostic goes to when no sink is set.
enum class DiagnosticStream : int {
    StandardError = 0,  ///< std::cerr: the library's warnings and the path-query compiler's complaints
    StandardOutput = 1  ///< std::cout: the path-query operators' debugging display
};

/// Receives every line the library would otherwise write to a standard
/// stream, without its line end, and the stream it would have gone to. It is
/// called on the thread that wrote the line, possibly on several at once.
using DiagnosticSink = std::function<void(DiagnosticStream stream, const std::string& line)>;

/// Routes the library's diagnostics to sink from now on; an empty sink
/// restores the default, which writes each line and std::endl to std::cerr or
/// std::cout. Safe to call while other threads write diagnostics: a line
/// goes either to the old sink or to the new one. The sink must not call
/// setDiagnosticSink itself.
CORVANE_API void setDiagnosticSink(DiagnosticSink sink);

/// Hands line to the sink (see setDiagnosticSink). What the sink throws passes out.
CORVANE_API void diagnose(const std::string& line, DiagnosticStream stream = DiagnosticStream::StandardError);

}  // namespace vastel
