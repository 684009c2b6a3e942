// The encoder's report read in pieces of fuzzer-chosen sizes: the same findings as read whole, and
// never more than the reader's line limit of any line kept.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/EncoderReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::size_t piece = provider.ConsumeIntegralInRange<std::size_t>(1, 9000);
    const std::string report = provider.ConsumeRemainingBytesAsString();
    const vmc::EncoderReport whole = vmc::readEncoderReport(report);
    vmc::EncoderReportReader reader;
    for (std::size_t at = 0; at < report.size(); at += piece)
        reader.feed(std::string_view(report).substr(at, piece));
    const vmc::EncoderReport pieces = reader.finish();
    if (pieces.cause != whole.cause || pieces.unfinished != whole.unfinished ||
        pieces.refusedToOverwrite != whole.refusedToOverwrite)
        __builtin_trap();
    const std::size_t longest = vmc::EncoderReportReader::kLineLimit + std::string("…").size();
    if (whole.cause.size() > longest || whole.unfinished.size() > longest) __builtin_trap();
    return 0;
}
