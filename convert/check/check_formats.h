// --check's findings for tools: one JSON document (the form
// docs/check.schema.json describes) or a SARIF 2.1.0 log, beside the text
// form that people read. The same findings, the same counts, the same exit
// code; only the spelling differs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/check.h"
#include "host/host.h"

namespace kap {

enum class CheckFormat : std::uint8_t { text, json, sarif };

// The format a --format value names ("text", "json", "sarif"); false for
// any other.
bool parseCheckFormat(std::string_view name, CheckFormat& format);

// The JSON document of a check: the document, the counts, the exit code and
// its meaning, every finding told (path, line, column and end column where
// known, severity, kind, message) and the counts of those not told. Text
// that is not UTF-8 (the bytes of an ANSI file) has U+FFFD in their place.
std::string checkJson(const std::string& sourcePath, const CheckResult& result);

// The same as a SARIF 2.1.0 log: one run of the tool "kap" of
// `toolVersion`, a rule for every kind, a result for every finding told
// with its physical location (columns in characters, as the text form
// counts them), the untold counts in the run's properties.
std::string checkSarif(const std::string& sourcePath, const CheckResult& result, std::string_view toolVersion);

// The whole --check in `format`, after the host's initHost: the text form
// goes to the host's showFindings, the others are the host's answer (POSIX:
// standard output). The check's exit code, or 2 when the answer could not
// be given.
int runCheckIn(Host& host, const std::string& sourcePath, CheckFormat format, std::string_view toolVersion);

}  // namespace kap
