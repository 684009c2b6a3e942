#pragma once

#include <optional>
#include <string>

namespace vmc::platform {

// UTF-8 to UTF-16 for a path or a command line. Text that is no valid UTF-8 or holds a NUL has no exact
// wide form: nullopt, with the reason in GetLastError(), so that no replacement character and no cut
// at a NUL can ever name another file or another command.
std::optional<std::wstring> widen(const std::string& utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(const std::wstring& wide);

}  // namespace vmc::platform
