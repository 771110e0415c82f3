#pragma once

#include <string>

namespace frames {

// The cause of a failed system call, as shown to the user after a file message: Japanese
// for the causes a user meets with files (no such file, no permission, disk full, …).
// Rarer errno values keep the system's own English words in parentheses after a Japanese
// lead, so that nothing a diagnosis needs is lost.
std::string SystemErrorText(int error);

}  // namespace frames
