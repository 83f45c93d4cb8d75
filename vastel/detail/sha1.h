#pragma once

namespace vastel {

// SHA-1 (FIPS 180-1) of the bytes before the terminating NUL of text, as 40
// lowercase hexadecimal digits. The result lives in a buffer of the calling
// thread that the next call on that thread overwrites: copy it at once.
const char* sha1Hex(const char* text);

}  // namespace vastel
