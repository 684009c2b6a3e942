#include "core/ExitStatus.h"

#include <cstdint>
#include <cstdio>

#include "core/ResourceStrings.h"
#include "core/TextFormat.h"

namespace vmc {
namespace {

std::uint32_t asStatus(int exitCode) { return static_cast<std::uint32_t>(exitCode); }

struct KnownStatus {
    std::uint32_t code;
    const ResourceString& meaning;
};

// The ones a user of an encoder meets: a crash, a missing DLL, a console closed under it.
const KnownStatus kKnownStatuses[] = {
    {0xC0000005u, rs::statusAccessViolation},    {0xC00000FDu, rs::statusStackOverflow},
    {0xC000013Au, rs::statusControlCExit},       {0xC0000135u, rs::statusDllNotFound},
    {0xC0000139u, rs::statusEntryPointNotFound}, {0xC000001Du, rs::statusIllegalInstruction},
    {0xC0000094u, rs::statusDivisionByZero},     {0xC0000409u, rs::statusStackBufferOverrun},
};

}  // namespace

bool isNtStatusError(int exitCode) { return asStatus(exitCode) >= 0xC0000000u; }

std::string ntStatusHex(int exitCode) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(asStatus(exitCode)));
    return text;
}

std::string exitCodeReason(int exitCode, const Translator& texts) {
    const auto translated = [&texts](const ResourceString& r) { return texts.translate(r.key, r.text); };
    if (!isNtStatusError(exitCode))
        return formatText(translated(rs::reasonExitCode), {std::to_string(exitCode)});
    for (const KnownStatus& known : kKnownStatuses) {
        if (known.code == asStatus(exitCode))
            return formatText(translated(rs::reasonStatus),
                              {ntStatusHex(exitCode), translated(known.meaning)});
    }
    // A code such as -1 may be a program's own exit code as well, so both forms are given.
    return formatText(translated(rs::reasonUnknownStatus), {std::to_string(exitCode), ntStatusHex(exitCode)});
}

}  // namespace vmc
