#pragma once

#include <windows.h>

#include <string>

#include "platform/FileAttributes.h"

namespace vmc::platform {

// Opened to ask which file is at the path, and nothing more: every other opener is let in, and a link
// is opened itself, not followed.
HANDLE openForIdentity(const std::wstring& path);

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace vmc::platform
