// "\include" and "\diagram": the lines of another text file copied into the
// document as they stand, each followed by a line break. "\include" copies a
// whole file or only the lines between a start and an end marker, in the
// current format; "\diagram" lists a whole file in the diagram format, which
// stays in force afterwards. The conversion has written the command's prefix
// line and hands over what the argument names.
#pragma once

#include <cstdint>
#include <string>

#include "convert/copy_cache.h"
#include "convert/walk.h"
#include "input/line_reader.h"
#include "rtf/format.h"
#include "rtf/rtf_writer.h"

namespace kap {

// The message of a file whose lines cannot be counted, "Can not count lines
// in file... in use?", naming the file and why its last open failed: the
// problem it gives.
FileProblem tellCannotCount(FileChannels& channels, const std::string& path);

// Copies the file, whole or its marked ranges; the markers are looked for in
// the included file's lines as they are held. A file named the first time
// is read once, as it is copied (see openToCopy); one that cannot be opened
// copies nothing after the message "Can not count lines in file... in
// use?", which names the file and why, so the author learns that something
// is missing. What is made of a file the reader keeps is kept in `cache`
// for the next copy of it.
void includeFile(LineReader& reader, CopyCache& cache, RtfWriter& writer, const IncludeTarget& target);

// Lists the file in the diagram preset, after a prefix line of it.
void listDiagram(LineReader& reader, CopyCache& cache, RtfWriter& writer, const std::string& path);

}  // namespace kap
